// Helpers for decoder tests: feeding segments, and expected images built by
// hand to compare whole canvases with.
#ifndef VELMORA_TESTS_DVBSUB_DECODER_FIXTURE_H
#define VELMORA_TESTS_DVBSUB_DECODER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dvbsub/subtitle_decoder.h"
#include "support/dvbsub_writer.h"

namespace velmora::testing {

// Gives decoder tests both sides of a comparison: Feed and FeedAll push segments into a decoder,
// and Image holds the picture the test expects. CanvasEquals reads the decoder's canvas through
// CanvasPixel, which turns its bytes into the same 0xAARRGGBB form as Argb and Image. Segments for
// kPage are the ones the tests draw with; both page ids go along with each call.
inline constexpr uint16_t kPage = 1;
inline constexpr uint16_t kAncillaryPage = 2;

// A pixel as 0xAARRGGBB.
constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  // Nothing is masked, so each part must be 0 to 255; a larger one would spill into its neighbour.
  // Argb(255, 0, 255, 0) gives 0xFF00FF00.
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Feeds one segment from an exact-size copy; checks the total length.
inline uint8_t Feed(dvbsub::CSubtitleDecoder& decoder, const Bytes& segment,
                    uint8_t* timeOut = nullptr) {
  Bytes copy = segment;
  // A total the decoder leaves unset stays -1 and fails the check below.
  int32_t total = -1;
  uint8_t unusedTimeOut = 0;
  const uint8_t result =
      decoder.ProcessSegment(copy.data(), static_cast<int32_t>(copy.size()), &total, kPage,
                             kAncillaryPage, timeOut ? timeOut : &unusedTimeOut);
  // Bytes 4 and 5 hold the payload length, high byte first, after a header of 6 bytes: 0x00 0x0A
  // gives 10 + 6 = 16. A segment shorter than its header has no length to read, so its total is
  // compared with itself and passes.
  EXPECT_EQ(total, copy.size() >= 6 ? ((copy[4] << 8) | copy[5]) + 6 : total);
  return result;
}

// ORs the results of all segments.
inline uint8_t FeedAll(dvbsub::CSubtitleDecoder& decoder, const std::vector<Bytes>& segments) {
  uint8_t result = 0;
  // The combined result tells that some segment set a flag, not which one; use Feed where that
  // matters.
  for (const Bytes& segment : segments) result |= Feed(decoder, segment);
  return result;
}

// The expected canvas as a row-major array, transparent black unless another fill is given. Fill
// and Row draw through Set, which drops pixels outside the image, so a clipped region can be
// described with its full size. At does no such check and needs a position inside.
class Image {
 public:
  Image(int32_t width, int32_t height, uint32_t fill = 0)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}
  void Set(int32_t x, int32_t y, uint32_t argb) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
      pixels_[static_cast<size_t>(y) * width_ + x] = argb;
  }
  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
    for (int32_t r = y; r < y + h; ++r) {
      for (int32_t c = x; c < x + w; ++c) Set(c, r, argb);
    }
  }
  void Row(int32_t x, int32_t y, const std::vector<uint32_t>& argb) {
    for (size_t i = 0; i < argb.size(); ++i) Set(x + static_cast<int32_t>(i), y, argb[i]);
  }
  // Alpha 0, colour kept, as a cleared area looks.
  void ClearAlpha(int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t r = y; r < y + h; ++r) {
      for (int32_t c = x; c < x + w; ++c) {
        // The colour has to stay because whole pixels are compared: cleared red is 0x00FF0000,
        // which differs from a pixel never drawn, 0.
        if (c < width_ && r < height_) pixels_[static_cast<size_t>(r) * width_ + c] &= 0x00FFFFFFu;
      }
    }
  }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t At(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

 private:
  int32_t width_;
  int32_t height_;
  std::vector<uint32_t> pixels_;
};

// Reads canvas pixel (x, y) from its bytes blue, green, red, alpha.
inline uint32_t CanvasPixel(const dvbsub::SubtitleCanvas& canvas, int32_t x, int32_t y) {
  // Rows follow each other without padding, 4 bytes a pixel: (10, 20) on a canvas 720 wide starts
  // at byte (20 * 720 + 10) * 4 = 57640.
  const uint8_t* p = canvas.pixels() + (static_cast<size_t>(y) * canvas.width() + x) * 4;
  return Argb(p[3], p[2], p[1], p[0]);
}

inline ::testing::AssertionResult CanvasEquals(const dvbsub::SubtitleCanvas& canvas,
                                               const Image& expected) {
  // The sizes must match first, since the loops below use the expected size to index the canvas
  // too.
  if (canvas.width() != expected.width() || canvas.height() != expected.height()) {
    return ::testing::AssertionFailure()
           << "canvas " << canvas.width() << "x" << canvas.height() << ", expected "
           << expected.width() << "x" << expected.height();
  }
  int differences = 0;
  std::string first;
  for (int32_t y = 0; y < expected.height(); ++y) {
    for (int32_t x = 0; x < expected.width(); ++x) {
      const uint32_t actual = CanvasPixel(canvas, x, y);
      if (actual == expected.At(x, y)) continue;
      // All differences are counted, but only the first five are spelled out, to keep the message
      // short when a whole region is wrong.
      if (differences++ < 5) {
        char line[96];
        std::snprintf(line, sizeof line, " (%d,%d) is %08X, expected %08X;", x, y, actual,
                      expected.At(x, y));
        first += line;
      }
    }
  }
  if (differences == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differences << " pixels differ:" << first;
}

// Works for a case type with a description member. GoogleTest needs these names unique within a
// suite and made of letters, digits and underscores.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.description;
}

}  // namespace velmora::testing

#endif
