// Cropping inside the visible area the library reports gives the image a scan
// of the whole canvas gives: on hand-made canvases against a plain reference
// scan, and on every display set of real streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "stream_canvases.h"
#include "subtitle_image.h"

namespace velmora::testing {
namespace {

using cli::CanvasArea;
using cli::CropVisible;
using cli::SubtitleImage;

// The bounding box of non-zero alpha found pixel by pixel, copied row by row.
bool ReferenceCrop(const std::vector<uint8_t>& canvas, int32_t width, int32_t height,
                   SubtitleImage& image) {
  // A canvas with nothing visible leaves this default image, and the tests compare it too, so
  // CropVisible must leave an equal one when it answers false.
  image = SubtitleImage{};
  // The edges start outside the canvas on the wrong sides, so the first visible pixel sets all
  // four.
  int32_t left = width, right = -1, top = height, bottom = -1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Byte 3 of a pixel is its alpha; even alpha 1 counts as visible.
      if (canvas[(static_cast<size_t>(y) * width + x) * 4 + 3] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return false;
  // The edges found are inclusive, hence the + 1: pixels at x 10 and 59 give a width of 50. The
  // canvas size goes along with the box.
  image = SubtitleImage{left, top, right - left + 1, bottom - top + 1, width, height, {}};
  for (int32_t y = top; y <= bottom; ++y) {
    const uint8_t* row = canvas.data() + (static_cast<size_t>(y) * width + left) * 4;
    image.bgra.insert(image.bgra.end(), row, row + image.width * 4);
  }
  return true;
}

struct Pixel {
  int32_t x, y;
  uint8_t alpha;
};

// The area's right and bottom lie one past its last column and row: in LastColumnOfAnOddArea the
// pixel at x 8 is inside an area whose right is 9.
struct CropCase {
  std::string description;
  int32_t width, height;
  std::vector<Pixel> pixels;  // on a transparent canvas whose colour bytes are a pattern
  CanvasArea area;            // must hold every visible pixel
};

// Where the area is left as {}, the pixels sit in opposite corners of the canvas, so the test
// expects a default area to reach all of it.
std::vector<CropCase> Cases() {
  return {
      {"OnePixel", 720, 576, {{300, 200, 255}}, {290, 190, 310, 210}},
      {"FirstAndLastPixelOfTheCanvas", 720, 576, {{0, 0, 1}, {719, 575, 1}}, {}},
      {"LastColumnOfAnOddArea", 9, 4, {{8, 1, 128}}, {3, 0, 9, 4}},
      {"PixelsOnlyAtTheAreasEdges",
       100,
       50,
       {{10, 5, 9}, {59, 44, 9}, {10, 44, 9}},
       {10, 5, 60, 45}},
      {"AreaBeyondTheCanvasIsCut", 64, 32, {{63, 31, 255}, {0, 0, 255}}, {-50, -50, 9999, 9999}},
      {"LowAlphaCounts", 40, 40, {{17, 3, 1}, {18, 30, 1}}, {0, 0, 40, 40}},
      {"NothingVisible", 720, 576, {}, {100, 100, 600, 200}},
      {"EmptyArea", 720, 576, {}, {100, 100, 100, 200}},
      // A canvas grown to 8K for a page without a display definition.
      {"LargestCanvas", 7680, 4320, {{7000, 4000, 255}}, {6990, 3990, 7010, 4010}},
  };
}

// Builds the canvas with colour bytes that are mostly non-zero under alpha 0: pixel 1 holds 28,
// 35, 42 and alpha 0. A crop that judged visibility by colour, or lost colour bytes while copying,
// would differ from the reference.
std::vector<uint8_t> MakeCanvas(const CropCase& c) {
  std::vector<uint8_t> canvas(static_cast<size_t>(c.width) * c.height * 4);
  // Colour bytes everywhere, alpha 0: a cleared canvas keeps its colours.
  for (size_t i = 0; i < canvas.size(); ++i) canvas[i] = (i % 4 == 3) ? 0 : uint8_t(i * 7);
  for (const Pixel& p : c.pixels)
    canvas[(static_cast<size_t>(p.y) * c.width + p.x) * 4 + 3] = p.alpha;
  return canvas;
}

class CropTest : public ::testing::TestWithParam<CropCase> {};

// Runs both forms of CropVisible, with the area and without, against the same reference, so a
// mismatch in only one of them tells which path went wrong.
TEST_P(CropTest, InsideTheAreaAsTheWholeCanvasScan) {
  const CropCase& c = GetParam();
  const std::vector<uint8_t> canvas = MakeCanvas(c);
  SubtitleImage expected, inside, whole;
  const bool visible = ReferenceCrop(canvas, c.width, c.height, expected);
  EXPECT_EQ(CropVisible(canvas.data(), c.width, c.height, c.area, inside), visible);
  EXPECT_EQ(CropVisible(canvas.data(), c.width, c.height, whole), visible);
  EXPECT_EQ(inside, expected);
  EXPECT_EQ(whole, expected);
}

INSTANTIATE_TEST_SUITE_P(Canvases, CropTest, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return row.param.description; });

TEST(CropTest, ScatteredPixelsAsTheReferenceScan) {
  // The fixed seed repeats the same rounds on each run. The draws inside braces below are
  // evaluated left to right, which keeps their order the same for every compiler.
  std::mt19937 random(15);
  for (int round = 0; round < 300; ++round) {
    CropCase c{"random", 1 + int32_t(random() % 97), 1 + int32_t(random() % 61), {}, {}};
    // Between 0 and 5 pixels, so some rounds have nothing visible and must answer false.
    const int count = int(random() % 6);
    for (int i = 0; i < count; ++i) {
      c.pixels.push_back(
          {int32_t(random() % c.width), int32_t(random() % c.height), uint8_t(1 + random() % 255)});
    }
    // An area around the pixels, reaching out by a random margin.
    c.area = {c.width, c.height, 0, 0};
    // The area starts inside out and each pixel stretches it: a lone pixel at (10, 4) gives {10,
    // 4, 11, 5}. With no pixels it stays inside out until the margins are added.
    for (const Pixel& p : c.pixels) {
      c.area = {std::min(c.area.left, p.x), std::min(c.area.top, p.y),
                std::max(c.area.right, p.x + 1), std::max(c.area.bottom, p.y + 1)};
    }
    // Each side moves out by 0 to 4. A margin of 0 leaves a pixel right at the area's edge, and a
    // larger one can push the area past the canvas, below 0 included, where it has to be cut.
    c.area.left -= int32_t(random() % 5);
    c.area.top -= int32_t(random() % 5);
    c.area.right += int32_t(random() % 5);
    c.area.bottom += int32_t(random() % 5);
    const std::vector<uint8_t> canvas = MakeCanvas(c);
    SubtitleImage expected, inside;
    const bool visible = ReferenceCrop(canvas, c.width, c.height, expected);
    ASSERT_EQ(CropVisible(canvas.data(), c.width, c.height, c.area, inside), visible)
        << "round " << round << " " << c.width << "x" << c.height << " area " << c.area.left << ","
        << c.area.top << "," << c.area.right << "," << c.area.bottom << " pixels "
        << c.pixels.size();
    ASSERT_EQ(inside, expected) << "round " << round;
  }
}

// Real encoders' streams through the library: GetVisibleArea must hold every
// visible pixel, or cropping inside it would lose some.
class RealStreamCropTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RealStreamCropTest, EveryDisplaySetAsTheWholeCanvasScan) {
  const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/" + GetParam();
  int64_t visibleSets = 0;
  std::string error;
  const int64_t sets = ForEachDisplaySet(
      path,
      [&](const DisplaySetCanvas& set) {
        // ReferenceCrop wants a vector, so the canvas is copied for it; CropVisible reads the
        // library's own memory. The size_t cast makes the whole product use that type.
        const std::vector<uint8_t> canvas(set.canvas,
                                          set.canvas + size_t(set.width) * set.height * 4);
        SubtitleImage expected, inside;
        const bool visible = ReferenceCrop(canvas, set.width, set.height, expected);
        const CanvasArea area{set.visibleArea.left, set.visibleArea.top, set.visibleArea.right,
                              set.visibleArea.bottom};
        EXPECT_EQ(CropVisible(set.canvas, set.width, set.height, area, inside), visible);
        EXPECT_EQ(inside, expected) << "PID " << set.pid;
        // Adds 1 for a set that shows something and 0 for a blank one.
        visibleSets += visible;
      },
      error);
  // Stops here both on -1, when the file could not be read, and on 0, when no display set was
  // completed: in either case nothing was compared.
  ASSERT_GT(sets, 0) << error;
  EXPECT_GT(visibleSets, 0) << "no display set showed anything";
}

INSTANTIATE_TEST_SUITE_P(TestData, RealStreamCropTest,
                         ::testing::Values("gst-sd-dvbsub.ts", "tsduck-test-143.ts"),
                         [](const auto& row) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // so the extension is dropped and dashes are replaced: gst-sd-dvbsub.ts
                           // becomes gst_sd_dvbsub.
                           std::string name = row.param.substr(0, row.param.find('.'));
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace velmora::testing
