// The tick paces the video output: every 1/fps second it writes the newest
// frame, whole, to standard output, repeating it while no newer one arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/queue.h"
#include "video/frames.h"

class Tick {
 public:
  // Grows a pipe on `fd` to take more of a frame per call; never shrinks one.
  Tick(std::shared_ptr<Frames> frames, int fd);

  // Writes the newest frame, if there is one; a failed write ends the process
  // with exit code 0. On one queue only.
  void operator()();

 private:
  void lend(const Frame& frame);
  // Writes a copy of a frame that leaves alpha unset, setting it on the way.
  void writeOpaque(const Frame& frame);

  std::shared_ptr<Frames> frames_;
  int fd_;
  // Into a pipe, a frame's pages are lent to the pipe instead of copied. A
  // stored frame never changes and its memory never holds another frame, so
  // nothing needs to be held here for the reader, whatever it does.
  bool lends_;
  // The frame written last: a held frame written again is kept first (see
  // Frames::keep), so that repeating it costs no copy and frees its memory.
  std::weak_ptr<const PackedFrame> written_;
  std::vector<uint8_t> staging_;  // writeOpaque's, small enough to stay in the cache
};

// The timer's interval for `fps` frames a second: 1/fps second, truncated to
// whole nanoseconds, and never shorter than one (any faster rate ticks as
// fast as the writes go).
std::chrono::nanoseconds tickInterval(int64_t fps);

// Ticks at `fps` on the queue "pellix.ticks", from the first frame on; the
// returned queue carries the timer.
std::shared_ptr<platform::SerialQueue> installTick(std::shared_ptr<Frames> frames, int64_t fps);
