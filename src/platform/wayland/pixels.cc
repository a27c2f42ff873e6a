/*
 * Fills frames from screencopy buffers: isWholeFrame tells when a buffer already matches a frame
 * pixel for pixel but for alpha, copyPart rewrites one box of a frame row by row, and damagedPart
 * turns compositor damage into the frame box that needs copying again.
 */
#include "platform/wayland/pixels.h"

#include <algorithm>
#include <cstring>

#include "platform/opaque.h"

namespace platform::wayland {

namespace {

// One row of `count` pixels, the fourth byte set to 255 on the way (the
// compositor's X byte is not alpha).
void opaqueRow(const uint8_t* from, uint8_t* to, int count, Layout layout) {
  // BGRx bytes are already in the frame's order, so only the fourth byte needs setting.
  if (layout == Layout::bgrx) {
    copyOpaque(to, from, size_t(count) * 4);
    return;
  }
  for (int i = 0; i < count; i++) {
    const uint8_t* p = from + i * 4;
    uint8_t* q = to + i * 4;
    // R and B trade places: bytes R, G, B, X become B, G, R, 255.
    q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
  }
}

}  // namespace

bool isWholeFrame(const ScreenBuffer& buffer, const FrameView& frame) {
  return buffer.layout == Layout::bgrx && !buffer.yInvert && frame.originX == 0 && frame.originY == 0 &&
         buffer.width == frame.width && buffer.height == frame.height;
}

void copyPart(const ScreenBuffer& buffer, FrameView frame, Box part) {
  // Clipping to the frame first keeps every write inside frame.data.
  part = intersection(part, {0, 0, frame.width, frame.height});
  if (part.empty()) return;
  // The part of `part` the buffer covers, in frame coordinates.
  Box covered = intersection(part, {-frame.originX, -frame.originY, buffer.width, buffer.height});
  for (int y = part.y; y < part.y + part.height; y++) {
    uint8_t* row = frame.data + (size_t(y) * size_t(frame.width) + size_t(part.x)) * 4;
    if (covered.empty() || y < covered.y || y >= covered.y + covered.height) {
      memset(row, 0, size_t(part.width) * 4);
      continue;
    }
    // For part x 0, width 100, covered x 10, width 80: left and right are 10, so 80 pixels land at
    // column 10.
    int left = covered.x - part.x, right = part.x + part.width - (covered.x + covered.width);
    if (left > 0) memset(row, 0, size_t(left) * 4);
    if (right > 0) memset(row + size_t(part.width - right) * 4, 0, size_t(right) * 4);
    int sourceY = y + frame.originY;
    // Row 0 of a bottom-up buffer is the bottom row: with height 1080, sourceY 0 reads buffer row
    // 1079.
    if (buffer.yInvert) sourceY = buffer.height - 1 - sourceY;
    const uint8_t* from = buffer.data + size_t(sourceY) * buffer.stride + size_t(covered.x + frame.originX) * 4;
    opaqueRow(from, row + size_t(left) * 4, covered.width, buffer.layout);
  }
}

Box damagedPart(const ScreenBuffer& buffer, const FrameView& frame, Box damage) {
  // The flip comes before the origin shift: y 0, height 10 in a 1080-high buffer becomes y 1070.
  if (buffer.yInvert) damage.y = buffer.height - damage.y - damage.height;
  damage.x -= frame.originX;
  damage.y -= frame.originY;
  return intersection(damage, {0, 0, frame.width, frame.height});
}

}  // namespace platform::wayland
