#include "component/file_source.h"

#include <cstring>
#include <new>

#include "component/diagnostics.h"
#include "ts/sync_search.h"

namespace velmora::component {

namespace {

constexpr int32_t kChunkBufferSize = 188000;
constexpr int64_t kAnalysisLimit = 80000000;

}  // namespace

bool CFileSource::Open(const char16_t* path) {
  block_ = nullptr;
  if (!file_.Open(path)) return false;
  fileSize_ = file_.Size();
  if (fileSize_ < 0) fileSize_ = 0;
  return true;
}

// Looks for the first packet in the file (ts::FindSyncInHead, then
// ts::FindSyncInWindow over the first megabyte).
bool CFileSource::FindPacketSync() {
  if (!file_.IsOpen()) return false;
  uint8_t head[ts::SyncSearch::kHeadLength];
  const int32_t available = file_.ReadAt(0, head, static_cast<int32_t>(sizeof head));
  if (ts::FindSyncInHead(head, available, syncOffset_, packetExtra_)) return true;
  if (available <= 188) return false;
  const int32_t window = ts::SyncSearch::kWindowLength;
  std::unique_ptr<uint8_t[]> more(new (std::nothrow) uint8_t[window]);
  if (!more) return false;
  const int32_t length = file_.ReadAt(0, more.get(), window);
  return ts::FindSyncInWindow(more.get(), length, syncOffset_, packetExtra_);
}

bool CFileSource::BeginProbe(ts::CTsParser& parser, HRESULT& result) {
  if (!FindPacketSync()) {
    Diagnose("Analyze: no packet sync in the file.\n");
    result = E_VELMORA_NOSYNC;
    return false;
  }
  Diagnose("Analyze: first packet at offset %lld.\n", syncOffset_);
  Diagnose("Analyze: packets %lld bytes apart.\n", 188 + packetExtra_);
  if (parser.analysisDone()) return true;  // an earlier Analyze finished the probe
  const int32_t stride = 188 + packetExtra_;
  chunk_ = kChunkBufferSize - kChunkBufferSize % stride;
  chunkBuffer_.reset(new (std::nothrow) uint8_t[kChunkBufferSize]);
  if (!chunkBuffer_) {
    result = E_OUTOFMEMORY;
    return false;
  }
  // The probe sees every other chunk: the first, third, fifth ... When it
  // reaches the end of the file unfinished it reads the file again, every
  // chunk from the start, within the same data limit: a stream whose
  // headers fall into skipped chunks, or a table whose sections straddle a
  // chunk boundary, is then still found.
  StartPass(ProbePass::kEveryOther);
  probed_ = false;
  probedEnd_ = -1;
  counted_ = 0;
  readings_ = 0;
  return true;
}

void CFileSource::StartPass(ProbePass pass) {
  pass_ = pass;
  probePosition_ = syncOffset_;
  runHanded_ = false;
}

// The end of a pass: the first one, ended by the end of the file rather than
// the data limit, is followed by the pass over every chunk.
void CFileSource::EndPass(bool atLimit) {
  if (pass_ == ProbePass::kEveryOther && !atLimit && probed_) {
    StartPass(ProbePass::kEvery);
  } else {
    pass_ = ProbePass::kNone;
  }
}

RunStatus CFileSource::NextProbeRun(ProbeRun& run) {
  for (;;) {
    if (pass_ == ProbePass::kNone) return RunStatus::kEnd;
    if (runHanded_) {
      runHanded_ = false;
      if (counted_ > kAnalysisLimit) {
        EndPass(true);
        continue;
      }
      if (lastLength_ < chunk_) {
        EndPass(false);
        continue;
      }
      probePosition_ += pass_ == ProbePass::kEveryOther ? 2 * static_cast<int64_t>(chunk_) : chunk_;
    }
    const int32_t stride = 188 + packetExtra_;
    const int32_t n = file_.ReadAt(probePosition_, chunkBuffer_.get(), chunk_);
    // A chunk cut short by the end of the file is probed as far as it holds
    // whole packets, so that files shorter than one chunk can be analysed.
    const int32_t length = n < 0 ? 0 : n - n % stride;
    if (length == 0) {
      EndPass(false);
      continue;
    }
    // A chunk that does not follow the last one: a packet cut off at the end
    // of that one is not completed from this one.
    run = ProbeRun{chunkBuffer_.get(), length, false, probed_ && probePosition_ != probedEnd_};
    probed_ = true;
    probedEnd_ = probePosition_ + length;
    counted_ += chunk_;
    lastLength_ = length;
    runHanded_ = true;
    return RunStatus::kRun;
  }
}

// A PAT or PMT taken unchecked names PIDs not read yet: the file is read
// once more for them (at most twice: PAT, then PMT), each time within the
// data limit.
bool CFileSource::ProbeAgain() {
  if (readings_ >= 2) return false;
  ++readings_;
  counted_ = 0;
  StartPass(ProbePass::kEvery);
  return true;
}

HRESULT CFileSource::FinishProbe(ts::CTsParser& parser, HRESULT result) {
  chunkBuffer_.reset();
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
      Diagnose("Analyze: not one whole packet after the first sync byte.\n");
      break;
  }
  if (parser.framingKnown()) {
    framed_ = true;
    framer_.Configure(parser.packetStructure(), parser.referenceRtpHeader());
    const ts::PacketStructure& structure = parser.packetStructure();
    stride_ = structure.packetSize + (structure.framing == ts::FramingPrefixed ? 4 : 0);
  }
  Rewind();
  return result;
}

void CFileSource::Rewind() {
  readPosition_ = syncOffset_;
  position_ = syncOffset_;
  blockOffset_ = syncOffset_;
  ended_ = false;
  packetCount_ = runCount_ = nextRun_ = nextInRun_ = 0;
  framer_.DropCarry();
  resyncsCounted_ = framer_.totalResyncs();
}

void CFileSource::OnRun(const uint8_t* buffer, int32_t position, int32_t count) {
  if (count > kMaxPacketsPerBlock - packetCount_) count = kMaxPacketsPerBlock - packetCount_;
  if (count <= 0 || runCount_ >= kMaxPacketsPerBlock) return;
  const uint8_t* packet = buffer + position;
  int64_t offset = blockOffset_;
  if (buffer == block_) {
    offset += position;
  } else {
    // The framer's carry: one packet, kept until the block is used up.
    if (spareUsed_ >= kSpareCount) return;
    std::memcpy(spare_[spareUsed_], packet, sizeof spare_[0]);
    packet = spare_[spareUsed_++];
    count = 1;
  }
  const int64_t resyncs = framer_.totalResyncs();
  runs_[runCount_++] =
      Run{packet, offset + stride_, count, static_cast<int32_t>(resyncs - resyncsCounted_)};
  resyncsCounted_ = resyncs;
  packetCount_ += count;
}

bool CFileSource::ReadBlock() {
  packetCount_ = runCount_ = nextRun_ = nextInRun_ = spareUsed_ = 0;
  while (runCount_ == 0) {
    // The block is a view of the file: its packets are handed on where they
    // lie, valid until the next block is read.
    int32_t n = 0;
    block_ = file_.View(readPosition_, kBlockSize, &n);
    if (n <= 0) return false;
    blockOffset_ = readPosition_;
    readPosition_ += n;
    framer_.CutRuns(
        block_, n,
        [](void* self, const uint8_t* buffer, int32_t position, int32_t count) {
          static_cast<CFileSource*>(self)->OnRun(buffer, position, count);
        },
        this);
    if (const int32_t resyncs = framer_.TakeResyncs()) {
      Diagnose("GetNextSubtitle: packet sync lost and found again, count %lld.\n", resyncs);
    }
  }
  return true;
}

PacketStatus CFileSource::NextRun(PacketRun& run, uint32_t waitMs) {
  (void)waitMs;
  if (ended_) return PacketStatus::kEnd;
  if (!framed_) {
    Diagnose("GetNextSubtitle: no packet framing known; Analyze found none.\n");
    ended_ = true;
    return PacketStatus::kEnd;
  }
  if (nextRun_ >= runCount_ && !ReadBlock()) {
    Diagnose("GetNextSubtitle: end of the file.\n");
    ended_ = true;
    position_ = fileSize_;
    return PacketStatus::kEnd;
  }
  const Run& held = runs_[nextRun_];
  run.first = held.first + static_cast<ptrdiff_t>(nextInRun_) * stride_;
  run.count = held.count - nextInRun_;
  run.stride = stride_;
  run.syncLossesBefore = nextInRun_ == 0 ? held.syncLosses : 0;
  run.gapBefore = false;
  return PacketStatus::kPacket;
}

void CFileSource::Advance(int32_t count) {
  if (count <= 0 || nextRun_ >= runCount_) return;
  const Run& held = runs_[nextRun_];
  if (count > held.count - nextInRun_) count = held.count - nextInRun_;
  syncLossesBefore_ = nextInRun_ == 0 && count == 1 ? held.syncLosses : 0;
  nextInRun_ += count;
  position_ = held.firstEnd + static_cast<int64_t>(nextInRun_ - 1) * stride_;
  if (nextInRun_ == held.count) {
    ++nextRun_;
    nextInRun_ = 0;
  }
}

PacketStatus CFileSource::NextPacket(const uint8_t** packet, uint32_t waitMs) {
  PacketRun run{};
  const PacketStatus status = NextRun(run, waitMs);
  if (status != PacketStatus::kPacket) return status;
  *packet = run.first;
  Advance(1);
  syncLossesBefore_ = run.syncLossesBefore;
  return PacketStatus::kPacket;
}

int32_t CFileSource::Progress() const {
  if (fileSize_ <= 0) return 0;
  const int64_t position = position_ < fileSize_ ? position_ : fileSize_;
  return static_cast<int32_t>(position * 1000 / fileSize_);
}

}  // namespace velmora::component
