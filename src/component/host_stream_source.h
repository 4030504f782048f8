// CHostStreamSource: the host's byte stream (IVelmoraStream) as a packet
// source. It has a start and, mostly, an end, like a file, but it can be read
// only once: the analysis keeps every byte it reads, and retrieval reads those
// again before it reads on from the host, so a subtitle sent while the
// analysis ran is not lost. Nothing is read ahead: the host's stream is asked
// for bytes only when they are needed, so a pipe holds its writer back
// instead of anything being dropped.
#ifndef VELMORA_COMPONENT_HOST_STREAM_SOURCE_H
#define VELMORA_COMPONENT_HOST_STREAM_SOURCE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "component/packet_source.h"
#include "ts/packet_framing.h"
#include "velmora/velmora.h"

namespace velmora::component {

class CHostStreamSource final : public IPacketSource {
 public:
  static constexpr int32_t kReadSize = 65536;
  // Bytes the analysis keeps at most (and so reads at most); a stream whose
  // catalogue is not complete by then is analysed as far as it went.
  static constexpr size_t kKeepLimit = size_t{48} << 20;
  // A file's analysis: its chunks and its data limit (file_source.cpp).
  static constexpr size_t kChunkSize = 188000;
  static constexpr int64_t kAnalysisLimit = 80000000;
  // An analysis that has not finished this long after the first bytes ends
  // with what it found, as a network source's does (a stream from a live
  // encoder whose PMT lists a stream never sent).
  static constexpr uint64_t kAnalysisLimitMs = 5000;

  // Holds a reference to stream; nullptr when memory is short.
  static std::unique_ptr<CHostStreamSource> Create(IVelmoraStream* stream);
  ~CHostStreamSource() override;
  CHostStreamSource(const CHostStreamSource&) = delete;
  CHostStreamSource& operator=(const CHostStreamSource&) = delete;

  bool BeginProbe(ts::CTsParser& parser, HRESULT& result) override;
  RunStatus NextProbeRun(ProbeRun& run) override;
  bool ProbedAny() const override { return probed_; }
  bool ProbeAgain() override;
  HRESULT FinishProbe(ts::CTsParser& parser, HRESULT result) override {
    return FinishAnalysis(parser, result);
  }
  PacketStatus NextPacket(const uint8_t** packet, uint32_t waitMs) override;
  void Rewind() override {}
  bool Rewinds() const override { return false; }
  int32_t Progress() const override { return 0; }
  HRESULT Stop() override {
    SignalStop();
    return S_OK;
  }
  void SignalStop() override { stopped_.store(true, std::memory_order_release); }
  bool IsLive() const override { return false; }

 private:
  enum class ReadStatus : int32_t { kBytes, kGap, kNothing, kEnd };
  // The probe's readings: every other chunk as they come, then every chunk.
  enum class ProbePass : int32_t { kNone, kFirst, kEvery };
  static constexpr int32_t kMaxPacketsPerRead = kReadSize / 188 + 4;
  static constexpr int32_t kSpareCount = 4;

  explicit CHostStreamSource(IVelmoraStream* stream) : stream_(stream) {}
  ReadStatus Read(uint8_t* into, int32_t& length);
  // Reads until wanted bytes are kept or the stream ended; false when the
  // host has nothing yet (nothingYet set).
  bool Fill(size_t wanted, bool& nothingYet);
  bool StartChunk(size_t position);
  void EndChunk();
  void EndPass(bool atEnd);
  HRESULT FinishAnalysis(ts::CTsParser& parser, HRESULT result);
  // Cuts the next run of bytes (kept, then the host's) into packets;
  // kPacket when there are packets to yield.
  PacketStatus CutNext();
  void OnPacket(const uint8_t* buffer, int32_t position);

  IVelmoraStream* stream_;
  std::atomic<bool> stopped_{false};
  bool ended_ = false;  // the host's stream ended (or failed)
  bool analysed_ = false;
  HRESULT analysisResult_ = E_FAIL;
  uint64_t firstData_ = 0;  // tick of the first bytes; 0 before them
  // The analysis: where packets start and how far apart, the next chunk of
  // its first pass, and what it has probed (as file_source.cpp counts).
  size_t syncOffset_ = 0;
  size_t stride_ = 0;  // 0 until the sync search found the first packet
  size_t chunk_ = 0;
  size_t position_ = 0;
  bool firstPassDone_ = false;
  bool firstPassAtEnd_ = false;
  bool probed_ = false;
  size_t probedEnd_ = 0;
  int64_t counted_ = 0;
  ProbePass pass_ = ProbePass::kNone;
  // The chunk being handed in runs (split at the host's gaps).
  bool inChunk_ = false;
  bool chunkGap_ = false;
  size_t chunkFrom_ = 0;
  size_t chunkTo_ = 0;
  size_t runFrom_ = 0;
  int32_t readings_ = 0;
  std::vector<uint8_t> kept_;
  std::vector<size_t> gaps_;  // offsets in kept_ that follow a loss
  size_t replayed_ = 0;       // kept bytes retrieval has cut
  size_t nextGap_ = 0;        // the next of gaps_ retrieval meets
  bool framed_ = false;
  ts::PacketFramer framer_;
  std::unique_ptr<uint8_t[]> block_;
  const uint8_t* run_ = nullptr;  // the run being cut; other packets come from the carry
  const uint8_t* packets_[kMaxPacketsPerRead] = {};
  int32_t packetSyncLosses_[kMaxPacketsPerRead] = {};
  int32_t packetCount_ = 0;
  int32_t nextPacket_ = 0;
  int64_t resyncsCounted_ = 0;
  bool gapPending_ = false;
  uint8_t spare_[kSpareCount][188] = {};
  int32_t spareUsed_ = 0;
};

}  // namespace velmora::component

#endif
