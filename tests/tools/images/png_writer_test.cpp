// The PNGs the tool writes hold exactly the cropped canvas bytes, colour bytes
// of transparent pixels included, whether written with a palette (up to 256
// distinct pixels) or as RGBA.
#include "png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "png_decode.h"
#include "stream_canvases.h"

namespace velmora::testing {
namespace {

using cli::PngEncoder;
using cli::SubtitleImage;

SubtitleImage MakeImage(int32_t width, int32_t height, int colours) {
  SubtitleImage image{0, 0, width, height, 720, 576, {}};
  image.bgra.resize(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Runs of one colour, as subtitles are; colour number n has alpha n % 3
      // * 127 so that transparent pixels with colour bytes occur.
      const uint32_t n = static_cast<uint32_t>((x / 7 + y * 37) % colours);
      uint8_t* p = image.bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = uint8_t(n * 37);
      p[1] = uint8_t(n >> 8);
      p[2] = uint8_t(n * 11 + 1);
      p[3] = uint8_t((n % 3) * 127);
    }
  }
  return image;
}

struct PngCase {
  std::string description;
  SubtitleImage image;
  int colourType;  // what the file should use
};

std::vector<PngCase> Cases() {
  return {
      {"OnePixel", MakeImage(1, 1, 1), PNG_COLOR_TYPE_PALETTE},
      {"TwoColourText", MakeImage(300, 40, 2), PNG_COLOR_TYPE_PALETTE},
      {"FullPalette", MakeImage(256, 64, 256), PNG_COLOR_TYPE_PALETTE},
      {"OneColourTooMany", MakeImage(257, 64, 257), PNG_COLOR_TYPE_RGBA},
      {"ManyColours", MakeImage(700, 90, 5000), PNG_COLOR_TYPE_RGBA},
      {"WideRow", MakeImage(4096, 1, 16), PNG_COLOR_TYPE_PALETTE},
  };
}

class PngWriterTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngWriterTest, DecodesToTheSameBytes) {
  const PngCase& c = GetParam();
  PngEncoder encoder;
  std::vector<uint8_t> png;
  std::string error;
  // Twice with one encoder: the memory it keeps between images must not leak
  // into the next image.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(encoder.Encode(c.image, png, error)) << error;
    DecodedPng decoded;
    ASSERT_TRUE(DecodePng(png, decoded, error)) << error;
    EXPECT_EQ(decoded.width, uint32_t(c.image.width));
    EXPECT_EQ(decoded.height, uint32_t(c.image.height));
    EXPECT_EQ(decoded.colourType, c.colourType);
    EXPECT_TRUE(decoded.bgra == c.image.bgra) << "pixels differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Images, PngWriterTest, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return row.param.description; });

TEST(PngWriterTest, EmptyImageIsRefused) {
  PngEncoder encoder;
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_FALSE(encoder.Encode(SubtitleImage{}, png, error));
  EXPECT_FALSE(error.empty());
  SubtitleImage mismatched = MakeImage(4, 4, 2);
  mismatched.bgra.pop_back();
  EXPECT_FALSE(encoder.Encode(mismatched, png, error));
}

// Every image a real encoder's stream shows, cropped as the tool crops it.
TEST(PngWriterTest, RealSubtitlesDecodeToTheCroppedCanvas) {
  PngEncoder encoder;
  std::vector<uint8_t> png;
  std::string error;
  int64_t images = 0;
  const int64_t sets = ForEachDisplaySet(
      std::string(VELMORA_TESTDATA_DIR) + "/gst-sd-dvbsub.ts",
      [&](const DisplaySetCanvas& set) {
        SubtitleImage image;
        const cli::CanvasArea area{set.visibleArea.left, set.visibleArea.top, set.visibleArea.right,
                                   set.visibleArea.bottom};
        if (!cli::CropVisible(set.canvas, set.width, set.height, area, image)) return;
        ++images;
        ASSERT_TRUE(encoder.Encode(image, png, error)) << error;
        DecodedPng decoded;
        ASSERT_TRUE(DecodePng(png, decoded, error)) << error;
        EXPECT_EQ(decoded.width, uint32_t(image.width));
        EXPECT_EQ(decoded.height, uint32_t(image.height));
        EXPECT_TRUE(decoded.bgra == image.bgra) << "pixels differ in image " << images;
      },
      error);
  ASSERT_GT(sets, 0) << error;
  EXPECT_GT(images, 10);
}

}  // namespace
}  // namespace velmora::testing
