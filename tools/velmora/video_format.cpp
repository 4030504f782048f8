/*
 * Maps a program's video, or the subtitle canvas when no usable video is known, onto one entry
 * from a table of sizes and one from a table of rates. The size is settled first, since the
 * default rate and the scan depend on it. The result is copied from the tables, so its rate and
 * frame rate code belong together.
 */
#include "video_format.h"

#include <cmath>
#include <cstdio>

namespace velmora::cli {
namespace {

struct StandardSize {
  int32_t width;
  int32_t height;
};
// Kept smallest first: the searches take the first entry that fits, and index 4, the largest, is
// the fallback.
constexpr StandardSize kSizes[] = {{720, 480}, {720, 576}, {1280, 720}, {1920, 1080}, {3840, 2160}};

struct StandardRate {
  int64_t num;
  int64_t den;
  uint8_t pgsCode;  // frame_rate of the presentation composition segment
};
// Index 2, 25 frames per second, is the fallback of both lookups, so the order matters.
constexpr StandardRate kRates[] = {{24000, 1001, 0x10}, {24, 1, 0x20}, {25, 1, 0x30},
                                   {30000, 1001, 0x40}, {50, 1, 0x60}, {60000, 1001, 0x70}};

const StandardRate& NearestRate(double fps) {
  const StandardRate* best = &kRates[2];
  double distance = 1e9;
  for (const StandardRate& rate : kRates) {
    // A rate outside the table moves to its neighbour: 30 is nearest to 30000/1001.
    const double d = std::fabs(static_cast<double>(rate.num) / rate.den - fps);
    if (d < distance) {
      distance = d;
      best = &rate;
    }
  }
  return *best;
}

const StandardRate& RateOf(int64_t num, int64_t den) {
  for (const StandardRate& rate : kRates) {
    if (rate.num == num && rate.den == den) return rate;
  }
  return kRates[2];
}

// The smallest standard size holding width x height; the largest otherwise.
StandardSize Holding(int32_t width, int32_t height) {
  // Both sides must fit: 1024x576 is too wide for 720x576 and gets 1280x720.
  for (const StandardSize& size : kSizes) {
    if (width <= size.width && height <= size.height) return size;
  }
  return kSizes[4];
}

}  // namespace

VideoFormat ChooseVideoFormat(const ProgramVideo& video, int32_t canvasWidth,
                              int32_t canvasHeight) {
  VideoFormat format;
  const StandardRate* rate = nullptr;
  StandardSize size{};
  bool interlaced = false;
  if (video.known && video.width > 0 && video.height > 0) {
    // Coded sizes such as 1920x1088 or 704x576 count as their display size;
    // the height decides.
    size = kSizes[4];
    for (const StandardSize& s : kSizes) {
      if (video.height <= s.height + 8) {
        size = s;
        break;
      }
    }
    rate = &NearestRate(video.fps > 0 ? video.fps : (size.height == 480 ? 29.97 : 25.0));
    if (video.scan == Scan::kInterlaced) {
      interlaced = true;
    } else if (video.scan == Scan::kUnknown) {
      // These are the codes of 25 and 30000/1001; at other rates an unknown scan counts as
      // progressive.
      interlaced = rate->pgsCode == 0x30 || rate->pgsCode == 0x40;
    }
  } else {
    size = Holding(canvasWidth > 0 ? canvasWidth : 720, canvasHeight > 0 ? canvasHeight : 576);
    // RateOf matches exactly, so each pair must be spelled as in kRates or it turns into 25.
    rate = &RateOf(size.height == 480   ? 30000
                   : size.height == 720 ? 50
                                        : 25,
                   size.height == 480 ? 1001 : 1);
    interlaced = size.height != 720 && size.height != 2160;
  }
  // 720 and 2160 lines are progressive only; 480 and 576 only at their
  // broadcast rates, else progressive.
  if (size.height == 720 || size.height == 2160) interlaced = false;
  format.width = size.width;
  format.height = size.height;
  format.name = std::to_string(size.height) + (interlaced ? "i" : "p");
  format.fpsNum = rate->num;
  format.fpsDen = rate->den;
  format.pgsFrameRateCode = rate->pgsCode;
  return format;
}

std::string FrameRateText(int64_t num, int64_t den) {
  // Returning here also keeps a zero den out of the division below.
  if (den <= 0) return "25";
  char text[32];
  if (num % den == 0) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(num / den));
    return text;
  }
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(num) / den);
  // 29.970 -> 29.97, the spelling authoring tools expect.
  std::string trimmed = text;
  while (trimmed.back() == '0') trimmed.pop_back();
  return trimmed;
}

}  // namespace velmora::cli
