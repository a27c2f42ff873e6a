// Every job through the real binary on a private headless sway session, with
// windows of our own (wayland_paint.c). Frames are read until they show what
// the test then asserts, with a deadline.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "../support/png_chunks.h"
#include "harness.h"
#include "scenes.h"
#include "wayland_session.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

using Frame = scenes::Picture;
using scenes::opaque;
using scenes::Pixel;
// All four channels zero, alpha included: what a frame holds where no output reaches, as the crop
// past the output's edge and the shrunken output show.
const Pixel none{0, 0, 0, 0};
// The session's background made opaque; every pixel outside the test's own windows is expected to
// equal it.
const Pixel background = opaque(e2e::WaylandSession::background);

// A pixel a frame must show.
struct Expected {
  // In the frame's own pixels, not the screen's: a crop at 90,40 puts screen pixel 100,50 at
  // 10,10.
  int x, y;
  Pixel pixel;
};

// Stops at the first pixel that differs, so it stays cheap as the predicate frameWhere calls on
// every frame it reads.
bool shows(const Frame& frame, const std::vector<Expected>& expected) {
  for (auto& e : expected)
    if (frame.at(e.x, e.y) != e.pixel) return false;
  // Also true for an empty list, which any frame would satisfy.
  return true;
}

// Each test gets its own session, started before the test body and ended after it, and every
// helper runs the tool inside that session's environment.
class Wayland : public testing::Test {
 protected:
  e2e::WaylandSession session;

  // The caller owns the child through the pointer, so a test can replace one running tool with the
  // next, as the stream-stopping test does with `tool`.
  std::unique_ptr<e2e::Child> start(const std::vector<std::string>& arguments, const e2e::Environment& extra = {}) {
    return std::make_unique<e2e::Child>(e2e::tool(arguments), e2e::merged(extra, session.environment()));
  }

  // Runs the tool to its end and returns its exit code, standard output and standard error
  // together.
  e2e::Child::Ending run(const std::vector<std::string>& arguments) {
    return e2e::run(arguments, session.environment());
  }

  // Reads frames of width × height until one satisfies `wanted`, or until the
  // deadline; the last frame read (short when the output ended).
  static Frame frameWhere(e2e::Child& tool, int width, int height, const std::function<bool(const Frame&)>& wanted,
                          std::chrono::seconds patience = 20s) {
    Frame frame{width, height, {}};
    size_t size = size_t(width) * size_t(height) * 4;
    auto deadline = Clock::now() + patience;
    // A do-while, so at least one frame is always read; each read waits only for what is left
    // before the deadline, so the whole call is bounded by `patience` rather than by each read.
    do {
      frame.bytes = tool.readOut(size, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      // A short read means the output ended or the time ran out; that short frame is returned so
      // the caller's size assertion fails and can print the tool's error.
      if (frame.bytes.size() != size) break;
    } while (!wanted(frame) && Clock::now() < deadline);
    return frame;
  }

  // The displays as `list` answers them.
  Json displays() {
    auto ending = run({"list"});
    // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; output that
    // is not JSON still fails the test, because parse throws.
    EXPECT_EQ(ending.code, 0) << ending.err;
    return Json::parse(ending.out)["displays"];
  }

  // Waits until `list` answers `count` displays, the last `width` points wide.
  Json displaysOnce(size_t count, int width) {
    // Polls every 20 ms for up to 20 s and returns the last answer even when it never matched, so
    // the caller's assertion can show what was listed.
    auto deadline = Clock::now() + 20s;
    Json found;
    do {
      found = displays();
      // Checking the last display's width as well as the count waits until the resolution set
      // after create_output has taken effect, not only until the output exists.
      if (found.size() == count && found.back()["width"] == width) break;
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return found;
  }

  // A second output, HEADLESS-2, 640x480 right of the first, red background.
  uint32_t secondOutput() {
    session.sway("create_output");
    // Position 1280,0 puts the new output right against the 1280-wide first one; its red
    // background is what the capture-by-id test expects on it.
    session.sway("output HEADLESS-2 resolution 640x480 position 1280 0 bg #aa0000 solid_color");
    Json found = displaysOnce(2, 640);
    EXPECT_EQ(found.size(), 2u) << found.dump();
    // The new output is listed after the main one, so its id is taken from the back.
    return found.back()["id"];
  }
};

TEST_F(Wayland, FramesHoldTheExactPixelsOfTheScreenWholeOrCropped) {
  // The window spans 100..299 by 50..149, which is why 299,149 must be red and 300,149 and 100,150
  // must not.
  const auto& r = scenes::red;  // at 100, 50
  auto window = e2e::paintWayland(session, r.x, r.y, r.width, r.height, r.rgb, "pellix-red");
  const Pixel red = opaque(r.rgb);
  // The negative crop 110,60,-20,-20 is normalised to the same 20x20 square from 90,40 as the case
  // before it, so it too expects the window from 10,10; for the crop at 1270,710, frame pixel 9,9
  // is screen pixel 1279,719, the last one, and anything to its right or below is outside the
  // output.
  struct Case {
    std::vector<std::string> arguments;
    int width, height;
    std::vector<Expected> pixels;
  } cases[] = {
      {{}, 1280, 720,
       {{0, 0, background}, {1279, 719, background}, {100, 50, red}, {299, 149, red}, {99, 50, background},
        {300, 149, background}, {100, 150, background}}},
      // The crop's corner is at 90,40: the window starts at 10,10 in the frame.
      {{"--crop", "90,40,20,20"}, 20, 20, {{9, 9, background}, {10, 10, red}, {19, 19, red}, {10, 9, background}}},
      {{"--crop", "110,60,-20,-20"}, 20, 20, {{9, 9, background}, {10, 10, red}}},
      // Past the output's edge there is nothing: zero bytes.
      {{"--crop", "1270,710,20,20"}, 20, 20, {{9, 9, background}, {10, 9, none}, {9, 10, none}, {19, 19, none}}},
  };
  for (auto& c : cases) {
    // Every non-empty case is "--crop" and its value, so the value names the case.
    SCOPED_TRACE(c.arguments.empty() ? "whole" : c.arguments[1]);
    auto tool = start(c.arguments);
    // Waits for a frame showing every expected pixel, since the window may not yet be drawn in the
    // first frames.
    Frame frame = frameWhere(*tool, c.width, c.height, [&](const Frame& f) { return shows(f, c.pixels); });
    ASSERT_EQ(frame.bytes.size(), size_t(c.width) * size_t(c.height) * 4) << tool->waitErr("", 100ms);
    // After the deadline the last frame is checked pixel by pixel, so each wrong pixel is reported
    // by position.
    for (auto& e : c.pixels) EXPECT_EQ(frame.at(e.x, e.y), e.pixel) << e.x << "," << e.y;
    tool->signal(SIGTERM);
    EXPECT_EQ(tool->wait().code, 0);
  }
}

TEST_F(Wayland, FramesKeepTheirSizeWhenTheOutputShrinks) {
  auto tool = start({});
  std::vector<Expected> before{{0, 0, background}, {1279, 719, background}};
  Frame frame = frameWhere(*tool, 1280, 720, [&](const Frame& f) { return shows(f, before); });
  ASSERT_EQ(frame.bytes.size(), 1280u * 720u * 4u) << tool->waitErr("", 100ms);
  // Resized while the tool is streaming; the frames must stay 1280x720.
  session.sway("output HEADLESS-1 resolution 640x480");
  // What the output no longer covers is zeros; what it covers, its pixels.
  std::vector<Expected> after{{0, 0, background}, {639, 479, background}, {640, 0, none}, {1279, 719, none}};
  // Waits for the resize to reach the frames; until then they still show the whole 1280x720
  // background.
  frame = frameWhere(*tool, 1280, 720, [&](const Frame& f) { return shows(f, after); });
  ASSERT_EQ(frame.bytes.size(), 1280u * 720u * 4u) << tool->waitErr("", 100ms);
  for (auto& e : after) EXPECT_EQ(frame.at(e.x, e.y), e.pixel) << e.x << "," << e.y;
  tool->signal(SIGTERM);
  EXPECT_EQ(tool->wait().code, 0);
}

TEST_F(Wayland, ListingAnswersTheOutputsWithIdsThatLastMainFirst) {
  Json first = displays();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["name"], "HEADLESS-1");
  EXPECT_EQ(first[0]["x"], 0);
  EXPECT_EQ(first[0]["y"], 0);
  EXPECT_EQ(first[0]["width"], 1280);
  EXPECT_EQ(first[0]["height"], 720);
  // Compared as a JSON number, so 1 and 1.0 are equal here.
  EXPECT_EQ(first[0]["scale"], 1.0);
  EXPECT_EQ(first[0]["main"], true);
  auto ending = run({"list"});
  // The session lists no windows and no applications, in line with the refusals of --window and
  // --exclude-pid further down.
  EXPECT_EQ(Json::parse(ending.out)["windows"], Json::array());
  EXPECT_EQ(Json::parse(ending.out)["applications"], Json::array());
  // As the session's own user, whose socket it is, the same.
  auto own = e2e::runUnprivileged({"list"}, session.environment());
  EXPECT_EQ(own.code, 0) << own.err;
  // Byte for byte the same answer, ids included.
  EXPECT_EQ(own.out, ending.out);

  // The second output comes after the main one, and the first keeps its id.
  secondOutput();
  Json both = displays();
  ASSERT_EQ(both.size(), 2u);
  // The main output's id survives another output being added.
  EXPECT_EQ(both[0]["id"], first[0]["id"]);
  EXPECT_EQ(both[1]["name"], "HEADLESS-2");
  EXPECT_EQ(both[1]["x"], 1280);
  EXPECT_EQ(both[1]["main"], false);
}

TEST_F(Wayland, EachOutputIsCapturedByItsListedId) {
  uint32_t second = secondOutput();
  // Read after the second output exists, so it is the id the main output has now.
  uint32_t first = displays()[0]["id"];
  struct Case {
    uint32_t id;
    int width, height;
    Pixel backdrop;
  } cases[] = {{first, 1280, 720, background}, {second, 640, 480, opaque(0xaa0000)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto tool = start({"--display", std::to_string(c.id)});
    // Checks opposite corners, so a frame from the wrong output or of the wrong size fails.
    std::vector<Expected> corners{{0, 0, c.backdrop}, {c.width - 1, c.height - 1, c.backdrop}};
    Frame frame = frameWhere(*tool, c.width, c.height, [&](const Frame& f) { return shows(f, corners); });
    ASSERT_EQ(frame.bytes.size(), size_t(c.width) * size_t(c.height) * 4) << tool->waitErr("", 100ms);
    EXPECT_EQ(frame.at(0, 0), c.backdrop);
    EXPECT_EQ(frame.at(c.width - 1, c.height - 1), c.backdrop);
    tool->signal(SIGTERM);
    EXPECT_EQ(tool->wait().code, 0);

    // The process id in the name keeps test processes running at once from sharing a file.
    auto shot = testing::TempDir() + "pellix-wayland-" + std::to_string(getpid()) + ".png";
    auto ending = run({"shot", "--display", std::to_string(c.id), "--out", shot});
    EXPECT_EQ(ending.code, 0) << ending.err;
    // The shot reports its size and scale on standard output as one JSON line.
    EXPECT_EQ(ending.out, "{\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) +
                              ",\"scale\":1.0}\n");
    std::filesystem::remove(shot);
  }
}

TEST_F(Wayland, AScaledOutputIsCapturedInItsPixels) {
  // Scale 2 halves the points: the 1280x720 output becomes 640x360, which the poll below waits
  // for.
  session.sway("output HEADLESS-1 scale 2");
  Json found;
  auto deadline = Clock::now() + 20s;
  do found = displays()[0];
  while (found["width"] != 640 && Clock::now() < deadline);
  EXPECT_EQ(found["width"], 640);
  EXPECT_EQ(found["height"], 360);
  EXPECT_EQ(found["scale"], 2.0);
  // 100x50 points at 100,50 are 200x100 pixels at 200,100; the edges may be
  // smoothed by the scaling, the inside not.
  auto window = e2e::paintWayland(session, 100, 50, 100, 50, 0xff0000, "pellix-scaled");
  const Pixel red = opaque(0xff0000);
  // 204,104 and 395,195 lie four to five pixels inside the window's edges, clear of any smoothing;
  // 190,100 lies ten pixels left of it.
  std::vector<Expected> pixels{{204, 104, red}, {395, 195, red}, {190, 100, background}, {1279, 719, background}};
  auto tool = start({});
  Frame frame = frameWhere(*tool, 1280, 720, [&](const Frame& f) { return shows(f, pixels); });
  ASSERT_EQ(frame.bytes.size(), 1280u * 720u * 4u);
  for (auto& e : pixels) EXPECT_EQ(frame.at(e.x, e.y), e.pixel) << e.x << "," << e.y;
  tool->signal(SIGTERM);
  tool->wait();

  // A crop is in pixels.
  auto cropped = start({"--crop", "200,100,200,100"});
  std::vector<Expected> inside{{4, 4, red}, {195, 95, red}};
  frame = frameWhere(*cropped, 200, 100, [&](const Frame& f) { return shows(f, inside); });
  ASSERT_EQ(frame.bytes.size(), 200u * 100u * 4u);
  for (auto& e : inside) EXPECT_EQ(frame.at(e.x, e.y), e.pixel) << e.x << "," << e.y;
  cropped->signal(SIGTERM);
  cropped->wait();

  auto shot = testing::TempDir() + "pellix-wayland-scaled-" + std::to_string(getpid()) + ".png";
  auto ending = run({"shot", "--out", shot});
  EXPECT_EQ(ending.code, 0) << ending.err;
  // The shot keeps the output's full 1280x720 pixels and reports scale 2.0.
  EXPECT_EQ(ending.out, "{\"width\":1280,\"height\":720,\"scale\":2.0}\n");
  auto facts = pngFacts(shot);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 1280u);
  EXPECT_EQ(facts->pixelsPerUnitX, 5669u);  // 144 dots per inch
  std::filesystem::remove(shot);
}

TEST_F(Wayland, TheScreenshotHoldsTheExactPixels) {
  auto window = e2e::paintWayland(session, 100, 50, 200, 100, 0x00ff00, "pellix-green");
  auto shot = testing::TempDir() + "pellix-wayland-shot-" + std::to_string(getpid()) + ".png";
  // The window is placed; the shot shows it once the compositor has drawn it there.
  std::string rgba;
  auto deadline = Clock::now() + 20s;
  // Returns the four bytes of pixel x,y from the row-major RGBA buffer of a 1280-pixel-wide image.
  auto at = [&](int x, int y) { return rgba.substr((size_t(y) * 1280 + size_t(x)) * 4, 4); };
  e2e::Child::Ending ending;
  do {
    ending = run({"shot", "--out", shot});
    ASSERT_EQ(ending.code, 0) << ending.err;
    // The `stream` command writes the PNG's pixels as raw RGBA, one byte per channel, to its
    // standard output ("-").
    e2e::Child decode({"stream", "-map", "rgba", "-storage-type", "char", shot, "-"});
    rgba = decode.readOut(1280 * 720 * 4);
    decode.wait();
    ASSERT_EQ(rgba.size(), 1280u * 720u * 4u);
  } while (at(100, 50) != std::string("\x00\xff\x00\xff", 4) && Clock::now() < deadline);
  EXPECT_EQ(ending.out, "{\"width\":1280,\"height\":720,\"scale\":1.0}\n");
  EXPECT_EQ(ending.err, "");
  EXPECT_EQ(at(100, 50), std::string("\x00\xff\x00\xff", 4));
  EXPECT_EQ(at(299, 149), std::string("\x00\xff\x00\xff", 4));
  // 99,50 is one pixel left of the window and 0,719 far from it.
  EXPECT_EQ(at(99, 50), std::string("\x33\x66\x99\xff", 4));
  EXPECT_EQ(at(0, 719), std::string("\x33\x66\x99\xff", 4));
  std::filesystem::remove(shot);
}

TEST_F(Wayland, FramesComeAtTheRateWhetherTheScreenChangesOrNot) {
  auto window = e2e::paintWayland(session, 0, 0, 320, 200, 0x000000, "pellix-animated");
  for (bool changing : {true, false}) {
    SCOPED_TRACE(changing ? "changing" : "still");
    // The same window is told to animate, then to stop, so the rate is measured both with and
    // without change.
    window.tell(changing ? "animate 30" : "animate 0");
    auto tool = start({"--fps", "15", "--crop", "0,0,320,200"});
    size_t size = 320 * 200 * 4;
    // The first frame is read before the clock starts, so start-up time is not counted.
    std::string first = tool->readOut(size);
    ASSERT_EQ(first.size(), size) << tool->waitErr("", 100ms);
    int frames = 0, changes = 0;
    std::string previous = first;
    // Two seconds at 15 fps is about 30 frames, hence the bounds below.
    auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
      std::string frame = tool->readOut(size);
      ASSERT_EQ(frame.size(), size);
      frames++;
      changes += frame != previous;
      previous = std::move(frame);
    }
    tool->signal(SIGTERM);
    EXPECT_EQ(tool->wait().code, 0);
    // About 30 frames; a loaded machine may lose some, the tick never adds any.
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 33);
    // A still screen must give no changed frame at all, yet frames keep coming at the rate.
    if (changing)
      EXPECT_GE(changes, frames / 3);
    else
      EXPECT_EQ(changes, 0);
  }
}

// Frames share what did not change with the frame before; each must still
// be the whole screen: one window of one colour where it is, the background
// everywhere else, never a trace of where it was.
TEST_F(Wayland, FramesThatChangeInPartAreEachTheWholeScreen) {
  const int w = 200, h = 100;
  auto window = e2e::paintWayland(session, 100, 50, w, h, 0x336699, "pellix-moving");
  window.tell("animate 30");
  auto tool = start({"--fps", "30"});
  std::atomic<bool> done = false;
  // Moves the window every 50 ms through 35 positions; the largest, 880,490, still holds the
  // 200x100 window inside 1280x720, so the whole window is always on screen.
  std::thread mover([&] {
    for (int i = 0; !done; i++) {
      session.sway("[app_id=\"^pellix-moving$\"] move absolute position " + std::to_string(100 + i % 7 * 130) + " " +
                   std::to_string(50 + i % 5 * 110));
      std::this_thread::sleep_for(50ms);
    }
  });
  std::set<std::pair<int, int>> seen;  // where the window was
  for (int i = 0; i < 40; i++) {
    Frame frame{1280, 720, tool->readOut(1280 * 720 * 4)};
    if (frame.bytes.size() != 1280u * 720 * 4) break;
    // The bounding box of every pixel that is not background; the starting values lie outside the
    // frame, so the first such pixel sets all four.
    int left = 1280, top = 720, right = -1, bottom = -1;
    for (int y = 0; y < 720; y++)
      for (int x = 0; x < 1280; x++)
        if (!(frame.at(x, y) == background)) left = std::min(left, x), right = std::max(right, x),
                                               top = std::min(top, y), bottom = std::max(bottom, y);
    // A trace of where the window was would widen the box beyond the window's size.
    ASSERT_EQ(right - left + 1, w) << "frame " << i;
    ASSERT_EQ(bottom - top + 1, h) << "frame " << i;
    // The box must be one colour throughout, the colour at its top left.
    ASSERT_EQ(frame.others(left, top, w, h, frame.at(left, top)), 0) << "frame " << i;
    seen.insert({left, top});
  }
  // And the frames follow the window.
  EXPECT_GE(seen.size(), 3u);
  // `done` is atomic because the mover thread reads it; the thread is stopped and joined before
  // the tool is ended.
  done = true;
  mover.join();
  tool->signal(SIGTERM);
  EXPECT_EQ(tool->wait().code, 0) << tool->waitErr("", 100ms);
}

TEST_F(Wayland, AStreamStopsWhenItsOutputGoesAwayOrTheCompositorDies) {
  // Headless outputs cannot be unplugged: those of a nested sway can.
  e2e::NestedSway nested(session);
  Json found;
  auto deadline = Clock::now() + 20s;
  // Polls until the nested session lists both of its outputs.
  do found = Json::parse(e2e::run({"list"}, nested.environment()).out)["displays"];
  while (found.size() != 2 && Clock::now() < deadline);
  ASSERT_EQ(found.size(), 2u) << found.dump();
  ASSERT_EQ(found[1]["name"], "WL-2");
  uint32_t unplugged = found[1]["id"];
  auto tool = std::make_unique<e2e::Child>(e2e::tool({"--display", std::to_string(unplugged)}), nested.environment());
  // The frame size comes from the listed width and height of WL-2.
  size_t size = size_t(found[1]["width"].get<int>()) * size_t(found[1]["height"].get<int>()) * 4;
  ASSERT_EQ(tool->readOut(size).size(), size) << tool->waitErr("", 100ms);
  nested.unplug("WL-2");
  auto ending = tool->wait();
  EXPECT_EQ(ending.code, 2);
  // Exits with 2 and names the display by id and name.
  EXPECT_EQ(ending.err, "pellix-capture: the capture stopped: display " + std::to_string(unplugged) +
                            " (WL-2) went away\n");

  // A fresh stream on the main session, now ended by killing the compositor outright.
  tool = start({});
  ASSERT_EQ(tool->readOut(1280 * 720 * 4).size(), 1280u * 720u * 4u) << tool->waitErr("", 100ms);
  kill(session.compositor(), SIGKILL);
  ending = tool->wait();
  EXPECT_EQ(ending.code, 2);
  // rfind at position 0 tests that the message starts with this text; what follows "broke (" is
  // not checked.
  EXPECT_EQ(ending.err.rfind("pellix-capture: the capture stopped: the connection to the Wayland compositor at " +
                                 session.environment()["WAYLAND_DISPLAY"] + " broke (",
                             0),
            0u)
      << ending.err;
}

TEST_F(Wayland, SigtermEndsAStreamWithZero) {
  auto tool = start({"--fps", "30"});
  size_t size = 1280 * 720 * 4;
  // The first frame proves the stream is running before it is signalled.
  ASSERT_EQ(tool->readOut(size).size(), size) << tool->waitErr("", 100ms);
  tool->signal(SIGTERM);
  auto ending = tool->wait();
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.code, 0);
  // Nothing on standard error: an ordinary end.
  EXPECT_EQ(ending.err, "");
}

TEST_F(Wayland, WhatNeedsWindowsOrApplicationsIsRefusedSayingWhy) {
  const std::string windows =
      "pellix-capture: the capture could not start: --window needs a window id, and a Wayland compositor gives none "
      "to capture tools: neither a window's pictures nor its application's sound can be told apart (only displays "
      "are captured here)\n";
  const std::string applications =
      "pellix-capture: the capture could not start: --exclude-pid needs to tell each application's windows apart, "
      "which a Wayland compositor does not let capture tools do (its pixels and sound would be captured all the "
      "same)\n";
  // One path for every case, so the check below catches a file written by any of them.
  auto out = testing::TempDir() + "pellix-refused.png";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--window", "7", "--size", "100,100"}, windows},
      {{"shot", "--out", out, "--window", "7"}, windows},
      {{"audio", "--window", "7"}, windows},
      {{"--exclude-pid", std::to_string(getpid())}, applications},
      {{"shot", "--out", out, "--exclude-pid", "1"}, applications},
      {{"audio", "--exclude-pid", "1"}, applications},
  };
  for (auto& c : cases) {
    // The first argument and the one before last, for example "shot --window".
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[c.arguments.size() - 2]);
    auto ending = run(c.arguments);
    EXPECT_EQ(ending.code, 2);
    EXPECT_EQ(ending.err, c.message);
    EXPECT_EQ(ending.out, "");
    // A refused shot writes no file.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(Wayland, SoundIsRecordedAsOnX11) {
  e2e::PulseServer pulse;
  // Only PULSE_SERVER is added, pointing the tool at the private sound server.
  auto tool = start({"audio"}, {{"PULSE_SERVER", pulse.environment()["PULSE_SERVER"]}});
  auto err = tool->waitErr("start ");
  // Standard error must begin with "start ".
  EXPECT_EQ(err.rfind("start ", 0), 0u) << err;
  // A fixed amount of sound must arrive on standard output.
  EXPECT_EQ(tool->readOut(4800 * 8).size(), 4800u * 8u);
  tool->signal(SIGTERM);
  EXPECT_EQ(tool->wait().code, 0);
}

TEST_F(Wayland, TheDisplayServerIsChosenFromTheEnvironment) {
  // An X server beside the Wayland session, so each case can have both, one or neither.
  e2e::Xvfb x{640, 480};
  auto wayland = session.environment()["WAYLAND_DISPLAY"];
  struct Case {
    std::string display, waylandDisplay, backend;
    std::string name;   // of the display `list` answers, or
    std::string error;  // the whole standard error
  } cases[] = {
      {x.display(), "", "", "screen", ""},
      {"", wayland, "", "HEADLESS-1", ""},
      {x.display(), wayland, "", "HEADLESS-1", ""},
      {x.display(), wayland, "x11", "screen", ""},
      {"", wayland, "x11", "", "pellix-capture: the capture could not start: this is a Wayland session without an X "
                               "server (DISPLAY is not set)\n"},
      {x.display(), wayland, "wayland", "HEADLESS-1", ""},
      {x.display(), "wayland-nowhere", "wayland", "", "pellix-capture: the capture could not start: no Wayland "
                                                      "compositor answers at wayland-nowhere (No such file or "
                                                      "directory)\n"},
      {x.display(), "wayland-nowhere", "", "screen",
       "pellix-capture: no Wayland compositor answers at wayland-nowhere: capturing through the X server " +
           x.display() + ", which sees X programs only\n"},
      {"", "wayland-nowhere", "", "", "pellix-capture: the capture could not start: no Wayland compositor answers "
                                      "at wayland-nowhere, and there is no X server to fall back on (DISPLAY is not "
                                      "set)\n"},
      {x.display(), wayland, "xorg", "", "pellix-capture: the capture could not start: PELLIX_CAPTURE_BACKEND is "
                                         "\"xorg\", but it takes x11, wayland or portal\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE("DISPLAY=" + c.display + " WAYLAND_DISPLAY=" + c.waylandDisplay + " backend=" + c.backend);
    // Each case sets all three variables in a copy of the session's environment.
    auto environment = session.environment();
    environment["DISPLAY"] = c.display;
    environment["WAYLAND_DISPLAY"] = c.waylandDisplay;
    environment["PELLIX_CAPTURE_BACKEND"] = c.backend;
    // --verbose makes the tool print "listing the displays" to standard error first.
    auto ending = e2e::run({"list", "--verbose"}, environment);
    // A case with no display name must fail: exit 2, and standard error is exactly the verbose
    // line followed by the error.
    if (c.name.empty()) {
      EXPECT_EQ(ending.code, 2);
      EXPECT_EQ(ending.err, "pellix-capture: listing the displays\n" + c.error);
      continue;
    }
    EXPECT_EQ(ending.code, 0) << ending.err;
    EXPECT_EQ(Json::parse(ending.out)["displays"][0]["name"], c.name);
    // A case with both a name and an error is a fallback that still succeeds; its warning only has
    // to appear somewhere in standard error.
    if (!c.error.empty()) {
      EXPECT_NE(ending.err.find(c.error), std::string::npos) << ending.err;
    }
  }
}

}  // namespace
