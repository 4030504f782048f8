// The walk over the segments of a subtitle PES data field: every whole
// segment to the decoder, up to the first end of display set; a display set
// whose end segment was lost with damage still ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvbsub/pes_data_field.h"
#include "support/dvbsub_writer.h"

namespace velmora::testing {
namespace {

constexpr uint16_t kPage = 1;

// The segments of one display set: page, region, CLUT, object, end.
std::vector<Bytes> DisplaySet() {
  RegionComposition region;
  region.width = 4;
  region.height = 2;
  region.depth = 1;
  region.objects = {RegionObjectEntry{7, 0, 0, 0, 0, 0, 0}};
  return {PageCompositionSegment(kPage, 5, 0, 2, {{0, 10, 20}}),
          RegionCompositionSegment(kPage, region),
          ClutDefinitionSegment(kPage, 0, 0, {{1, true, false, false, true, 200, 128, 128, 0}}),
          ObjectDataFromPixels(kPage, 7, 2, {{1, 1, 1, 1}, {1, 1, 1, 1}}),
          EndOfDisplaySetSegment(kPage)};
}

Bytes Field(std::vector<Bytes> segments) {
  Bytes field{0x20, 0x00};
  for (const Bytes& s : segments) field.insert(field.end(), s.begin(), s.end());
  return field;
}

struct WalkCase {
  std::string description;
  Bytes field;
  bool endsDisplaySet;
};

std::vector<WalkCase> Cases() {
  std::vector<Bytes> whole = DisplaySet();
  std::vector<Bytes> noEnd(whole.begin(), whole.end() - 1);
  Bytes cutEnd = Field(whole);
  cutEnd.resize(cutEnd.size() - 3);  // the end segment's header cut short
  std::vector<Bytes> noObject = noEnd;
  noObject.pop_back();
  std::vector<Bytes> otherPage = noEnd;
  otherPage[3] = ObjectDataFromPixels(kPage + 5, 7, 2, {{1, 1, 1, 1}});
  return {
      {"WithItsEnd", Field(whole), true},
      {"EndLost", Field(noEnd), true},
      {"EndCutShort", cutEnd, true},
      // Not a whole display set: the rest may follow in the next PES.
      {"NoObjectAndNoEnd", Field(noObject), false},
      {"ObjectOfAnotherPage", Field(otherPage), false},
  };
}

class PesDataFieldWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(PesDataFieldWalk, EndsADisplaySetOnlyWhenItIsWhole) {
  dvbsub::CSubtitleDecoder decoder;
  ASSERT_TRUE(decoder.Valid());
  uint8_t timeout = 0;
  const Bytes& field = GetParam().field;
  const uint8_t flags = dvbsub::DecodePesDataField(
      decoder, field.data(), static_cast<int32_t>(field.size()), kPage, kPage, &timeout);
  EXPECT_EQ((flags & dvbsub::EndOfDisplaySet) != 0, GetParam().endsDisplaySet);
  EXPECT_EQ(timeout, 5);
}

INSTANTIATE_TEST_SUITE_P(Fields, PesDataFieldWalk, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return row.param.description; });

TEST(PesDataFieldWalk, OtherDataIsNotSubtitleData) {
  dvbsub::CSubtitleDecoder decoder;
  uint8_t timeout = 0;
  const Bytes field{0x21, 0x00, 0x0F, 0x80, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(dvbsub::DecodePesDataField(decoder, field.data(), static_cast<int32_t>(field.size()),
                                       kPage, kPage, &timeout),
            dvbsub::NotSubtitleData);
}

}  // namespace
}  // namespace velmora::testing
