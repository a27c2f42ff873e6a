// How much larger or smaller than on the screen a part's text is read at each
// level.
#pragma once

#include "platform/text.h"

namespace platform {

// Tesseract misreads letters only a few pixels high, and reads them far
// better scaled up; larger text it reads as well at its own size, for less
// time. The accurate level reads everything at twice its size; the fast level
// scales up only small text, lines of ink less than `smallLines` pixels high,
// and only by a quarter: measured on terminals and dialogs in 6x13 and 7x13
// bitmap fonts, that reads as many words as half again, in four fifths of the
// time. Tesseract's time grows with the size of the letters it reads, and it
// reads large text as well at `fastLines` pixels a line: the fast level reads
// the larger lines of a part of at least `fewestLinesToShrink` lines that
// small, a 1920x1080 screenshot's prose in 0.72 of its size for four fifths of
// the time. Fewer runs of ink than that need not be lines of letters (a row of
// buttons in their frames, a scroll bar), whose height says nothing of the
// text's. A part whose line height is unknown (0: what lies on no flat
// background, a patterned desktop or a photo) is read at its own size at both
// levels: scaled up, a 1280x720 wallpaper's texture took a third of the
// screen's time and held no word. The caller caps the scale where the
// engine's limits or the memory that is free call for less.
double readingScale(RecognitionLevel level, int lineHeight, int lineCount);

constexpr int smallLines = 14;
constexpr int fastLines = 13;
constexpr int fewestLinesToShrink = 3;

}  // namespace platform
