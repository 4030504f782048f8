// What a freshly created object answers before it has a source.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "com_helpers.h"

namespace velmora::testing {
namespace {

// Checks the result codes and out-values of an object that has only been created, then of one
// whose file was opened but not analysed. A new object is made for each test and held in object_,
// so no state carries over between them.
class FreshObject : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test calls through a null
  // object_.
  void SetUp() override { ASSERT_EQ(CreateVelmora(object_), S_OK); }
  ComPtr<IVelmora> object_;
};

TEST_F(FreshObject, HasAnEmptyCatalogue) {
  // Seeded with 77 so that the 0 checked below must have been written by the call.
  uint32_t count = 77;
  EXPECT_EQ(object_->GetProgramCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  count = 77;
  EXPECT_EQ(object_->GetServiceCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // Index 0 is already out of range in an empty catalogue; the failing call must leave 1234 in
  // place.
  int64_t clock = 1234;
  EXPECT_EQ(object_->GetProgramClock(0, &clock), E_FAIL);
  EXPECT_EQ(clock, 1234);
  uint32_t streams = 77;
  EXPECT_EQ(object_->GetStreamCount(0, &streams), E_FAIL);
  EXPECT_EQ(streams, 77u);
}

TEST_F(FreshObject, StopFailsWithoutANetworkSource) { EXPECT_EQ(object_->Stop(), E_FAIL); }

TEST_F(FreshObject, AnalyzeFindsNoSyncWithoutAFile) {
  EXPECT_EQ(object_->Analyze(), E_VELMORA_NOSYNC);
}

TEST_F(FreshObject, GetNextSubtitleAtTheEndOfNothingFails) {
  uint32_t pid = 0;
  int64_t time = 0, pts = 0, clock = 0;
  uint8_t timeout = 0;
  uint8_t* canvas = nullptr;
  int32_t width = 0, height = 0, progress = 0;
  EXPECT_EQ(object_->GetNextSubtitle(&pid, 0, 0, &time, &pts, &clock, &timeout, &canvas, &width,
                                     &height, &progress),
            E_FAIL);
  EXPECT_EQ(object_->Rewind(), S_OK);
}

TEST_F(FreshObject, OpenFileRefusesEmptyMissingAndOverlongPaths) {
  const std::u16string empty;
  EXPECT_EQ(object_->OpenFile(Wide(empty)), E_FAIL);
  EXPECT_EQ(object_->OpenFile(nullptr), E_FAIL);
  const std::u16string missing = Utf16("/nonexistent/velmora/missing.ts");
  EXPECT_EQ(object_->OpenFile(Wide(missing)), E_FAIL);
  // One character over the limit of 260, which gets E_INVALIDARG instead of the E_FAIL of a path
  // that cannot be opened.
  const std::u16string overlong(261, u'a');
  EXPECT_EQ(object_->OpenFile(Wide(overlong)), E_INVALIDARG);
  // 260 characters fit the path store; the file does not exist.
  const std::u16string longest(260, u'a');
  EXPECT_EQ(object_->OpenFile(Wide(longest)), E_FAIL);
}

TEST_F(FreshObject, ReleasingWithAnOpenFileThatWasNeverAnalysedFreesEverything) {
  const auto path = std::filesystem::temp_directory_path() / "velmora-fresh-object.ts";
  { std::ofstream(path, std::ios::binary) << std::string(1000, '\x47'); }
  EXPECT_EQ(object_->OpenFile(Wide(Utf16(path.string()))), S_OK);
  // Must precede DllCanUnloadNow, which answers S_OK only once no object is left alive.
  object_.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace velmora::testing
