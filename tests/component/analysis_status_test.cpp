// GetAnalysisStatus: how far the last Analyze could trust the tables it read.
#include <gtest/gtest.h>

#include <cstring>

#include "com_helpers.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

// Builds short streams from one PAT and one PMT, intact or altered, and checks what the analysis
// reports about their integrity. AnalyseWithStatus writes the bytes to a temporary file, analyses
// it and returns both the result and the status. The altering helpers work on copies, so the
// shared sections stay intact from test to test.
constexpr uint16_t kPmtPid = 0x100;

// A section ends with its CRC_32, so changing the last byte leaves the contents readable and makes
// only the check fail.
Bytes WrongCrc(Bytes section) {
  section.back() ^= 0x5A;
  return section;
}

// Flips one bit and leaves the stored CRC_32 as it was, so the two no longer match. An index past
// the end throws instead of writing outside the section.
Bytes Damaged(Bytes section, size_t at) {
  section.at(at) ^= 0x04;
  return section;
}

const Bytes kPat = MakePat(1, {{1, kPmtPid}});
const Bytes kPmt = MakePmt(1, 0x1FFF, {{0x06, 0x200, {}}});

struct Status {
  HRESULT analysis;
  VelmoraAnalysisStatus status;
};

Status AnalyseWithStatus(const Bytes& bytes) {
  TempFile file("status.ts", bytes);
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateVelmora(object), S_OK);
  IVelmora2* second = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IVelmora2, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  Status result{object->Analyze(), {}};
  // The fill makes a field that the call leaves unwritten show up as a wrong value rather than as
  // a plausible 0.
  std::memset(&result.status, 0xEE, sizeof result.status);
  EXPECT_EQ(second->GetAnalysisStatus(&result.status), S_OK);
  second->Release();
  return result;
}

TEST(AnalysisStatus, FreshObjectReportsNothingAndRefusesNull) {
  ComPtr<IVelmora> object;
  ASSERT_EQ(CreateVelmora(object), S_OK);
  IVelmora2* second = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IVelmora2, reinterpret_cast<void**>(&second)), S_OK);
  VelmoraAnalysisStatus status;
  std::memset(&status, 0xEE, sizeof status);
  EXPECT_EQ(second->GetAnalysisStatus(&status), S_OK);
  EXPECT_EQ(status.crcFailures, 0u);
  EXPECT_EQ(status.uncheckedTables, 0u);
  EXPECT_EQ(status.repairedTables, 0u);
  EXPECT_EQ(status.reserved, 0u);
  EXPECT_EQ(second->GetAnalysisStatus(nullptr), E_POINTER);
  second->Release();
}

TEST(AnalysisStatus, IntactTablesAreCheckedAndClean) {
  StreamBuilder stream;
  stream.Section(0, kPat).Section(kPmtPid, kPmt).PadTo(4000);
  const Status got = AnalyseWithStatus(stream.bytes());
  EXPECT_EQ(got.analysis, S_OK);
  EXPECT_EQ(got.status.crcFailures, 0u);
  EXPECT_EQ(got.status.uncheckedTables, 0u);
  EXPECT_EQ(got.status.repairedTables, 0u);
}

// A muxer that writes a wrong CRC_32 into every PAT: the file is read to its
// end, the PAT is then taken as read, marked, and the file read again for
// the PMT it names.
TEST(AnalysisStatus, PatThatNeverPassesIsTakenUncheckedAndTheAnalysisCompletes) {
  StreamBuilder stream;
  for (int i = 0; i < 4; ++i) stream.Section(0, WrongCrc(kPat)).Section(kPmtPid, kPmt);
  stream.PadTo(4000);
  const Status got = AnalyseWithStatus(stream.bytes());
  EXPECT_EQ(got.analysis, S_OK);
  EXPECT_EQ(got.status.uncheckedTables, static_cast<uint32_t>(VELMORA_TABLE_PAT));
  EXPECT_EQ(got.status.repairedTables, 0u);
  // A lower bound, because the second read of the file can meet the same four bad PATs again.
  EXPECT_GE(got.status.crcFailures, 4u);
  EXPECT_EQ(got.status.reserved, 0u);
}

TEST(AnalysisStatus, PmtRepairedFromThreeDamagedCopiesIsReported) {
  StreamBuilder stream;
  stream.Section(0, kPat);
  // Each copy is damaged at a different byte, so none passes its check, yet at every position at
  // least two of the three agree. At byte 12 only the first copy is wrong, and the other two
  // outvote it.
  for (size_t at : {12u, 13u, 15u}) stream.Section(kPmtPid, Damaged(kPmt, at));
  stream.PadTo(4000);
  const Status got = AnalyseWithStatus(stream.bytes());
  EXPECT_EQ(got.analysis, S_OK);
  EXPECT_EQ(got.status.repairedTables, static_cast<uint32_t>(VELMORA_TABLE_PMT));
  EXPECT_EQ(got.status.uncheckedTables, 0u);
  EXPECT_EQ(got.status.crcFailures, 3u);
}

}  // namespace
}  // namespace velmora::testing
