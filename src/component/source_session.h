// SourceSession: everything that belongs to one source of an object. Each
// OpenFile or network source setter builds a new session, so a new source
// starts as clean as a fresh object: its own parser and catalogue, its own
// subscriptions with their assemblies and decoders, its own program clocks.
// The object keeps only its COM identity, its lock and the session.
#ifndef VELMORA_COMPONENT_SOURCE_SESSION_H
#define VELMORA_COMPONENT_SOURCE_SESSION_H

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "component/packet_source.h"
#include "component/teletext_sink.h"
#include "dvbsub/subtitle_decoder.h"
#include "ts/pes_assembly.h"
#include "ts/pid_counters.h"
#include "ts/program_time_line.h"
#include "ts/published_catalogue.h"
#include "ts/ts_parser.h"
#include "velmora/velmora.h"

namespace velmora::component {

inline constexpr int32_t kNoIndex = -1;

struct Subscription {
  uint32_t pid = 0;
  uint32_t hostValue = 0;
  uint32_t entryIndex = 0;  // which subtitling entry of the PID is decoded
  std::unique_ptr<ts::PesAssembly> assembly;
  std::unique_ptr<dvbsub::CSubtitleDecoder> decoder;
  // The catalogue entry with this PID, as indices (the catalogue may still
  // grow while a later Analyze probes); kNoIndex when not catalogued.
  int32_t programIndex = kNoIndex;
  int32_t streamIndex = kNoIndex;
  // The pages of the entry decoded, from the catalogue when it was chosen;
  // false when the catalogue lists no such entry (nothing is decoded).
  bool pagesKnown = false;
  uint16_t compositionPageId = 0;
  uint16_t ancillaryPageId = 0;

  // Takes the pages of entryIndex of the stream (nullptr: not catalogued).
  void ChooseEntry(const ts::StreamRecord* stream, uint32_t entry) {
    entryIndex = entry;
    pagesKnown = stream != nullptr && entry < stream->subtitling.size();
    compositionPageId = pagesKnown ? stream->subtitling[entry].compositionPageId : 0;
    ancillaryPageId = pagesKnown ? stream->subtitling[entry].ancillaryPageId : 0;
  }
};

struct ProgramTiming {
  uint16_t pcrPid = 0;
  ts::ProgramTimeLine timeLine;
};

// The out-parameters of GetNextSubtitle, written only as that operation says.
struct SubtitleOut {
  uint32_t* pid;
  int64_t* presentationTimeMs;
  int64_t* pts;
  int64_t* clock;
  uint8_t* pageTimeout;
  uint8_t** canvas;
  int32_t* width;
  int32_t* height;
  int32_t* progress;
};

struct SubtitleOptions {
  uint32_t greyscale;
  uint32_t contrast;
  uint32_t contrastLevel;
  uint32_t trackDrawnArea;
};

class SourceSession {
 public:
  // A session without a source: an empty catalogue, nothing to read.
  // nullptr when memory is short.
  static std::unique_ptr<SourceSession> Create(std::unique_ptr<IPacketSource> source);
  ~SourceSession();
  SourceSession(const SourceSession&) = delete;
  SourceSession& operator=(const SourceSession&) = delete;

  HRESULT Analyze();
  HRESULT Select(uint32_t pid, uint32_t hostValue, const SubtitleOptions& options);
  // Select, decoding the PID's subtitling entry entryIndex; switching the
  // entry of a selected PID clears its decoder (extension_operations.cpp).
  HRESULT SelectEntry(uint32_t pid, uint32_t entryIndex, uint32_t hostValue,
                      const SubtitleOptions& options);
  HRESULT NextSubtitle(const SubtitleOut& out);
  // Where the PID's canvas can be visible (visible_area.cpp); false when the
  // PID is not selected.
  bool VisibleArea(uint32_t pid, dvbsub::CanvasRect& area) const;
  // The indexed canvas (indexed_canvas_operations.cpp): the decoder of a
  // selected PID, or null.
  dvbsub::CSubtitleDecoder* DecoderOf(uint32_t pid) const;
  void Rewind();
  HRESULT Stop();

  // Teletext (teletext_retrieval.cpp). Sinks exist once the catalogue is
  // settled; the page and cue operations build them.
  HRESULT SelectTeletext(uint32_t pid, uint32_t page);
  void SetTeletextTimeOut(int64_t milliseconds);
  uint32_t TeletextPageCount();
  bool TeletextPageAt(uint32_t index, VelmoraTeletextPage& page);
  // The oldest waiting cue of a selected page, with its PID.
  bool TakeTeletextCue(teletext::TeletextCue& cue, uint32_t& pid);

  // The catalogue as published once the probe settled: S_OK with it,
  // E_VELMORA_INCOMPLETE while a live probe still runs, E_OUTOFMEMORY.
  // Valid until the next Analyze.
  HRESULT Catalogue(const ts::PublishedCatalogue*& catalogue);
  IPacketSource* source() const { return source_.get(); }
  const ts::CTsParser& parser() const { return *parser_; }
  const std::vector<ProgramTiming>& timings() const { return timings_; }
  // Whether the host has selected a stream or teletext page: only then does
  // GetProgramClock answer (teletext PIDs are followed from the start, for
  // their pages).
  bool ClocksSelected() const;
  // What retrieval met on each PID since the source was chosen or rewound.
  const ts::PidCounters& counters() const { return parser_->demultiplexer().counters(); }
  const ts::StreamRecord* StreamAt(uint32_t programIndex, uint32_t streamIndex) const;

 private:
  SourceSession() = default;

  // Retrieval's sinks on the parser's demultiplexer: the PCR PIDs of the
  // programs, the teletext PIDs and the selected subtitle PIDs, in that order
  // on a PID that is more than one.
  static void OnClockPacket(void* self, const uint8_t* packet);
  static void OnTeletextPacket(void* self, const uint8_t* packet);
  static void OnSubtitlePacket(void* self, const uint8_t* packet);
  void SubtitlePacket(const uint8_t* packet);
  void UpdateClocks(const uint8_t* packet);
  // Attaches the clock and subtitle sinks to the PIDs they now read.
  void MarkInterestingPids();
  Subscription* OfferedTo(const uint8_t* packet);
  HRESULT Decode(Subscription& subscription, const SubtitleOut& out);
  HRESULT FlushAtEnd(const SubtitleOut& out);
  int64_t ProgramClock(int32_t programIndex) const;
  void EnsureTimings();
  bool EnsureTeletextSinks();
  // Takes a packet of a teletext PID; the sink when a cue of a selected page
  // begins to wait.
  TeletextSink* FeedTeletext(const uint8_t* packet);
  // Feeds the complete PES in the sink's assembly to its decoder.
  void FeedAssembled(TeletextSink& sink);
  bool TeletextTime(TeletextSink& sink, int64_t& timeMs);
  bool CueWaiting(TeletextSink& sink);
  TeletextSink* FirstWaiting();
  // The end of the source: open cues end; the sink when selected cues wait.
  TeletextSink* FlushTeletext();
  HRESULT AnnounceCues(TeletextSink& sink, const SubtitleOut& out);
  void DiscoverTeletextPages();
  void RestartTeletext();

  std::unique_ptr<ts::CTsParser> parser_;
  // The published catalogue; stale once a probe may have changed the
  // parser's, published anew when the probe has settled.
  std::unique_ptr<const ts::PublishedCatalogue> catalogue_;
  bool catalogueStale_ = true;
  std::unique_ptr<IPacketSource> source_;
  std::vector<std::unique_ptr<Subscription>> subscriptions_;
  std::vector<ProgramTiming> timings_;
  ts::Demultiplexer::Handle clockHandle_ = 0;
  ts::Demultiplexer::Handle teletextHandle_ = 0;
  ts::Demultiplexer::Handle subtitleHandle_ = 0;
  // The PIDs the clock and subtitle sinks are attached to.
  std::vector<uint16_t> clockPids_;
  std::vector<uint16_t> subtitlePids_;
  // What the sinks found in the packet just dispatched, for NextSubtitle:
  // the out-parameters they fill, a subtitle decoded and its answer, a
  // teletext sink whose selected cue now waits.
  const SubtitleOut* out_ = nullptr;
  bool subtitleReady_ = false;
  HRESULT subtitleResult_ = E_FAIL;
  TeletextSink* teletextWaiting_ = nullptr;
  bool sinkAnswered_ = false;  // either of the two above
  bool teletextFed_ = false;
  std::vector<std::unique_ptr<TeletextSink>> teletextSinks_;
  std::bitset<8192> teletextPids_;
  bool teletextBuilt_ = false;
  bool teletextDiscovered_ = false;
  bool teletextFlushed_ = false;
  bool cueAnnounced_ = false;  // VELMORA_TELETEXT_CUE answered for the cues waiting
  int64_t teletextTimeOutMs_ = teletext::CTeletextDecoder::kDefaultTimeOutMs;
};

}  // namespace velmora::component

#endif
