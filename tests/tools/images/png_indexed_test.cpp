// The palette PNGs written straight with zlib are libpng's files byte for
// byte: sizes around libpng's choices (one row, the zlib window fitted to
// small images, several IDAT chunks), every palette size, the real streams'
// images, one coder used again and again.
#include "png_indexed.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "png_writer.h"
#include "stream_canvases.h"

namespace velmora::testing {
namespace {

using cli::PngEncoder;
using cli::SubtitleImage;

// Runs of colours, as subtitles are, with some noise so that zlib's output
// grows past one IDAT chunk on large images; colour n has alpha n % 3 * 127.
SubtitleImage MakeImage(int32_t width, int32_t height, int colours, uint32_t noise) {
  std::mt19937 random(static_cast<uint32_t>(width * 7919 + height * 31 + colours));
  SubtitleImage image{0, 0, width, height, 720, 576, {}};
  image.bgra.resize(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t n = static_cast<uint32_t>((x / 5 + y * 13) % colours);
      if (noise > 0 && random() % noise == 0) n = random() % static_cast<uint32_t>(colours);
      uint8_t* p = image.bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = static_cast<uint8_t>(n * 37);
      p[1] = static_cast<uint8_t>(n >> 8);
      p[2] = static_cast<uint8_t>(n * 11 + 1);
      p[3] = static_cast<uint8_t>((n % 3) * 127);
    }
  }
  return image;
}

struct SameCase {
  std::string description;
  SubtitleImage image;
};

std::vector<SameCase> Cases() {
  return {
      {"OnePixel", MakeImage(1, 1, 1, 0)},
      {"OneRow", MakeImage(300, 1, 4, 0)},
      {"OneColumn", MakeImage(1, 300, 4, 0)},
      {"TwoRows", MakeImage(9, 2, 3, 0)},
      {"SmallestWindow", MakeImage(16, 8, 2, 0)},
      {"NearAWindowStep", MakeImage(25, 10, 5, 0)},
      {"SubtitleLine", MakeImage(640, 29, 16, 0)},
      {"AtTheWindowFittingLimit", MakeImage(127, 128, 7, 3)},
      {"JustPastIt", MakeImage(128, 128, 7, 3)},
      {"ManyIdatChunks", MakeImage(720, 576, 200, 2)},
      {"FullPalette", MakeImage(256, 64, 256, 5)},
  };
}

class IndexedPngTest : public ::testing::TestWithParam<SameCase> {};

TEST_P(IndexedPngTest, WritesLibpngsBytes) {
  const SameCase& c = GetParam();
  PngEncoder direct;
  PngEncoder libpng;
  libpng.SetThroughLibpng(true);
  std::vector<uint8_t> ours;
  std::vector<uint8_t> theirs;
  std::string error;
  // Twice: the zlib stream kept between images starts each one afresh.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(direct.Encode(c.image, ours, error)) << error;
    ASSERT_NE(direct.LastPalette(), nullptr);
    ASSERT_TRUE(libpng.Encode(c.image, theirs, error)) << error;
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs) << "bytes differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, IndexedPngTest, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return row.param.description; });

// Every image of the real captures, in their order through one coder, as
// the tool writes them.
TEST(IndexedPngTest, RealStreamsImagesAreLibpngsBytes) {
  PngEncoder direct;
  PngEncoder libpng;
  libpng.SetThroughLibpng(true);
  std::vector<uint8_t> ours;
  std::vector<uint8_t> theirs;
  std::string error;
  int64_t images = 0;
  for (const char* name :
       {"gst-sd-dvbsub.ts", "broadcast-fr-490mhz-pid205.ts", "broadcast-fr-paris-pid3035.ts"}) {
    const int64_t sets = ForEachDisplaySet(
        std::string(VELMORA_TESTDATA_DIR) + "/" + name,
        [&](const DisplaySetCanvas& set) {
          SubtitleImage image;
          const cli::CanvasArea area{set.visibleArea.left, set.visibleArea.top,
                                     set.visibleArea.right, set.visibleArea.bottom};
          if (!cli::CropVisible(set.canvas, set.width, set.height, area, image)) return;
          ++images;
          ASSERT_TRUE(direct.Encode(image, ours, error)) << error;
          ASSERT_TRUE(libpng.Encode(image, theirs, error)) << error;
          EXPECT_TRUE(ours == theirs) << name << ": image " << images << " differs";
        },
        error);
    ASSERT_GT(sets, 0) << name << ": " << error;
  }
  EXPECT_GT(images, 100);
}

}  // namespace
}  // namespace velmora::testing
