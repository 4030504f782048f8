// The library's diagnostic lines for a file source: what opening, analysis
// and retrieval write, and that nothing the host passed in is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "session_fixture.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

// Collects the library's diagnostic lines in memory and compares them with what a run over a given
// file should write. The fixture installs the collecting sink before each test and puts the
// earlier one back afterwards. In between, a test passes its path to Run, which takes a new object
// through opening, analysis and retrieval and returns the lines gathered. Most tests compare the
// whole list, so an extra, missing or reordered line fails them too.
class Lines : public platform::DebugSink {
 public:
  // The text is copied into a string, so nothing here depends on the caller's buffer after the
  // call.
  void Write(const char* line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::SetDebugSink(&sink_); }
  void TearDown() override { platform::SetDebugSink(previous_); }
  // Opens, analyses and pulls everything; the lines written meanwhile.
  std::vector<std::string> Run(const std::string& path) {
    ComPtr<IVelmora> object;
    EXPECT_EQ(CreateVelmora(object), S_OK);
    if (object->OpenFile(Wide(Utf16(path))) == S_OK) {
      // The result is not checked, because retrieval has to run even where no packets are found:
      // the test with zeros expects a line from GetNextSubtitle too.
      object->Analyze();
      PullEverything(object.get());
    }
    return sink_.lines;
  }
  Lines sink_;
  platform::DebugSink* previous_ = nullptr;
};

Bytes OneSubtitle() {
  StreamBuilder stream;
  stream.Pat({{1, 0x100}})
      .Pmt(0x100, 1, 0x101, {{0x06, 0x200, SubtitlingDescriptor({{"eng", 0x10, 1, 1}})}})
      .Pcr(0x101, 1000)
      .SubtitlePes(0x200, 2000, PesDataField({EndOfDisplaySetSegment(1)}));
  return stream.PadTo(190000).bytes();
}

TEST_F(Diagnostics, AFileOpenedAnalysedAndReadToItsEnd) {
  TempFile file("good.ts", OneSubtitle());
  EXPECT_EQ(Run(file.path()), (std::vector<std::string>{
                                  "OpenFile: a new file session.\n",
                                  "Analyze: first packet at offset 0.\n",
                                  "Analyze: packets 188 bytes apart.\n",
                                  "Analyze: catalogue complete.\n",
                                  "GetNextSubtitle: end of the file.\n",
                              }));
}

TEST_F(Diagnostics, AFileWithoutPacketsSaysWhyNothingIsRead) {
  TempFile file("zeros.ts", Bytes(300000, 0x00));
  EXPECT_EQ(Run(file.path()), (std::vector<std::string>{
                                  "OpenFile: a new file session.\n",
                                  "Analyze: no packet sync in the file.\n",
                                  "GetNextSubtitle: no packet framing known; Analyze found none.\n",
                              }));
}

TEST_F(Diagnostics, PacketsOutOfLineAreReported) {
  Bytes bytes = OneSubtitle();
  // Byte 37650 is 50 bytes into a packet. The 17 extra bytes move the next packet start from 37788
  // to 37805, off the 188-byte grid that analysis found at the start of the file.
  bytes.insert(bytes.begin() + 188 * 200 + 50, 17, 0x00);
  TempFile file("damaged.ts", bytes);
  const std::vector<std::string> lines = Run(file.path());
  // Only this line matters here, so the others may vary.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "GetNextSubtitle: packet sync lost and found again, count 1.\n"),
            lines.end());
}

TEST_F(Diagnostics, APathIsNeverWritten) {
  const std::string path = "/nonexistent/velmora-secret-name.ts";
  const std::vector<std::string> lines = Run(path);
  // Run stops after a failed open, hence a single line.
  EXPECT_EQ(lines, (std::vector<std::string>{"OpenFile: the file cannot be opened.\n"}));
  for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
