/*
 * Picks the factor by which Tesseract reads a part scaled, from the level and the part's line
 * height and count.
 */
#include "platform/tesseract/reading_scale.h"

#include <algorithm>

namespace platform {

double readingScale(RecognitionLevel level, int lineHeight, int lineCount) {
  if (lineHeight <= 0) return 1;
  if (level == RecognitionLevel::accurate) return 2;
  // For example, 10-pixel lines give min(1.25, 1.4) = 1.25, and 12-pixel lines give 14/12, about
  // 1.17.
  if (lineHeight < smallLines) return std::min(largestFastScale, double(smallLines) / lineHeight);
  return lineCount >= fewestLinesToShrink ? double(largeLinesShrunkTo) / lineHeight : 1;
}

}  // namespace platform
