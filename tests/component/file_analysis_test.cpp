// OpenFile and Analyze on files: the packet sync search, the sampling of
// chunks and the limits of the analysis.
#include <gtest/gtest.h>

#include "com_helpers.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

constexpr uint16_t kPmtPid = 0x100;
constexpr int kChunk = 188000;

// PAT and a PMT without wanted streams: the probe completes with them.
Bytes Tables() {
  StreamBuilder stream;
  stream.Pat({{1, kPmtPid}}).Pmt(kPmtPid, 1, 0x101, {{0x06, 0x200, {}}});
  return stream.bytes();
}

Bytes NullPackets(size_t count) {
  Bytes bytes;
  for (size_t i = 0; i < count; ++i) Append(bytes, MakePacket(0x1FFF, 0, Bytes(184, 0xFF)));
  return bytes;
}

// The file outlives the object that holds it open.
struct Analysed {
  std::unique_ptr<TempFile> file;
  ComPtr<IVelmora> object;
};

HRESULT AnalyzeFile(const Bytes& bytes, Analysed& analysed) {
  analysed.file = std::make_unique<TempFile>("analysis.ts", bytes);
  EXPECT_EQ(CreateVelmora(analysed.object), S_OK);
  EXPECT_EQ(analysed.object->OpenFile(Wide(Utf16(analysed.file->path()))), S_OK);
  return analysed.object->Analyze();
}

uint32_t ProgramCount(IVelmora* object) {
  uint32_t count = 99;
  EXPECT_EQ(object->GetProgramCount(&count), S_OK);
  return count;
}

TEST(FileAnalysis, FindsTablesInThePlainFirstChunk) {
  Bytes bytes = Tables();
  Append(bytes, NullPackets(1100));
  Analysed object;
  EXPECT_EQ(AnalyzeFile(bytes, object), S_OK);
  EXPECT_EQ(ProgramCount(object.object.get()), 1u);
}

// Files shorter than one analysis chunk, even than the sync check range, are
// analysed as far as they go.
TEST(FileAnalysis, AnalysesFilesShorterThanOneChunk) {
  for (const size_t extra : {size_t{8}, size_t{600}}) {
    Bytes bytes = Tables();
    Append(bytes, NullPackets(extra));
    bytes.push_back(0x47);  // a partial packet at the end is not probed
    Analysed object;
    EXPECT_EQ(AnalyzeFile(bytes, object), S_OK) << extra;
    EXPECT_EQ(ProgramCount(object.object.get()), 1u);
  }
}

TEST(FileAnalysis, FindsPrefixedPacketsWithTheirSyncAtOffsetFour) {
  Bytes plain = Tables();
  Append(plain, NullPackets(1100));
  Analysed object;
  EXPECT_EQ(AnalyzeFile(ToPrefixed(plain, 0x01020304), object), S_OK);
  EXPECT_EQ(ProgramCount(object.object.get()), 1u);
}

TEST(FileAnalysis, FindsThePacketsAfterLeadingGarbage) {
  Bytes bytes(37, 0x00);
  Append(bytes, Tables());
  Append(bytes, NullPackets(1100));
  Analysed object;
  EXPECT_EQ(AnalyzeFile(bytes, object), S_OK);
  EXPECT_EQ(ProgramCount(object.object.get()), 1u);
}

struct FailureCase {
  const char* description;
  Bytes bytes;
  HRESULT expected;
};

class FileAnalysisFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FileAnalysisFailure, AnswersWhyTheCatalogueIsNotComplete) {
  Analysed object;
  EXPECT_EQ(AnalyzeFile(GetParam().bytes, object), GetParam().expected);
}

Bytes TablesOnlyInChunk(int chunkIndex, int chunks) {
  Bytes bytes = NullPackets(static_cast<size_t>(chunkIndex) * kChunk / 188);
  Append(bytes, Tables());
  while (bytes.size() < static_cast<size_t>(chunks) * kChunk) Append(bytes, NullPackets(1));
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileAnalysisFailure,
    ::testing::Values(
        FailureCase{"NoSyncByteAnywhere", Bytes(4000, 0x00), E_VELMORA_NOSYNC},
        FailureCase{"FewerThanFivePackets", NullPackets(4), E_VELMORA_NOSYNC},
        FailureCase{"NotOneWholePacketAfterTheSync", Bytes{0x00, 0x47, 0x00}, E_VELMORA_NOSYNC},
        FailureCase{"ShortWithoutTables", NullPackets(11), E_VELMORA_INCOMPLETE},
        // Every byte is a sync byte, so the search passes; the parser sees
        // packets of PID 0x0747 and no tables.
        FailureCase{"AllSyncBytesWithoutTables", Bytes(2 * kChunk, 0x47), E_VELMORA_INCOMPLETE},
        // The probe sees chunks 1 and 3, then goes back for chunk 2.
        FailureCase{"TablesInTheSecondChunkFoundOnTheWayBack", TablesOnlyInChunk(1, 3), S_OK},
        FailureCase{"TablesOnlyInAPartialLastChunk", TablesOnlyInChunk(1, 1), S_OK},
        FailureCase{"TablesInTheThirdChunk", TablesOnlyInChunk(2, 3), S_OK}),
    [](const auto& row) { return std::string(row.param.description); });

TEST(FileAnalysis, ASecondOpenFileReplacesTheFirst) {
  Bytes good = Tables();
  Append(good, NullPackets(1100));
  TempFile empty("empty.ts", Bytes(4000, 0x00));
  TempFile stream("stream.ts", good);
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(empty.path()))), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(stream.path()))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  // A failed OpenFile leaves the open file in place.
  EXPECT_EQ(object->OpenFile(Wide(Utf16("/nonexistent/velmora.ts"))), E_FAIL);
  EXPECT_EQ(object->Analyze(), S_OK);
}

TEST(FileAnalysis, OpensAPathWithNonAsciiCharacters) {
  Bytes good = Tables();
  Append(good, NullPackets(1100));
  TempFile file("\xC3\xBC\xE6\x97\xA5\xF0\x9F\x8E\xAC.ts", good);  // "ü日🎬.ts"
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  ASSERT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
}

}  // namespace
}  // namespace velmora::testing
