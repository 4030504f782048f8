// PublishedCatalogue: the catalogue as hosts read it, one immutable value
// taken from the parser once its probe settled (a file's at the end of its
// analysis, a network source's at the end of its probe or its time limit).
// It holds what the probe found and none of its working state, so queries
// read it while retrieval goes on.
#ifndef VELMORA_TS_PUBLISHED_CATALOGUE_H
#define VELMORA_TS_PUBLISHED_CATALOGUE_H

#include <cstdint>
#include <vector>

#include "es/stream_properties.h"
#include "ts/catalogue.h"

namespace velmora::ts {

class CTsParser;

struct PublishedStream {
  uint16_t streamType = 0;
  uint16_t pid = 0;
  uint16_t pcrPid = 0;
  bool wanted = false;
  bool syncFound = false;
  char language[4] = {};
  es::VideoInfo video{};
  es::AudioInfo audio{};
  std::vector<SubtitlingEntry> subtitling;
  std::vector<TeletextEntry> teletext;
  int64_t startPts = -1;
};

struct PublishedProgram {
  uint16_t programNumber = 0;
  uint16_t pmtPid = 0;  // from the PAT; 0 when it lists the program no more
  // The first PCR the probe met on the program's PCR PID, or -1.
  int64_t firstPcr = -1;
  std::vector<PublishedStream> streams;
};

struct PublishedCatalogue {
  std::vector<PublishedProgram> programs;
  std::vector<ServiceEntry> services;
  int32_t crcFailures = 0;
  uint32_t uncheckedTables = 0;
  uint32_t repairedTables = 0;

  // The stream at these indices, or nullptr.
  const PublishedStream* StreamAt(uint32_t programIndex, uint32_t streamIndex) const {
    if (programIndex >= programs.size()) return nullptr;
    const std::vector<PublishedStream>& streams = programs[programIndex].streams;
    return streamIndex < streams.size() ? &streams[streamIndex] : nullptr;
  }
};

// What the parser has found, as a value.
PublishedCatalogue Publish(const CTsParser& parser);

}  // namespace velmora::ts

#endif
