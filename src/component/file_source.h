// CFileSource: a transport-stream file as a packet source. The analysis
// samples every other chunk of the file; retrieval reads the file in blocks
// and cuts them with the parser's packet framer, which re-synchronises after
// lost or extra bytes.
#ifndef VELMORA_COMPONENT_FILE_SOURCE_H
#define VELMORA_COMPONENT_FILE_SOURCE_H

#include <cstdint>
#include <memory>

#include "component/file_stream.h"
#include "component/packet_source.h"
#include "ts/packet_framing.h"

namespace velmora::component {

class CFileSource final : public IPacketSource {
 public:
  static constexpr int32_t kBlockSize = 65536;

  // Opens path for reading; false when it cannot be opened (or memory is
  // short), and the source is then unusable.
  bool Open(const char16_t* path);

  bool BeginProbe(ts::CTsParser& parser, HRESULT& result) override;
  RunStatus NextProbeRun(ProbeRun& run) override;
  bool ProbedAny() const override { return probed_; }
  bool ProbeAgain() override;
  HRESULT FinishProbe(ts::CTsParser& parser, HRESULT result) override;
  PacketStatus NextPacket(const uint8_t** packet, uint32_t waitMs) override;
  PacketStatus NextRun(PacketRun& run, uint32_t waitMs) override;
  void Advance(int32_t count) override;
  void Rewind() override;
  int32_t Progress() const override;
  bool IsLive() const override { return false; }

  int32_t syncOffset() const { return syncOffset_; }
  int32_t packetExtra() const { return packetExtra_; }

 private:
  // The framer hands a block's packets over in one go, in runs; they are
  // held here until taken. A packet put together from the framer's carry is
  // copied, since the carry changes before the block is used up.
  static constexpr int32_t kMaxPacketsPerBlock = kBlockSize / 188 + 4;
  static constexpr int32_t kSpareCount = 4;
  struct Run {
    const uint8_t* first;
    int64_t firstEnd;  // file offset after the first packet
    int32_t count;
    int32_t syncLosses;  // met just before the first packet
  };

  // The probe's readings of the file: every other chunk, then every chunk.
  enum class ProbePass : int32_t { kNone, kEveryOther, kEvery };

  bool FindPacketSync();
  void StartPass(ProbePass pass);
  void EndPass(bool atLimit);
  bool ReadBlock();
  void OnRun(const uint8_t* buffer, int32_t position, int32_t count);

  FileStream file_;
  // The probe's reading: its chunks, the pass, where it is, what it counted
  // against the data limit and where the last chunk probed ended.
  std::unique_ptr<uint8_t[]> chunkBuffer_;
  int32_t chunk_ = 0;
  ProbePass pass_ = ProbePass::kNone;
  int64_t probePosition_ = 0;
  bool runHanded_ = false;
  int32_t lastLength_ = 0;
  int64_t counted_ = 0;
  bool probed_ = false;
  int64_t probedEnd_ = -1;
  int32_t readings_ = 0;
  int64_t fileSize_ = 0;
  int32_t syncOffset_ = 0;
  int32_t packetExtra_ = 0;
  // Retrieval is possible once an analysis found the framing.
  bool framed_ = false;
  ts::PacketFramer framer_;
  int32_t stride_ = 188;
  int64_t readPosition_ = 0;  // file offset of the next block
  int64_t blockOffset_ = 0;   // file offset of the block held
  bool ended_ = false;
  const uint8_t* block_ = nullptr;  // the block held, a view of file_
  Run runs_[kMaxPacketsPerBlock] = {};
  int64_t resyncsCounted_ = 0;  // the framer's total when the last packet was held
  int32_t packetCount_ = 0;     // in the runs held
  int32_t runCount_ = 0;
  int32_t nextRun_ = 0;
  int32_t nextInRun_ = 0;  // packets of runs_[nextRun_] already yielded
  int64_t position_ = 0;   // file offset after the last packet yielded
  uint8_t spare_[kSpareCount][188] = {};
  int32_t spareUsed_ = 0;
};

}  // namespace velmora::component

#endif
