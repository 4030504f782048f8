// Cue timing, page assembly (serial and parallel magazines, subpages,
// updates), discovery, damage and malformed data fields.
#include "teletext/teletext_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>

#include "cue_text.h"

namespace velmora::testing {
namespace {

using teletext::CTeletextDecoder;

TtxPage Subtitle(int64_t timeMs, const std::string& text, int row = 22) {
  TtxPage page;
  page.timeMs = timeMs;
  page.rows = {{row, BoxedRow(text)}};
  return page;
}

TtxPage Clear(int64_t timeMs) {
  TtxPage page;
  page.timeMs = timeMs;
  return page;
}

// A page of another magazine that is no subtitle: time passes, nothing shows.
TtxPage Other(int64_t timeMs) {
  TtxPage page;
  page.timeMs = timeMs;
  page.magazine = 1;
  page.page = 0x00;
  page.bits.subtitle = false;
  page.rows = {{1, Codes("index")}};
  return page;
}

struct TimingCase {
  const char* description;
  std::vector<TtxPage> pages;
  int64_t flushMs;
  std::vector<DecodedCue> expected;
};

std::vector<TimingCase> TimingCases() {
  TtxPage unterminated = Subtitle(1000, "late");
  unterminated.terminate = false;
  TtxPage inhibited = Subtitle(2000, "gone");
  inhibited.bits.inhibitDisplay = true;
  TtxPage added;
  added.timeMs = 2000;
  added.bits.erase = false;
  added.rows = {{23, BoxedRow("two")}};
  TtxPage emptied = Subtitle(2000, "");
  return {
      {"StartsWhenCompleteAndEndsWhenErased",
       {Subtitle(1000, "Hello"), Clear(3000)},
       9000,
       {{1000, 3000, 0x888, "Hello"}}},
      {"SameTextSentTwiceIsOneCue",
       {Subtitle(1000, "Hello"), Subtitle(2000, "Hello"), Clear(4000)},
       9000,
       {{1000, 4000, 0x888, "Hello"}}},
      {"OtherTextReplacesTheCue",
       {Subtitle(1000, "one"), Subtitle(2500, "two"), Clear(4000)},
       9000,
       {{1000, 2500, 0x888, "one"}, {2500, 4000, 0x888, "two"}}},
      {"EmptiedPageEndsTheCue",
       {Subtitle(1000, "one"), emptied},
       9000,
       {{1000, 2000, 0x888, "one"}}},
      {"InhibitDisplayEndsTheCue",
       {Subtitle(1000, "one"), inhibited},
       9000,
       {{1000, 2000, 0x888, "one"}}},
      {"TimeOutEndsACueNotSentAgain",
       {Subtitle(1000, "one"), Other(40000)},
       50000,
       {{1000, 31000, 0x888, "one"}}},
      {"TimeOutCountsFromTheLastTransmission",
       {Subtitle(1000, "one"), Subtitle(20000, "one"), Other(60000)},
       90000,
       {{1000, 50000, 0x888, "one"}}},
      {"FlushCapsTheLastCue", {Subtitle(1000, "one")}, 5000, {{1000, 5000, 0x888, "one"}}},
      {"PageEndsAtTheNextHeaderOfItsMagazine", {unterminated, Clear(1500)}, 9000, {}},
      {"UpdateWithoutEraseKeepsTheRows",
       {Subtitle(1000, "one"), added},
       9000,
       {{1000, 2000, 0x888, "one"}, {2000, 9000, 0x888, "one\ntwo"}}},
  };
}

class CueTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(CueTiming, CuesStartAndEndAsThePageChanges) {
  const TimingCase& c = GetParam();
  const auto cues = DecodeFields(TeletextFields(c.pages), c.flushMs);
  ASSERT_EQ(cues.size(), c.expected.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    EXPECT_EQ(cues[i].startMs, c.expected[i].startMs) << i;
    EXPECT_EQ(cues[i].endMs, c.expected[i].endMs) << i;
    EXPECT_EQ(cues[i].page, c.expected[i].page) << i;
    EXPECT_EQ(cues[i].text, c.expected[i].text) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Teletext, CueTiming, ::testing::ValuesIn(TimingCases()),
                         CaseName<TimingCase>);

TEST(CueTiming, UnterminatedPageStartsAtTheHeaderThatEndsIt) {
  TtxPage late = Subtitle(1000, "late");
  late.terminate = false;
  TtxPage next = Subtitle(1500, "next");
  next.page = 0x89;
  const auto cues = DecodeFields(TeletextFields({late, Other(1200), next}), 9000);
  // Magazine 1's header leaves magazine 8's page in reception (parallel mode).
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].startMs, 1500);
  EXPECT_EQ(cues[0].text, "late");
  EXPECT_EQ(cues[1].startMs, 1500);
  EXPECT_EQ(cues[1].text, "next");
}

TEST(CueTiming, CueCarriesThePtsOfTheFieldThatCompletedThePage) {
  auto decoder = std::make_unique<CTeletextDecoder>();
  const auto shown = TeletextFields({Subtitle(3000, "shown")});
  decoder->Feed(shown[0].field.data(), static_cast<int32_t>(shown[0].field.size()), 3000, 270000,
                true);
  ASSERT_EQ(decoder->OpenCues(), 1);
  EXPECT_EQ(decoder->OpenCue(0)->pts, 270000);
  EXPECT_TRUE(decoder->OpenCue(0)->hasPts);
  EXPECT_EQ(decoder->OpenCue(0)->endMs, -1);
}

TEST(CueTiming, TimeOutIsAHostSetting) {
  auto decoder = std::make_unique<CTeletextDecoder>();
  decoder->SetTimeOutMs(5000);
  const auto cues =
      DecodeFields(TeletextFields({Subtitle(1000, "one"), Other(9000)}), 20000, decoder.get());
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].endMs, 6000);
}

TEST(Capacity, AFullCueQueueDropsAndCounts) {
  auto decoder = std::make_unique<CTeletextDecoder>();
  std::vector<TtxPage> pages;
  const int sent = CTeletextDecoder::kMaxQueuedCues + 4;
  for (int i = 0; i <= sent; ++i)
    pages.push_back(Subtitle(1000 + 1000 * i, "cue " + std::to_string(i)));
  for (const auto& field : TeletextFields(pages)) {
    decoder->Feed(field.field.data(), static_cast<int32_t>(field.field.size()), field.timeMs, 0,
                  false);
  }
  // Each new text ended the one before; none was taken.
  EXPECT_EQ(decoder->QueuedCues(), CTeletextDecoder::kMaxQueuedCues);
  EXPECT_EQ(decoder->Counters().cuesDropped,
            static_cast<uint32_t>(sent - CTeletextDecoder::kMaxQueuedCues));
  ASSERT_EQ(decoder->OpenCues(), 1);
  EXPECT_EQ(CueText(decoder->OpenCue(0)->text), "cue " + std::to_string(sent));
  teletext::TeletextCue cue;
  ASSERT_TRUE(decoder->NextCue(cue));
  EXPECT_EQ(CueText(cue.text), "cue 0");  // the oldest are kept
}

TEST(Capacity, AFullPageTableStillDecodesAndCounts) {
  auto decoder = std::make_unique<CTeletextDecoder>();
  std::vector<TtxPage> pages;
  for (int i = 0; i < CTeletextDecoder::kMaxPages + 2; ++i) {
    TtxPage page = Subtitle(1000 + 100 * i, "p");
    page.magazine = 1 + i / 0x40;
    page.page = i % 0x40;
    pages.push_back(page);
  }
  const auto cues = DecodeFields(TeletextFields(pages), 20000, decoder.get());
  EXPECT_EQ(decoder->PageCount(), CTeletextDecoder::kMaxPages);
  EXPECT_EQ(decoder->Counters().pagesNotListed, 2u);
  EXPECT_EQ(cues.size(), static_cast<size_t>(CTeletextDecoder::kMaxPages + 2));
}

std::vector<TtxField> OneField(int64_t timeMs, const std::vector<Bytes>& packets) {
  return {{timeMs, TeletextDataField(packets)}};
}

TEST(Magazines, ParallelPagesOfTwoMagazinesInterleave) {
  TtxHeaderBits bits;
  TtxHeaderBits end = bits;
  end.erase = end.subtitle = false;
  const auto fields = OneField(1000, {
                                         TeletextHeader(8, 0x88, 0, bits),
                                         TeletextHeader(1, 0x50, 0, bits),
                                         TeletextRow(8, 22, BoxedRow("eight")),
                                         TeletextRow(1, 22, BoxedRow("one")),
                                         TeletextHeader(1, 0xFF, 0, end),
                                         TeletextRow(8, 23, BoxedRow("still eight")),
                                         TeletextHeader(8, 0xFF, 0, end),
                                     });
  const auto cues = DecodeFields(fields, 5000);
  ASSERT_EQ(cues.size(), 2u);
  std::map<int, std::string> texts;
  for (const auto& cue : cues) texts[cue.page] = cue.text;
  EXPECT_EQ(texts[0x888], "eight\nstill eight");
  EXPECT_EQ(texts[0x150], "one");
}

TEST(Magazines, SerialHeaderOfAnyMagazineEndsThePage) {
  TtxHeaderBits bits;
  bits.serial = true;
  TtxHeaderBits other = bits;
  other.subtitle = false;
  const auto fields = OneField(1000, {
                                         TeletextHeader(8, 0x88, 0, bits),
                                         TeletextRow(8, 22, BoxedRow("serial")),
                                         TeletextHeader(1, 0x00, 0, other),
                                         TeletextRow(8, 23, BoxedRow("not of this page")),
                                     });
  const auto cues = DecodeFields(fields, 5000);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, "serial");
}

TEST(Magazines, SubpagesKeepTheirOwnRows) {
  TtxPage first = Subtitle(1000, "first");
  first.subcode = 1;
  TtxPage second = Subtitle(2000, "second");
  second.subcode = 2;
  TtxPage firstAgain;
  firstAgain.timeMs = 3000;
  firstAgain.subcode = 1;
  firstAgain.bits.erase = false;  // subpage 1's rows are still there
  auto decoder = std::make_unique<CTeletextDecoder>();
  std::vector<uint16_t> subcodes;
  std::vector<std::string> texts;
  for (const auto& field : TeletextFields({first, second, firstAgain})) {
    decoder->Feed(field.field.data(), static_cast<int32_t>(field.field.size()), field.timeMs, 0,
                  false);
  }
  decoder->Flush(4000);
  teletext::TeletextCue cue;
  while (decoder->NextCue(cue)) {
    subcodes.push_back(cue.subcode);
    texts.push_back(CueText(cue.text));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "first"}));
  EXPECT_EQ(subcodes, (std::vector<uint16_t>{1, 2, 1}));
}

TEST(Discovery, SubtitlePagesInTheDataAreFoundBesideTheAnnouncedOnes) {
  // As on a Danish channel: the descriptor names page 100, subtitles run on 395.
  auto decoder = std::make_unique<CTeletextDecoder>();
  ASSERT_TRUE(decoder->Announce(1, 0x00, 2, "dan"));
  TtxPage page = Subtitle(1000, "Hej");
  page.magazine = 3;
  page.page = 0x95;
  page.bits.option = 2;
  const auto cues = DecodeFields(TeletextFields({page, Other(2000)}), 3000, decoder.get());
  ASSERT_EQ(decoder->PageCount(), 2);
  const teletext::TeletextPageInfo* announced = decoder->Page(0);
  EXPECT_EQ(announced->magazine, 1);
  EXPECT_EQ(announced->page, 0x00);
  EXPECT_EQ(announced->origin, teletext::kAnnounced);
  EXPECT_STREQ(announced->language, "dan");
  EXPECT_EQ(announced->cues, 0u);
  const teletext::TeletextPageInfo* found = decoder->Page(1);
  EXPECT_EQ(found->magazine, 3);
  EXPECT_EQ(found->page, 0x95);
  EXPECT_EQ(found->origin, teletext::kFound);
  EXPECT_TRUE(found->subtitle);
  EXPECT_EQ(found->designation, 2);  // Swedish/Finnish/Hungarian (Danish uses it)
  EXPECT_EQ(found->firstFoundMs, 1000);
  EXPECT_EQ(found->cues, 1u);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].page, 0x395);
}

struct DamageCase {
  const char* description;
  std::vector<TtxDamage> damage;
  std::string expected;  // "" = no cue
  uint32_t teletext::TeletextCounters::*counter;
  uint32_t count;
};

// Packets of the page: 0 the header, 1 row 22 ("AB" boxed: colour, 2 start
// boxes, then 'A' in byte 2 + 3), 2 the time-filling header.
const DamageCase kDamageCases[] = {
    {"HeaderBitErrorIsMended",
     {{0, 0, 4, 0x10}},
     "AB",
     &teletext::TeletextCounters::hammingCorrected,
     1},
    {"AddressBitErrorIsMended",
     {{0, 1, 0, 0x02}},
     "AB",
     &teletext::TeletextCounters::hammingCorrected,
     1},
    {"HeaderDoubleErrorLosesThePage",
     {{0, 0, 2, 0x03}},
     "",
     &teletext::TeletextCounters::hammingFailed,
     1},
    {"ParityErrorGivesAReplacementCharacter",
     {{0, 1, 2 + 3, 0x01}},
     "\uFFFDB",
     &teletext::TeletextCounters::parityFailed,
     1},
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, IsMendedOrCountedNeverGarbage) {
  const DamageCase& c = GetParam();
  auto decoder = std::make_unique<CTeletextDecoder>();
  const auto cues =
      DecodeFields(TeletextFields({Subtitle(1000, "AB")}, c.damage), 5000, decoder.get());
  if (c.expected.empty()) {
    EXPECT_TRUE(cues.empty());
  } else {
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].text, c.expected);
  }
  EXPECT_EQ(decoder->Counters().*c.counter, c.count);
}

INSTANTIATE_TEST_SUITE_P(Teletext, Damage, ::testing::ValuesIn(kDamageCases), CaseName<DamageCase>);

TEST(Damage, AnUnreadableHeaderEndsThePageBeforeItAndItsRowsAreNotTaken) {
  TtxPage first = Subtitle(1000, "first");
  first.terminate = false;
  const auto cues =
      DecodeFields(TeletextFields({first, Subtitle(2000, "lost")}, {{1, 0, 2, 0x03}}), 5000);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, "first");
  EXPECT_EQ(cues[0].startMs, 2000);
}

TEST(Damage, EnhancementTripletBitErrorIsMended) {
  TtxPage page = Subtitle(1000, "a b c");
  page.x26 = {Triplet(40 + 22, 0x04, 0), Triplet(5, 0x12, 'e'), Triplet(63, 0x1F, 0)};
  // Packet 1 is X/26/0: flip one bit of its second triplet.
  auto decoder = std::make_unique<CTeletextDecoder>();
  const auto cues =
      DecodeFields(TeletextFields({page}, {{0, 1, 2 + 1 + 3 + 1, 0x04}}), 5000, decoder.get());
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, "a é c");
  EXPECT_EQ(decoder->Counters().hammingCorrected, 1u);
}

TEST(DataField, MalformedUnitsArePassedOverAndCounted) {
  auto decoder = std::make_unique<CTeletextDecoder>();
  const Bytes good = TeletextFields({Subtitle(1000, "kept")})[0].field;
  // Not teletext; a unit cut short; a teletext unit of the wrong length; a
  // wrong framing code; then the good field.
  const Bytes notTeletext = {0x20, 0x03, 44};
  Bytes cut = {0x10, 0x03, 44, 0x00, 0xE4};
  // A unit claiming 4 bytes, then a 44-byte unit of zeros. Built in one
  // piece: growing a vector made from a list trips GCC 12's -Warray-bounds.
  Bytes wrongLength(9 + 44, 0);
  const uint8_t wrongLengthHead[] = {0x10, 0x03, 4, 0xE4, 0xE4, 0, 0, 0x03, 44};
  std::copy(std::begin(wrongLengthHead), std::end(wrongLengthHead), wrongLength.begin());
  Bytes wrongFraming = good;
  wrongFraming[4] = 0x27;
  for (const Bytes* field :
       std::vector<const Bytes*>{&notTeletext, &cut, &wrongLength, &wrongFraming, &good}) {
    decoder->Feed(field->data(), static_cast<int32_t>(field->size()), 1000, 0, false);
  }
  decoder->Feed(nullptr, 0, 1000, 0, false);
  decoder->Flush(2000);
  const auto& counters = decoder->Counters();
  EXPECT_EQ(counters.notTeletext, 1u);
  EXPECT_EQ(counters.malformedUnits,
            4u);  // cut, wrong length, wrong framing (and the one after it)
  teletext::TeletextCue cue;
  ASSERT_TRUE(decoder->NextCue(cue));
  EXPECT_EQ(CueText(cue.text), "kept");
}

TEST(DataField, NonSubtitleUnitsCarryPagesToo) {
  TtxPage page = Subtitle(1000, "unit two");
  auto fields = TeletextFields({page});
  std::vector<Bytes> packets = {
      TeletextHeader(8, 0x88, 0, TtxHeaderBits{}), TeletextRow(8, 22, BoxedRow("unit two")),
      TeletextHeader(8, 0xFF, 0, TtxHeaderBits{.erase = false, .subtitle = false})};
  const auto cues = DecodeFields({{1000, TeletextDataField(packets, /*unitId=*/0x02)}}, 3000);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].text, "unit two");
}

}  // namespace
}  // namespace velmora::testing
