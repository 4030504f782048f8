#include "component/host_stream_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "component/allocation_faults.h"
#include "component/diagnostics.h"
#include "platform/tick.h"
#include "ts/sync_search.h"

namespace velmora::component {

std::unique_ptr<CHostStreamSource> CHostStreamSource::Create(IVelmoraStream* stream) {
  if (stream == nullptr) return nullptr;
  std::unique_ptr<CHostStreamSource> source(
      AllocationAllowed() ? new (std::nothrow) CHostStreamSource(stream) : nullptr);
  if (!source) return nullptr;
  source->block_.reset(AllocationAllowed() ? new (std::nothrow) uint8_t[kReadSize] : nullptr);
  if (!source->block_) {
    source->stream_ = nullptr;  // not yet held
    return nullptr;
  }
  stream->AddRef();
  return source;
}

CHostStreamSource::~CHostStreamSource() {
  if (stream_ != nullptr) stream_->Release();
}

CHostStreamSource::ReadStatus CHostStreamSource::Read(uint8_t* into, int32_t& length) {
  length = 0;
  if (ended_) return ReadStatus::kEnd;
  if (stopped_.load(std::memory_order_acquire)) {
    ended_ = true;
    return ReadStatus::kEnd;
  }
  uint32_t read = 0;
  const HRESULT result = stream_->Read(into, static_cast<uint32_t>(kReadSize), &read);
  if ((result == S_OK || result == VELMORA_S_GAP) && read > 0) {
    length = static_cast<int32_t>(std::min<uint32_t>(read, kReadSize));
    return result == VELMORA_S_GAP ? ReadStatus::kGap : ReadStatus::kBytes;
  }
  if (result == E_VELMORA_TIMEOUT || result == S_OK || result == VELMORA_S_GAP) {
    return ReadStatus::kNothing;
  }
  if (result != S_FALSE) Diagnose("Host stream: Read failed; the stream ends.\n");
  ended_ = true;
  return ReadStatus::kEnd;
}

bool CHostStreamSource::Fill(size_t wanted, bool& nothingYet) {
  nothingYet = false;
  while (kept_.size() < wanted && !ended_) {
    int32_t length = 0;
    const ReadStatus status = Read(block_.get(), length);
    if (status == ReadStatus::kNothing) {
      nothingYet = true;
      return false;
    }
    if (status == ReadStatus::kEnd) break;
    if (firstData_ == 0) firstData_ = platform::TickCount64();
    if (status == ReadStatus::kGap) gaps_.push_back(kept_.size());
    kept_.insert(kept_.end(), block_.get(), block_.get() + length);
  }
  return true;
}

// The analysis a file gets (file_source.cpp), over the bytes as they come:
// the same sync search, the same chunks probed in the same order, so that a
// stream piped from a file gets the file's catalogue. The first pass needs
// each chunk only when it is probed, and the skipped chunk before it, which
// is kept for retrieval anyway.
bool CHostStreamSource::BeginProbe(ts::CTsParser& parser, HRESULT& result) {
  if (analysed_) {
    result = analysisResult_;
    return false;
  }
  if (stride_ != 0) return true;  // a first pass the host's "nothing yet" broke off
  bool nothingYet = false;
  result = E_VELMORA_TIMEOUT;
  if (!Fill(ts::SyncSearch::kHeadLength, nothingYet)) return false;
  int32_t extra = 0;
  int32_t offset = 0;
  const auto head =
      static_cast<int32_t>(std::min<size_t>(kept_.size(), ts::SyncSearch::kHeadLength));
  bool found = ts::FindSyncInHead(kept_.data(), head, offset, extra);
  if (!found && head > 188) {
    if (!Fill(ts::SyncSearch::kWindowLength, nothingYet)) return false;
    const auto window =
        static_cast<int32_t>(std::min<size_t>(kept_.size(), ts::SyncSearch::kWindowLength));
    found = ts::FindSyncInWindow(kept_.data(), window, offset, extra);
  }
  if (!found) {
    Diagnose("Analyze: no packet sync in the host stream.\n");
    result = FinishAnalysis(parser, E_VELMORA_NOSYNC);
    return false;
  }
  syncOffset_ = static_cast<size_t>(offset);
  stride_ = static_cast<size_t>(188 + extra);
  chunk_ = kChunkSize - kChunkSize % stride_;
  position_ = syncOffset_;
  pass_ = ProbePass::kFirst;
  return true;
}

// The chunk of the kept bytes at position, as a file's analysis reads it
// from the file; false when the kept bytes ran out before it.
bool CHostStreamSource::StartChunk(size_t position) {
  const size_t n = position < kept_.size() ? std::min(kept_.size() - position, chunk_) : 0;
  const size_t length = n - n % stride_;
  if (length == 0) return false;
  chunkGap_ = probed_ && position != probedEnd_;
  probed_ = true;
  probedEnd_ = position + length;
  counted_ += static_cast<int64_t>(chunk_);
  inChunk_ = true;
  chunkFrom_ = runFrom_ = position;
  chunkTo_ = position + length;
  return true;
}

// After a chunk: the first pass goes on two chunks further; at the data
// limit or the end of the kept bytes it is over, and when it was the end,
// every chunk is probed once more from the start.
void CHostStreamSource::EndChunk() {
  inChunk_ = false;
  const bool limit = counted_ > kAnalysisLimit;
  const bool more = !limit && chunkTo_ - chunkFrom_ == chunk_;
  if (more) {
    position_ += pass_ == ProbePass::kFirst ? 2 * chunk_ : chunk_;
  } else {
    EndPass(!limit);
  }
}

void CHostStreamSource::EndPass(bool atEnd) {
  if (pass_ == ProbePass::kFirst) {
    firstPassDone_ = true;
    firstPassAtEnd_ = atEnd;
    if (firstPassAtEnd_ && probed_) {
      pass_ = ProbePass::kEvery;
      position_ = syncOffset_;
      return;
    }
  }
  pass_ = ProbePass::kNone;
}

RunStatus CHostStreamSource::NextProbeRun(ProbeRun& run) {
  for (;;) {
    if (inChunk_) {
      if (runFrom_ < chunkTo_) {
        // Split where the host said bytes were lost.
        auto gap = std::lower_bound(gaps_.begin(), gaps_.end(), runFrom_);
        const bool gapHere = gap != gaps_.end() && *gap == runFrom_;
        if (gapHere) ++gap;
        const size_t end = gap != gaps_.end() && *gap < chunkTo_ ? *gap : chunkTo_;
        run = ProbeRun{kept_.data() + runFrom_, static_cast<int32_t>(end - runFrom_), false,
                       gapHere || (runFrom_ == chunkFrom_ && chunkGap_)};
        runFrom_ = end;
        return RunStatus::kRun;
      }
      EndChunk();
      continue;
    }
    if (pass_ == ProbePass::kNone) return RunStatus::kEnd;
    if (pass_ == ProbePass::kFirst) {
      const bool limit =
          position_ + chunk_ > kKeepLimit ||
          (firstData_ != 0 && platform::TickCount64() - firstData_ >= kAnalysisLimitMs);
      if (limit) {
        firstPassDone_ = true;
        pass_ = ProbePass::kNone;
        continue;
      }
      bool nothingYet = false;
      if (!Fill(position_ + chunk_, nothingYet)) return RunStatus::kNothing;
    }
    if (!StartChunk(position_)) EndPass(true);
  }
}

// As a file's analysis: the tables never passed are taken unchecked and the
// bytes probed again for the PMTs and streams they name (at most twice).
bool CHostStreamSource::ProbeAgain() {
  if (readings_ >= 2) return false;
  ++readings_;
  counted_ = 0;
  pass_ = ProbePass::kEvery;
  position_ = syncOffset_;
  return true;
}

HRESULT CHostStreamSource::FinishAnalysis(ts::CTsParser& parser, HRESULT result) {
  analysed_ = true;
  analysisResult_ = result;
  switch (result) {
    case S_OK:
      Diagnose("Analyze: catalogue complete.\n");
      break;
    case E_VELMORA_NOSYNC:
      Diagnose("Analyze: the data is not a transport stream.\n");
      break;
    case E_VELMORA_INCOMPLETE:
      Diagnose("Analyze: gave up before the catalogue was complete.\n");
      break;
    default:
      Diagnose("Analyze: the host stream ended before anything could be analysed.\n");
      break;
  }
  if (parser.framingKnown()) {
    framed_ = true;
    framer_.Configure(parser.packetStructure(), parser.referenceRtpHeader());
    resyncsCounted_ = framer_.totalResyncs();
  }
  replayed_ = syncOffset_;  // retrieval starts where a file's does
  return result;
}

void CHostStreamSource::OnPacket(const uint8_t* buffer, int32_t position) {
  if (packetCount_ >= kMaxPacketsPerRead) return;
  const uint8_t* packet = buffer + position;
  if (buffer != run_) {
    // From the framer's carry, which changes before the packet is taken.
    if (spareUsed_ >= kSpareCount) return;
    std::memcpy(spare_[spareUsed_], packet, sizeof spare_[0]);
    packet = spare_[spareUsed_++];
  }
  const int64_t resyncs = framer_.totalResyncs();
  packetSyncLosses_[packetCount_] = static_cast<int32_t>(resyncs - resyncsCounted_);
  resyncsCounted_ = resyncs;
  packets_[packetCount_++] = packet;
}

PacketStatus CHostStreamSource::CutNext() {
  packetCount_ = nextPacket_ = spareUsed_ = 0;
  auto sink = [this](const uint8_t* buffer, int32_t position) { OnPacket(buffer, position); };
  if (replayed_ < kept_.size()) {
    while (nextGap_ < gaps_.size() && gaps_[nextGap_] <= replayed_) {
      if (gaps_[nextGap_] == replayed_) {
        framer_.DropCarry();
        gapPending_ = true;
      }
      ++nextGap_;
    }
    const size_t end = nextGap_ < gaps_.size() ? gaps_[nextGap_] : kept_.size();
    const size_t length = std::min<size_t>(end - replayed_, kReadSize);
    run_ = kept_.data() + replayed_;  // cut in place
    framer_.Cut(run_, static_cast<int32_t>(length), sink);
    replayed_ += length;
    return PacketStatus::kPacket;
  }
  if (!kept_.empty()) {
    // Every kept byte has been handed on: they are no longer needed.
    std::vector<uint8_t>().swap(kept_);
    replayed_ = 0;
  }
  int32_t length = 0;
  const ReadStatus status = Read(block_.get(), length);
  if (status == ReadStatus::kNothing) return PacketStatus::kNothing;
  if (status == ReadStatus::kEnd) return PacketStatus::kEnd;
  if (status == ReadStatus::kGap) {
    framer_.DropCarry();
    gapPending_ = true;
  }
  run_ = block_.get();
  framer_.Cut(run_, length, sink);
  return PacketStatus::kPacket;
}

PacketStatus CHostStreamSource::NextPacket(const uint8_t** packet, uint32_t waitMs) {
  (void)waitMs;  // the host's Read decides how long it waits
  if (!framed_) return PacketStatus::kEnd;
  while (nextPacket_ >= packetCount_) {
    if (stopped_.load(std::memory_order_acquire)) return PacketStatus::kEnd;
    const PacketStatus status = CutNext();
    if (status == PacketStatus::kEnd) {
      Diagnose("GetNextSubtitle: end of the host stream.\n");
      return status;
    }
    if (status == PacketStatus::kNothing) return status;
  }
  *packet = packets_[nextPacket_];
  syncLossesBefore_ = packetSyncLosses_[nextPacket_];
  gapBefore_ = gapPending_;
  gapPending_ = false;
  ++nextPacket_;
  return PacketStatus::kPacket;
}

}  // namespace velmora::component
