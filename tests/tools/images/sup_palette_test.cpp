// The SUP's indexed image taken from the PNG encoder's exact palette must be
// what the quantiser's colour search makes, index for index, and its runs
// coded from the PNG's indices the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "png_writer.h"
#include "stream_canvases.h"
#include "subtitle_image.h"
#include "sup_writer.h"

namespace velmora::cli {
namespace {

using velmora::testing::DisplaySetCanvas;
using velmora::testing::ForEachDisplaySet;

// Checks one image; answers whether the palette path was taken.
bool ExpectSameAsQuantise(const SubtitleImage& image, PngEncoder& encoder) {
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(encoder.Encode(image, png, error)) << error;
  const PaletteView* palette = encoder.LastPalette();
  IndexedImage fromPalette;
  if (palette == nullptr || !IndexedFromPalette(*palette, fromPalette)) return false;
  const IndexedImage searched = Quantise(image);
  EXPECT_EQ(fromPalette.palette, searched.palette);
  EXPECT_TRUE(fromPalette.indices == searched.indices);
  EXPECT_EQ(fromPalette.width, searched.width);
  EXPECT_EQ(fromPalette.height, searched.height);
  // The runs coded straight from the PNG's indices, transparent colours of
  // different PNG entries joined, are those of the indexed image.
  std::vector<uint32_t> supPalette;
  uint8_t entries[256];
  EXPECT_TRUE(SupEntriesFromPalette(*palette, supPalette, entries));
  EXPECT_EQ(supPalette, searched.palette);
  EXPECT_TRUE(EncodePgsRle(*palette, entries) == EncodePgsRle(searched)) << "runs differ";
  return true;
}

// Transparent pixels of several colours share entry 0; at most 255 opaque
// colours take the palette path, 256 (a full PNG palette with no
// transparent pixel) fall back to the search.
TEST(SupPaletteTest, TransparentColoursShareEntryZeroAndTooManyFallBack) {
  struct Case {
    int transparent;
    int opaque;
    bool taken;
  };
  for (const Case c :
       {Case{3, 3, true}, Case{3, 253, true}, Case{1, 255, true}, Case{0, 256, false}}) {
    SubtitleImage image;
    image.width = 64;
    image.height = 10;
    image.bgra.assign(size_t{64} * 10 * 4, 0);
    for (int i = 0; i < 640; ++i) {
      uint8_t* p = &image.bgra[size_t(i) * 4];
      const int colour = i % (c.transparent + c.opaque);
      if (colour < c.transparent) {
        p[0] = static_cast<uint8_t>(colour * 50);  // transparent, RGB differs
      } else {
        p[0] = static_cast<uint8_t>(colour);
        p[1] = static_cast<uint8_t>(colour >> 8);
        p[2] = 9;
        p[3] = 255;
      }
    }
    PngEncoder encoder;
    EXPECT_EQ(ExpectSameAsQuantise(image, encoder), c.taken) << c.transparent << " " << c.opaque;
  }
}

class SupPaletteStreamTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SupPaletteStreamTest, EveryDisplaySetIndexesAsTheSearch) {
  const std::string path = std::string(VELMORA_TESTDATA_DIR) + "/" + GetParam();
  PngEncoder encoder;
  int64_t taken = 0;
  std::string error;
  const int64_t sets = ForEachDisplaySet(
      path,
      [&](const DisplaySetCanvas& set) {
        SubtitleImage image;
        image.width = set.width;
        image.height = set.height;
        image.bgra.assign(set.canvas, set.canvas + size_t(set.width) * set.height * 4);
        taken += ExpectSameAsQuantise(image, encoder);
      },
      error);
  ASSERT_GT(sets, 0) << error;
  EXPECT_EQ(taken, sets) << "a display set did not take the palette path";
}

INSTANTIATE_TEST_SUITE_P(TestData, SupPaletteStreamTest,
                         ::testing::Values("gst-sd-dvbsub.ts", "broadcast-fr-490mhz-pid205.ts"),
                         [](const auto& row) {
                           std::string name = row.param.substr(0, row.param.find('.'));
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace velmora::cli
