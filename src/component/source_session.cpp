/*
 * Builds, rewinds and tears down a session, and publishes its catalogue. Create registers the
 * sinks through which retrieval later receives packets; Analyze lets the source fill the parser
 * and marks the published catalogue stale, and Catalogue publishes a new one only when next asked.
 */
#include "component/source_session.h"

#include <new>

#include "component/allocation_faults.h"
#include "component/diagnostics.h"

namespace velmora::component {

std::unique_ptr<SourceSession> SourceSession::Create(std::unique_ptr<IPacketSource> source) {
  std::unique_ptr<SourceSession> session(AllocationAllowed() ? new (std::nothrow) SourceSession
                                                             : nullptr);
  if (!session) return nullptr;
  session->parser_.reset(AllocationAllowed() ? new (std::nothrow) ts::CTsParser : nullptr);
  if (!session->parser_) return nullptr;
  ts::Demultiplexer& demux = session->parser_->demultiplexer();
  // The clock and teletext sinks serve discovery as well as retrieval; the subtitle sink serves
  // retrieval alone.
  constexpr uint8_t kReaders = ts::kRetrievalRole | ts::kDiscoveryRole;
  // Only a packet with an adaptation field can carry a PCR.
  session->clockHandle_ =
      demux.Register(kReaders, &SourceSession::OnClockPacket, session.get(), true);
  session->teletextHandle_ =
      demux.Register(kReaders, &SourceSession::OnTeletextPacket, session.get());
  session->subtitleHandle_ =
      demux.Register(ts::kRetrievalRole, &SourceSession::OnSubtitlePacket, session.get());
  session->source_ = std::move(source);
  return session;
}

// The source goes first: a live source's threads use the parser.
SourceSession::~SourceSession() {
  source_.reset();
  for (auto& subscription : subscriptions_) {
    subscription->assembly.reset();
    subscription->decoder.reset();
  }
  teletextSinks_.clear();
  parser_.reset();
}

HRESULT SourceSession::Analyze() {
  if (!source_) {
    Diagnose("Analyze: no source chosen; nothing to read.\n");
    return E_VELMORA_NOSYNC;
  }
  catalogueStale_ = true;  // the probe may change the parser's catalogue
  const HRESULT result = source_->Analyze(*parser_);
  // An incomplete probe is still searched for teletext pages; a timeout, an abort or another
  // failure is not.
  if (result == S_OK || result == E_VELMORA_INCOMPLETE) DiscoverTeletextPages();
  return result;
}

HRESULT SourceSession::Catalogue(const ts::PublishedCatalogue*& catalogue) {
  catalogue = nullptr;
  if (source_ && !source_->CatalogueSettled()) return E_VELMORA_INCOMPLETE;  // a live probe runs
  if (catalogueStale_ || !catalogue_) {
    std::unique_ptr<ts::PublishedCatalogue> published(
        AllocationAllowed() ? new (std::nothrow) ts::PublishedCatalogue : nullptr);
    // On failure the stale mark stays set, so the next call tries to publish again.
    if (!published) return E_OUTOFMEMORY;
    *published = ts::Publish(*parser_);
    catalogue_ = std::move(published);
    catalogueStale_ = false;
  }
  catalogue = catalogue_.get();
  return S_OK;
}

HRESULT SourceSession::Stop() { return source_ ? source_->Stop() : E_FAIL; }

void SourceSession::Rewind() {
  if (source_) source_->Rewind();
  // Counters are cleared only when the source says it rewinds; the subscriptions below are reset
  // either way.
  if (source_ && source_->Rewinds()) parser_->demultiplexer().counters().Clear();
  for (auto& subscription : subscriptions_) {
    subscription->decoder->Reset();
    const int32_t program = subscription->programIndex;
    // Skips subscriptions without a program and programs whose timing does not exist yet.
    if (program != kNoIndex && static_cast<size_t>(program) < timings_.size()) {
      timings_[program].timeLine.Restart();
    }
  }
  if (source_ && source_->Rewinds()) {
    // Covers programs followed only for teletext, which the loop over subscriptions does not
    // reach.
    for (const auto& sink : teletextSinks_) {
      if (static_cast<size_t>(sink->programIndex) < timings_.size()) {
        timings_[sink->programIndex].timeLine.Restart();
      }
    }
    RestartTeletext();
  }
}

// Accepts kNoIndex cast to unsigned: -1 becomes 4294967295, which fails the range test and gives
// nullptr.
const ts::StreamRecord* SourceSession::StreamAt(uint32_t programIndex, uint32_t streamIndex) const {
  const auto& programs = parser_->programs();
  if (programIndex >= programs.size()) return nullptr;
  const auto& streams = programs[programIndex].streams;
  if (streamIndex >= streams.size()) return nullptr;
  return &streams[streamIndex];
}

}  // namespace velmora::component
