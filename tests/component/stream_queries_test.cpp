// The catalogue queries, checked byte for byte against the record layouts a
// host compiles against.
#include <gtest/gtest.h>

#include <cstring>

#include "com_helpers.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

// Writes a small transport stream to a temporary file, analyses it and asks the object under test
// for its programs, streams, entries and services. The fixture leaves an analysed object behind,
// and the tests query it by zero-based index. Output records are filled with one sentinel byte and
// afterwards compared as raw bytes, so a wrong offset and a write into padding both show up. The
// out-of-range tests use the same sentinel to check that a failed query left its outputs alone.
constexpr uint8_t kSentinel = 0xCC;

// Little-endian writers for the expected records.
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The size includes the terminator: "fin" with size 4 also writes the NUL, so the record must hold
// one there. It must not exceed the text length plus one, as the loop reads that far.
void PutText(Bytes& b, size_t at, const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) b[at + i] = static_cast<uint8_t>(text[i]);
}

// Copies the padding along with the fields, which a comparison field by field would miss. The
// record has to be trivially copyable for memcpy.
template <typename Record>
Bytes BytesOf(const Record& record) {
  Bytes b(sizeof record);
  std::memcpy(b.data(), &record, sizeof record);
  return b;
}

template <typename Record>
Record Filled() {
  Record record;
  std::memset(&record, kSentinel, sizeof record);
  return record;
}

class StreamQueries : public ::testing::Test {
 protected:
  // Program index 0 is number 7 with two streams: PID 0x200 carries a language, two subtitling
  // entries and one teletext entry, and PID 0x201 has no descriptors. Program index 1 is number 9
  // with an empty stream loop. The indices and counts in the tests below rest on this layout.
  void SetUp() override {
    StreamBuilder stream;
    Bytes subtitleDescriptors = LanguageDescriptor("fin");
    Append(subtitleDescriptors,
           SubtitlingDescriptor({{"fin", 0x10, 0x0102, 0x0304}, {"swe", 0x20, 0x0506, 0x0708}}));
    Append(subtitleDescriptors, TeletextDescriptor({{"nor", 2, 1, 0x88}}));
    // PAT number 0 gives the network PID and is not a program, so these three entries make a
    // program count of 2.
    stream.Pat({{0, 0x10}, {7, 0x100}, {9, 0x110}})
        .Pmt(0x100, 7, 0x101, {{0x06, 0x200, subtitleDescriptors}, {0x0D, 0x201, {}}})
        .Pmt(0x110, 9, 0x111, {})
        .Section(0x11, MakeSdt(1, 2, {{7, "Prov", "Name", 1}}));
    while (stream.bytes().size() < 190000) stream.PadTo(stream.bytes().size() + 188);
    file_ = std::make_unique<TempFile>("queries.ts", stream.bytes());
    ASSERT_EQ(CreateVelmora(object_), S_OK);
    ASSERT_EQ(object_->OpenFile(Wide(Utf16(file_->path()))), S_OK);
    ASSERT_EQ(object_->Analyze(), S_OK);
  }
  // Declared before object_: members are destroyed in reverse order, so the object is released
  // before the temporary file goes.
  std::unique_ptr<TempFile> file_;
  ComPtr<IVelmora> object_;
};

TEST_F(StreamQueries, ProgramsAndTheirPmtPids) {
  uint32_t count = 0;
  ASSERT_EQ(object_->GetProgramCount(&count), S_OK);
  ASSERT_EQ(count, 2u);
  uint16_t number = 0, pmt = 0;
  ASSERT_EQ(object_->GetProgramInfo(0, &number, &pmt), S_OK);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(pmt, 0x100);
  uint32_t streams = 99;
  ASSERT_EQ(object_->GetStreamCount(1, &streams), S_OK);
  EXPECT_EQ(streams, 0u);  // an empty stream loop
  uint16_t pid = 0;
  uint32_t type = 0;
  ASSERT_EQ(object_->GetStreamPid(0, 1, &pid, &type), S_OK);
  EXPECT_EQ(pid, 0x201);
  EXPECT_EQ(type, 0x0Du);
}

TEST_F(StreamQueries, StreamInfoIsWrittenByteForByte) {
  VelmoraStreamInfo info = Filled<VelmoraStreamInfo>();
  ASSERT_EQ(object_->GetStreamInfo(0, 0, &info), S_OK);
  // Bytes 22 and 23 get no expected value below and must still hold 0xCC: the 16-bit PCR PID ends
  // at 22 and the next 32-bit field starts at 24.
  Bytes expected(28, kSentinel);
  Put16(expected, 0, 0x06);
  Put16(expected, 2, 0x200);
  Put32(expected, 4, 0);  // subtitles are not analysed
  PutText(expected, 8, "fin", 4);
  Put32(expected, 12, 2);
  Put32(expected, 16, 1);
  Put16(expected, 20, 0x101);
  Put32(expected, 24, 0);
  EXPECT_EQ(BytesOf(info), expected);
}

TEST_F(StreamQueries, EntriesAreWrittenByteForByte) {
  VelmoraSubtitlingInfo subtitling = Filled<VelmoraSubtitlingInfo>();
  ASSERT_EQ(object_->GetSubtitlingEntry(0, 0, 1, &subtitling), S_OK);
  Bytes expected(10, kSentinel);
  PutText(expected, 0, "swe", 4);
  Put16(expected, 4, 0x20);
  Put16(expected, 6, 0x0506);
  Put16(expected, 8, 0x0708);
  EXPECT_EQ(BytesOf(subtitling), expected);

  VelmoraTeletextInfo teletext = Filled<VelmoraTeletextInfo>();
  ASSERT_EQ(object_->GetTeletextEntry(0, 0, 0, &teletext), S_OK);
  Bytes expectedTeletext(8, kSentinel);
  PutText(expectedTeletext, 0, "nor", 4);
  Put16(expectedTeletext, 4, 2);
  expectedTeletext[6] = 1;
  expectedTeletext[7] = 0x88;
  EXPECT_EQ(BytesOf(teletext), expectedTeletext);
}

TEST_F(StreamQueries, PropertiesOfAStreamNoAnalyserFilledAreZeroAndGapsUntouched) {
  VelmoraVideoInfo video = Filled<VelmoraVideoInfo>();
  ASSERT_EQ(object_->GetVideoInfo(0, 1, &video), S_OK);
  Bytes expected(56, 0);
  // Bytes 17 to 23 and the last two, 54 and 55, are gaps. They must keep the sentinel while the
  // other 47 bytes are zeroed.
  std::memset(expected.data() + 17, kSentinel, 7);
  std::memset(expected.data() + 54, kSentinel, 2);
  EXPECT_EQ(BytesOf(video), expected);

  VelmoraAudioInfo audio = Filled<VelmoraAudioInfo>();
  ASSERT_EQ(object_->GetAudioInfo(0, 1, &audio), S_OK);
  Bytes expectedAudio(16, 0);
  expectedAudio[6] = expectedAudio[7] = kSentinel;
  EXPECT_EQ(BytesOf(audio), expectedAudio);
}

TEST_F(StreamQueries, ServicesCopyAllNameBytes) {
  uint32_t count = 0;
  ASSERT_EQ(object_->GetServiceCount(&count), S_OK);
  ASSERT_EQ(count, 1u);
  char provider[255], name[255];
  std::memset(provider, kSentinel, sizeof provider);
  std::memset(name, kSentinel, sizeof name);
  uint16_t id = 0;
  ASSERT_EQ(object_->GetServiceInfo(0, provider, name, &id), S_OK);
  EXPECT_EQ(id, 7);
  // The initialiser fills the rest of the array with NUL, so the comparison asks for 251 NUL bytes
  // after the four letters. The buffers were preset to 0xCC, so copying just the string would
  // fail.
  char expected[255] = "Prov";
  EXPECT_EQ(std::memcmp(provider, expected, sizeof expected), 0);  // NUL padding included
  char expectedName[255] = "Name";
  EXPECT_EQ(std::memcmp(name, expectedName, sizeof expectedName), 0);
}

struct OutOfRange {
  const char* description;
  uint32_t program, stream, entry;
};

class QueriesOutOfRange : public StreamQueries, public ::testing::WithParamInterface<OutOfRange> {};

TEST_P(QueriesOutOfRange, FailAndWriteNothing) {
  const OutOfRange& c = GetParam();
  VelmoraStreamInfo info = Filled<VelmoraStreamInfo>();
  VelmoraSubtitlingInfo subtitling = Filled<VelmoraSubtitlingInfo>();
  VelmoraTeletextInfo teletext = Filled<VelmoraTeletextInfo>();
  VelmoraVideoInfo video = Filled<VelmoraVideoInfo>();
  VelmoraAudioInfo audio = Filled<VelmoraAudioInfo>();
  uint16_t pid = 0xCCCC;
  uint32_t type = 0xCCCCCCCC;
  // Mirrors SetUp: streams 0 and 1 of program 0 exist. The two rows that vary the entry address
  // such a stream, where the stream queries have valid indices, so there the entry queries alone
  // are checked.
  const bool streamExists = c.program == 0 && c.stream < 2;
  if (!streamExists) {
    EXPECT_EQ(object_->GetStreamInfo(c.program, c.stream, &info), E_FAIL);
    EXPECT_EQ(object_->GetVideoInfo(c.program, c.stream, &video), E_FAIL);
    EXPECT_EQ(object_->GetAudioInfo(c.program, c.stream, &audio), E_FAIL);
    EXPECT_EQ(object_->GetStreamPid(c.program, c.stream, &pid, &type), E_FAIL);
  }
  EXPECT_EQ(object_->GetSubtitlingEntry(c.program, c.stream, c.entry, &subtitling), E_FAIL);
  EXPECT_EQ(object_->GetTeletextEntry(c.program, c.stream, c.entry, &teletext), E_FAIL);
  EXPECT_EQ(BytesOf(info), Bytes(sizeof info, kSentinel));
  EXPECT_EQ(BytesOf(subtitling), Bytes(sizeof subtitling, kSentinel));
  EXPECT_EQ(BytesOf(teletext), Bytes(sizeof teletext, kSentinel));
  EXPECT_EQ(BytesOf(video), Bytes(sizeof video, kSentinel));
  EXPECT_EQ(BytesOf(audio), Bytes(sizeof audio, kSentinel));
  EXPECT_EQ(pid, 0xCCCC);
  EXPECT_EQ(type, 0xCCCCCCCCu);
}

// Entry 2 is one past the two subtitling entries of stream 0 and also past its single teletext
// entry, so both entry queries must fail. The descriptions become test names and must stay unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Indices, QueriesOutOfRange,
                         ::testing::Values(OutOfRange{"Program", 2, 0, 0},
                                           OutOfRange{"HugeProgram", 0xFFFFFFFFu, 0, 0},
                                           OutOfRange{"Stream", 0, 2, 0},
                                           OutOfRange{"StreamOfEmptyProgram", 1, 0, 0},
                                           OutOfRange{"Entry", 0, 0, 2},
                                           OutOfRange{"EntryOfStreamWithoutEntries", 0, 1, 0}),
                         [](const auto& row) { return std::string(row.param.description); });

TEST_F(StreamQueries, OtherIndicesOutOfRangeFailAndWriteNothing) {
  uint16_t number = 0xCCCC, pmt = 0xCCCC;
  EXPECT_EQ(object_->GetProgramInfo(2, &number, &pmt), E_FAIL);
  EXPECT_EQ(number, 0xCCCC);
  uint32_t count = 0xCCCCCCCC;
  EXPECT_EQ(object_->GetStreamCount(2, &count), E_FAIL);
  EXPECT_EQ(count, 0xCCCCCCCCu);
  char provider[255] = {}, name[255] = {};
  uint16_t id = 0xCCCC;
  EXPECT_EQ(object_->GetServiceInfo(1, provider, name, &id), E_FAIL);
  EXPECT_EQ(id, 0xCCCC);
  int64_t clock = 0x1234;
  EXPECT_EQ(object_->GetProgramClock(0, &clock), E_FAIL);  // no stream selected yet
  EXPECT_EQ(clock, 0x1234);
  // Once a stream is selected the clocks can be read. Program 1 answers too, although PID 0x200
  // belongs to program 0, while index 2 is still out of range.
  ASSERT_EQ(object_->SelectSubtitleStream(0x200, 0, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(object_->GetProgramClock(1, &clock), S_OK);
  EXPECT_EQ(clock, -1);  // no PCR read yet
  EXPECT_EQ(object_->GetProgramClock(2, &clock), E_FAIL);
}

}  // namespace
}  // namespace velmora::testing
