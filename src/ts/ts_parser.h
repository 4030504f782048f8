// CTsParser: analyses one transport-stream source. It detects the packet
// framing, reassembles the PAT, PMT and SDT, keeps the stream catalogue and
// feeds the stream analysers until every wanted stream is analysed.
//
// Not locked: one thread at a time calls Probe; readers look at the catalogue
// only after analysisDone() (or once the caller stopped probing).
#ifndef VELMORA_TS_TS_PARSER_H
#define VELMORA_TS_TS_PARSER_H

#include <cstdint>
#include <vector>

#include "platform/result.h"
#include "ts/catalogue.h"
#include "ts/pes_header.h"

namespace velmora::ts {

enum Framing : int32_t { FramingPlain = 0, FramingPrefixed = 1, FramingRtp = 2 };

struct PacketStructure {
  int32_t framing;
  int32_t syncOffset;
  int32_t packetSize;
  int32_t packetsPerDatagram;
  int32_t rtpHeaderLength;
};

class CTsParser {
 public:
  CTsParser();
  ~CTsParser();
  CTsParser(const CTsParser&) = delete;
  CTsParser& operator=(const CTsParser&) = delete;

  // Feeds a run of stream bytes. False only when the first call finds no
  // packet framing (analysisDone is then set) or after such a failure.
  bool Probe(const uint8_t* data, int32_t length);

  // Caller mode of the PES walk: fills info for the 188-byte packet at
  // buffer + position.
  Result ParsePes(const uint8_t* buffer, int32_t position, PesHeaderInfo& info) const;

  bool analysisDone() const { return analysisDone_; }
  const PacketStructure& packetStructure() const { return structure_; }
  const std::vector<PatEntry>& patPrograms() const { return patPrograms_; }
  const std::vector<ProgramEntry>& programs() const { return programs_; }
  const std::vector<ServiceEntry>& services() const { return services_; }

 private:
  bool analysisDone_ = false;
  PacketStructure structure_{};
  std::vector<PatEntry> patPrograms_;
  std::vector<ProgramEntry> programs_;
  std::vector<ServiceEntry> services_;
};

}  // namespace velmora::ts

#endif
