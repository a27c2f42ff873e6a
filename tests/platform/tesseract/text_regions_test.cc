/*
 * Tests platform::textRegions, which cuts a grey picture into regions of text, one per background.
 * Each region comes with its box, a picture of its own, and whether its text reads dark on light.
 * It also reports the typical line height, the number of lines and whether the text forms one
 * column. A test describes a Scene as a plain or textured desktop plus rectangles painted in
 * order. draw renders it, and `shown` samples a region's picture at a point of the whole scene to
 * check what was kept, inverted or erased. The last test checks platform::readingScale, which
 * turns a level, a line height and a line count into the scale to read at.
 */
#include "platform/tesseract/text_regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tesseract/reading_scale.h"

namespace {

using platform::GreyPicture;
using platform::PixelBox;
using platform::TextRegion;

// A rectangle painted in one grey level.
struct Fill {
  PixelBox box;
  uint8_t level;
};

// A line of block letters, 4 pixels wide and `height` high, 2 apart.
std::vector<Fill> letters(int x, int y, int count, uint8_t level, int height = 9) {
  std::vector<Fill> line;
  // Letter i starts 6 pixels after the one before. For example, letters(20, 20, 3, 0) gives boxes
  // at x 20, 26 and 32, each 4 wide, leaving 2-pixel gaps.
  for (int i = 0; i < count; i++) line.push_back({{x + i * 6, y, 4, height}, level});
  return line;
}

// An outline one pixel wide.
std::vector<Fill> outline(PixelBox box, uint8_t level) {
  // The top, bottom, left and right edges as one-pixel rectangles. The corners are painted twice
  // with the same level.
  return {{{box.x, box.y, box.width, 1}, level},
          {{box.x, box.y + box.height - 1, box.width, 1}, level},
          {{box.x, box.y, 1, box.height}, level},
          {{box.x + box.width - 1, box.y, 1, box.height}, level}};
}

// A box whose rows go evenly from one grey level to another.
std::vector<Fill> gradient(PixelBox box, int from, int to) {
  std::vector<Fill> rows;
  for (int y = 0; y < box.height; y++)
    rows.push_back({{box.x, box.y + y, box.width, 1}, uint8_t(from + (to - from) * y / (box.height - 1))});
  return rows;
}

struct Scene {
  int width = 320, height = 200;
  // Used only when the texture is plain.
  uint8_t desktop = 0;
  // The desktop alternates 40 and 200 pixel by pixel, or is a photo's noise
  // that never repeats.
  enum { plain, checkered, noisy } texture = plain;
  std::vector<Fill> fills;
};

Scene on(uint8_t desktop) {
  Scene scene;
  scene.desktop = desktop;
  return scene;
}

GreyPicture draw(const Scene& scene) {
  // Pixels are stored row by row, at index y * width + x.
  GreyPicture picture{scene.width, scene.height, std::vector<uint8_t>(size_t(scene.width) * scene.height)};
  for (int y = 0; y < scene.height; y++)
    for (int x = 0; x < scene.width; x++)
      picture.pixels[size_t(y) * scene.width + x] =
          scene.texture == Scene::checkered ? ((x + y) % 2 ? 40 : 200)
          : scene.texture == Scene::noisy   ? uint8_t((uint32_t(x) * 7919u + uint32_t(y) * 104729u) * 2654435761u >> 24)
                                            : scene.desktop;
  // Fills are painted in list order, so a later fill covers an earlier one. The window-on-a-window
  // case depends on this.
  for (auto& fill : scene.fills)
    for (int y = fill.box.y; y < fill.box.y + fill.box.height; y++)
      for (int x = fill.box.x; x < fill.box.x + fill.box.width; x++)
        picture.pixels[size_t(y) * scene.width + x] = fill.level;
  return picture;
}

// The scene is taken by value, so the caller's copy stays as it was and calls can nest.
Scene with(Scene scene, const std::vector<Fill>& more) {
  scene.fills.insert(scene.fills.end(), more.begin(), more.end());
  return scene;
}

// Edges count as inside, so a box equal to `outer` is inside it.
bool inside(const PixelBox& inner, const PixelBox& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// What a part shows at a point of the whole picture.
uint8_t shown(const TextRegion& region, int x, int y) {
  // A region's picture has its own origin at the region box's top-left corner.
  return region.picture.at(x - region.box.x, y - region.box.y);
}

TEST(TextRegions, EachBackgroundIsOnePartWithItsTextDarkOnLight) {
  const PixelBox window{20, 20, 150, 60}, beside{190, 30, 110, 50};
  struct Case {
    std::string name;
    Scene scene;
    std::vector<std::vector<PixelBox>> parts;  // the letters each part holds, in order
  } cases[] = {
      {"a white window on a black desktop",
       with(on(0), {{window, 255}, {{30, 30, 4, 9}, 0}, {{30, 50, 4, 9}, 0}}),
       {{{30, 30, 4, 9}, {30, 50, 4, 9}}}},
      {"a black window with light text on a white desktop",
       with(on(255), {{window, 0}, {{30, 30, 4, 9}, 230}}), {{{30, 30, 4, 9}}}},
      {"letters two pixels from the window's edge stay whole",
       with(on(0), {{window, 255}, {{22, 22, 4, 9}, 0}, {{164, 69, 4, 9}, 0}}),
       {{{22, 22, 4, 9}, {164, 69, 4, 9}}}},
      {"two windows side by side, the one whose text is higher first",
       with(on(128), {{window, 255}, {{30, 40, 4, 9}, 0}, {beside, 20}, {{200, 35, 4, 9}, 220}}),
       {{{200, 35, 4, 9}}, {{30, 40, 4, 9}}}},
      {"a window on a window",
       with(on(0), {{{20, 20, 280, 160}, 255}, {{25, 25, 4, 9}, 0}, {{35, 40, 130, 42}, 30}, {{70, 50, 4, 9}, 220}}),
       {{{25, 25, 4, 9}}, {{70, 50, 4, 9}}}},
      {"large letters, whose strokes and insides are flat too",
       with(with(on(0), {{{20, 20, 280, 160}, 255}, {{60, 40, 60, 80}, 0}, {{70, 50, 40, 60}, 255},
                                  {{140, 40, 12, 80}, 0}}),
            {}),
       {{{60, 40, 60, 80}, {69, 50, 1, 60}, {140, 40, 12, 80}}}},
      {"light text on a gradient", with(with(on(0), gradient({20, 20, 280, 160}, 40, 120)),
                                        {{{40, 40, 4, 9}, 240}, {{40, 160, 4, 9}, 240}}),
       {{{40, 40, 4, 9}, {40, 160, 4, 9}}}},
      {"text on the desktop beside a window",
       with(on(0), {{window, 255}, {{30, 30, 4, 9}, 0}, {{250, 150, 4, 9}, 255}}),
       {{{30, 30, 4, 9}}, {{250, 150, 4, 9}}}},
  };
  // Every region must read dark on light, with a light corner taken as its paper. Each listed
  // letter must lie in its region and show dark at its top-left and bottom-right pixels, so
  // light-on-dark text must come out inverted. In the large-letters case, {69, 50, 1, 60} is the
  // last stroke column beside the hole, which starts at x = 70.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto regions = platform::textRegions(draw(c.scene));
    // Region order matters: in the side-by-side case the window whose text starts at y 35 comes
    // before the one at y 40.
    ASSERT_EQ(regions.size(), c.parts.size());
    for (size_t i = 0; i < regions.size(); i++) {
      auto& region = regions[i];
      EXPECT_TRUE(region.darkOnLight);
      // The region's top-left pixel stands for its background.
      uint8_t paper = region.picture.at(0, 0);
      EXPECT_GT(paper, 128);
      for (auto& letter : c.parts[i]) {
        EXPECT_TRUE(inside(letter, region.box)) << i;
        EXPECT_LT(shown(region, letter.x, letter.y), 64) << i;
        EXPECT_LT(shown(region, letter.x + letter.width - 1, letter.y + letter.height - 1), 64) << i;
      }
    }
  }
}

TEST(TextRegions, WindowBordersAndTextlessPicturesGiveNoParts) {
  const PixelBox window{20, 20, 150, 60};
  struct Case {
    std::string name;
    Scene scene;
  } cases[] = {
      {"a blank picture", on(90)},
      {"windows without text", with(on(0), {{window, 255}, {{200, 100, 80, 60}, 60}})},
      {"a window with a border", with(with(on(200), outline({19, 19, 152, 62}, 0)), {{window, 255}})},
      {"a window with a thick border",
       with(on(128), {{{17, 17, 156, 66}, 0}, {window, 255}})},
      {"an empty picture", [] { Scene empty; empty.width = empty.height = 0; return empty; }()},
      {"a checkered desktop", [] { Scene checks; checks.texture = Scene::checkered; return checks; }()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Borders one pixel or a few pixels wide around an empty window, a 0x0 picture and a pattern
    // all give no regions.
    EXPECT_EQ(platform::textRegions(draw(c.scene)).size(), 0u);
  }
}

// The desktop level stays 0, and draw ignores it unless the texture is plain.
Scene textured(decltype(Scene::texture) texture, const std::vector<Fill>& fills) {
  Scene scene;
  scene.texture = texture;
  return with(scene, fills);
}

TEST(TextRegions, WhatLiesOnNoBackgroundIsReadAsItIsWithTheWindowsBlanked) {
  // A photo: all of it, but for the window.
  auto regions = platform::textRegions(draw(textured(Scene::noisy, {{{20, 20, 150, 60}, 255}, {{30, 30, 4, 9}, 0}})));
  // The whole noisy picture is one region and the window is another.
  ASSERT_EQ(regions.size(), 2u);
  auto& desktop = regions[0];
  EXPECT_EQ(desktop.box, (PixelBox{0, 0, 320, 200}));
  EXPECT_FALSE(desktop.darkOnLight);
  // Outside the window the desktop keeps the noise level a picture without fills has there,
  // neither inverted nor smoothed.
  EXPECT_EQ(shown(desktop, 300, 100), draw(textured(Scene::noisy, {})).at(300, 100));
  // Inside the desktop region the window is painted 255, so its letter belongs only to the
  // window's region.
  EXPECT_EQ(shown(desktop, 30, 30), 255);  // the window's letter is read with the window
  auto& window = regions[1];
  EXPECT_TRUE(inside({30, 30, 4, 9}, window.box));
  EXPECT_TRUE(inside(window.box, {20, 20, 150, 60}));
}

TEST(TextRegions, ADesktopPatternIsNoTextButWhatLiesOnItIs) {
  // Checks: only the letters laid on them, with the checks around them.
  auto regions = platform::textRegions(
      draw(textured(Scene::checkered, {{{20, 20, 150, 60}, 255}, {{200, 150, 4, 9}, 255}, {{206, 150, 4, 9}, 255}})));
  // Only the two letters, 200 to 210 across and 150 to 159 down, give a region, and it stays
  // within 180 to 230 by 130 to 180.
  ASSERT_EQ(regions.size(), 1u);
  auto& desktop = regions[0];
  // Not dark on light, so the letters keep their level of 255.
  EXPECT_FALSE(desktop.darkOnLight);
  EXPECT_TRUE(inside({200, 150, 10, 9}, desktop.box));
  EXPECT_TRUE(inside(desktop.box, {180, 130, 50, 50}));
  EXPECT_EQ(shown(desktop, 203, 158), 255);
  // The check beside the letter keeps its pattern level. 199 + 150 is odd, so draw gave it 40, and
  // the expression gives 40 + 160 * 0.
  EXPECT_EQ(shown(desktop, 199, 150), 40 + 160 * ((199 + 150) % 2 == 0));
}

TEST(TextRegions, OutlinesAroundTextAreErased) {
  // A button: a word in a box; a table: two cells; a letter O holds nothing
  // and stays.
  Scene scene = with(on(0), {{{20, 20, 280, 160}, 255}});
  // A button outline around five letters at 44 to 72 across and 44 to 53 down.
  scene = with(scene, outline({40, 40, 40, 17}, 0));
  scene = with(scene, letters(44, 44, 5, 0));
  // An outline with nothing inside, standing in for a letter O.
  scene = with(scene, outline({100, 40, 30, 30}, 0));
  scene = with(scene, outline({40, 100, 60, 20}, 0));
  // Two table cells that share the column x = 99, each holding three letters.
  scene = with(scene, outline({99, 100, 60, 20}, 0));
  scene = with(scene, letters(45, 105, 3, 0));
  scene = with(scene, letters(105, 105, 3, 0));
  auto regions = platform::textRegions(draw(scene));
  ASSERT_EQ(regions.size(), 1u);
  auto& window = regions[0];
  EXPECT_GT(shown(window, 40, 48), 128);   // the button's side
  EXPECT_GT(shown(window, 60, 40), 128);   // its top
  // The column both cells share.
  EXPECT_GT(shown(window, 99, 110), 128);  // the line between the cells
  EXPECT_LT(shown(window, 100, 50), 64);   // the O
  EXPECT_LT(shown(window, 44, 44), 64);    // the letters
  EXPECT_LT(shown(window, 105, 105), 64);
}

TEST(TextRegions, LineHeightIsTheTypicalHeightOfTheLinesOfInkAndTheirCountHowManyThereAre) {
  struct Case {
    std::vector<int> heights;
    int lineHeight;
  } cases[] = {{{9}, 9}, {{11, 11, 13}, 11}, {{7, 20, 20}, 20}};
  for (auto& c : cases) {
    Scene scene = with(on(0), {{{10, 10, 300, 180}, 255}});
    int y = 20;
    for (int height : c.heights) {
      scene = with(scene, letters(20, y, 10, 0, height));
      // Lines are 8 pixels apart.
      y += height + 8;
    }
    auto regions = platform::textRegions(draw(scene));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].lineHeight, c.lineHeight) << testing::PrintToString(c.heights);
    EXPECT_EQ(regions[0].lineCount, int(c.heights.size())) << testing::PrintToString(c.heights);
  }
}

TEST(TextRegions, TextIsOneColumnUnlessAGapWiderThanTwoLinesRunsDownAllOfIt) {
  // Lines of block letters 9 pixels high: words a letter apart, a column of
  // them beside another, a status line with its two ends far apart.
  struct Case {
    std::string name;
    std::vector<std::vector<Fill>> lines;
    bool oneColumn;
  } cases[] = {
      {"a terminal", {letters(20, 20, 12, 0), letters(20, 40, 30, 0), letters(20, 60, 7, 0)}, true},
      {"words whose gaps line up", {letters(20, 20, 5, 0), letters(56, 20, 5, 0), letters(20, 40, 5, 0),
                                    letters(56, 40, 5, 0)}, true},
      {"a side bar beside prose", {letters(20, 20, 5, 0), letters(120, 20, 20, 0), letters(20, 40, 4, 0),
                                   letters(120, 40, 20, 0)}, false},
      {"a status line", {letters(20, 20, 5, 0), letters(200, 20, 3, 0)}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = with(on(0), {{{10, 10, 300, 180}, 255}});
    for (auto& line : c.lines) scene = with(scene, line);
    auto regions = platform::textRegions(draw(scene));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].oneColumn, c.oneColumn);
  }
}

TEST(ReadingScale, SmallTextIsScaledUpLargeLinesAreShrunkAtTheFastLevelTextureIsReadAsItIs) {
  using platform::RecognitionLevel;
  struct Case {
    RecognitionLevel level;
    int lineHeight, lineCount;
    double scale;
  } cases[] = {
      {RecognitionLevel::accurate, 11, 8, 2},   {RecognitionLevel::accurate, 40, 8, 2},
      {RecognitionLevel::accurate, 0, 0, 1},    {RecognitionLevel::fast, 0, 0, 1},
      // Small lines are read 14 pixels high, at most a quarter larger.
      {RecognitionLevel::fast, 7, 8, 1.25},     {RecognitionLevel::fast, 11, 8, 1.25},
      {RecognitionLevel::fast, 12, 1, 14.0 / 12},
      // Lines of prose are read 13 pixels high.
      {RecognitionLevel::fast, 26, 3, 0.5},     {RecognitionLevel::fast, 14, 17, 13.0 / 14},
      // A row of framed buttons, a scroll bar: their height is not the text's.
      {RecognitionLevel::fast, 35, 1, 1},       {RecognitionLevel::fast, 251, 2, 1},
  };
  // EXPECT_EQ compares doubles exactly, so each scale must equal its quotient exactly. At the
  // accurate level any line gives 2, and no lines give 1. At the fast level, small lines aim for
  // 14 pixels capped at 1.25: 7 would be 2 and 11 about 1.27, both capped, while 12 gives 14/12.
  // Prose aims for 13 pixels: 26 gives 0.5. 35 with one line and 251 with two stay at 1.
  for (auto& c : cases)
    EXPECT_EQ(platform::readingScale(c.level, c.lineHeight, c.lineCount), c.scale)
        << int(c.level) << " " << c.lineHeight << " " << c.lineCount;
}

}  // namespace
