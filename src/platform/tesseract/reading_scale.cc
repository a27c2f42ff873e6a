#include "platform/tesseract/reading_scale.h"

namespace platform {

double readingScale(RecognitionLevel level, int lineHeight, int lineCount) {
  if (lineHeight <= 0) return 1;
  if (level == RecognitionLevel::accurate) return 2;
  if (lineHeight < smallLines) return 1.25;
  return lineCount >= fewestLinesToShrink ? double(fastLines) / lineHeight : 1;
}

}  // namespace platform
