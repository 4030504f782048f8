// Helpers for tests that compare what sources give through the interface:
// the catalogue as text, every subtitle pulled to the end, re-framed copies of
// a stream, and a packet source fake that hands its bytes over in datagrams.
#ifndef VELMORA_TESTS_COMPONENT_SESSION_FIXTURE_H
#define VELMORA_TESTS_COMPONENT_SESSION_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "com_helpers.h"
#include "component/packet_source.h"
#include "component/velmora_object.h"
#include "support/ts_writer.h"
#include "ts/packet_framing.h"

namespace velmora::testing {

// Programs, streams and subtitling entries as one line each.
inline std::string CatalogueText(IVelmora* object) {
  std::string text;
  uint32_t programs = 0;
  object->GetProgramCount(&programs);
  for (uint32_t p = 0; p < programs; ++p) {
    uint16_t number = 0, pmtPid = 0;
    object->GetProgramInfo(p, &number, &pmtPid);
    text += "program " + std::to_string(number) + " pmt " + std::to_string(pmtPid) + "\n";
    uint32_t streams = 0;
    object->GetStreamCount(p, &streams);
    for (uint32_t s = 0; s < streams; ++s) {
      VelmoraStreamInfo info{};
      object->GetStreamInfo(p, s, &info);
      text += " stream " + std::to_string(info.pid) + " type " + std::to_string(info.streamType) +
              " subtitling " + std::to_string(info.subtitlingCount) + "\n";
      for (uint32_t e = 0; e < info.subtitlingCount; ++e) {
        VelmoraSubtitlingInfo entry{};
        object->GetSubtitlingEntry(p, s, e, &entry);
        text += "  page " + std::to_string(entry.compositionPageId) + "\n";
      }
    }
  }
  return text;
}

inline std::set<uint32_t> SubtitlePids(IVelmora* object) {
  std::set<uint32_t> pids;
  uint32_t programs = 0;
  object->GetProgramCount(&programs);
  for (uint32_t p = 0; p < programs; ++p) {
    uint32_t streams = 0;
    object->GetStreamCount(p, &streams);
    for (uint32_t s = 0; s < streams; ++s) {
      VelmoraStreamInfo info{};
      if (object->GetStreamInfo(p, s, &info) == S_OK && info.subtitlingCount > 0) {
        pids.insert(info.pid);
      }
    }
  }
  return pids;
}

struct PulledSubtitle {
  HRESULT result;
  uint32_t pid;
  int64_t time, pts;
  std::vector<uint8_t> canvas;  // only for PES packets that end a display set
  bool operator==(const PulledSubtitle&) const = default;
};

// Selects every subtitle stream and pulls to the end of the source; counts
// the failures that are not the end.
inline std::vector<PulledSubtitle> PullEverything(IVelmora* object, int* failures = nullptr) {
  for (uint32_t pid : SubtitlePids(object)) {
    EXPECT_EQ(object->SelectSubtitleStream(pid, 0, 0, 0, 0, 1), S_OK);
  }
  std::vector<PulledSubtitle> all;
  for (int calls = 0; calls < 1000000; ++calls) {
    PulledSubtitle d{};
    int64_t clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0;
    int32_t progress = -2;  // left alone only at the end
    d.result = object->GetNextSubtitle(&d.pid, 0, 0, &d.time, &d.pts, &clock, &timeout, &canvas,
                                       &width, &height, &progress);
    if (d.result == E_FAIL && progress == -2) break;
    if (d.result == E_VELMORA_TIMEOUT) continue;
    if (d.result < 0) {
      if (failures != nullptr) ++*failures;
      continue;
    }
    if ((d.result & VELMORA_END_OF_DISPLAY_SET) && canvas != nullptr) {
      d.canvas.assign(canvas, canvas + static_cast<size_t>(width) * height * 4);
    }
    all.push_back(std::move(d));
  }
  return all;
}

// What shows of each canvas: the colour of a fully transparent pixel is no
// part of it (a lost PES may leave other colours under alpha 0).
inline std::vector<PulledSubtitle> Visible(std::vector<PulledSubtitle> subtitles) {
  for (PulledSubtitle& d : subtitles) {
    for (size_t i = 0; i + 3 < d.canvas.size(); i += 4) {
      if (d.canvas[i + 3] == 0) d.canvas[i] = d.canvas[i + 1] = d.canvas[i + 2] = 0;
    }
  }
  return subtitles;
}

// The 188-byte packets of plain with each packet framed as a file of that
// framing holds it: "192" puts a 4-byte prefix before it, "204" and "208"
// add trailing bytes.
inline Bytes Reframed(const Bytes& plain, int stride) {
  Bytes out;
  out.reserve(plain.size() / 188 * static_cast<size_t>(stride));
  for (size_t p = 0; p + 188 <= plain.size(); p += 188) {
    if (stride == 192) {
      const uint32_t stamp = static_cast<uint32_t>(p / 188) * 1000;
      for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(stamp >> (8 * k)));
    }
    out.insert(out.end(), plain.begin() + static_cast<std::ptrdiff_t>(p),
               plain.begin() + static_cast<std::ptrdiff_t>(p + 188));
    if (stride > 192) out.insert(out.end(), static_cast<size_t>(stride - 188), 0xFF);
  }
  return out;
}

// A packet source over bytes in memory that hands them to the parser and to
// retrieval in pieces of a fixed size (a UDP datagram holds 7 packets), like
// a live source, but ends.
class FakePacketSource final : public component::IPacketSource {
 public:
  FakePacketSource(Bytes bytes, int32_t piece) : bytes_(std::move(bytes)), piece_(piece) {}

  // The probe: the pieces in order, once.
  component::RunStatus NextProbeRun(component::ProbeRun& run) override {
    if (probeAt_ >= bytes_.size()) return component::RunStatus::kEnd;
    run = component::ProbeRun{bytes_.data() + probeAt_, PieceAt(probeAt_), false, false};
    probeAt_ += piece_;
    return component::RunStatus::kRun;
  }
  bool ProbedAny() const override { return probeAt_ > 0; }
  HRESULT FinishProbe(ts::CTsParser& parser, HRESULT result) override {
    if (parser.framingKnown())
      framer_.Configure(parser.packetStructure(), parser.referenceRtpHeader());
    framed_ = parser.framingKnown();
    Rewind();
    return result;
  }
  component::PacketStatus NextPacket(const uint8_t** packet, uint32_t) override {
    while (next_ >= packets_.size()) {
      if (!framed_ || at_ >= bytes_.size()) return component::PacketStatus::kEnd;
      packets_.clear();
      next_ = 0;
      auto sink = [this](const uint8_t* buffer, int32_t position) {
        packets_.emplace_back(buffer + position, buffer + position + 188);
      };
      framer_.Cut(bytes_.data() + at_, PieceAt(at_), sink);
      at_ += piece_;
    }
    *packet = packets_[next_++].data();
    return component::PacketStatus::kPacket;
  }
  void Rewind() override {
    at_ = 0;
    next_ = 0;
    packets_.clear();
    framer_.DropCarry();
  }
  int32_t Progress() const override { return 0; }
  bool IsLive() const override { return false; }

 private:
  int32_t PieceAt(size_t at) const {
    return static_cast<int32_t>(std::min<size_t>(piece_, bytes_.size() - at));
  }

  Bytes bytes_;
  size_t piece_;
  size_t probeAt_ = 0;
  bool framed_ = false;
  ts::PacketFramer framer_;
  size_t at_ = 0;
  std::vector<Bytes> packets_;
  size_t next_ = 0;
};

// A host stream (IVelmoraStream) over bytes in memory: reads of at most piece
// bytes; with nothingEvery > 0 every nothingEvery-th call answers "nothing
// yet" (E_VELMORA_TIMEOUT); with failAt, the read that would reach that byte
// fails instead. Counts the bytes read and its references.
class MemoryStream final : public IVelmoraStream {
 public:
  MemoryStream(Bytes bytes, uint32_t piece, int nothingEvery = 0, size_t failAt = SIZE_MAX)
      : bytes_(std::move(bytes)), piece_(piece), nothingEvery_(nothingEvery), failAt_(failAt) {}

  HRESULT VELMORA_CALL QueryInterface(REFIID iid, void** out) override {
    if (std::memcmp(&iid, &IID_IVelmoraStream, sizeof(IID)) != 0 &&
        std::memcmp(&iid, &IID_IUnknown, sizeof(IID)) != 0) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IVelmoraStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG VELMORA_CALL AddRef() override { return ++references_; }
  ULONG VELMORA_CALL Release() override { return --references_; }
  HRESULT VELMORA_CALL Read(void* buffer, uint32_t size, uint32_t* read) override {
    *read = 0;
    ++calls_;
    if (nothingEvery_ > 0 && calls_ % nothingEvery_ == 0) return E_VELMORA_TIMEOUT;
    if (at_ >= bytes_.size()) return S_FALSE;
    const size_t n = std::min<size_t>({size, piece_, bytes_.size() - at_});
    if (at_ + n > failAt_) return E_FAIL;
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    *read = static_cast<uint32_t>(n);
    return S_OK;
  }

  size_t bytesRead() const { return at_; }
  ULONG references() const { return references_; }

 private:
  Bytes bytes_;
  size_t piece_;
  int nothingEvery_;
  size_t failAt_;
  size_t at_ = 0;
  int calls_ = 0;
  ULONG references_ = 1;  // the test's own
};

// An object whose source is the host stream.
inline HRESULT CreateWithHostStream(ComPtr<IVelmora>& object, MemoryStream& stream) {
  const HRESULT created = CreateVelmora(object);
  if (created != S_OK) return created;
  IVelmora3* third = nullptr;
  const HRESULT found = object->QueryInterface(IID_IVelmora3, reinterpret_cast<void**>(&third));
  if (found != S_OK) return found;
  const HRESULT set = third->SetHostStream(&stream);
  third->Release();
  return set;
}

// An object whose source is the fake over bytes.
inline HRESULT CreateWithFakeSource(ComPtr<IVelmora>& object, const Bytes& bytes, int32_t piece) {
  const HRESULT created = component::CVelmoraObj::Create(IID_IVelmora, object.out());
  if (created != S_OK) return created;
  auto* inner = static_cast<component::CVelmoraObj*>(object.get());
  return inner->UseSource(std::make_unique<FakePacketSource>(bytes, piece));
}

}  // namespace velmora::testing

#endif
