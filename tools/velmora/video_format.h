// The video formats Blu-ray authoring accepts (BDN XML's VideoFormat and
// FrameRate, a SUP's video size and frame rate), chosen from the program's
// video stream or, without one, from the subtitle canvas.
#ifndef VELMORA_TOOLS_VIDEO_FORMAT_H
#define VELMORA_TOOLS_VIDEO_FORMAT_H

#include <cstdint>
#include <string>

namespace velmora::cli {

enum class Scan { kUnknown, kProgressive, kInterlaced };

struct ProgramVideo {
  bool known = false;
  int32_t width = 0;
  int32_t height = 0;
  double fps = 0;  // 0: unknown
  Scan scan = Scan::kUnknown;
};

struct VideoFormat {
  std::string name;   // "480i", "576i", "720p", "1080i", "1080p", "2160p"
  int32_t width = 0;  // 720, 720, 1280, 1920, 1920, 3840
  int32_t height = 0;
  int64_t fpsNum = 25;  // one of 24000/1001, 24, 25, 30000/1001, 50, 60000/1001
  int64_t fpsDen = 1;
  uint8_t pgsFrameRateCode = 0x30;  // the frame_rate field of a PGS segment
};

// The standard format nearest the program's video: the smallest standard
// height that holds it, its frame rate the nearest standard one, its scan
// as signalled (unknown: interlaced at 25 and 29.97 for 480, 576 and 1080
// lines). Without video, the smallest standard size that holds the canvas,
// at 29.97 for 480 lines, 50 for 720 and 25 otherwise.
VideoFormat ChooseVideoFormat(const ProgramVideo& video, int32_t canvasWidth, int32_t canvasHeight);

// "23.976", "25", "29.97" and the like.
std::string FrameRateText(int64_t num, int64_t den);

}  // namespace velmora::cli

#endif
