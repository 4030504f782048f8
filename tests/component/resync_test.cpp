// Damage costs only what it hits: bytes added or lost mid-stream, sync bytes
// and prefixes hit, in files of each framing. Only subtitles with a packet in
// a damaged place may be lost, and retrieval goes on to the end of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "session_fixture.h"
#include "stream_builder.h"
#include "ts/ts_packet.h"

namespace velmora::testing {
namespace {

constexpr int kPlaces = 12;

Bytes ReadTestdata(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(VELMORA_TESTDATA_DIR) / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing test stream " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<PulledSubtitle> FromFile(const Bytes& bytes, const std::string& name) {
  TempFile file(name, bytes);
  ComPtr<IVelmora> object;
  EXPECT_EQ(CreateVelmora(object), S_OK);
  EXPECT_EQ(object->OpenFile(Wide(Utf16(file.path()))), S_OK);
  EXPECT_EQ(object->Analyze(), S_OK);
  return Visible(PullEverything(object.get()));
}

// Damage at one place of a file: the packet index it starts in, its framing
// stride and prefix length. Answers the number of packets it touches.
using Damage = std::function<int(Bytes& file, size_t packet, int stride, int prefix, int place)>;

struct DamageCase {
  std::string description;
  int stride;
  Damage damage;
};

uint32_t Noise(int place, int k) {
  return static_cast<uint32_t>(place * 7919 + k * 104729) * 2654435761u;
}

const DamageCase kCases[] = {
    {"InsertedBytes188", 188,
     [](Bytes& f, size_t packet, int stride, int, int place) {
       const size_t count = 1 + Noise(place, 0) % 3000;
       Bytes garbage(count);
       for (size_t k = 0; k < count; ++k) garbage[k] = static_cast<uint8_t>(Noise(place, k) >> 24);
       f.insert(f.begin() + static_cast<std::ptrdiff_t>(packet * stride + 77), garbage.begin(),
                garbage.end());
       return 1;
     }},
    {"OneByteInserted192", 192,
     [](Bytes& f, size_t packet, int stride, int, int) {
       f.insert(f.begin() + static_cast<std::ptrdiff_t>(packet * stride + 100), 0x47);
       return 1;
     }},
    {"DeletedBytes188", 188,
     [](Bytes& f, size_t packet, int stride, int, int place) {
       const size_t count = 1 + Noise(place, 1) % 100;
       const auto at = f.begin() + static_cast<std::ptrdiff_t>(packet * stride + 60);
       f.erase(at, at + static_cast<std::ptrdiff_t>(count));
       return 2;  // may reach into the next packet
     }},
    {"OneByteDeleted204", 204,
     [](Bytes& f, size_t packet, int stride, int, int) {
       f.erase(f.begin() + static_cast<std::ptrdiff_t>(packet * stride + 30));
       return 1;
     }},
    {"SyncByteFlipped188", 188,
     [](Bytes& f, size_t packet, int stride, int, int) {
       f[packet * stride] ^= 0x10;
       return 1;
     }},
    {"SyncByteFlipped204", 204,
     [](Bytes& f, size_t packet, int stride, int, int) {
       f[packet * stride] ^= 0x01;
       return 1;
     }},
    // A prefix is no part of the packet: damage there costs nothing.
    {"PrefixDamaged192", 192,
     [](Bytes& f, size_t packet, int stride, int, int) {
       for (int k = 0; k < 4; ++k) f[packet * stride + k] = 0x47;
       return 0;
     }},
};

class Resync : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Resync, OnlySubtitlesHitAreLost) {
  const DamageCase& c = GetParam();
  const Bytes plain = ReadTestdata("gst-sd-dvbsub.ts");
  const std::vector<PulledSubtitle> reference = FromFile(Reframed(plain, c.stride), "clean.ts");
  ASSERT_GE(reference.size(), 42u);

  std::set<uint16_t> subtitlePids;
  for (const PulledSubtitle& s : reference) subtitlePids.insert(static_cast<uint16_t>(s.pid));
  const int prefix = c.stride == 192 ? 4 : 0;
  const size_t packets = plain.size() / 188;
  Bytes damaged = Reframed(plain, c.stride);
  int mayBeLost = 0;
  // From the end backwards, so that earlier offsets stay where they were.
  for (int place = kPlaces; place >= 1; --place) {
    const size_t packet = packets * static_cast<size_t>(place) / (kPlaces + 1);
    const int touched = c.damage(damaged, packet, c.stride, prefix, place);
    for (int k = 0; k < touched; ++k) {
      const uint16_t pid = ts::PacketPid(plain.data() + (packet + k) * 188);
      if (subtitlePids.count(pid) != 0) ++mayBeLost;
    }
  }
  const std::vector<PulledSubtitle> pulled = FromFile(damaged, "damaged.ts");
  int kept = 0;
  for (const PulledSubtitle& wanted : reference) {
    kept += std::find(pulled.begin(), pulled.end(), wanted) != pulled.end();
  }
  EXPECT_GE(kept, static_cast<int>(reference.size()) - mayBeLost)
      << "of " << reference.size() << ", " << mayBeLost << " may be lost";
  // Retrieval went on to the end of the file.
  EXPECT_TRUE(std::find(pulled.begin(), pulled.end(), reference.back()) != pulled.end());
}

INSTANTIATE_TEST_SUITE_P(Damage, Resync, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.description; });

}  // namespace
}  // namespace velmora::testing
