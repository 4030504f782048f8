// A real stream with one flipped bit in a subtitle packet: a damaged pixel
// string must not paint where the next clear does not reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "com_helpers.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

constexpr uint32_t kEnglishPid = 258;
// The first three English subtitles of gst-sd-dvbsub.ts, each followed by
// its clear, end before this offset.
constexpr size_t kPrefix = 2900000;

Bytes ReadTestdata(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(VELMORA_TESTDATA_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing test stream " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Pid(const uint8_t* packet) { return ((packet[1] & 0x1F) << 8) | packet[2]; }

struct Outcome {
  int shown = 0;            // display sets with something visible
  int clearsWithMarks = 0;  // clears (no object) that leave something visible
};

Outcome Decode(const Bytes& bytes) {
  TempFile file("damaged.ts", bytes);
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  EXPECT_EQ(object->SelectSubtitleStream(kEnglishPid, 0, 0, 0, 0, 1), S_OK);
  Outcome outcome;
  for (;;) {
    uint32_t pid = 0;
    int64_t time = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT result = object->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout,
                                                   &canvas, &width, &height, &progress);
    if (result == E_FAIL) break;
    if (result < 0 || !(result & VELMORA_END_OF_DISPLAY_SET)) continue;
    int visible = 0;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
      visible += canvas[i * 4 + 3] != 0;
    if (visible > 0) ++outcome.shown;
    if (!(result & VELMORA_OBJECT_PROCESSED) && visible > 0) ++outcome.clearsWithMarks;
  }
  return outcome;
}

TEST(DamagedSubtitles, AFlippedBitInAPixelStringLeavesNothingAfterTheClear) {
  const Bytes whole = ReadTestdata("gst-sd-dvbsub.ts");
  ASSERT_GT(whole.size(), kPrefix);
  const Bytes prefix(whole.begin(), whole.begin() + kPrefix);
  const Outcome intact = Decode(prefix);
  ASSERT_GE(intact.shown, 3);
  ASSERT_EQ(intact.clearsWithMarks, 0);

  // The packets of the first English display set after its first; every
  // 61st bit of each is flipped in turn.
  std::vector<size_t> packets;
  bool started = false;
  for (size_t p = 0; p + 188 <= prefix.size(); p += 188) {
    if (Pid(&prefix[p]) != kEnglishPid) continue;
    const bool unitStart = (prefix[p + 1] & 0x40) != 0;
    if (unitStart && started) break;
    if (started) packets.push_back(p);
    started = started || unitStart;
  }
  ASSERT_GE(packets.size(), 4u);
  for (size_t packet : packets) {
    for (size_t bit = 4 * 8; bit < 188 * 8; bit += 61) {
      Bytes copy = prefix;
      copy[packet + bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
      const Outcome outcome = Decode(copy);
      EXPECT_EQ(outcome.clearsWithMarks, 0) << "bit " << bit << " of the packet at " << packet;
    }
  }
}

}  // namespace
}  // namespace velmora::testing
