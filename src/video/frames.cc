#include "video/frames.h"

#include "front/diagnostics.h"

Frames::Frames(int64_t width, int64_t height, bool verbose) : width(width), height(height), verbose_(verbose) {}

Frame Frames::newest() {
  std::lock_guard guard(lock_);
  return latest_;
}

Frame Frames::keep(const Frame& frame) {
  Frame kept = PackedFrame::kept(*frame);
  std::lock_guard guard(lock_);
  if (latest_ == frame) latest_ = kept;  // `frame` still holds what it replaces
  return kept;
}

void Frames::whenFirst(std::function<void()> then) {
  {
    std::lock_guard guard(lock_);
    if (!latest_) {
      first_ = std::move(then);
      return;
    }
  }
  then();
}

void Frames::stream(platform::Stream&, const platform::SampleBuffer& sample, platform::OutputType type) {
  if (!platform::isCompleteScreenFrame(sample, type)) return;
  if (!sample.imageBuffer) return;
  const platform::PixelBuffer& pixels = *sample.imageBuffer;
  if (!pixels.baseAddress) return;

  Frame previous = newest();
  if (!previous) say(verbose_, "first frame");

  // What the stream says did not change is shared with the frame before.
  bool sameBuffer = pixels.width == bufferWidth_ && pixels.height == bufferHeight_;
  Frame frame = PackedFrame::adopt(pixels, size_t(width), size_t(height));
  if (!frame) frame = PackedFrame::hold(pixels, size_t(width), size_t(height));
  if (!frame)
    frame = previous && sameBuffer && sample.changed ? PackedFrame::update(previous, pixels, *sample.changed)
                                                     : PackedFrame::pack(pixels, size_t(width), size_t(height));
  bufferWidth_ = pixels.width;
  bufferHeight_ = pixels.height;
  std::function<void()> first;
  {
    std::lock_guard guard(lock_);
    // `previous` lets go of the frame replaced after the lock: letting go of
    // a desktop's buffer may wait for its backend.
    latest_ = std::move(frame);
    first = std::move(first_);
    first_ = nullptr;
  }
  if (first) first();
}

void Frames::streamDidStop(platform::Stream&, const platform::Error& error) {
  fail(2, "the capture stopped: " + error.description);
}
