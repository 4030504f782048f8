// The teletext PIDs on the session's one retrieval path: their sinks, the
// times their PES are placed at, the pages found and selected, the cues
// handed to the host, and the pages found by Analyze of a file.
#include <algorithm>
#include <new>

#include "component/allocation_faults.h"
#include "component/source_session.h"
#include "teletext/character_sets.h"
#include "ts/timestamp_difference.h"
#include "ts/ts_packet.h"

namespace velmora::component {

namespace {

constexpr uint16_t kNoPcrPid = 0x1FFF;
// A PCR comes at least every 100 ms (ISO/IEC 13818-1 2.7.2): a program
// whose teletext PTS pass 1 s without one sends no clock.
constexpr int64_t kNoClockTicks = 90000;
// What Analyze of a file reads of the teletext PIDs to find their pages.
constexpr int64_t kDiscoveryMs = 10000;
constexpr int kDiscoveryPackets = 400000;  // 75 MB at most
constexpr uint32_t kMaxTeletextPage = 0x8FF;

bool SubtitleType(uint8_t type) { return type == 2 || type == 5; }

// What the page table lists: subtitle pages, announced or found. A page
// number with a digit A-F cannot be keyed in by a viewer (broadcasters use
// them for pages of their own), so one only found in the data is not listed.
bool Listed(const teletext::TeletextPageInfo& info) {
  return SubtitleType(info.announcedType) || (info.subtitle && DecimalPage(info.page));
}

}  // namespace

void SourceSession::EnsureTimings() {
  if (!timings_.empty()) return;
  const auto& programs = parser_->programs();
  timings_.reserve(programs.size());
  for (const ts::ProgramEntry& program : programs) {
    ProgramTiming timing;
    timing.pcrPid = program.streams.empty() ? 0 : program.streams.front().pcrPid;
    timings_.push_back(timing);
  }
  MarkInterestingPids();
}

bool SourceSession::EnsureTeletextSinks() {
  if (teletextBuilt_) return true;
  if (!source_ || !source_->CatalogueSettled()) return false;
  const auto& programs = parser_->programs();
  for (size_t p = 0; p < programs.size(); ++p) {
    for (const ts::StreamRecord& stream : programs[p].streams) {
      if (stream.teletext.empty() || teletextPids_.test(stream.pid & 0x1FFF)) continue;
      std::unique_ptr<TeletextSink> sink(AllocationAllowed() ? new (std::nothrow) TeletextSink
                                                             : nullptr);
      if (!sink || !sink->assembly.Allocate()) return false;
      sink->pid = stream.pid;
      sink->programIndex = static_cast<int32_t>(p);
      sink->decoder.SetTimeOutMs(teletextTimeOutMs_);
      for (const ts::TeletextEntry& entry : stream.teletext) {
        // The descriptor codes magazine 8 as 0 (EN 300 468 6.2.43).
        const uint8_t magazine = entry.magazine == 0 ? 8 : entry.magazine;
        char language[4] = {entry.language[0], entry.language[1], entry.language[2], '\0'};
        sink->decoder.Announce(magazine, entry.page, static_cast<uint8_t>(entry.teletextType),
                               language);
      }
      teletextPids_.set(stream.pid & 0x1FFF);
      parser_->demultiplexer().Attach(stream.pid & 0x1FFF, teletextHandle_);
      teletextSinks_.push_back(std::move(sink));
    }
  }
  std::sort(teletextSinks_.begin(), teletextSinks_.end(),
            [](const auto& a, const auto& b) { return a->pid < b->pid; });
  teletextBuilt_ = true;
  if (!teletextSinks_.empty()) EnsureTimings();
  return true;
}

// On the program's time line, as DVB subtitles: a PES without a PTS takes
// the clock's time. Before the program's first PCR nothing is placed, unless
// the program has no clock at all.
bool SourceSession::TeletextTime(TeletextSink& sink, int64_t& timeMs) {
  const ts::PesAssembly& pes = sink.assembly;
  if (!sink.clockless) {
    const ProgramTiming& timing = timings_[sink.programIndex];
    const ts::ProgramTimeLine& line = timing.timeLine;
    if (line.started()) {
      timeMs = line.PresentationTimeMs(pes.hasPts ? pes.pts : line.lastPcr());
      return true;
    }
    if (timing.pcrPid != kNoPcrPid) {
      if (!pes.hasPts) return false;
      if (sink.firstPts < 0) sink.firstPts = pes.pts;
      if (ts::TimestampDifference(pes.pts, sink.firstPts) < kNoClockTicks) return false;
    }
    sink.clockless = true;
    if (sink.firstPts >= 0) sink.ownLine.FeedPcr(sink.firstPts, false);
  }
  if (pes.hasPts) sink.ownLine.FeedPcr(pes.pts, false);
  if (!sink.ownLine.started()) return false;
  timeMs = sink.ownLine.PresentationTimeMs(pes.hasPts ? pes.pts : sink.ownLine.lastPcr());
  return true;
}

bool SourceSession::CueWaiting(TeletextSink& sink) {
  while (!sink.hasHeld && sink.decoder.NextCue(sink.held)) {
    // Cues of pages not selected were counted in the page table; they go.
    sink.hasHeld = sink.Selected(sink.held.magazine, sink.held.page);
  }
  return sink.hasHeld;
}

// Of the PIDs' waiting cues, the one that started first.
TeletextSink* SourceSession::FirstWaiting() {
  TeletextSink* first = nullptr;
  for (auto& sink : teletextSinks_) {
    if (CueWaiting(*sink) && (first == nullptr || sink->held.startMs < first->held.startMs)) {
      first = sink.get();
    }
  }
  return first;
}

void SourceSession::OnTeletextPacket(void* self, const uint8_t* packet) {
  auto* session = static_cast<SourceSession*>(self);
  session->teletextFed_ = true;
  if (TeletextSink* waiting = session->FeedTeletext(packet)) {
    session->teletextWaiting_ = waiting;
    session->sinkAnswered_ = true;
  }
}

TeletextSink* SourceSession::FeedTeletext(const uint8_t* packet) {
  const uint16_t pid = ts::PacketPid(packet);
  TeletextSink* sink = nullptr;
  for (auto& candidate : teletextSinks_) {
    if (candidate->pid == pid) sink = candidate.get();
  }
  if (sink == nullptr || ts::Assemble(packet, sink->assembly) != kOk) return nullptr;
  FeedAssembled(*sink);
  return CueWaiting(*sink) ? sink : nullptr;
}

void SourceSession::FeedAssembled(TeletextSink& sink) {
  int64_t timeMs = 0;
  if (TeletextTime(sink, timeMs)) {
    const ts::PesAssembly& pes = sink.assembly;
    sink.decoder.Feed(pes.payload.get(), pes.length, timeMs, pes.pts, pes.hasPts);
    if (sink.firstMs == kNoTime) sink.firstMs = timeMs;
    sink.lastMs = std::max(sink.lastMs, timeMs);
  }
  sink.assembly.ClearDecoded();
}

// Every open cue ends where the source does: the program clock's last
// reading, or the last PES placed when that is later (or there is no clock).
TeletextSink* SourceSession::FlushTeletext() {
  teletextFlushed_ = true;
  for (auto& sink : teletextSinks_) {
    // A PES that only the next start of its PID would have ended.
    if (ts::FlushAtEnd(sink->assembly) == kOk) FeedAssembled(*sink);
    int64_t endMs = sink->lastMs;
    const ts::ProgramTimeLine& line = timings_[sink->programIndex].timeLine;
    if (!sink->clockless && line.started()) {
      endMs = std::max(endMs, line.PresentationTimeMs(line.lastPcr()));
    }
    if (endMs != kNoTime) sink->decoder.Flush(endMs);
  }
  return FirstWaiting();
}

HRESULT SourceSession::AnnounceCues(TeletextSink& sink, const SubtitleOut& out) {
  cueAnnounced_ = true;
  *out.pid = sink.pid;
  *out.presentationTimeMs = sink.held.startMs;
  *out.pts = sink.held.hasPts ? sink.held.pts : -1;
  *out.clock = timings_[sink.programIndex].timeLine.started() ? ProgramClock(sink.programIndex)
                                                              : sink.ownLine.RawClock();
  *out.pageTimeout = 0;
  *out.canvas = nullptr;
  *out.width = 0;
  *out.height = 0;
  *out.progress = source_->Progress();
  return VELMORA_TELETEXT_CUE;
}

void SourceSession::RestartTeletext() {
  teletextFlushed_ = false;
  cueAnnounced_ = false;
  for (auto& sink : teletextSinks_) sink->Restart();
}

// A file is read twice: the first seconds of its teletext PIDs show which
// subtitle pages they carry, then retrieval starts again from the top.
void SourceSession::DiscoverTeletextPages() {
  if (teletextDiscovered_ || !source_ || source_->IsLive() || !source_->Rewinds()) return;
  teletextDiscovered_ = true;
  if (!EnsureTeletextSinks() || teletextSinks_.empty()) return;
  for (int packets = 0; packets < kDiscoveryPackets; ++packets) {
    const uint8_t* packet = nullptr;
    if (source_->NextPacket(&packet, 0) != PacketStatus::kPacket) break;
    teletextFed_ = false;
    parser_->demultiplexer().Dispatch(packet, ts::kDiscoveryRole);
    teletextWaiting_ = nullptr;
    sinkAnswered_ = false;
    if (!teletextFed_) continue;
    bool done = true;
    for (const auto& sink : teletextSinks_) {
      done = done && sink->firstMs != kNoTime && sink->lastMs - sink->firstMs >= kDiscoveryMs;
    }
    if (done) break;
  }
  source_->Rewind();
  for (ProgramTiming& timing : timings_) timing.timeLine.Restart();
  RestartTeletext();
}

HRESULT SourceSession::SelectTeletext(uint32_t pid, uint32_t page) {
  if (!EnsureTeletextSinks()) return E_OUTOFMEMORY;
  TeletextSink* sink = nullptr;
  for (auto& candidate : teletextSinks_) {
    if (candidate->pid == pid) sink = candidate.get();
  }
  if (sink == nullptr) return E_INVALIDARG;
  if (page == VELMORA_TELETEXT_ALL_PAGES) {
    sink->allPages = true;
  } else {
    if (page > kMaxTeletextPage || (page >> 8) == 0) return E_INVALIDARG;
    sink->pages.set(page);
  }
  if (source_) source_->StreamSelected();
  return S_OK;
}

bool SourceSession::ClocksSelected() const {
  if (!subscriptions_.empty()) return true;
  for (const auto& sink : teletextSinks_) {
    if (sink->AnySelected()) return true;
  }
  return false;
}

void SourceSession::SetTeletextTimeOut(int64_t milliseconds) {
  teletextTimeOutMs_ =
      milliseconds > 0 ? milliseconds : teletext::CTeletextDecoder::kDefaultTimeOutMs;
  for (auto& sink : teletextSinks_) sink->decoder.SetTimeOutMs(teletextTimeOutMs_);
}

uint32_t SourceSession::TeletextPageCount() {
  EnsureTeletextSinks();
  uint32_t count = 0;
  for (const auto& sink : teletextSinks_) {
    for (int32_t i = 0; i < sink->decoder.PageCount(); ++i) count += Listed(*sink->decoder.Page(i));
  }
  return count;
}

bool SourceSession::TeletextPageAt(uint32_t index, VelmoraTeletextPage& page) {
  EnsureTeletextSinks();
  for (const auto& sink : teletextSinks_) {
    for (int32_t i = 0; i < sink->decoder.PageCount(); ++i) {
      const teletext::TeletextPageInfo& info = *sink->decoder.Page(i);
      if (!Listed(info) || index-- != 0) continue;
      page = VelmoraTeletextPage{};
      page.pid = sink->pid;
      page.page = static_cast<uint16_t>((info.magazine << 8) | info.page);
      page.teletextType = info.announcedType;
      page.origin = static_cast<uint8_t>(
          ((info.origin & teletext::kAnnounced) != 0 ? VELMORA_TELETEXT_ANNOUNCED : 0) |
          ((info.origin & teletext::kFound) != 0 ? VELMORA_TELETEXT_FOUND : 0));
      const char* language = info.language;
      if (language[0] == '\0' && info.designation >= 0) {
        language = teletext::LanguageOfDesignation(static_cast<uint8_t>(info.designation));
      }
      for (int k = 0; k < 3 && language != nullptr && language[k] != '\0'; ++k) {
        page.language[k] = language[k];
      }
      page.selected = sink->Selected(info.magazine, info.page) ? 1 : 0;
      page.cueCount = info.cues;
      page.firstFoundMs = info.firstFoundMs;
      return true;
    }
  }
  return false;
}

bool SourceSession::TakeTeletextCue(teletext::TeletextCue& cue, uint32_t& pid) {
  TeletextSink* sink = FirstWaiting();
  if (sink == nullptr) {
    cueAnnounced_ = false;
    return false;
  }
  cue = sink->held;
  pid = sink->pid;
  sink->hasHeld = false;
  if (FirstWaiting() == nullptr) cueAnnounced_ = false;
  return true;
}

}  // namespace velmora::component
