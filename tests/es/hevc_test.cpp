// HEVC sequence parameter set: profile_tier_level, short-term reference
// picture sets, VUI, limits.
#include "es/hevc_sps.h"

#include <gtest/gtest.h>

#include <vector>

#include "es/nal_scanner.h"
#include "es_test_support.h"
#include "support/bit_writer.h"

namespace velmora::es {
namespace {

using testing::AnnexB;
using testing::Bytes;
using testing::MakeState;
using testing::Prefix;
using testing::RowName;
using velmora::testing::BitWriter;

// Describes one st_ref_pic_set to be written. The inter flag picks the half that WriteSet uses:
// the two counts for an explicit set, or entries for a predicted one. The other half is ignored.
struct RefPicSet {
  bool inter = false;
  int negative = 0;  // explicit sets
  int positive = 0;
  // The second flag matters only where the first is false, because a used entry carries no
  // use_delta_flag in the stream. {false, false} is an entry that drops its delta.
  std::vector<std::pair<bool, bool>> entries;  // predicted: used_by_curr_pic, use_delta
};

RefPicSet Explicit(int negative, int positive) {
  RefPicSet s;
  s.negative = negative;
  s.positive = positive;
  return s;
}

// The caller must supply one entry more than the reference set has deltas. WriteSet does not check
// this, and a wrong number shifts each field after the set.
RefPicSet Predicted(std::vector<std::pair<bool, bool>> entries) {
  RefPicSet s;
  s.inter = true;
  s.entries = std::move(entries);
  return s;
}

// Field values for one SPS. The defaults give a complete unit of 1920x1088, 4:2:0, with no
// cropping and no VUI, so a test sets just the fields it is about.
struct HevcSps {
  int maxSubLayersMinus1 = 0;
  bool subLayerProfiles = true;
  int profile = 1;
  int level = 123;
  bool progressiveSource = true;
  bool interlacedSource = false;
  uint32_t spsId = 0;
  int chromaFormat = 1;
  uint32_t width = 1920;
  uint32_t height = 1088;
  bool conformanceWindow = false;
  int left = 0, right = 0, top = 0, bottom = 0;
  bool orderingForAll = true;
  bool scalingList = false;
  bool pcm = false;
  std::vector<RefPicSet> sets;
  bool endAfterSets = false;  // the unit ends right after the last set written
  bool longTerm = false;
  int longTermCount = 0;
  bool vui = false;
  bool fieldSeq = false;
  // A negative value writes aspect_ratio_info_present_flag as 0, so no aspect ratio code follows.
  int aspectIdc = -1;
  int sarWidth = 0, sarHeight = 0;
  bool defaultDisplayWindow = false;
  bool timing = false;
  uint32_t numUnitsInTick = 0, timeScale = 0;
  bool pocProportional = false;
};

// Writes the 96 bits of general profile, tier and level first, then the presence flags of the
// sub-layers, then their data.
void WriteProfileTierLevel(BitWriter& w, const HevcSps& s) {
  w.Bits(0, 2).Bit(false).Bits(s.profile, 5).Bits(0x60000000, 32);
  w.Bit(s.progressiveSource).Bit(s.interlacedSource).Bit(false).Bit(true);
  w.Bits(0, 43).Bit(false).Bits(s.level, 8);
  for (int i = 0; i < s.maxSubLayersMinus1; ++i) w.Bit(s.subLayerProfiles).Bit(true);
  // Once there is any sub-layer, the flag pairs are padded to eight. With maxSubLayersMinus1 = 2,
  // two real pairs and six zero pairs make 16 bits.
  if (s.maxSubLayersMinus1 > 0) {
    for (int i = s.maxSubLayersMinus1; i < 8; ++i) w.Bits(0, 2);
  }
  for (int i = 0; i < s.maxSubLayersMinus1; ++i) {
    // The 88 profile bits and the level of 90 differ from the general values on purpose: a parser
    // that took them for the stream's own would fail the profile and level checks.
    if (s.subLayerProfiles) w.Bits(0x5555, 16).Bits(0, 40).Bits(0, 32);
    w.Bits(90, 8);
  }
}

void WriteScalingListData(BitWriter& w) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    // The 32x32 size has just matrices 0 and 3, hence the step of 3. The sizes give 6 + 6 + 6 + 2
    // = 20 matrices.
    for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      const bool explicitList = (matrixId % 2) == 0;
      w.Bit(explicitList);
      if (!explicitList) {
        w.Ue(1);
        continue;
      }
      // The coefficient count is 16 for sizeId 0 and is held at 64 for the larger sizes, which
      // code a separate DC value first.
      const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
      if (sizeId > 1) w.Se(-3);
      // Cycles through -1, 0 and 1, so code lengths of three and one bits alternate and a parser
      // cannot skip the list by a fixed width.
      for (int i = 0; i < coefficients; ++i) w.Se(i % 3 - 1);
    }
  }
}

void WriteSet(BitWriter& w, const RefPicSet& set, size_t index) {
  // Set 0 has no inter flag in the syntax, so it must be explicit. A predicted set there would
  // write its entries with nothing to announce them.
  if (index > 0) w.Bit(set.inter);
  if (set.inter) {
    // No delta_idx_minus1 is written, since that belongs to the slice header form. Within an SPS
    // the reference is thus the set just before.
    w.Bit(false).Ue(0);  // delta_rps_sign, abs_delta_rps_minus1
    for (const auto& [used, useDelta] : set.entries) {
      w.Bit(used);
      if (!used) w.Bit(useDelta);
    }
    return;
  }
  w.Ue(set.negative).Ue(set.positive);
  for (int k = 0; k < set.negative + set.positive; ++k) w.Ue(k).Bit(true);
}

// Writes the fields in SPS syntax order, starting at the two-byte NAL header and without a start
// code. Most fields have no fixed position, so one wrong width spoils what comes after it.
Bytes HevcSpsUnit(const HevcSps& s) {
  BitWriter w;
  w.Byte(0x42).Byte(0x01);  // nal_unit_type 33, nuh_layer_id 0, temporal id 1
  w.Bits(0, 4).Bits(s.maxSubLayersMinus1, 3).Bit(true);
  WriteProfileTierLevel(w, s);
  w.Ue(s.spsId).Ue(s.chromaFormat);
  if (s.chromaFormat == 3) w.Bit(false);
  w.Ue(s.width).Ue(s.height).Bit(s.conformanceWindow);
  if (s.conformanceWindow) w.Ue(s.left).Ue(s.right).Ue(s.top).Ue(s.bottom);
  w.Ue(0).Ue(0).Ue(4);  // bit depths, log2_max_pic_order_cnt_lsb_minus4
  w.Bit(s.orderingForAll);
  // With the flag clear, one triple is written, for the highest sub-layer. For maxSubLayersMinus1
  // = 2 that is one triple instead of three.
  for (int i = s.orderingForAll ? 0 : s.maxSubLayersMinus1; i <= s.maxSubLayersMinus1; ++i) {
    w.Ue(4).Ue(2).Ue(0);
  }
  w.Ue(0).Ue(3).Ue(0).Ue(3).Ue(2).Ue(2);
  w.Bit(s.scalingList);
  if (s.scalingList) {
    w.Bit(true);
    WriteScalingListData(w);
  }
  w.Bit(true).Bit(true).Bit(s.pcm);
  if (s.pcm) w.Bits(7, 4).Bits(7, 4).Ue(0).Ue(1).Bit(true);
  w.Ue(static_cast<uint32_t>(s.sets.size()));
  for (size_t i = 0; i < s.sets.size(); ++i) WriteSet(w, s.sets[i], i);
  // Leaves out the stop bit and the rest of the SPS, so the data runs out inside or right after
  // the last set.
  if (s.endAfterSets) return w.Align().bytes();
  w.Bit(s.longTerm);
  if (s.longTerm) {
    w.Ue(s.longTermCount);
    // The width of 8 follows from the log2_max_pic_order_cnt_lsb_minus4 of 4 written above (4 + 4
    // bits). Change the two together, or the VUI behind these entries is misread.
    for (int i = 0; i < s.longTermCount; ++i) w.Bits(0xAB, 8).Bit(true);
  }
  w.Bit(true).Bit(true).Bit(s.vui);
  if (s.vui) {
    w.Bit(s.aspectIdc >= 0);
    if (s.aspectIdc >= 0) {
      w.Bits(s.aspectIdc, 8);
      // Code 255 is Extended_SAR, the one value that is followed by an explicit width and height.
      if (s.aspectIdc == 255) w.Bits(s.sarWidth, 16).Bits(s.sarHeight, 16);
    }
    w.Bit(true).Bit(true);                                           // overscan
    w.Bit(true).Bits(5, 3).Bit(false).Bit(true).Bits(0x010101, 24);  // video signal type
    w.Bit(true).Ue(0).Ue(0);                                         // chroma location
    w.Bit(false).Bit(s.fieldSeq).Bit(true);  // neutral_chroma, field_seq, frame_field_info
    w.Bit(s.defaultDisplayWindow);
    // The rows that set this window still expect 1920x1088, which shows that it must be read past
    // but not used for cropping.
    if (s.defaultDisplayWindow) w.Ue(8).Ue(8).Ue(0).Ue(0);
    w.Bit(s.timing);
    if (s.timing) {
      w.Bits(s.numUnitsInTick, 32).Bits(s.timeScale, 32).Bit(s.pocProportional);
      if (s.pocProportional) w.Ue(0);
      w.Bit(false);
    }
    w.Bit(false);  // bitstream_restriction_flag
  }
  w.Bit(true).Align();
  return w.bytes();
}

// One row of input and expected output. When complete is false the test returns before it reaches
// the size, aspect and duration columns, so such rows hold zeros there.
struct HevcCase {
  const char* description;
  HevcSps sps;
  bool complete;
  int32_t width;
  int32_t height;
  int32_t aspectX;
  int32_t aspectY;
  int64_t durationNum;
  int64_t durationDen;
};

class HevcSpsTest : public ::testing::TestWithParam<HevcCase> {};

TEST_P(HevcSpsTest, FillsVideoInfo) {
  const HevcCase& row = GetParam();
  auto state = MakeState();
  // 7 is none of the expected scan types. It tells a field left untouched from one that was set to
  // 0 for unknown.
  state->video.scanType = 7;  // sentinel
  std::vector<uint8_t> unit = HevcSpsUnit(row.sps);
  EXPECT_EQ(ParseHevcSps(unit.data(), static_cast<int32_t>(unit.size()), *state), row.complete);
  const VideoInfo& v = state->video;
  EXPECT_EQ(state->analysed, row.complete);
  EXPECT_EQ(state->syncFound, row.complete);
  // Profile and level are stored before any limit is met.
  EXPECT_EQ(v.profile, row.sps.profile);
  EXPECT_EQ(v.level, row.sps.level);
  if (!row.complete) {
    // On a failed parse the size and scan type must keep their starting values, even though
    // profile and level have already been stored.
    EXPECT_EQ(v.width, 0);
    EXPECT_EQ(v.scanType, 7);
    return;
  }
  EXPECT_EQ(v.width, row.width);
  EXPECT_EQ(v.height, row.height);
  EXPECT_EQ(v.aspectX, row.aspectX);
  EXPECT_EQ(v.aspectY, row.aspectY);
  EXPECT_EQ(v.fieldDurationNum, row.durationNum);
  EXPECT_EQ(v.fieldDurationDen, row.durationDen);
  EXPECT_EQ(v.bitRate, 0);
}

// The offsets count chroma units, not luma samples. A bottom of 4 removes 8 lines in 4:2:0 (1088
// to 1080) but 4 lines in 4:2:2, and a right of 4 removes 8 columns in 4:2:2 (1920 to 1912). In
// 4:4:4 and monochrome a unit is one sample.
HevcSps Window(int chroma, int right, int bottom) {
  HevcSps s;
  s.chromaFormat = chroma;
  s.conformanceWindow = true;
  s.right = right;
  s.bottom = bottom;
  return s;
}

// A VUI with Extended_SAR 4:3 and a 1001/60000 tick, after the given sets.
HevcSps VuiAfter(std::vector<RefPicSet> sets, bool longTerm = false) {
  // The VUI lies behind the sets, so finding 4:3 and the tick there proves that the parser
  // consumed the earlier syntax to the exact bit.
  HevcSps s;
  s.sets = std::move(sets);
  s.longTerm = longTerm;
  s.longTermCount = longTerm ? 3 : 0;
  s.vui = true;
  s.aspectIdc = 255;
  s.sarWidth = 4;
  s.sarHeight = 3;
  s.timing = true;
  s.numUnitsInTick = 1001;
  s.timeScale = 60000;
  s.pocProportional = true;
  s.defaultDisplayWindow = true;
  return s;
}

// Builds the table. Several inputs sit on both sides of a limit: SPS id 15 passes and 16 fails, 65
// sets pass and 66 fail.
std::vector<HevcCase> HevcRows() {
  HevcSps id16;
  id16.spsId = 16;
  HevcSps id15;
  id15.spsId = 15;
  HevcSps width0;
  width0.width = 0;
  HevcSps height0;
  height0.height = 0;
  HevcSps sets66;
  sets66.sets.assign(66, Explicit(0, 0));
  HevcSps sets65 = VuiAfter(std::vector<RefPicSet>(65, Explicit(1, 0)));
  HevcSps unreadable;
  // Set 1 is predicted from a set of 60 deltas, but the unit ends first.
  unreadable.sets = {Explicit(30, 30), Predicted({{true, false}})};
  // The prediction calls for 60 + 1 = 61 entries, but one is written, so the parser has to notice
  // the end of the data.
  unreadable.endAfterSets = true;
  HevcSps subLayers = VuiAfter({Explicit(2, 0)});
  subLayers.maxSubLayersMinus1 = 2;
  HevcSps subLayersNoProfile = subLayers;
  subLayersNoProfile.subLayerProfiles = false;
  // Also switches to the short ordering form, so this row covers the level-only sub-layers and the
  // single triple at once.
  subLayersNoProfile.orderingForAll = false;
  HevcSps scaling = VuiAfter({Explicit(1, 0)});
  scaling.scalingList = true;
  scaling.pcm = true;
  HevcSps interlaced = Window(1, 0, 4);
  interlaced.progressiveSource = false;
  interlaced.interlacedSource = true;
  HevcSps aspect2;
  aspect2.vui = true;
  aspect2.aspectIdc = 2;
  HevcSps aspect17 = aspect2;
  aspect17.aspectIdc = 17;
  HevcSps noTiming = aspect2;
  noTiming.aspectIdc = 16;
  HevcSps zeroScale = VuiAfter({});
  // A time scale of 0 cannot serve as a divisor. The row expects a duration of 0/0 while the
  // aspect ratio is still taken.
  zeroScale.timeScale = 0;
  // Set 0: 3 deltas. Set 1 predicted from it, every entry used: 3 + 1 = 4.
  // Set 2 predicted from set 1 therefore reads 5 entries, of which 3 count.
  const std::vector<RefPicSet> chain = {
      Explicit(2, 1),
      Predicted({{true, false}, {true, false}, {true, false}, {true, false}}),
      Predicted({{true, false}, {false, true}, {false, false}, {true, false}, {false, false}}),
      Predicted({{true, false}, {true, false}, {true, false}, {true, false}}),
  };
  // Durations are in units of 100 ns: 1001 ticks times 10,000,000 gives 10010000000, over a time
  // scale of 60000. The numerator does not fit in 32 bits.
  return {
      {"Crop1080From1088", Window(1, 0, 4), true, 1920, 1080, 1, 1, 0, 0},
      {"Chroma422Bottom", Window(2, 0, 4), true, 1920, 1084, 1, 1, 0, 0},
      {"Chroma422Right", Window(2, 4, 0), true, 1912, 1088, 1, 1, 0, 0},
      {"Chroma444", Window(3, 4, 4), true, 1916, 1084, 1, 1, 0, 0},
      {"Monochrome", Window(0, 4, 4), true, 1916, 1084, 1, 1, 0, 0},
      {"InterlacedSource", interlaced, true, 1920, 1080, 1, 1, 0, 0},
      {"SpsId15", id15, true, 1920, 1088, 1, 1, 0, 0},
      {"SpsId16Ends", id16, false, 0, 0, 0, 0, 0, 0},
      {"WidthZeroEnds", width0, false, 0, 0, 0, 0, 0, 0},
      {"HeightZeroEnds", height0, false, 0, 0, 0, 0, 0, 0},
      {"SixtySixSetsEnd", sets66, false, 0, 0, 0, 0, 0, 0},
      {"SixtyFiveSetsAccepted", sets65, true, 1920, 1088, 4, 3, 10010000000, 60000},
      {"PredictedEntriesPastEndEnd", unreadable, false, 0, 0, 0, 0, 0, 0},
      {"PredictionChainCountsDeltas", VuiAfter(chain), true, 1920, 1088, 4, 3, 10010000000, 60000},
      {"LongTermPicsThenVui", VuiAfter({Explicit(1, 1)}, true), true, 1920, 1088, 4, 3, 10010000000,
       60000},
      {"NoLongTermThenVui", VuiAfter({Explicit(1, 1)}), true, 1920, 1088, 4, 3, 10010000000, 60000},
      {"SubLayers", subLayers, true, 1920, 1088, 4, 3, 10010000000, 60000},
      {"SubLayersLevelOnly", subLayersNoProfile, true, 1920, 1088, 4, 3, 10010000000, 60000},
      {"ScalingListAndPcm", scaling, true, 1920, 1088, 4, 3, 10010000000, 60000},
      {"AspectIdc2", aspect2, true, 1920, 1088, 12, 11, 0, 0},
      {"AspectIdc16NoTiming", noTiming, true, 1920, 1088, 2, 1, 0, 0},
      {"AspectReserved17", aspect17, true, 1920, 1088, 1, 1, 0, 0},
      {"ZeroTimeScaleIgnored", zeroScale, true, 1920, 1088, 4, 3, 0, 0},
  };
}

// GoogleTest needs the generated names to be unique within the suite and free of spaces and
// punctuation, which limits what a description may contain.
INSTANTIATE_TEST_SUITE_P(Rows, HevcSpsTest, ::testing::ValuesIn(HevcRows()), RowName<HevcCase>);

struct HevcScanCase {
  const char* description;
  bool progressiveSource, interlacedSource, vui, fieldSeq;
  int16_t scanType;
};

class HevcScanTest : public ::testing::TestWithParam<HevcScanCase> {};

// The scan type from the profile_tier_level source flags and the VUI's
// field_seq_flag: what BDN needs to name 1080p or 1080i.
TEST_P(HevcScanTest, ComesFromTheSourceFlagsAndFieldSeq) {
  const HevcScanCase& row = GetParam();
  HevcSps sps;
  sps.progressiveSource = row.progressiveSource;
  sps.interlacedSource = row.interlacedSource;
  sps.vui = row.vui;
  sps.fieldSeq = row.fieldSeq;
  auto state = MakeState();
  state->video.scanType = 7;  // sentinel
  std::vector<uint8_t> unit = HevcSpsUnit(sps);
  // Stops here on failure, because the scan type means nothing unless the SPS was read to its end.
  ASSERT_TRUE(ParseHevcSps(unit.data(), static_cast<int32_t>(unit.size()), *state));
  EXPECT_EQ(state->video.scanType, row.scanType);
}

// Type 1 is progressive, 2 interlaced and 0 undecided. field_seq_flag outweighs a progressive
// source flag, and two equal source flags decide nothing.
const HevcScanCase kScanRows[] = {
    {"ProgressiveSource", true, false, false, false, 1},
    {"ProgressiveSourceWithVui", true, false, true, false, 1},
    {"InterlacedSource", false, true, false, false, 2},
    {"FieldsCodedAsPictures", true, false, true, true, 2},
    {"BothSourcesLeaveItToSei", true, true, true, false, 0},
    {"NeitherSourceIsUnknown", false, false, false, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, HevcScanTest, ::testing::ValuesIn(kScanRows), RowName<HevcScanCase>);

TEST(HevcSps, HugeDeltaCountEndsParse) {
  // num_negative_pics 5000: no 506-byte unit can hold the entries.
  BitWriter w;
  // Index 0 carries no inter flag, so the data starts directly with the two counts.
  w.Ue(5000).Ue(0);
  for (int k = 0; k < 100; ++k) w.Ue(0).Bit(true);
  const Bytes data = w.Align().bytes();
  BitPosition bits(data.data(), static_cast<int32_t>(data.size()));
  uint32_t counts[kMaxShortTermRefPicSets] = {};
  EXPECT_FALSE(ParseShortTermRefPicSet(bits, 0, 1, counts));
  EXPECT_EQ(counts[0], 0u);
}

TEST(HevcSps, ReferenceToMissingSetEnds) {
  // The slice-header form (index == count) codes delta_idx_minus1; 5 points
  // before set 0.
  BitWriter w;
  // With index 2 the reference would be 2 - (5 + 1) = -4, which must be refused before it is used
  // to index counts.
  w.Bit(true).Ue(5).Bit(false).Ue(0).Bits(0xFF, 8);
  const Bytes data = w.Align().bytes();
  BitPosition bits(data.data(), static_cast<int32_t>(data.size()));
  uint32_t counts[kMaxShortTermRefPicSets] = {};
  EXPECT_FALSE(ParseShortTermRefPicSet(bits, 2, 2, counts));
  BitPosition again(data.data(), static_cast<int32_t>(data.size()));
  // An index equal to the array length lies one past the last element of counts, so the call must
  // fail without storing a count.
  EXPECT_FALSE(ParseShortTermRefPicSet(again, kMaxShortTermRefPicSets, 70, counts));
}

TEST(HevcSps, PredictedSetReadsReferenceCountPlusOneEntries) {
  uint32_t counts[kMaxShortTermRefPicSets] = {};
  // Stands in for a parsed set 0 with two deltas. The prediction takes just this count from the
  // reference, so set 0 itself need not be written.
  counts[0] = 2;
  BitWriter w;
  w.Bit(true).Bit(false).Ue(0);                                 // inter, sign, abs_delta_rps_minus1
  w.Bit(true).Bit(false).Bit(false).Bit(true).Bits(0b1011, 4);  // 3 entries; marker
  const Bytes data = w.Align().bytes();
  BitPosition bits(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(ParseShortTermRefPicSet(bits, 1, 2, counts));
  EXPECT_EQ(counts[1], 2u);  // entries 0 and 2 used, entry 1 neither used nor use_delta
  // The marker reads back correctly only if exactly three entries were consumed, with a
  // use_delta_flag for the middle one alone.
  EXPECT_EQ(bits.ReadBits(4), 0b1011u);
}

TEST(HevcSps, CutUnitNeverReadsPastItsEnd) {
  const Bytes whole = HevcSpsUnit(VuiAfter({Explicit(2, 1)}, true));
  // Tries each shorter length, starting with an empty unit. The results are ignored, so a read
  // past the end shows up only through a crash or a memory checker.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    auto state = MakeState();
    std::vector<uint8_t> part = Prefix(whole, cut);
    ParseHevcSps(part.data(), static_cast<int32_t>(part.size()), *state);
  }
  auto state = MakeState();
  std::vector<uint8_t> unit(whole);
  EXPECT_TRUE(ParseHevcSps(unit.data(), static_cast<int32_t>(unit.size()), *state));
}

TEST(HevcSps, AnalysedStreamKeepsItsValues) {
  auto state = MakeState();
  const Bytes first = HevcSpsUnit(Window(1, 0, 4));
  EXPECT_TRUE(ParseHevcSps(first.data(), static_cast<int32_t>(first.size()), *state));
  HevcSps other = VuiAfter({});
  other.width = 1280;
  other.profile = 2;
  const Bytes second = HevcSpsUnit(other);
  // A later SPS is reported as a success but changes nothing, not even the profile, which a first
  // SPS stores early.
  EXPECT_TRUE(ParseHevcSps(second.data(), static_cast<int32_t>(second.size()), *state));
  EXPECT_EQ(state->video.width, 1920);
  EXPECT_EQ(state->video.profile, 1);
  EXPECT_EQ(state->video.aspectX, 1);
  EXPECT_EQ(state->video.fieldDurationNum, 0);
}

const Bytes kSlice = [] {
  Bytes slice = {0x26, 0x01, 0xAF};
  // The filler holds no zero bytes, so it cannot form a start code.
  slice.resize(220, 0x5A);
  return slice;
}();

Result ScanHevc(const Bytes& es, EsStreamState& state) {
  std::vector<uint8_t> data(es);
  return ScanNalUnits(data.data(), 0, static_cast<int32_t>(data.size()), 0x24, state);
}

TEST(HevcScan, SpsOfLayerZeroEndsScan) {
  auto state = MakeState();
  // The first unit, of type 32, is a VPS. The scan has to pass over it to reach the SPS.
  EXPECT_EQ(ScanHevc(AnnexB({{0x40, 0x01, 0x0C}, HevcSpsUnit(Window(1, 0, 4)), kSlice}), *state),
            kOk);
  EXPECT_TRUE(state->analysed);
  EXPECT_EQ(state->video.height, 1080);
}

TEST(HevcScan, FailedSpsStillStopsButLeavesUnanalysed) {
  HevcSps bad;
  bad.spsId = 20;
  auto state = MakeState();
  // kOk says that the scan stopped at an SPS of layer 0, not that it could be used. Callers need
  // the analysed flag for that.
  EXPECT_EQ(ScanHevc(AnnexB({HevcSpsUnit(bad), kSlice}), *state), kOk);
  EXPECT_FALSE(state->analysed);
}

TEST(HevcScan, SpsOfOtherLayerIsIgnored) {
  Bytes unit = HevcSpsUnit(Window(1, 0, 4));
  // nuh_layer_id is split over the two header bytes: its top bit is the lowest bit of byte 0, its
  // other five are the upper bits of byte 1. Each part is set alone here, so a check of one byte
  // would let a unit through.
  unit[1] |= 0x08;  // nuh_layer_id 1
  auto state = MakeState();
  EXPECT_EQ(ScanHevc(AnnexB({unit, kSlice}), *state), kFail);
  unit[1] &= 0x07;
  unit[0] |= 0x01;  // nuh_layer_id 32
  EXPECT_EQ(ScanHevc(AnnexB({unit, kSlice}), *state), kFail);
  EXPECT_FALSE(state->analysed);
}

}  // namespace
}  // namespace velmora::es
