// bdn.xml names the video format and frame rate of the program's video, as
// Blu-ray authoring tools (BDSup2Sub, Subtitle Edit) accept them; streams made
// by FFmpeg at test time, with the sample's subtitles re-encoded by its
// dvbsub encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

struct FormatCase {
  const char* name;
  const char* size;
  const char* rate;
  bool interlaced;
  const char* videoFormat;
  const char* frameRate;
};

const FormatCase kCases[] = {
    {"Ntsc", "720x480", "30000/1001", true, "480i", "29.97"},
    {"NtscFilm", "720x480", "24000/1001", false, "480p", "23.976"},
    {"Pal", "720x576", "25", true, "576i", "25"},
    {"PalProgressive", "720x576", "50", false, "576p", "50"},
    {"Hd720", "1280x720", "60000/1001", false, "720p", "59.94"},
    {"Hd1080Interlaced", "1920x1080", "25", true, "1080i", "25"},
    {"Hd1080Film", "1920x1080", "24000/1001", false, "1080p", "23.976"},
    {"Uhd", "3840x2160", "50", false, "2160p", "50"},
};

std::string Attribute(const std::string& xml, const std::string& name) {
  const size_t at = xml.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 3;
  return xml.substr(start, xml.find('"', start) - start);
}

class ToolBdnTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ToolBdnTest, NamesTheProgramsVideoFormat) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const FormatCase& c = GetParam();
  const fs::path root = FreshFolder(std::string("bdn-") + c.name);
  const fs::path source = root / "source.ts";
  const std::string flags = c.interlaced ? " -flags +ilme+ildct -top 1" : "";
  const ToolRun made = RunCommand(
      "ffmpeg -v error -nostdin -y -f lavfi -i color=c=gray:size=" + std::string(c.size) +
      ":rate=" + c.rate + " -i " + Quote(SamplePath().string()) +
      " -map 0:v -map 1:s:0 -c:v mpeg2video -q:v 31" + flags +
      " -c:s dvbsub -t 2 -threads 2 -f mpegts " + Quote(source.string()));
  ASSERT_EQ(made.exitCode, 0) << "ffmpeg (package ffmpeg) is needed: " << made.err;
  const ToolRun run =
      RunTool("extract " + Quote(source.string()) + " -o " + Quote((root / "out").string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string xml = ReadFile(root / "out" / "pid257_eng" / "bdn.xml");
  std::string error;
  ASSERT_TRUE(CheckXmlWellFormed(xml, error)) << error;
  EXPECT_EQ(Attribute(xml, "VideoFormat"), c.videoFormat);
  EXPECT_EQ(Attribute(xml, "FrameRate"), c.frameRate);
  // The first subtitle (at 0.7 s) in that frame rate's timecode.
  EXPECT_NE(Attribute(xml, "InTC"), "");
  // Every graphic is an image of its stated size inside the named frame; the
  // sample's 720x576 canvas is scaled to any other frame.
  int32_t frameWidth = 0, frameHeight = 0;
  ASSERT_EQ(std::sscanf(c.size, "%dx%d", &frameWidth, &frameHeight), 2);
  const bool scaled = std::string(c.size) != "720x576";
  int graphics = 0;
  for (size_t at = xml.find("<Graphic "); at != std::string::npos;
       at = xml.find("<Graphic ", at + 1)) {
    const std::string element = xml.substr(at, xml.find("</Graphic>", at) - at);
    const std::string name = element.substr(element.find('>') + 1);
    const int32_t width = std::stoi(Attribute(element, "Width"));
    const int32_t height = std::stoi(Attribute(element, "Height"));
    const int32_t x = std::stoi(Attribute(element, "X"));
    const int32_t y = std::stoi(Attribute(element, "Y"));
    EXPECT_EQ(name.rfind("bdn/", 0) == 0, scaled) << name;
    uint32_t pngWidth = 0, pngHeight = 0;
    ASSERT_TRUE(ReadPngSize(root / "out" / "pid257_eng" / name, pngWidth, pngHeight)) << name;
    EXPECT_EQ(static_cast<int32_t>(pngWidth), width) << name;
    EXPECT_EQ(static_cast<int32_t>(pngHeight), height) << name;
    EXPECT_GE(x, 0) << name;
    EXPECT_GE(y, 0) << name;
    EXPECT_LE(x + width, frameWidth) << name;
    EXPECT_LE(y + height, frameHeight) << name;
    // The sample's subtitles sit in the lower part of the picture, centred.
    EXPECT_GT(y, frameHeight / 2) << name;
    EXPECT_NEAR(x + width / 2, frameWidth / 2, frameWidth / 8) << name;
    ++graphics;
  }
  EXPECT_GT(graphics, 0);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Tool, ToolBdnTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct HevcCase {
  const char* name;
  const char* x265;  // -x265-params
  const char* videoFormat;
};

class ToolBdnHevcTest : public ::testing::TestWithParam<HevcCase> {};

// HEVC from FFmpeg's libx265 at 25 frames per second, where an unknown scan
// would be taken as interlaced: the SPS's source flags and field_seq_flag
// decide, so 25p is 576p and x265's interlaced coding 576i.
TEST_P(ToolBdnHevcTest, ReadsTheScanFromTheSps) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const HevcCase& c = GetParam();
  const fs::path root = FreshFolder(std::string("bdn-hevc-") + c.name);
  const fs::path source = root / "source.ts";
  const ToolRun made = RunCommand(
      "ffmpeg -v error -nostdin -y -f lavfi -i color=c=gray:size=720x576:rate=25 -i " +
      Quote(SamplePath().string()) +
      " -map 0:v -map 1:s:0 -c:v libx265 -preset ultrafast -x265-params log-level=error" + c.x265 +
      " -c:s dvbsub -t 2 -threads 2 -f mpegts " + Quote(source.string()));
  ASSERT_EQ(made.exitCode, 0) << "ffmpeg with libx265 (package ffmpeg) is needed: " << made.err;
  const ToolRun run = RunTool("extract " + Quote(source.string()) + " -o " +
                              Quote((root / "out").string()) + " --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string xml = ReadFile(root / "out" / "pid257_eng" / "bdn.xml");
  EXPECT_EQ(Attribute(xml, "VideoFormat"), c.videoFormat);
  EXPECT_EQ(Attribute(xml, "FrameRate"), "25");
  fs::remove_all(root);
}

const HevcCase kHevcCases[] = {
    {"Progressive", "", "576p"},
    {"Interlaced", ":interlace=tff", "576i"},
};

INSTANTIATE_TEST_SUITE_P(Tool, ToolBdnHevcTest, ::testing::ValuesIn(kHevcCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Without video the canvas decides: the sample's streams without their
// video are 720x576, so 576i at 25 frames per second.
TEST(ToolBdnTest, WithoutVideoTheCanvasDecides) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  const fs::path root = FreshFolder("bdn-novideo");
  const fs::path source = root / "source.ts";
  const ToolRun made = RunCommand("ffmpeg -v error -nostdin -y -i " + Quote(SamplePath().string()) +
                                  " -map 0:s:0 -c:s copy -f mpegts " + Quote(source.string()));
  ASSERT_EQ(made.exitCode, 0) << "ffmpeg (package ffmpeg) is needed: " << made.err;
  const ToolRun run = RunTool("extract " + Quote(source.string()) + " -o " +
                              Quote((root / "out").string()) + " --time-origin pcr");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string xml = ReadFile(root / "out" / "pid256_eng" / "bdn.xml");
  EXPECT_EQ(Attribute(xml, "VideoFormat"), "576i");
  EXPECT_EQ(Attribute(xml, "FrameRate"), "25");
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmora::testing
