// Images in indexed form (the library's indexed canvas) make the bytes their
// BGRA form makes: the same PNG and its palette, the same SUP display sets,
// the same scaled copy; cropping an indexed canvas finds the box a BGRA crop
// finds, and two images compare by their pixels whatever their form.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "png_writer.h"
#include "subtitle_image.h"
#include "sup_writer.h"

namespace velmora::testing {
namespace {

using cli::CanvasArea;
using cli::InBgra;
using cli::PngEncoder;
using cli::SamePixels;
using cli::SubtitleImage;

// The palette needs 1 to 256 entries, because MakeIndexed takes a remainder by its size and stores
// indices in one byte.
struct IndexedCase {
  std::string description;
  std::vector<uint32_t> palette;  // 0xAARRGGBB
  int32_t width, height;
  int runLength;  // pixels of one index in a row, cycling through the palette
};

// Fills only palette and indices and leaves bgra empty. With three entries and runs of 3, row 0
// starts 0 0 0 1 1 1 2 2 2; row 1 is mirrored and starts 2 2 2 1 1 1 0 0 0, so a palette numbered
// by first use can differ from the given one.
SubtitleImage MakeIndexed(const IndexedCase& c) {
  SubtitleImage image{10, 20, c.width, c.height, 720, 576, {}};
  image.palette = c.palette;
  image.indices.resize(static_cast<size_t>(c.width) * c.height);
  const auto entries = static_cast<int>(c.palette.size());
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      // Later entries first on some rows, so first use is not palette order.
      const int n = (x / c.runLength + y * 3) % entries;
      image.indices[static_cast<size_t>(y) * c.width + x] =
          static_cast<uint8_t>(y % 2 ? entries - 1 - n : n);
    }
  }
  return image;
}

// Multiplying by 0x010101 copies i into all three colour bytes: 18 (0x12) gives 0xFF121212. Up to
// 256 entries stay distinct; 256 itself would carry into the alpha byte.
std::vector<uint32_t> Grey(int count) {
  std::vector<uint32_t> palette(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) palette[i] = 0xFF000000u | (0x010101u * uint32_t(i));
  return palette;
}

// RepeatedColours has five entries but three distinct colours, so equal entries must end up as
// one, as they do when only pixels are known. FullPalette uses all 256 values an index byte can
// hold. The descriptions become test names and must stay plain letters.
std::vector<IndexedCase> Cases() {
  return {
      {"OneColour", {0xFF102030u}, 5, 3, 1},
      {"UncoveredAndTwoTextColours", {0u, 0xFFFFFFFFu, 0xFF000000u}, 300, 40, 3},
      {"RepeatedColours", {0u, 0xFFEEDDCCu, 0u, 0xFFEEDDCCu, 0x80112233u}, 64, 9, 2},
      {"TransparentPixelsKeepTheirColourBytes",
       {0u, 0x00123456u, 0x00FFFFFFu, 0xFF0000FFu},
       50,
       6,
       4},
      {"FullPalette", Grey(256), 256, 16, 1},
      {"LongRuns", {0u, 0xFF00FF00u, 0xFFFF0000u}, 4096, 2, 700},
  };
}

class IndexedImageTest : public ::testing::TestWithParam<IndexedCase> {};

TEST_P(IndexedImageTest, MakesThePngOfItsBgraForm) {
  const SubtitleImage indexed = MakeIndexed(GetParam());
  const SubtitleImage bgra = InBgra(indexed);
  ASSERT_EQ(bgra.bgra.size(), indexed.indices.size() * 4);
  PngEncoder fromIndices, fromBgra;
  std::vector<uint8_t> a, b;
  std::string error;
  ASSERT_TRUE(fromIndices.Encode(indexed, a, error)) << error;
  ASSERT_TRUE(fromBgra.Encode(bgra, b, error)) << error;
  EXPECT_TRUE(a == b) << "PNG bytes differ";
  const cli::PaletteView* pa = fromIndices.LastPalette();
  const cli::PaletteView* pb = fromBgra.LastPalette();
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  // The count is checked first because it bounds the memcmp of the colours. Equal indices then
  // show that both forms number their colours alike, not just that they look the same.
  ASSERT_EQ(pa->count, pb->count);
  EXPECT_EQ(std::memcmp(pa->colours, pb->colours, sizeof(uint32_t) * pa->count), 0);
  EXPECT_EQ(std::memcmp(pa->indices, pb->indices, indexed.indices.size()), 0);
  // Through libpng, the reference the direct coder is held to.
  fromIndices.SetThroughLibpng(true);
  ASSERT_TRUE(fromIndices.Encode(indexed, a, error)) << error;
  // b still holds the bytes from before the switch to libpng, so this compares the two coders.
  EXPECT_TRUE(a == b) << "libpng's bytes differ";
}

TEST_P(IndexedImageTest, MakesTheSupAndTheScaledCopyOfItsBgraForm) {
  const SubtitleImage indexed = MakeIndexed(GetParam());
  const SubtitleImage bgra = InBgra(indexed);
  cli::VideoFormat format{"1080i", 1920, 1080};
  PngEncoder fromIndices, fromBgra;
  std::vector<uint8_t> png;
  std::string error;
  // These encodes are run for the palettes that LastPalette hands to SupDisplaySets below; the PNG
  // bytes themselves are not looked at.
  ASSERT_TRUE(fromIndices.Encode(indexed, png, error)) << error;
  ASSERT_TRUE(fromBgra.Encode(bgra, png, error)) << error;
  // Each call gets a number of its own starting at 0, so neither display set can depend on the
  // other call.
  uint16_t na = 0, nb = 0;
  EXPECT_EQ(cli::SupDisplaySets(indexed, 100, 900, format, na, fromIndices.LastPalette()),
            cli::SupDisplaySets(bgra, 100, 900, format, nb, fromBgra.LastPalette()));
  EXPECT_TRUE(
      SamePixels(cli::ScaledToVideo(indexed, 1920, 1080), cli::ScaledToVideo(bgra, 1920, 1080)));
  // Compares raw bytes as well, so the check does not rest on SamePixels alone.
  EXPECT_TRUE(InBgra(cli::ScaledToVideo(indexed, 1920, 1080)).bgra ==
              cli::ScaledToVideo(bgra, 1920, 1080).bgra);
  const cli::IndexedImage qa = cli::Quantise(indexed), qb = cli::Quantise(bgra);
  EXPECT_TRUE(qa.indices == qb.indices && qa.palette == qb.palette);
}

INSTANTIATE_TEST_SUITE_P(Images, IndexedImageTest, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return row.param.description; });

// Index 5 has no entry in a palette of one colour. The pixel must become 0, fully transparent, in
// the BGRA form, and the encoder must treat the indexed form the same way.
TEST(IndexedImage, AnIndexPastThePaletteShowsNothingAndFailsNoOne) {
  SubtitleImage image{0, 0, 3, 1, 720, 576, {}};
  image.palette = {0xFF00FF00u};
  image.indices = {0, 5, 0};
  const SubtitleImage bgra = InBgra(image);
  uint32_t middle;
  // Pixel 1 starts at byte 4; memcpy reads it without asking for aligned storage.
  std::memcpy(&middle, bgra.bgra.data() + 4, 4);
  EXPECT_EQ(middle, 0u);
  PngEncoder encoder;
  std::vector<uint8_t> a, b;
  std::string error;
  ASSERT_TRUE(encoder.Encode(image, a, error)) << error;
  ASSERT_TRUE(encoder.Encode(bgra, b, error)) << error;
  EXPECT_TRUE(a == b);
}

TEST(IndexedImage, ComparesByPixelsWhateverItsForm) {
  SubtitleImage a{1, 2, 2, 1, 720, 576, {}};
  a.palette = {0u, 0xFF0000FFu};
  a.indices = {0, 1};
  SubtitleImage b = a;
  b.palette = {0xFF0000FFu, 0u, 0xFF0000FFu};  // the same colours elsewhere
  // Indices 1 and 2 look up 0 and 0xFF0000FF here, the same two pixels that a gets from 0 and 1.
  b.indices = {1, 2};
  EXPECT_TRUE(SamePixels(a, b));
  EXPECT_TRUE(SamePixels(a, InBgra(b)));
  EXPECT_TRUE(SamePixels(InBgra(a), b));
  b.indices = {1, 1};
  EXPECT_FALSE(SamePixels(a, b));
  SubtitleImage moved = a;
  // The pixels are unchanged, but the position counts as part of the comparison.
  moved.x = 2;
  EXPECT_FALSE(SamePixels(a, moved));
}

// A canvas of a few palette entries, some transparent with colour bytes, in
// blobs; cropped in both forms inside areas that hold every visible pixel.
TEST(IndexedImage, CropsTheBoxABgraCropFinds) {
  // A fixed seed and plain remainders give the same canvases on each run and platform; the
  // standard's distributions may differ between libraries.
  std::mt19937 random(24);
  // Only entries 2 and 3 have a non-zero alpha. Blobs of entries 1 and 4 have colour bytes but
  // must not widen the box.
  const std::vector<uint32_t> palette = {0u, 0x00FFFFFFu, 0xFFFFFFFFu, 0x80102030u, 0x00000001u};
  for (int round = 0; round < 40; ++round) {
    const int32_t width = 64 + static_cast<int32_t>(random() % 200);
    const int32_t height = 8 + static_cast<int32_t>(random() % 60);
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height, 0);
    // With no blobs, or only transparent ones, nothing is visible, which tests the case where both
    // crops return false.
    const int blobs = static_cast<int>(random() % 4);
    for (int k = 0; k < blobs; ++k) {
      const int32_t x = static_cast<int32_t>(random() % width);
      const int32_t y = static_cast<int32_t>(random() % height);
      const auto entry = static_cast<uint8_t>(random() % palette.size());
      // The bounds cut a blob off at the canvas edge: one starting in the last column is a single
      // pixel wide.
      for (int32_t r = y; r < std::min(height, y + 5); ++r) {
        for (int32_t c = x; c < std::min(width, x + 17); ++c) {
          indices[static_cast<size_t>(r) * width + c] = entry;
        }
      }
    }
    std::vector<uint8_t> bgra(indices.size() * 4);
    for (size_t i = 0; i < indices.size(); ++i) {
      // Copies the entry in the machine's byte order; on a little-endian one 0xAARRGGBB is stored
      // as B, G, R, A.
      std::memcpy(bgra.data() + i * 4, &palette[indices[i]], 4);
    }
    const CanvasArea area = round % 2 ? CanvasArea{} : CanvasArea{0, 0, width, height};
    SubtitleImage fromIndices, fromBgra;
    const bool a =
        cli::CropVisibleIndexed(indices.data(), width, height, palette.data(),
                                static_cast<uint32_t>(palette.size()), area, fromIndices);
    const bool b = cli::CropVisible(bgra.data(), width, height, area, fromBgra);
    ASSERT_EQ(a, b) << "round " << round;
    // Both crops found nothing to show, so there are no images to compare.
    if (!a) continue;
    EXPECT_TRUE(fromIndices.Indexed());
    EXPECT_TRUE(SamePixels(fromIndices, fromBgra)) << "round " << round;
    EXPECT_TRUE(InBgra(fromIndices) == fromBgra) << "round " << round;
  }
}

}  // namespace
}  // namespace velmora::testing
