#include "platform/tesseract/strokes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::GreyPicture;

using Glyph = std::vector<std::string>;

// A word of glyphs, rows of '#' ink (0) on '.' paper (255), written `times` across.
GreyPicture picture(const std::vector<Glyph>& word, int times) {
  std::vector<std::string> line(word[0].size());
  for (auto& glyph : word)
    for (size_t y = 0; y < line.size(); y++) line[y] += glyph[y];
  int width = int(line[0].size()) * times, height = int(line.size());
  GreyPicture out{width, height, std::vector<uint8_t>(size_t(width) * height)};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      out.pixels[size_t(y) * width + x] = line[size_t(y)][size_t(x) % line[0].size()] == '#' ? 0 : 255;
  return out;
}

std::vector<std::string> rows(const GreyPicture& picture) {
  std::vector<std::string> out;
  for (int y = 0; y < picture.height; y++) {
    std::string row;
    for (int x = 0; x < picture.width; x++) row += picture.at(x, y) < 128 ? '#' : '.';
    out.push_back(row);
  }
  return out;
}

TEST(Strokes, BoldBitmapLettersLoseAPixelOfEveryStrokeOtherShapesStay) {
  // M, m and n of X's 7x13 bold font, as xmessage and xedit show them, and
  // what they are without the pixel the font adds.
  const Glyph boldM = {".......", "#....#.", "##..##.", "######.", "######.", "##..##.", "##..##.", "......."};
  const Glyph thinM = {".......", "#....#.", "#...#..", "#####..", "#####..", "#...#..", "#...#..", "......."};
  const Glyph boldm = {".......", ".......", "##.##..", "######.", "##..##.", "##..##.", "##..##.", "......."};
  const Glyph thinm = {".......", ".......", "#..#...", "#####..", "#...#..", "#...#..", "#...#..", "......."};
  const Glyph boldn = {".......", ".......", "#####..", "##..##.", "##..##.", "##..##.", "##..##.", "......."};
  const Glyph thinn = {".......", ".......", "####...", "#...#..", "#...#..", "#...#..", "#...#..", "......."};
  // The plain font's m: strokes one pixel wide.
  const Glyph plainm = {".......", ".......", "##.#...", "#.#.#..", "#.#.#..", "#.#.#..", "#...#..", "......."};
  struct Case {
    std::string name;
    std::vector<Glyph> word, expected;
    int times;
  } cases[] = {
      {"bold Mmn", {boldM, boldm, boldn}, {thinM, thinm, thinn}, 6},
      {"plain m", {plainm}, {plainm}, 12},
      {"too few bold strokes to tell a font", {boldm, boldn}, {boldm, boldn}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shown = picture(c.word, c.times);
    platform::thinHeavyStrokes(shown, 255);
    EXPECT_EQ(rows(shown), rows(picture(c.expected, c.times)));
  }

  // An icon beside bold text, taller than a letter and drawn in two-pixel
  // strokes too, keeps its shape.
  auto scene = picture({boldm}, 12);
  GreyPicture wide{scene.width + 10, 40, std::vector<uint8_t>(size_t(scene.width + 10) * 40, 255)};
  for (int y = 0; y < scene.height; y++)
    for (int x = 0; x < scene.width; x++) wide.pixels[size_t(y) * wide.width + x] = scene.at(x, y);
  for (int y = 2; y < 38; y++)
    for (int x : {scene.width + 2, scene.width + 3, scene.width + 6, scene.width + 7})
      wide.pixels[size_t(y) * wide.width + x] = 0;
  platform::thinHeavyStrokes(wide, 255);
  for (int y = 2; y < 38; y++) EXPECT_EQ(wide.at(scene.width + 3, y), 0) << y;
  EXPECT_EQ(rows(wide)[2].substr(0, 7), "#..#...");  // while the bold m beside it lost its pixels
}

}  // namespace
