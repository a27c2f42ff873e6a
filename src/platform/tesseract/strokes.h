// Letters drawn with heavy strokes, as bold bitmap fonts draw them.
#pragma once

#include <cstdint>

#include "platform/tesseract/text_regions.h"

namespace platform {

// X's bold bitmap fonts widen every stroke of the plain font by a pixel to
// the right: m, M and w keep only one-pixel gaps between their stems, which
// close up as soon as the text is scaled, and Tesseract reads m as n and M
// as H. When the letter-sized shapes of the dark-on-light `picture` are
// drawn in such strokes (next to no run of ink along a row is one pixel
// long, and most short ones are two), every such run of theirs loses its
// rightmost pixel, which gives back the plain font's letters; larger shapes
// (icons, outlines) stay as they are. Ink is what is darker than half-way
// from `paper` to the darkest pixel.
void thinHeavyStrokes(GreyPicture& picture, uint8_t paper);

}  // namespace platform
