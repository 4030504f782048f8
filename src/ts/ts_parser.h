// CTsParser: analyses one transport-stream source. Its demultiplexer detects
// the packet framing and hands the packets to the parser's sinks: the PAT,
// PMT and SDT sections (CRC and vote), the stream analysers, the start PTS of
// each analysed stream and the first PCR of each PID. It keeps the stream
// catalogue until every wanted stream is analysed. Retrieval registers its
// own sinks on the same demultiplexer.
//
// Not locked: one thread at a time calls Probe; readers look at the catalogue
// only after analysisDone() (or once the caller stopped probing).
#ifndef VELMORA_TS_TS_PARSER_H
#define VELMORA_TS_TS_PARSER_H

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "ts/catalogue.h"
#include "ts/demultiplexer.h"
#include "ts/packet_framing.h"
#include "ts/pes_header.h"
#include "ts/rtp_header.h"
#include "ts/section_assembler.h"

namespace velmora::ts {

// Table kinds as bits, the values hosts see in VelmoraAnalysisStatus.
inline constexpr uint32_t kTableBitPat = 1;
inline constexpr uint32_t kTableBitPmt = 2;
inline constexpr uint32_t kTableBitSdt = 4;

class CTsParser {
 public:
  CTsParser();
  ~CTsParser();
  CTsParser(const CTsParser&) = delete;
  CTsParser& operator=(const CTsParser&) = delete;

  // Feeds a run of stream bytes. Until the framing is known the runs are
  // collected for its detection (FramingDetector); false once detection
  // decided that the bytes are no transport stream (analysisDone is then
  // set), and on every later call, which does nothing.
  bool Probe(const uint8_t* data, int32_t length);
  // Probe for one whole datagram of a source that keeps their boundaries:
  // a datagram that is RTP by itself decides the framing at once (junk held
  // before it goes), and once the framing is RTP each datagram is read alone
  // (PacketFramer::CutDatagram).
  bool ProbeDatagram(const uint8_t* data, int32_t length);
  // A live source: detection is never final. Bytes that are no transport
  // stream are dropped and detection starts again on what follows.
  void SetLive(bool live) { demux_.SetLive(live); }
  // Bytes Probe was given since the start; a live source that ends with bytes
  // probed and no framing found was no transport stream.
  int64_t bytesProbed() const { return demux_.bytesFed(); }
  // The source skipped bytes before the next run: a packet cut off at the end
  // of the last run is dropped, not joined to unrelated bytes.
  void MarkGap() { demux_.MarkGap(); }

  // The source ended (end of file, or the probe's data limit) without the
  // probe finishing: hands the pending PES payload of every accumulating
  // stream to its analyser, stops waiting for the SDT, takes the tables that
  // never passed their CRC_32 as first read, and decides completion again.
  // Answers true when it took a PAT or PMT that way: their PMTs or streams
  // have not been read yet, so a caller that can read the source again
  // should.
  bool EndProbe();

  // Caller mode of the PES walk: fills info for the 188-byte packet at
  // buffer + position; esOffset is an index within that packet.
  Result ParsePes(const uint8_t* buffer, int32_t position, PesHeaderInfo& info) const;

  bool analysisDone() const { return analysisDone_; }
  // The framing was detected; packetStructure() and referenceRtpHeader()
  // describe it.
  bool framingKnown() const { return demux_.framingKnown(); }
  bool detectionFailed() const { return demux_.detectionFailed(); }
  const RtpHeaderInfo& referenceRtpHeader() const { return demux_.referenceRtpHeader(); }
  const PacketStructure& packetStructure() const { return demux_.packetStructure(); }
  // The demultiplexer the probe reads through, where retrieval registers its
  // sinks too.
  Demultiplexer& demultiplexer() { return demux_; }
  const Demultiplexer& demultiplexer() const { return demux_; }
  const std::vector<PatEntry>& patPrograms() const { return patPrograms_; }
  const std::vector<ProgramEntry>& programs() const { return programs_; }
  const std::vector<ServiceEntry>& services() const { return services_; }
  bool servicesCollected() const { return servicesCollected_; }
  bool allStreamsAnalysed() const { return allStreamsAnalysed_; }
  bool patComplete() const { return pat_.complete(); }
  bool pmtComplete() const { return pmt_.complete(); }
  bool sdtComplete() const { return sdt_.complete(); }
  // Integrity of the tables read: sections refused for their CRC_32, and the
  // kinds taken unchecked or repaired, as kTableBit* bits.
  int32_t crcFailures() const;
  uint32_t uncheckedTables() const;
  uint32_t repairedTables() const;
  // The first PCR base the probe met on pid, or -1.
  int64_t FirstPcr(uint16_t pid) const;

 private:
  static constexpr int32_t kPidCount = 8192;

  // Where the packets of one PID go besides the PAT and SDT assemblers.
  struct PidRoute {
    int32_t first;  // first entry in streamRoutes_
    int32_t count;  // wanted, unanalysed streams on the PID, catalogue order
    bool pmt;       // the PMT PID of a PAT program not yet seen
  };
  struct StreamRoute {
    int32_t program;
    int32_t stream;
    uint16_t pid;
  };

  // The sinks: PID 0, PID 0x11, the PIDs of the routes (PMTs, analysed
  // streams and their start PTS), and every packet after those.
  static void OnPatPacket(void* self, const uint8_t* packet);
  static void OnSdtPacket(void* self, const uint8_t* packet);
  static void OnRoutedPacket(void* self, const uint8_t* packet);
  static void OnPacketDone(void* self, const uint8_t* packet);
  void RoutedPacket(const uint8_t* packet);
  void PacketDone(const uint8_t* packet);
  void NoteFirstPcr(const uint8_t* packet);
  void NoteStartPts(const uint8_t* packet, uint16_t pid);
  void OnPatSection(const uint8_t* section, int32_t total);
  void OnPmtSection(const uint8_t* section, int32_t total);
  void OnSdtSection(const uint8_t* section, int32_t total);
  // A PAT that lists no program but the network PID needs no PMT.
  void CompleteWithoutPrograms();
  void DecideCompletion();
  void Settle();
  // Rebuilds the PID lookup after the catalogue changed; keeps capacity.
  void RebuildRoutes();
  PidRoute& RouteFor(uint16_t pid);
  void AttachRouted(uint16_t pid);

  bool analysisDone_ = false;
  bool servicesCollected_ = false;
  bool allStreamsAnalysed_ = false;
  // Set by the first packet on PID 0x11: the SDT is then awaited until it
  // is complete or the source ends.
  bool sdtSeen_ = false;
  bool sourceEnded_ = false;
  // Within one packet: the PAT was completed by it, a stream was analysed by
  // it. Either way the streams are not counted as analysed before the next.
  bool patCompletedNow_ = false;
  bool analysedNow_ = false;
  Demultiplexer demux_;
  Demultiplexer::Handle patHandle_ = 0;
  Demultiplexer::Handle sdtHandle_ = 0;
  Demultiplexer::Handle routedHandle_ = 0;
  Demultiplexer::Handle doneHandle_ = 0;
  // PIDs the routed sink is attached to.
  std::vector<uint16_t> attachedPids_;
  std::bitset<kPidCount> attached_;
  SectionAssembler pat_{TableKind::kPat};
  SectionAssembler pmt_{TableKind::kPmt};
  SectionAssembler sdt_{TableKind::kSdt};
  std::vector<PatEntry> patPrograms_;
  std::vector<ProgramEntry> programs_;
  std::vector<ServiceEntry> services_;

  // Routing: routeIndex_[pid] is 0 for a PID nobody waits for, else 1 + the
  // index of its PidRoute. pendingStreams_ counts wanted, unanalysed streams.
  std::array<uint16_t, kPidCount> routeIndex_{};
  std::vector<PidRoute> pidRoutes_;
  std::vector<uint16_t> routedPids_;
  std::vector<StreamRoute> streamRoutes_;
  int32_t pendingStreams_ = 0;

  // Program start: PIDs of analysed streams still taking part in the search
  // for the earliest PTS, and the first PCR of each PID that carried one.
  struct FirstPcrEntry {
    uint16_t pid;
    int64_t pcr;
  };
  std::bitset<kPidCount> startPtsPids_;
  std::vector<FirstPcrEntry> firstPcrs_;
};

}  // namespace velmora::ts

#endif
