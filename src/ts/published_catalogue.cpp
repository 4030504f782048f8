/*
 * Copies the parser's programs, streams, services and table counters into one catalogue for
 * publishing, joining each program with its PAT entry and its first PCR.
 */
#include "ts/published_catalogue.h"

#include <cstring>

#include "ts/ts_parser.h"

namespace velmora::ts {

PublishedCatalogue Publish(const CTsParser& parser) {
  PublishedCatalogue catalogue;
  catalogue.programs.reserve(parser.programs().size());
  for (const ProgramEntry& program : parser.programs()) {
    PublishedProgram published;
    published.programNumber = program.programNumber;
    // The first PAT entry with this number wins; without one, pmtPid keeps its initial value.
    for (const PatEntry& entry : parser.patPrograms()) {
      if (entry.programNumber == program.programNumber) {
        published.pmtPid = entry.pmtPid;
        break;
      }
    }
    // ParsePmt gives the records of a program the same PCR PID, so the first speaks for them; a
    // program without streams asks for PID 0.
    const uint16_t pcrPid = program.streams.empty() ? 0 : program.streams.front().pcrPid;
    published.firstPcr = parser.FirstPcr(pcrPid);
    published.streams.reserve(program.streams.size());
    for (const StreamRecord& stream : program.streams) {
      PublishedStream s;
      // For a private stream this may already be the type its descriptor named, since the
      // dispatcher replaces 0x06 at the first readable PES.
      s.streamType = stream.streamType;
      s.pid = stream.pid;
      s.pcrPid = stream.pcrPid;
      s.wanted = stream.wanted;
      s.syncFound = stream.es.syncFound;
      std::memcpy(s.language, stream.language, sizeof s.language);
      s.video = stream.es.video;
      s.audio = stream.es.audio;
      s.subtitling = stream.subtitling;
      s.teletext = stream.teletext;
      s.startPts = stream.startPts;
      published.streams.push_back(std::move(s));
    }
    catalogue.programs.push_back(std::move(published));
  }
  catalogue.services = parser.services();
  catalogue.crcFailures = parser.crcFailures();
  catalogue.uncheckedTables = parser.uncheckedTables();
  catalogue.repairedTables = parser.repairedTables();
  return catalogue;
}

}  // namespace velmora::ts
