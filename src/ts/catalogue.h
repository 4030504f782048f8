// The stream catalogue: what the probe learns from the PAT, the PMTs and the
// SDT, and the per-stream analysis state.
#ifndef VELMORA_TS_CATALOGUE_H
#define VELMORA_TS_CATALOGUE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "es/stream_properties.h"
#include "ts/pes_assembly.h"

namespace velmora::ts {

struct PatEntry {
  uint16_t programNumber;
  uint16_t pmtPid;
  bool pmtSeen;
};

struct SubtitlingEntry {
  char language[4];
  uint16_t subtitlingType;
  uint16_t compositionPageId;
  uint16_t ancillaryPageId;
};

struct TeletextEntry {
  char language[4];
  uint16_t teletextType;
  uint8_t magazine;
  uint8_t page;
};

struct ServiceEntry {
  uint16_t serviceId;
  char providerName[255];  // raw bytes, NUL-padded; no NUL when 255 long
  char serviceName[255];
};

inline constexpr int32_t kPesBufferSize = 512000;
// Audio PES packets are short; a longer one is analysed from its tail.
inline constexpr int32_t kAudioPesBufferSize = 65536;

struct StreamRecord {
  uint16_t streamType = 0;
  uint16_t privateType = 0;
  uint16_t pid = 0;
  uint16_t pcrPid = 0;
  bool wanted = false;
  char language[4] = {};
  es::EsStreamState es{};
  // The current PES packet; its buffer is allocated only for stream types
  // whose headers are collected across packets.
  PesAssembly pes;
  std::vector<SubtitlingEntry> subtitling;
  std::vector<TeletextEntry> teletext;
  // Earliest PTS among the first PES headers of an analysed (audio or video)
  // stream, kept apart from the analysis so it goes on after the analyser
  // is done; -1 while none was seen.
  int64_t startPts = -1;
  int32_t startPtsCount = 0;
};

struct ProgramEntry {
  uint16_t programNumber = 0;
  std::vector<StreamRecord> streams;
};

}  // namespace velmora::ts

#endif
