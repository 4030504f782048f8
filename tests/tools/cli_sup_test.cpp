// subtitles.sup decoded by FFmpeg (hdmv_pgs_subtitle), drawn on black: our
// pixels at our times, compared with our own PNGs as FFmpeg reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sup_writer.h"
#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kFps = 25;

struct Frame {
  double time;
  int rects;
};

std::vector<Frame> SupFrames(const fs::path& sup) {
  std::vector<Frame> frames;
  const ToolRun run =
      RunCommand("ffprobe -v error -show_frames -of csv=p=0 " + Quote(sup.string()));
  EXPECT_EQ(run.exitCode, 0) << "ffprobe (package ffmpeg) is needed: " << run.err;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    if (fields.size() < 7 || fields[0] != "subtitle") continue;
    frames.push_back({std::atof(fields[2].c_str()), std::atoi(fields[6].c_str())});
  }
  return frames;
}

// The SUP drawn over black by FFmpeg at the given frame numbers (25 fps), as
// RGB rows of width x height.
std::vector<std::string> Rendered(const fs::path& sup, int width, int height,
                                  const std::vector<int>& frames, double seconds) {
  std::string select;
  for (int n : frames) {
    // Appended piece by piece: GCC 12's -Wrestrict misfires on a chain of
    // string concatenations in Release builds.
    if (!select.empty()) select += '+';
    select += "eq(n\\,";
    select += std::to_string(n);
    select += ')';
  }
  const fs::path raw = sup.parent_path() / "rendered.rgb";
  const ToolRun run = RunCommand(
      "ffmpeg -v error -nostdin -y -f lavfi -i color=c=black:s=" + std::to_string(width) + "x" +
      std::to_string(height) + ":r=" + std::to_string(kFps) + ":d=" + std::to_string(seconds) +
      " -copyts -i " + Quote(sup.string()) + " -filter_complex " +
      Quote("[0:v][1:s]overlay=format=rgb,format=rgb24,select='" + select + "'") +
      " -vsync 0 -f rawvideo " + Quote(raw.string()));
  EXPECT_EQ(run.exitCode, 0) << "ffmpeg (package ffmpeg) is needed: " << run.err;
  const std::string bytes = ReadFile(raw);
  const size_t size = static_cast<size_t>(width) * height * 3;
  std::vector<std::string> out;
  for (size_t at = 0; at + size <= bytes.size(); at += size) out.push_back(bytes.substr(at, size));
  fs::remove(raw);
  return out;
}

// A PNG as FFmpeg decodes it, RGBA.
std::string PngPixels(const fs::path& png) {
  const fs::path raw = png.parent_path() / "png.rgba";
  const ToolRun run = RunCommand("ffmpeg -v error -nostdin -y -i " + Quote(png.string()) +
                                 " -f rawvideo -pix_fmt rgba " + Quote(raw.string()));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string bytes = ReadFile(raw);
  fs::remove(raw);
  return bytes;
}

// The largest difference of one channel between the rendered frame and the
// PNG blended over black at (x, y); everything else must stay black.
int LargestDifference(const std::string& frame, int frameWidth, int frameHeight,
                      const std::string& rgba, int x, int y, int width, int height) {
  int largest = 0;
  for (int row = 0; row < frameHeight; ++row) {
    for (int column = 0; column < frameWidth; ++column) {
      const auto* got = reinterpret_cast<const uint8_t*>(
          &frame[(static_cast<size_t>(row) * frameWidth + column) * 3]);
      int want[3] = {0, 0, 0};
      if (column >= x && column < x + width && row >= y && row < y + height) {
        const auto* p = reinterpret_cast<const uint8_t*>(
            &rgba[(static_cast<size_t>(row - y) * width + (column - x)) * 4]);
        for (int c = 0; c < 3; ++c) want[c] = p[c] * p[3] / 255;
      }
      for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(want[c] - got[c]));
    }
  }
  return largest;
}

class ToolSupTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolSupTest, FfmpegShowsOurPixelsAtOurTimes) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path source = fs::path(VELMORA_SOURCE_DIR) / GetParam();
  const fs::path out = FreshFolder("sup") / "out";
  const ToolRun run = RunTool("extract " + Quote(source.string()) + " -o " + Quote(out.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  size_t checked = 0;
  for (const fs::directory_entry& folder : fs::directory_iterator(out)) {
    if (!folder.is_directory()) continue;
    SCOPED_TRACE(folder.path().filename().string());
    Json index;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(folder.path() / "subtitles.json"), index, error)) << error;
    const std::vector<Json>& subtitles = index["subtitles"].items;
    const std::vector<Frame> frames = SupFrames(folder.path() / "subtitles.sup");
    // One display set at each start, an empty one at each end.
    ASSERT_EQ(frames.size(), 2 * subtitles.size());
    std::vector<int> middles;
    for (size_t i = 0; i < subtitles.size(); ++i) {
      EXPECT_EQ(std::llround(frames[2 * i].time * 1000), subtitles[i]["start_ms"].Int());
      EXPECT_EQ(frames[2 * i].rects, 1);
      EXPECT_EQ(std::llround(frames[2 * i + 1].time * 1000), subtitles[i]["end_ms"].Int());
      EXPECT_EQ(frames[2 * i + 1].rects, 0);
      const int64_t middle = (subtitles[i]["start_ms"].Int() + subtitles[i]["end_ms"].Int()) / 2;
      middles.push_back(static_cast<int>(middle * kFps / 1000));
    }
    const int width = static_cast<int>(subtitles[0]["canvas_width"].Int());
    const int height = static_cast<int>(subtitles[0]["canvas_height"].Int());
    const double seconds = subtitles.back()["end_ms"].Int() / 1000.0 + 1;
    const std::vector<std::string> rendered =
        Rendered(folder.path() / "subtitles.sup", width, height, middles, seconds);
    ASSERT_EQ(rendered.size(), subtitles.size());
    for (size_t i = 0; i < subtitles.size(); ++i) {
      const Json& s = subtitles[i];
      const std::string png = PngPixels(folder.path() / s["file"].text);
      ASSERT_EQ(png.size(), static_cast<size_t>(s["width"].Int() * s["height"].Int() * 4));
      // Limited-range YCbCr and back: at most a few levels apart.
      EXPECT_LE(
          LargestDifference(rendered[i], width, height, png, static_cast<int>(s["x"].Int()),
                            static_cast<int>(s["y"].Int()), static_cast<int>(s["width"].Int()),
                            static_cast<int>(s["height"].Int())),
          3)
          << s["file"].text;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
  fs::remove_all(out.parent_path());
}

INSTANTIATE_TEST_SUITE_P(Tool, ToolSupTest,
                         ::testing::Values("samples/subtitles-eng-deu.ts",
                                           "tests/data/gst-sd-dvbsub.ts"));

// An image with far more than 256 colours and runs longer than the short
// run forms: FFmpeg reads back every pixel within the precision given up.
TEST(ToolSupTest, ManyColoursAreQuantisedAndLongRunsDecode) {
  cli::SubtitleImage image;
  image.x = 10;
  image.y = 20;
  image.width = 300;
  image.height = 40;
  image.canvasWidth = 720;
  image.canvasHeight = 576;
  image.bgra.resize(static_cast<size_t>(image.width) * image.height * 4);
  for (int row = 0; row < image.height; ++row) {
    for (int column = 0; column < image.width; ++column) {
      uint8_t* p = &image.bgra[(static_cast<size_t>(row) * image.width + column) * 4];
      const bool band = row >= 30;  // a long run of one colour
      p[0] = band ? 200 : static_cast<uint8_t>(column * 255 / image.width);
      p[1] = band ? 40 : static_cast<uint8_t>(row * 6);
      p[2] = band ? 90 : static_cast<uint8_t>(255 - column * 255 / image.width);
      p[3] = row < 2 ? 0 : 255;
    }
  }
  const cli::IndexedImage indexed = cli::Quantise(image);
  EXPECT_LE(indexed.palette.size(), 256u);
  cli::VideoFormat format;
  format.width = 720;
  format.height = 576;
  uint16_t composition = 0;
  const fs::path folder = FreshFolder("sup-colours");
  std::string bytes = cli::SupDisplaySets(image, 1000, 3000, format, composition);
  WriteFile(folder / "colours.sup", std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const std::vector<std::string> rendered = Rendered(folder / "colours.sup", 720, 576, {50}, 4);
  ASSERT_EQ(rendered.size(), 1u);
  std::string rgba(image.bgra.size(), '\0');
  for (size_t i = 0; i < image.bgra.size(); i += 4) {
    rgba[i] = static_cast<char>(image.bgra[i + 2]);
    rgba[i + 1] = static_cast<char>(image.bgra[i + 1]);
    rgba[i + 2] = static_cast<char>(image.bgra[i]);
    rgba[i + 3] = static_cast<char>(image.bgra[i + 3]);
  }
  // Two bits per channel given up, and the round trip through YCbCr.
  EXPECT_LE(LargestDifference(rendered[0], 720, 576, rgba, 10, 20, 300, 40), 14);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace velmora::testing
