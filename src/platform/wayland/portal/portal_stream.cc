/*
 * Sets up a display capture through the desktop's screencast portal on a thread of its own, then
 * hands the PipeWire consumer's frames to the stream's outputs. setUp asks the portal, keeps or
 * forgets the restore token, checks the shared display against the one asked for, sizes the slots,
 * copies a first frame through screencopy where it can, and starts the consumer, whose frame,
 * stopped and readable events run on the consumer's loop thread. deliver tracks the damage each
 * frame carries through unhanded_ and the slots' stale boxes. stopCapture and the destructor set
 * stopping_ before anything else, so an end that races a stop never reaches the delegate.
 */
#include "platform/wayland/portal/portal_stream.h"

#include <time.h>

#include "platform/frame_memory.h"
#include "platform/wayland/connection.h"
#include "platform/wayland/outputs.h"
#include "platform/wayland/portal/pipewire_consumer.h"
#include "platform/wayland/portal/screencast_portal.h"
#include "platform/wayland/screencopy.h"
#include "platform/wayland/slots.h"
#include "platform/wayland/target.h"

namespace platform::wayland::portal {

namespace {

// Seconds on the monotonic clock, for the samples' presentation time: 12 s and 500000000 ns give
// 12.5.
double monotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The interval is value/timescale seconds, so its inverse is the rate: value 1, timescale 30 gives
// 30; value 1000, timescale 60 gives 0, raised to 1; a zero or negative part gives 60.
int framesPerSecond(Time interval) {
  if (interval.value <= 0 || interval.timescale <= 0) return 60;
  return std::max(1, int(interval.timescale / interval.value));
}

std::string named(const Display& d) { return "display " + std::to_string(d.displayID) + " (" + d.name + ")"; }

// A compositor that takes longer than this to copy once is left to the portal.
constexpr auto copyPatience = std::chrono::seconds(1);

}  // namespace

PortalStream::PortalStream(ContentFilter filter, StreamConfiguration configuration, StreamDelegate& delegate,
                           Tokens tokens)
    : filter_(std::move(filter)),
      configuration_(std::move(configuration)),
      delegate_(delegate),
      tokens_(std::move(tokens)) {}

// stopping_ is set before the lock is taken so that an end racing the destruction stays quiet; a
// destructor run on the set-up thread itself cannot join it and detaches it instead.
PortalStream::~PortalStream() {
  stopping_ = true;
  std::lock_guard lock(lock_);
  if (setUpThread_.joinable()) {
    if (setUpThread_.get_id() == std::this_thread::get_id())
      setUpThread_.detach();
    else
      setUpThread_.join();
  }
  // The consumer goes first: its readable event reads portal_.
  consumer_.reset();
  portal_.reset();
}

std::optional<Error> PortalStream::addStreamOutput(StreamOutput& output, OutputType type,
                                                   std::shared_ptr<SerialQueue> queue) {
  return outputs_.add(output, type, std::move(queue));
}

void PortalStream::startCapture(Completion completion) {
  // Only the first call starts the set-up thread; any later one fails at once and leaves that
  // thread alone.
  if (started_.exchange(true)) {
    completion(Error{failedToStart, "the stream has already been started"});
    return;
  }
  // Held while the thread is assigned, so stopCapture and the destructor see either no thread or
  // this one.
  std::lock_guard lock(lock_);
  setUpThread_ = std::thread([this, completion = std::move(completion)] {
    pthread_setname_np(pthread_self(), "pellix.portal");
    try {
      setUp();
    } catch (const Error& error) {
      // Marked ended so that no later end tells the delegate after the completion already carried
      // the error.
      ended_ = true;
      completion(error);
      return;
    }
    completion(std::nullopt);
  });
}

void PortalStream::stopCapture(Completion completion) {
  // A stop before any start fails rather than waiting on a thread that never ran.
  if (!started_) {
    completion(Error{failedToStart, "the stream has not been started"});
    return;
  }
  stopping_ = true;
  {
    std::lock_guard lock(lock_);
    // Joining first makes consumer_ and portal_ settled before they are read; a stop called on the
    // set-up thread itself (from its completion) skips the join, which would never return.
    if (setUpThread_.joinable() && setUpThread_.get_id() != std::this_thread::get_id()) setUpThread_.join();
    // No event runs once the consumer has stopped: the bus is ours again.
    if (consumer_) consumer_->stop();
    if (portal_) portal_->close();
  }
  completion(std::nullopt);
}

std::string PortalStream::note() {
  std::lock_guard lock(noteLock_);
  return note_;
}

void PortalStream::setUp() {
  // Only a whole display with nothing left out can be asked of the portal; both other cases throw
  // before the portal is opened.
  if (filter_.kind == ContentFilter::Kind::window) throw windowsRefused();
  if (!filter_.applications.empty()) throw leavingOutRefused();
  uint32_t asked = filter_.display.displayID;
  portal_ = std::make_unique<ScreencastPortal>();
  // The token is looked up under the display asked for; only the grant's first stream is used.
  Grant grant = portal_->start(configuration_.showsCursor, tokens_.load(asked));
  node_ = grant.streams.front().node;

  Connection connection;
  auto listed = displays(connection.outputs());
  // matched is kept apart because sharedDisplay falls back to the main display: only a real match
  // with a different display is an error, and only after the token has been kept under the display
  // actually shown.
  bool matched = matchingDisplay(grant.streams.front(), listed).has_value();
  Display shown = sharedDisplay(grant.streams.front(), listed);
  keepToken(grant.restoreToken, shown.displayID, asked);
  if (matched && shown.displayID != asked)
    throw Error{failedToStart, "the desktop shared " + named(shown) + ", not " + named(filter_.display) +
                                   " that was asked for"};

  auto state = connection.state(shown.displayID);
  if (!state) throw Error{failedToStart, named(shown) + " went away"};
  // Configured width and height override the area's: width 0 over a 1920 wide area gives 1920.
  area_ = area(*state, configuration_.sourceRect);
  int width = configuration_.width > 0 ? int(configuration_.width) : area_.width;
  int height = configuration_.height > 0 ? int(configuration_.height) : area_.height;
  if (width <= 0 || height <= 0) throw Error{failedToStart, "the frame size is empty"};
  slots_ = std::make_unique<Slots>(configuration_.queueDepth, width, height);
  // Unmatched, the stream may show another output than the copy would.
  if (matched && connection.screencopy()) copyFirstFrame(connection, shown.displayID);

  PipewireConsumer::Events events;
  events.frame = [this](const ScreenBuffer& buffer, const std::optional<std::vector<Box>>& damage,
                        const std::shared_ptr<const void>& hold) { deliver(buffer, damage, hold); };
  events.stopped = [this](const Error& error) { end(error); };
  // The portal's descriptor is watched on the consumer's loop, so a closed session is read there
  // and ends the stream.
  events.readable = [this] {
    if (auto closed = portal_->process()) end(*closed);
  };
  int remote = portal_->openPipeWireRemote();
  consumer_ = std::make_unique<PipewireConsumer>(remote, node_, framesPerSecond(configuration_.minimumFrameInterval),
                                                 std::move(events));
  consumer_->watch(portal_->fd());
}

void PortalStream::keepToken(const std::optional<std::string>& token, uint32_t shown, uint32_t asked) {
  // With no new token the loaded one is spent, so it is forgotten under the display asked for.
  if (!token) {
    tokens_.forget(asked);  // spent
    return;
  }
  // A new token is saved under the display shown; a failed save only adds a note, so the desktop
  // asks again next time.
  if (tokens_.save(shown, *token)) return;
  addNote(tokens_.kept() ? "the desktop's permission could not be kept in " + tokens_.path(shown) + ": it will ask again"
                         : "neither XDG_STATE_HOME nor HOME is set, so the desktop's permission is not kept: it will "
                           "ask again");
}

void PortalStream::addNote(const std::string& line) {
  std::lock_guard lock(noteLock_);
  // Notes are joined by "; ": "a" then "b" gives "a; b".
  note_ += (note_.empty() ? "" : "; ") + line;
}

Display PortalStream::sharedDisplay(const SharedStream& stream, const std::vector<Display>& displays) {
  if (displays.empty()) throw Error{failedToStart, "the Wayland compositor lists no display"};
  if (auto match = matchingDisplay(stream, displays)) return displays[*match];
  // The stream's own geometry for the note: width 1920, height 1080, x 0, y 0 give "1920x1080 at
  // 0,0"; without a size, "of no given size".
  std::string seen = stream.width && stream.height
                         ? std::to_string(*stream.width) + "x" + std::to_string(*stream.height) +
                               (stream.x && stream.y ? " at " + std::to_string(*stream.x) + "," + std::to_string(*stream.y)
                                                     : "")
                         : "of no given size";
  addNote("the desktop's stream (" + seen + ") matches no listed display: it is taken as the main display, " +
          named(displays.front()));
  return displays.front();
}

// A single plain copy, waited for by dispatching the connection for up to copyPatience; on
// timeout, failure or no output nothing is delivered and the portal's first frame is waited for
// instead.
void PortalStream::copyFirstFrame(Connection& connection, uint32_t displayID) {
  wl_output* output = connection.output(displayID);
  if (!output) return;
  Screencopy copies(connection, output, configuration_.showsCursor);
  copies.request(false);
  auto done = [&] { return copies.state() != Screencopy::State::waiting; };
  if (!connection.dispatch(done, Connection::Clock::now() + copyPatience)) return;
  // Delivered with no damage and no hold, so the pixels are copied before the Screencopy and its
  // buffer go away at the return.
  if (copies.state() == Screencopy::State::ready) deliver(copies.buffer(), std::nullopt);
}

// A picture that changed all over is handed as the desktop's own buffer
// where it can be held (`hold`) and is the frame as it is, which the sink
// then writes as copies; else it is copied once, into frame memory the sink
// keeps as it is. One that changed in part goes through a slot, saying which
// part changed, so the sink copies only that.
void PortalStream::deliver(const ScreenBuffer& buffer, const std::optional<std::vector<Box>>& damage,
                           const std::shared_ptr<const void>& hold) {
  // whole has no memory: it gives the frame's geometry for damagedPart and isWholeFrame.
  FrameView whole{nullptr, slots_->width(), slots_->height(), area_.x, area_.y};
  Box all{0, 0, whole.width, whole.height};
  bool resized = buffer.width != deliveredWidth_ || buffer.height != deliveredHeight_;
  Box change;
  // A new buffer size or unknown damage makes the whole frame count as changed, and the new size
  // is remembered.
  if (resized || !damage) {
    change = all;
    deliveredWidth_ = buffer.width;
    deliveredHeight_ = buffer.height;
  } else {
    // Each damaged box is mapped into frame pixels and united into one box.
    for (auto& box : *damage) change = united(change, damagedPart(buffer, whole, box));
  }
  slots_->changed(change);
  // unhanded_ only grows while it holds a box; unset means all of it, which the union would not
  // change.
  if (unhanded_) unhanded_ = united(*unhanded_, change);

  SampleBuffer sample;
  sample.attachments = std::vector<Attachment>{{{frameInfoStatus, int64_t(complete)}}};
  // Everything to hand, a hold and a buffer that is the frame as it is: the desktop's buffer goes
  // out with no copy.
  if ((!unhanded_ || *unhanded_ == all) && hold && isWholeFrame(buffer, whole)) {
    sample.imageBuffer = PixelBuffer{buffer.data, buffer.stride, size_t(all.width), size_t(all.height), hold};
    sample.imageBuffer->holdable = true;
    sample.imageBuffer->alphaUnset = true;
  } else if (!unhanded_ || *unhanded_ == all) {
    size_t bytes = size_t(all.width) * size_t(all.height) * 4;
    auto* memory = static_cast<uint8_t*>(frameMemory(bytes));
    std::shared_ptr<const void> owner(memory, [bytes](const void* m) { releaseFrameMemory(const_cast<void*>(m), bytes); });
    copyPart(buffer, {memory, all.width, all.height, area_.x, area_.y}, all);
    sample.imageBuffer = PixelBuffer{memory, size_t(all.width) * 4, size_t(all.width), size_t(all.height), owner, true};
  } else {
    sample.imageBuffer = slots_->refresh(buffer, area_.x, area_.y);
    // unhanded_ is left as it is, so the next frame unites its change with this one.
    if (!sample.imageBuffer) return;  // every slot is still held: this change goes with the next frame
    sample.changed = PixelBox{size_t(unhanded_->x), size_t(unhanded_->y), size_t(unhanded_->width),
                              size_t(unhanded_->height)};
  }
  // After a handed frame nothing is pending: the next damage starts from an empty box.
  unhanded_ = Box{};
  sample.presentationTime = monotonicNow();
  outputs_.deliver(*this, sample, OutputType::screen);
}

void PortalStream::end(const Error& error) {
  // ended_ is set even during a stop, so the delegate hears at most once and never after a stop.
  if (ended_.exchange(true) || stopping_) return;
  delegate_.streamDidStop(*this, error);
}

}  // namespace platform::wayland::portal
