// How much larger or smaller than on the screen a part's text is read at each
// level.
#pragma once

#include "platform/text.h"

namespace platform {

// Tesseract misreads letters only a few pixels high, and reads them far
// better scaled up; larger text it reads as well at its own size, for less
// time. The accurate level reads everything at twice its size. At the fast
// level Tesseract's time grows with the size of the letters, so each part is
// read at the size it needs: lines of ink less than `smallLines` pixels high
// are scaled up to that height, by a quarter at most (measured on terminals,
// dialogs and an editor in 6x13 and 7x13 bitmap fonts and 9-point DejaVu Sans
// Mono: more words than a quarter larger for all of them, in nine tenths of
// the time); larger lines are shrunk to `largeLinesShrunkTo` pixels (a
// 1920x1080 screenshot's prose read at 0.72 of its size: as many words in four
// fifths of the time). Only a part of at least `fewestLinesToShrink` runs of
// ink is shrunk: fewer need not be lines of letters (a row of buttons in their
// frames, a scroll bar), and their height says nothing of the text's. A part
// whose line height is unknown (0: what lies on no flat background, a photo
// or text on a patterned desktop) is read at its own size at both levels:
// scaled up, a 1280x720 wallpaper's texture took a third of the screen's time
// and held no word. The caller caps the scale where the engine's limits or
// the memory that is free call for less.
double readingScale(RecognitionLevel level, int lineHeight, int lineCount);

constexpr int smallLines = 14;
constexpr double largestFastScale = 1.25;
constexpr int largeLinesShrunkTo = 13;
constexpr int fewestLinesToShrink = 3;

}  // namespace platform
