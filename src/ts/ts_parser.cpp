/*
 * Runs the probe that builds the catalogue from transport packets. The demultiplexer hands packets
 * to the static callbacks: PAT sections name the PMT PIDs, PMT sections add programs and streams,
 * and stream packets go to DispatchPesPacket until each wanted stream is analysed. RebuildRoutes
 * derives the PID routes from the catalogue and must run after each change to it, since it also
 * sets pendingStreams_. DecideCompletion follows each successful feed and calls Settle once
 * tables, streams and services are done; EndProbe makes do with what a source that ended has left.
 */
#include "ts/ts_parser.h"

#include <algorithm>
#include <utility>

#include "ts/pes_dispatch.h"
#include "ts/psi_tables.h"
#include "ts/timestamp_difference.h"
#include "ts/ts_packet.h"

namespace velmora::ts {

namespace {

constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kSdtPid = 0x0011;
// Frames come in decoding order: the earliest presentation time is among the
// first few PES packets (a reordering depth of 16 frames is the most H.264
// and HEVC allow), not necessarily the first.
constexpr int32_t kStartPtsPackets = 32;
// PCR PIDs remembered; a stream has few.
constexpr size_t kFirstPcrCapacity = 64;

}  // namespace

// Only the PAT, the SDT and the every-packet callback are attached here; routedHandle_ gets its
// PIDs later, from AttachRouted. The callbacks receive this as their self pointer, so the parser
// has to stay at one address.
CTsParser::CTsParser() {
  pidRoutes_.reserve(64);
  routedPids_.reserve(64);
  attachedPids_.reserve(64);
  patHandle_ = demux_.Register(kProbeRole, &CTsParser::OnPatPacket, this);
  sdtHandle_ = demux_.Register(kProbeRole, &CTsParser::OnSdtPacket, this);
  routedHandle_ = demux_.Register(kProbeRole, &CTsParser::OnRoutedPacket, this);
  doneHandle_ = demux_.Register(kProbeRole, &CTsParser::OnPacketDone, this);
  demux_.Attach(kPatPid, patHandle_);
  demux_.Attach(kSdtPid, sdtHandle_);
  demux_.AttachToEveryPacket(doneHandle_);
}

// The probe is over: its sinks leave the demultiplexer, so that retrieval's
// packets do not pass them.
void CTsParser::Settle() {
  // Set after a failed feed as well, so it says that the probe is over, not that the catalogue is
  // complete.
  analysisDone_ = true;
  demux_.Detach(kPatPid, patHandle_);
  demux_.Detach(kSdtPid, sdtHandle_);
  for (uint16_t pid : attachedPids_) {
    demux_.Detach(pid, routedHandle_);
    attached_.reset(pid);
  }
  attachedPids_.clear();
  demux_.DetachFromEveryPacket(doneHandle_);
}

CTsParser::~CTsParser() = default;

bool CTsParser::ProbeDatagram(const uint8_t* data, int32_t length) {
  if (!demux_.FeedDatagram(data, length, kProbeRole)) {
    Settle();
    return false;
  }
  DecideCompletion();
  return true;
}

bool CTsParser::Probe(const uint8_t* data, int32_t length) {
  if (!demux_.Feed(data, length, kProbeRole)) {
    Settle();
    return false;
  }
  DecideCompletion();
  return true;
}

void CTsParser::DecideCompletion() {
  // The SDT is waited for only once a packet on its PID has been seen, so a stream without one
  // does not hold up the probe; the end of the source also ends the wait.
  const bool servicesSettled = !sdtSeen_ || sdt_.complete() || sourceEnded_;
  if (!analysisDone_ && pat_.complete() && pmt_.complete() && allStreamsAnalysed_ &&
      servicesSettled) {
    Settle();
  }
}

// Works in the order in which the data depend on each other: payload still pending, then the PAT,
// the PMTs and the SDT. Answers true only when unchecked PAT or PMT sections were taken and the
// probe is still open.
bool CTsParser::EndProbe() {
  if (demux_.detectionFailed() || analysisDone_) return false;
  sourceEnded_ = true;
  bool analysed = false;
  for (ProgramEntry& program : programs_) {
    for (StreamRecord& stream : program.streams) {
      if (!stream.wanted || stream.es.analysed) continue;
      FlushPendingPayload(stream);
      analysed = analysed || stream.es.analysed;
    }
  }
  // Brings pendingStreams_ up to date, on which the tests for allStreamsAnalysed_ below rely.
  if (analysed) RebuildRoutes();

  bool tookTables = false;
  pat_.TakeUnchecked([&](const uint8_t* s, int32_t n) {
    OnPatSection(s, n);
    tookTables = true;
  });
  CompleteWithoutPrograms();
  // OnPmtSection checks off the entries of patPrograms_; with an empty list it would find nothing
  // outstanding and mark the PMT kind complete at its first section.
  if (pat_.complete()) {
    pmt_.TakeUnchecked([&](const uint8_t* s, int32_t n) {
      OnPmtSection(s, n);
      tookTables = true;
    });
  }
  sdt_.TakeUnchecked([this](const uint8_t* s, int32_t n) { OnSdtSection(s, n); });
  // PacketDone normally sets this, but no packet follows here to trigger it.
  if (pmt_.complete() && pendingStreams_ == 0) allStreamsAnalysed_ = true;
  DecideCompletion();
  return !analysisDone_ && tookTables;
}

int32_t CTsParser::crcFailures() const {
  return pat_.crcFailures() + pmt_.crcFailures() + sdt_.crcFailures();
}

uint32_t CTsParser::uncheckedTables() const {
  return (pat_.unchecked() ? kTableBitPat : 0u) | (pmt_.unchecked() ? kTableBitPmt : 0u) |
         (sdt_.unchecked() ? kTableBitSdt : 0u);
}

uint32_t CTsParser::repairedTables() const {
  return (pat_.repaired() ? kTableBitPat : 0u) | (pmt_.repaired() ? kTableBitPmt : 0u) |
         (sdt_.repaired() ? kTableBitSdt : 0u);
}

// Entries with program number 0 have no PMT. When the PAT lists no others, no PMT section would
// ever complete the PMT kind, so it is marked complete here and the probe can end.
void CTsParser::CompleteWithoutPrograms() {
  if (!pat_.complete() || pmt_.complete()) return;
  const bool anyProgram = std::any_of(patPrograms_.begin(), patPrograms_.end(),
                                      [](const PatEntry& e) { return e.programNumber != 0; });
  if (anyProgram) return;
  pmt_.MarkComplete();
  if (pendingStreams_ == 0) allStreamsAnalysed_ = true;
}

Result CTsParser::ParsePes(const uint8_t* buffer, int32_t position, PesHeaderInfo& info) const {
  return ReadPesHeader(buffer + position, info);
}

void CTsParser::OnPatPacket(void* self, const uint8_t* packet) {
  auto* parser = static_cast<CTsParser*>(self);
  if (parser->pat_.complete()) return;
  parser->pat_.Feed(packet, [parser](const uint8_t* s, int32_t n) { parser->OnPatSection(s, n); });
  parser->CompleteWithoutPrograms();
  // Becomes true only on the packet that completes the PAT, because later ones return above;
  // PacketDone clears it.
  parser->patCompletedNow_ = parser->pat_.complete();
}

void CTsParser::OnSdtPacket(void* self, const uint8_t* packet) {
  auto* parser = static_cast<CTsParser*>(self);
  if (parser->sdt_.complete()) return;
  parser->sdtSeen_ = true;
  parser->sdt_.Feed(packet, [parser](const uint8_t* s, int32_t n) { parser->OnSdtSection(s, n); });
}

void CTsParser::OnRoutedPacket(void* self, const uint8_t* packet) {
  static_cast<CTsParser*>(self)->RoutedPacket(packet);
}

void CTsParser::OnPacketDone(void* self, const uint8_t* packet) {
  static_cast<CTsParser*>(self)->PacketDone(packet);
}

int64_t CTsParser::FirstPcr(uint16_t pid) const {
  for (const FirstPcrEntry& entry : firstPcrs_) {
    if (entry.pid == pid) return entry.pcr;
  }
  return -1;
}

void CTsParser::NoteFirstPcr(const uint8_t* packet) {
  const int64_t pcr = PcrBase(packet);
  if (pcr == kNoTimestamp) return;
  const uint16_t pid = PacketPid(packet);
  // FirstPcr answers -1 for a PID not yet noted, and a PCR base is never negative, so the first
  // value stands and later ones are ignored. PIDs beyond the capacity are not recorded.
  if (FirstPcr(pid) != -1 || firstPcrs_.size() >= kFirstPcrCapacity) return;
  firstPcrs_.push_back(FirstPcrEntry{pid, pcr});
}

void CTsParser::NoteStartPts(const uint8_t* packet, uint16_t pid) {
  PesHeaderInfo info{};
  if (ReadPesHeader(packet, info) != kOk || !info.pesStart || !info.hasPts) return;
  bool searching = false;
  for (ProgramEntry& program : programs_) {
    for (StreamRecord& stream : program.streams) {
      if (stream.pid != pid || !stream.wanted || stream.startPtsCount >= kStartPtsPackets) continue;
      // The comparison survives the 33-bit wrap: with startPts at 100, a pts of 8589934542 (2^33 -
      // 50) differs by -150, so it counts as earlier and replaces it.
      if (stream.startPts == -1 || TimestampDifference(info.pts, stream.startPts) < 0) {
        stream.startPts = info.pts;
      }
      ++stream.startPtsCount;
      searching = searching || stream.startPtsCount < kStartPtsPackets;
    }
  }
  // Several programs may list the same PID, so it is dropped only when each wanted stream on it
  // has had its 32 timestamps.
  if (!searching) startPtsPids_.reset(pid);
}

void CTsParser::RoutedPacket(const uint8_t* packet) {
  const uint16_t pid = PacketPid(packet);
  // Independent of the routes below: a stream already analysed has no route any more but may still
  // need timestamps.
  if (startPtsPids_.test(pid) && PayloadUnitStart(packet)) NoteStartPts(packet, pid);
  // Nothing but the PAT and the SDT is read before the PAT is complete.
  if (!pat_.complete()) return;

  // Slots count from 1, so that 0 can mean a PID without a route.
  uint16_t slot = routeIndex_[pid];
  if (slot != 0 && pidRoutes_[slot - 1].pmt && !pmt_.complete()) {
    pmt_.Feed(packet, [this](const uint8_t* s, int32_t n) { OnPmtSection(s, n); });
    slot = routeIndex_[pid];  // the catalogue may have grown
  }
  if (slot == 0) return;
  const PidRoute route = pidRoutes_[slot - 1];
  bool analysed = false;
  for (int32_t k = 0; k < route.count; ++k) {
    const StreamRoute target = streamRoutes_[route.first + k];
    StreamRecord& stream = programs_[target.program].streams[target.stream];
    DispatchPesPacket(packet, stream);
    analysed = analysed || stream.es.analysed;
  }
  // Rebuilding waits until the loop is over because it clears streamRoutes_, which the loop is
  // reading.
  if (analysed) {
    analysedNow_ = true;
    RebuildRoutes();
  }
}

// Has to run after the packet's other callbacks, since it reads and clears the flags they set for
// this packet.
void CTsParser::PacketDone(const uint8_t* packet) {
  if (HasAdaptationField(packet)) NoteFirstPcr(packet);
  const bool counted = pat_.complete() && !patCompletedNow_ && !analysedNow_;
  patCompletedNow_ = false;
  analysedNow_ = false;
  // A stream analysed by this packet releases the probe from the next
  // packet on.
  if (counted && pmt_.complete() && pendingStreams_ == 0) allStreamsAnalysed_ = true;
}

void CTsParser::OnPatSection(const uint8_t* section, int32_t total) {
  ParsePat(section, total, patPrograms_);
  RebuildRoutes();
}

void CTsParser::OnPmtSection(const uint8_t* section, int32_t total) {
  const uint16_t number = PmtProgramNumber(section, total);
  // Programs sharing one PMT PID repeat their sections until the last is
  // seen; a program is catalogued once.
  const bool known =
      std::any_of(programs_.begin(), programs_.end(),
                  [number](const ProgramEntry& p) { return p.programNumber == number; });
  if (!known) programs_.push_back(ParsePmt(section, total));
  bool allSeen = true;
  for (PatEntry& entry : patPrograms_) {
    // With programs 0, 1 and 2 in the PAT, the PMT of program 1 checks off 0 and 1, and that of
    // program 2 then completes the kind.
    if (entry.programNumber == number || entry.programNumber == 0) entry.pmtSeen = true;
    allSeen = allSeen && entry.pmtSeen;
  }
  if (allSeen) pmt_.MarkComplete();
  // Removes the PMT route of the program just seen and adds routes for its streams.
  RebuildRoutes();
}

void CTsParser::OnSdtSection(const uint8_t* section, int32_t total) {
  // Sections after the one for which ParseSdt answered true are not parsed, though sdt_ still
  // counts them towards its own completion.
  if (servicesCollected_) return;
  if (ParseSdt(section, total, services_)) servicesCollected_ = true;
}

// The reference points into pidRoutes_ and may dangle after the next call that adds a route, so
// use it at once.
CTsParser::PidRoute& CTsParser::RouteFor(uint16_t pid) {
  if (routeIndex_[pid] == 0) {
    pidRoutes_.push_back(PidRoute{0, 0, false});
    routedPids_.push_back(pid);
    routeIndex_[pid] = static_cast<uint16_t>(pidRoutes_.size());
  }
  return pidRoutes_[routeIndex_[pid] - 1];
}

// Builds everything anew from patPrograms_ and programs_: first the PMT PIDs still awaited, then
// the wanted streams not yet analysed. The old attachments and index entries have to be undone
// first, while attachedPids_ and routedPids_ still list them.
void CTsParser::RebuildRoutes() {
  for (uint16_t pid : attachedPids_) {
    demux_.Detach(pid, routedHandle_);
    attached_.reset(pid);
  }
  attachedPids_.clear();
  for (uint16_t pid : routedPids_) routeIndex_[pid] = 0;
  routedPids_.clear();
  pidRoutes_.clear();
  streamRoutes_.clear();

  for (const PatEntry& entry : patPrograms_) {
    if (entry.programNumber != 0 && !entry.pmtSeen) RouteFor(entry.pmtPid).pmt = true;
  }

  // Streams grouped by PID, each group in catalogue order.
  for (int32_t p = 0; p < static_cast<int32_t>(programs_.size()); ++p) {
    std::vector<StreamRecord>& streams = programs_[p].streams;
    for (int32_t s = 0; s < static_cast<int32_t>(streams.size()); ++s) {
      StreamRecord& stream = streams[s];
      if (!stream.wanted) continue;
      // Tested before the analysed check, so that an analysed stream stays attached until its
      // timestamps are complete.
      if (stream.startPtsCount < kStartPtsPackets) {
        startPtsPids_.set(stream.pid);
        AttachRouted(stream.pid);
      }
      if (stream.es.analysed) {
        stream.pes.Release();  // no longer fed
        continue;
      }
      streamRoutes_.push_back(StreamRoute{p, s, stream.pid});
    }
  }
  // Set before the early return, so that an empty list is recorded as nothing pending.
  pendingStreams_ = static_cast<int32_t>(streamRoutes_.size());
  for (uint16_t pid : routedPids_) AttachRouted(pid);  // the PMT PIDs
  if (streamRoutes_.empty()) return;

  // Sorting makes each PID's streams adjacent, so first and count describe them: PIDs 0x100,
  // 0x101, 0x100 become 0x100 (first 0, count 2) and 0x101 (first 2, count 1).
  std::stable_sort(streamRoutes_.begin(), streamRoutes_.end(),
                   [](const StreamRoute& a, const StreamRoute& b) { return a.pid < b.pid; });
  for (int32_t i = 0; i < static_cast<int32_t>(streamRoutes_.size()); ++i) {
    PidRoute& route = RouteFor(streamRoutes_[i].pid);
    // A route made for a PMT also has count 0 here, so a PID carrying both a PMT and streams
    // shares one route.
    if (route.count == 0) route.first = i;
    ++route.count;
    AttachRouted(streamRoutes_[i].pid);
  }
}

void CTsParser::AttachRouted(uint16_t pid) {
  // One PID can arrive here for its timestamps, its PMT and its streams, but is attached only
  // once.
  if (attached_.test(pid)) return;
  // A PID whose list is full stays unread, as a PID of no known route.
  if (!demux_.Attach(pid, routedHandle_)) return;
  // Noted only after a successful attach, so that later detaching covers just the PIDs that were
  // attached.
  attached_.set(pid);
  attachedPids_.push_back(pid);
}

}  // namespace velmora::ts
