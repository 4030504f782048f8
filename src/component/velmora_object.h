// CVelmoraObj: the one object a host works with. It implements IVelmora,
// keeps the COM identity, serialises the operations with one critical section
// and holds the session of its current source (source_session.h), which owns
// the parser, the source, the subscriptions and the program clocks.
//
// The operations live in files by concern: file_analysis.cpp (OpenFile,
// Analyze), subtitle_retrieval.cpp (SelectSubtitleStream, GetNextSubtitle,
// Rewind), stream_queries.cpp (the catalogue queries, GetProgramClock),
// network_operations.cpp (the network source), host_stream_operations.cpp
// (the host's stream and the per-PID counters), teletext_operations.cpp (the
// teletext pages and cues), indexed_canvas_operations.cpp (IVelmora6's
// indexed canvas). IVelmora5's reconnect limit is with the network source
// operations.
#ifndef VELMORA_COMPONENT_VELMORA_OBJECT_H
#define VELMORA_COMPONENT_VELMORA_OBJECT_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "component/packet_source.h"
#include "component/source_session.h"
#include "net/http_receiver.h"
#include "platform/critical_section.h"
#include "velmora/velmora.h"

namespace velmora::component {

inline constexpr int32_t kPathCapacity = 261;  // 260 characters and the terminator

class CVelmoraObj final : public IVelmora6 {
 public:
  // Builds an object and answers the result of its QueryInterface(iid, out).
  // Unwinds everything built so far when an allocation fails.
  static HRESULT Create(REFIID iid, void** out);

  // IUnknown
  HRESULT VELMORA_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG VELMORA_CALL AddRef() override;
  ULONG VELMORA_CALL Release() override;

  // IVelmora
  HRESULT VELMORA_CALL OpenFile(const VelmoraWChar* path) override;
  HRESULT VELMORA_CALL SetMulticastSource(uint32_t groupAddress, uint32_t interfaceAddress,
                                          int32_t interfaceIndex, uint32_t port) override;
  HRESULT VELMORA_CALL SetHttpSource(const char* host, const char* service,
                                     const char* authorization, const char* path,
                                     const char* query) override;
  HRESULT VELMORA_CALL Stop() override;
  HRESULT VELMORA_CALL Analyze() override;
  HRESULT VELMORA_CALL GetNextSubtitle(uint32_t* pid, uint32_t reserved1, uint32_t reserved2,
                                       int64_t* presentationTimeMs, int64_t* pts, int64_t* clock,
                                       uint8_t* pageTimeout, uint8_t** canvas, int32_t* width,
                                       int32_t* height, int32_t* progress) override;
  HRESULT VELMORA_CALL Rewind() override;
  HRESULT VELMORA_CALL SelectSubtitleStream(uint32_t pid, uint32_t hostValue, uint32_t greyscale,
                                            uint32_t contrast, uint32_t contrastLevel,
                                            uint32_t trackDrawnArea) override;
  HRESULT VELMORA_CALL GetStreamInfo(uint32_t programIndex, uint32_t streamIndex,
                                     VelmoraStreamInfo* info) override;
  HRESULT VELMORA_CALL GetProgramCount(uint32_t* count) override;
  HRESULT VELMORA_CALL GetStreamCount(uint32_t programIndex, uint32_t* count) override;
  HRESULT VELMORA_CALL GetSubtitlingEntry(uint32_t programIndex, uint32_t streamIndex,
                                          uint32_t entryIndex,
                                          VelmoraSubtitlingInfo* info) override;
  HRESULT VELMORA_CALL GetTeletextEntry(uint32_t programIndex, uint32_t streamIndex,
                                        uint32_t entryIndex, VelmoraTeletextInfo* info) override;
  HRESULT VELMORA_CALL GetVideoInfo(uint32_t programIndex, uint32_t streamIndex,
                                    VelmoraVideoInfo* info) override;
  HRESULT VELMORA_CALL GetAudioInfo(uint32_t programIndex, uint32_t streamIndex,
                                    VelmoraAudioInfo* info) override;
  HRESULT VELMORA_CALL GetProgramInfo(uint32_t programIndex, uint16_t* programNumber,
                                      uint16_t* pmtPid) override;
  HRESULT VELMORA_CALL GetStreamPid(uint32_t programIndex, uint32_t streamIndex, uint16_t* pid,
                                    uint32_t* streamType) override;
  HRESULT VELMORA_CALL GetServiceCount(uint32_t* count) override;
  HRESULT VELMORA_CALL GetServiceInfo(uint32_t serviceIndex, char* providerName, char* serviceName,
                                      uint16_t* serviceId) override;
  HRESULT VELMORA_CALL GetProgramClock(uint32_t programIndex, int64_t* lastPcr) override;

  // IVelmora2 (extension_operations.cpp)
  HRESULT VELMORA_CALL GetAnalysisStatus(VelmoraAnalysisStatus* status) override;
  HRESULT VELMORA_CALL GetProgramStart(uint32_t programIndex, int64_t* startPts,
                                       int64_t* startMs) override;
  HRESULT VELMORA_CALL SelectSubtitleEntry(uint32_t pid, uint32_t entryIndex, uint32_t hostValue,
                                           uint32_t greyscale, uint32_t contrast,
                                           uint32_t contrastLevel,
                                           uint32_t trackDrawnArea) override;
  // visible_area.cpp
  HRESULT VELMORA_CALL GetVisibleArea(uint32_t pid, VelmoraRect* area) override;

  // IVelmora3 (host_stream_operations.cpp)
  HRESULT VELMORA_CALL SetHostStream(IVelmoraStream* stream) override;
  HRESULT VELMORA_CALL GetPidCount(uint32_t* count) override;
  HRESULT VELMORA_CALL GetPidCounters(uint32_t index, VelmoraPidCounters* counters) override;

  // IVelmora4 (teletext_operations.cpp)
  HRESULT VELMORA_CALL SetTeletextTimeOut(uint32_t milliseconds) override;
  HRESULT VELMORA_CALL GetTeletextPageCount(uint32_t* count) override;
  HRESULT VELMORA_CALL GetTeletextPage(uint32_t index, VelmoraTeletextPage* page) override;
  HRESULT VELMORA_CALL SelectTeletextPage(uint32_t pid, uint32_t page) override;
  HRESULT VELMORA_CALL GetTeletextCue(VelmoraTeletextCue* cue) override;

  // IVelmora5 (network_operations.cpp)
  HRESULT VELMORA_CALL SetReconnectLimit(uint32_t milliseconds) override;

  // IVelmora6 (indexed_canvas_operations.cpp)
  HRESULT VELMORA_CALL SetIndexedCanvas(uint32_t pid, uint32_t indexed) override;
  HRESULT VELMORA_CALL GetIndexedCanvas(uint32_t pid, const uint8_t** indices,
                                        const uint32_t** palette, uint32_t* paletteCount,
                                        int32_t* width, int32_t* height) override;

  // Inside the library: makes source the object's new source, in a session
  // of its own that replaces the current one (network setters, tests).
  // Answers E_OUTOFMEMORY, with the current session left in place, when the
  // session cannot be built.
  HRESULT UseSource(std::unique_ptr<IPacketSource> source);

 private:
  CVelmoraObj() = default;
  ~CVelmoraObj();

  // The session's published catalogue (SourceSession::Catalogue): none while
  // a live source's probe may still write the parser's, and the queries then
  // answer E_VELMORA_INCOMPLETE; allocation failure answers E_OUTOFMEMORY.
  HRESULT Published(const ts::PublishedCatalogue*& catalogue);

  std::atomic<int32_t> references_{0};
  platform::CriticalSection lock_;
  // Guards session_ itself (not what it holds) for Stop, which signals the
  // source before it takes lock_: UseSource swaps the session under it.
  platform::CriticalSection sessionLock_;
  char16_t path_[kPathCapacity] = {};
  // SetReconnectLimit's, for every HTTP source set.
  uint32_t reconnectLimitMs_ = net::kDefaultReconnectLimitMs;
  // Never null: a fresh object holds a session without a source.
  std::unique_ptr<SourceSession> session_;
};

}  // namespace velmora::component

#endif
