#include "platform/tesseract/patterns.h"

#include <cstdlib>

#include "platform/tesseract/backgrounds.h"

namespace platform {

namespace {

// Rows (or columns) sampled to find a period: enough for a pattern that
// covers a few of them.
constexpr int sampleEvery = 8;
// Pairs of marked pixels it takes to trust a period.
constexpr size_t fewestPairs = 1000;
// The share of those pairs that must match: text and window edges on the
// pattern break a few.
constexpr double matching = 0.95;

bool alike(uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= flatness; }

// The shortest step, 1 to longestPeriod, after which the marked pixels repeat
// along `step` (1: rows, the picture's width: columns); 0 when there is none.
// `lines` and `length` count the lines that step runs along and their pixels.
int period(const GreyPicture& picture, const std::vector<uint8_t>& where, size_t step, int lines, int length,
           size_t lineStep) {
  for (int p = 1; p <= longestPeriod && p < length; p++) {
    size_t pairs = 0, matches = 0;
    // A step through the lines that shifts its phase each time, so that the
    // lines sampled never fall on the same place of the pattern.
    for (int k = 0, line = 0; line < lines; k++, line = k * sampleEvery + k % sampleEvery) {
      size_t start = size_t(line) * lineStep;
      for (int i = 0; i + p < length; i++) {
        size_t a = start + size_t(i) * step, b = a + size_t(p) * step;
        if (!where[a] || !where[b]) continue;
        pairs++;
        matches += alike(picture.pixels[a], picture.pixels[b]);
      }
    }
    if (pairs >= fewestPairs && double(matches) >= matching * double(pairs)) return p;
  }
  return 0;
}

}  // namespace

std::vector<uint8_t> repeatingPattern(const GreyPicture& picture, const std::vector<uint8_t>& where) {
  int w = picture.width, h = picture.height;
  std::vector<uint8_t> pattern(picture.pixels.size(), 0);
  size_t marked = 0;
  for (uint8_t m : where) marked += m;
  // Looking for a period in what is mostly windows costs more than it saves.
  if (marked < fewestPairs * sampleEvery) return pattern;
  int across = period(picture, where, 1, h, w, size_t(w));
  int down = period(picture, where, size_t(w), w, h, 1);
  if (!across && !down) return pattern;
  // Whether the pixel (dx, dy) away is marked and matches the one at `at`.
  auto matches = [&](size_t at, int x, int y, int dx, int dy) {
    int nx = x + dx, ny = y + dy;
    if (nx < 0 || ny < 0 || nx >= w || ny >= h) return false;
    size_t other = size_t(ny) * w + nx;
    return where[other] && alike(picture.pixels[at], picture.pixels[other]);
  };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      size_t at = size_t(y) * w + x;
      if (!where[at]) continue;
      bool repeats = true;
      if (across) repeats = matches(at, x, y, -across, 0) || matches(at, x, y, across, 0);
      if (down && repeats) repeats = matches(at, x, y, 0, -down) || matches(at, x, y, 0, down);
      pattern[at] = repeats;
    }
  return pattern;
}

}  // namespace platform
