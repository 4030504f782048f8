// FFmpeg's teletext decoder (libzvbi) as the independent decoder: its SRT
// cues of one page, for the decoder's and the interface's tests.
#ifndef VELMORA_TESTS_TELETEXT_FFMPEG_CUES_H
#define VELMORA_TESTS_TELETEXT_FFMPEG_CUES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace velmora::testing {

inline bool HaveTeletextFfmpeg() {
  return std::system("ffmpeg -hide_banner -decoders 2>/dev/null | grep -q libzvbi_teletextdec") ==
         0;
}

class TempPath {
 public:
  explicit TempPath(const std::string& suffix) {
    std::random_device random;
    path_ =
        (std::filesystem::temp_directory_path() /
         ("velmora-teletext-" + std::to_string(random()) + "-" + std::to_string(random()) + suffix))
            .string();
  }
  ~TempPath() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct SrtCue {
  int64_t startMs;
  std::string text;
  int64_t endMs = -1;
};

inline int64_t SrtTime(const std::string& text) {
  int h = 0, m = 0, s = 0, ms = 0;
  std::sscanf(text.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms);
  return ((static_cast<int64_t>(h) * 60 + m) * 60 + s) * 1000 + ms;
}

// FFmpeg's cues of one page, consecutive copies of the same text joined.
inline std::vector<SrtCue> FfmpegCues(const std::string& tsPath, int page) {
  TempPath srt(".srt");
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -fix_teletext_pts 0 "
      "-txt_format text -txt_page " +
      std::to_string(page) + " -i '" + tsPath + "' -map 0:s:0 -f srt -y '" + srt.path() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(srt.path());
  std::vector<SrtCue> cues;
  std::string line;
  while (std::getline(in, line)) {
    const size_t arrow = line.find(" --> ");
    if (arrow == std::string::npos) continue;
    SrtCue cue{SrtTime(line.substr(0, arrow)), ""};
    while (std::getline(in, line)) {
      // libzvbi leaves a space after the last letter of a row on pages with
      // X/26 or X/28 packets; our spans end at their last letter.
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (line.empty()) break;
      if (!cue.text.empty()) cue.text += '\n';
      cue.text += line;
    }
    if (!cues.empty() && cues.back().text == cue.text) continue;
    cues.push_back(cue);
  }
  return cues;
}

}  // namespace velmora::testing

#endif
