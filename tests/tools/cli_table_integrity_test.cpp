// velmora probe reports the CRC_32 failures and the tables taken unchecked or
// repaired, in text and JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_harness.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Every PMT copy of this capture fails its CRC_32; the third repairs it.
const fs::path kDamaged = fs::path(VELMORA_TESTDATA_DIR) / "tsduck-test-143.ts";

TEST(ToolTableIntegrityTest, TextNamesFailuresAndRepairedTables) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  ASSERT_TRUE(fs::exists(kDamaged)) << "test stream missing: " << kDamaged;
  const ToolRun run = RunTool("probe " + Quote(kDamaged.string()));
  EXPECT_NE(run.out.find("Tables: 3 CRC_32 failures, repaired: PMT, unchecked: none\n"),
            std::string::npos)
      << run.out;
  const ToolRun clean = RunTool("probe " + Quote(SamplePath().string()));
  EXPECT_NE(clean.out.find("Tables: 0 CRC_32 failures, repaired: none, unchecked: none\n"),
            std::string::npos)
      << clean.out;
}

TEST(ToolTableIntegrityTest, JsonCarriesTheSameFacts) {
  ASSERT_FALSE(ToolPath().empty()) << "the velmora tool is not part of this build";
  ASSERT_TRUE(fs::exists(kDamaged)) << "test stream missing: " << kDamaged;
  const ToolRun run = RunTool("probe --json " + Quote(kDamaged.string()));
  Json probe;
  std::string error;
  ASSERT_TRUE(ParseJson(run.out, probe, error)) << error << "\n" << run.out;
  const Json& tables = probe["tables"];
  EXPECT_EQ(tables["crc_failures"].Int(), 3);
  ASSERT_EQ(tables["repaired"].items.size(), 1u);
  EXPECT_EQ(tables["repaired"][0].text, "PMT");
  EXPECT_TRUE(tables["unchecked"].items.empty());
}

}  // namespace
}  // namespace velmora::testing
