// Desktop patterns: a plaid or checks that xsetroot draws, a tiled wallpaper.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tesseract/text_regions.h"

namespace platform {

// Per pixel of `picture`, whether it belongs to a pattern that repeats itself
// every few pixels across the pixels `where` marks: such a pixel matches a
// marked pixel a period away on one side or the other, along the rows and
// down the columns (one side is enough, where a window cuts the pattern off).
// Text laid on a pattern breaks it and stays; so does what repeats itself no
// more often than every `longestPeriod` pixels (a photo). Nothing is a
// pattern when the marked pixels repeat along neither direction.
std::vector<uint8_t> repeatingPattern(const GreyPicture& picture, const std::vector<uint8_t>& where);

constexpr int longestPeriod = 32;

}  // namespace platform
