// StreamBuilder: writes small transport-stream files for tests that drive
// the component through its interface (PSI, PCRs, subtitle PES packets).
#ifndef VELMORA_TESTS_COMPONENT_STREAM_BUILDER_H
#define VELMORA_TESTS_COMPONENT_STREAM_BUILDER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/dvbsub_writer.h"
#include "support/ts_writer.h"

namespace velmora::testing {

class StreamBuilder {
 public:
  // PAT with the given programs.
  StreamBuilder& Pat(const std::vector<PatProgram>& programs) {
    return Section(0, MakePat(1, programs));
  }
  StreamBuilder& Pmt(uint16_t pmtPid, uint16_t programNumber, uint16_t pcrPid,
                     const std::vector<PmtStream>& streams) {
    return Section(pmtPid, MakePmt(programNumber, pcrPid, streams));
  }
  StreamBuilder& Section(uint16_t pid, const Bytes& section) {
    Append(bytes_, SectionPackets(pid, section, cc_[pid]));
    return *this;
  }
  // An adaptation-only packet with a PCR.
  StreamBuilder& Pcr(uint16_t pid, int64_t pcr, bool discontinuity = false) {
    PacketOptions options;
    options.pcr = pcr;
    options.discontinuity = discontinuity;
    options.adaptationOnly = true;
    Append(bytes_, MakePacket(pid, cc_[pid], {}, options));
    return *this;
  }
  // A private_stream_1 PES carrying a subtitle PES data field.
  StreamBuilder& SubtitlePes(uint16_t pid, int64_t pts, const Bytes& dataField) {
    PesOptions options;
    options.streamId = 0xBD;
    options.pts = pts;
    Append(bytes_, PesPackets(pid, MakePes(dataField, options), cc_[pid]));
    return *this;
  }
  StreamBuilder& Raw(const Bytes& packets) {
    Append(bytes_, packets);
    return *this;
  }
  // Null packets up to at least `size` bytes.
  StreamBuilder& PadTo(size_t size) {
    while (bytes_.size() < size) Append(bytes_, MakePacket(0x1FFF, 0, Bytes(184, 0xFF)));
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::map<uint16_t, uint8_t> cc_;
};

// A file in the temporary folder, removed at the end of the scope.
class TempFile {
 public:
  // The name is prefixed with the running test's and a token of the process,
  // so that tests running in parallel processes (of other checkouts too)
  // never share a file.
  TempFile(const std::string& name, const Bytes& bytes)
      : path_(std::filesystem::temp_directory_path() /
              Utf8Path("velmora-" + TestName() + "-" + ProcessToken() + "-" + name)) {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // Removes quietly: the file may still be open elsewhere on some systems.
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // The path in UTF-8, whatever the system's narrow encoding.
  std::string path() const {
    const std::u8string utf8 = path_.u8string();
    return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  }

 private:
  static std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
  }
  static const std::string& ProcessToken() {
    static const std::string token = std::to_string(std::random_device{}());
    return token;
  }
  static std::string TestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        test == nullptr ? "none" : std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    return name;
  }

  std::filesystem::path path_;
};

}  // namespace velmora::testing

#endif
