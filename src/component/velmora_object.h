// CVelmoraObj: the one object a host works with. It implements IVelmora, owns
// the parser, the file, the subscriptions with their decoders and the program
// clocks, and serialises the operations with one critical section.
//
// The operations live in files by concern: file_analysis.cpp (OpenFile,
// Analyze), subtitle_retrieval.cpp (SelectSubtitleStream, GetNextSubtitle,
// Rewind), stream_queries.cpp (the catalogue queries, GetProgramClock),
// network_operations.cpp (the network source).
#ifndef VELMORA_COMPONENT_VELMORA_OBJECT_H
#define VELMORA_COMPONENT_VELMORA_OBJECT_H

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "component/file_stream.h"
#include "component/pes_assembly.h"
#include "dvbsub/subtitle_decoder.h"
#include "platform/critical_section.h"
#include "ts/program_time_line.h"
#include "ts/ts_parser.h"
#include "velmora/velmora.h"

namespace velmora::component {

inline constexpr int32_t kPathCapacity = 261;  // 260 characters and the terminator
inline constexpr int32_t kNoIndex = -1;

struct Subscription {
  uint32_t pid = 0;
  uint32_t hostValue = 0;
  std::unique_ptr<PesAssembly> assembly;
  std::unique_ptr<dvbsub::CSubtitleDecoder> decoder;
  // The catalogue entry with this PID, as indices (the catalogue may still
  // grow while a later Analyze probes); kNoIndex when not catalogued.
  int32_t programIndex = kNoIndex;
  int32_t streamIndex = kNoIndex;
};

struct ProgramTiming {
  uint16_t pcrPid = 0;
  ts::ProgramTimeLine timeLine;
};

class CVelmoraObj final : public IVelmora2 {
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

 private:
  CVelmoraObj() = default;
  ~CVelmoraObj();

  // file_analysis.cpp
  bool FindPacketSync();
  HRESULT AnalyzeFile();
  // subtitle_retrieval.cpp
  void UpdateClocks(const uint8_t* packet);
  void MarkInterestingPids();
  Subscription* OfferedTo(const uint8_t* packet);
  HRESULT Decode(Subscription& subscription, uint8_t* pageTimeout, uint8_t** canvas, int32_t* width,
                 int32_t* height, int64_t* presentationTimeMs, int64_t* pts);
  HRESULT NextSubtitleFromFile(uint32_t* pid, int64_t* presentationTimeMs, int64_t* pts,
                               int64_t* clock, uint8_t* pageTimeout, uint8_t** canvas,
                               int32_t* width, int32_t* height, int32_t* progress);
  int32_t Progress() const;
  int64_t ProgramClock(int32_t programIndex) const;
  const ts::StreamRecord* StreamAt(uint32_t programIndex, uint32_t streamIndex) const;

  std::atomic<int32_t> references_{0};
  std::vector<std::unique_ptr<Subscription>> subscriptions_;
  std::vector<ProgramTiming> timings_;
  // PIDs that carry a PCR of a program, and PIDs of selected streams; a
  // packet on neither is passed over at once.
  std::bitset<8192> pcrPids_;
  std::bitset<8192> subscribedPids_;
  int32_t syncOffset_ = 0;
  int32_t packetExtra_ = 0;
  int64_t filePosition_ = 0;
  int64_t fileSize_ = 0;
  int32_t blockCursor_ = 0;
  std::unique_ptr<ts::CTsParser> parser_;
  platform::CriticalSection lock_;
  std::unique_ptr<FileStream> file_;
  char16_t path_[kPathCapacity] = {};
  bool networkMode_ = false;
  bool liveStarted_ = false;
};

}  // namespace velmora::component

#endif
