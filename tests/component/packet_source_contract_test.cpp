// One contract for every packet source: the same stream, whatever source and
// framing brings it, gives the same catalogue and the same subtitles with the
// same PTS, times and pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "session_fixture.h"
#include "stream_builder.h"

namespace velmora::testing {
namespace {

Bytes ReadTestdata(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(VELMORA_TESTDATA_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing test stream " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  HRESULT analysis = E_FAIL;
  std::string catalogue;
  std::vector<PulledSubtitle> subtitles;
  int failures = 0;
};

Outcome FromObject(IVelmora* object) {
  Outcome outcome;
  outcome.analysis = object->Analyze();
  outcome.catalogue = CatalogueText(object);
  outcome.subtitles = PullEverything(object, &outcome.failures);
  return outcome;
}

Outcome FromFile(const Bytes& bytes, const std::string& name) {
  TempFile file(name, bytes);
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  return FromObject(object.get());
}

Outcome FromFake(const Bytes& bytes, int32_t piece) {
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateWithFakeSource(object, bytes, piece), S_OK);
  return FromObject(object.get());
}

// Analyze answers "nothing yet" while the stream has nothing; the host asks again.
Outcome FromHostStream(const Bytes& bytes, uint32_t piece, int nothingEvery) {
  MemoryStream stream(bytes, piece, nothingEvery);
  Outcome outcome;
  {
    ComPtr<IVelmora> object;
    EXPECT_EQ(CreateWithHostStream(object, stream), S_OK);
    do {
      outcome.analysis = object->Analyze();
    } while (outcome.analysis == E_VELMORA_TIMEOUT);
    outcome.catalogue = CatalogueText(object.get());
    outcome.subtitles = PullEverything(object.get(), &outcome.failures);
    EXPECT_EQ(stream.bytesRead(), bytes.size()) << "the stream was not read to its end";
  }
  EXPECT_EQ(stream.references(), 1u) << "the object did not release the stream";
  return outcome;
}

struct SourceCase {
  std::string description;
  Outcome (*run)(const Bytes& plain);
};

const SourceCase kSources[] = {
    {"File188", [](const Bytes& plain) { return FromFile(plain, "188.ts"); }},
    {"File192", [](const Bytes& plain) { return FromFile(Reframed(plain, 192), "192.ts"); }},
    {"File204", [](const Bytes& plain) { return FromFile(Reframed(plain, 204), "204.ts"); }},
    {"File208", [](const Bytes& plain) { return FromFile(Reframed(plain, 208), "208.ts"); }},
    // Seven packets per datagram, the first buffer included.
    {"FakeDatagrams", [](const Bytes& plain) { return FromFake(plain, 7 * 188); }},
    // Pieces that cut packets anywhere.
    {"FakeOddPieces", [](const Bytes& plain) { return FromFake(plain, 1000); }},
    {"HostStream188", [](const Bytes& plain) { return FromHostStream(plain, 65536, 0); }},
    {"HostStream192",
     [](const Bytes& plain) { return FromHostStream(Reframed(plain, 192), 65536, 0); }},
    {"HostStream204",
     [](const Bytes& plain) { return FromHostStream(Reframed(plain, 204), 65536, 0); }},
    // Reads that cut packets anywhere, with "nothing yet" between them.
    {"HostStreamOddReadsAndWaits",
     [](const Bytes& plain) { return FromHostStream(plain, 1000, 3); }},
};

class PacketSourceContract : public ::testing::TestWithParam<SourceCase> {};

// The real stream with two subtitle streams of 21 display sets each; the
// plain file is the reference every source is held to.
TEST_P(PacketSourceContract, GivesTheCatalogueAndSubtitlesOfThePlainFile) {
  const Bytes plain = ReadTestdata("gst-sd-dvbsub.ts");
  const Outcome reference = FromFile(plain, "reference.ts");
  ASSERT_EQ(reference.analysis, S_OK);
  ASSERT_GE(reference.subtitles.size(), 42u);
  const Outcome outcome = GetParam().run(plain);
  EXPECT_EQ(outcome.analysis, S_OK);
  EXPECT_EQ(outcome.catalogue, reference.catalogue);
  EXPECT_EQ(outcome.failures, 0);
  ASSERT_EQ(outcome.subtitles.size(), reference.subtitles.size());
  for (size_t i = 0; i < outcome.subtitles.size(); ++i) {
    EXPECT_TRUE(outcome.subtitles[i] == reference.subtitles[i]) << "subtitle " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, PacketSourceContract, ::testing::ValuesIn(kSources),
                         [](const auto& row) { return row.param.description; });

}  // namespace
}  // namespace velmora::testing
