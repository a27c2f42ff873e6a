#include "platform/tesseract/strokes.h"

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace platform {

namespace {

// Shapes taller than this are no letter of a font small enough for a pixel
// of stroke to matter.
constexpr int tallestLetter = 24;
// Fewer runs than this say nothing about a font.
constexpr size_t fewestRuns = 40;
// Ink this close to the paper is no stroke.
constexpr int faintest = 64;

}  // namespace

void thinHeavyStrokes(GreyPicture& picture, uint8_t paper) {
  int w = picture.width, h = picture.height;
  uint8_t darkest = paper;
  for (uint8_t value : picture.pixels) darkest = std::min(darkest, value);
  if (paper - darkest < faintest) return;
  uint8_t halfway = uint8_t((int(paper) + darkest) / 2);
  auto ink = [&](size_t at) { return picture.pixels[at] < halfway; };

  // Which pixels of ink belong to letter-sized shapes (joined through their
  // eight neighbours).
  std::vector<uint8_t> seen(picture.pixels.size(), 0), letter(picture.pixels.size(), 0);
  std::vector<size_t> shape, stack;
  for (size_t start = 0; start < seen.size(); start++) {
    if (seen[start] || !ink(start)) continue;
    shape.clear();
    seen[start] = 1;
    stack.push_back(start);
    int top = INT_MAX, bottom = -1;
    while (!stack.empty()) {
      size_t at = stack.back();
      stack.pop_back();
      shape.push_back(at);
      int x = int(at % w), y = int(at / w);
      top = std::min(top, y), bottom = std::max(bottom, y);
      for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ny++)
        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); nx++) {
          size_t next = size_t(ny) * w + nx;
          if (!seen[next] && ink(next)) {
            seen[next] = 1;
            stack.push_back(next);
          }
        }
    }
    if (bottom - top < tallestLetter)
      for (size_t at : shape) letter[at] = 1;
  }

  // How many runs of letters' ink along a row are one, two, and three or
  // more pixels long.
  std::array<size_t, 3> runs{};
  for (int y = 0; y < h; y++) {
    const uint8_t* row = &letter[size_t(y) * w];
    for (int x = 0; x < w;) {
      if (!row[x]) {
        x++;
        continue;
      }
      int start = x;
      while (x < w && row[x]) x++;
      runs[size_t(std::min(x - start, 3) - 1)]++;
    }
  }
  size_t all = runs[0] + runs[1] + runs[2];
  if (all < fewestRuns || runs[0] * 8 > all || runs[1] < runs[2]) return;
  for (int y = 0; y < h; y++) {
    uint8_t* row = &picture.pixels[size_t(y) * w];
    const uint8_t* ofLetter = &letter[size_t(y) * w];
    for (int x = 0; x < w;) {
      if (!ofLetter[x]) {
        x++;
        continue;
      }
      int start = x;
      while (x < w && ofLetter[x]) x++;
      if (x - start >= 2) row[x - 1] = x < w ? std::max(row[x - 1], row[x]) : paper;
    }
  }
}

}  // namespace platform
