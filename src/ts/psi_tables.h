// Table parsers for whole sections: PAT and PMT (ISO/IEC 13818-1, 2.4.4.3
// and 2.4.4.8) and SDT (ETSI EN 300 468, 5.2.3) with the descriptors the
// catalogue keeps (ISO_639_language 2.6.18; teletext, subtitling and AC-3 of
// EN 300 468, 6.2.43, 6.2.41, annex D). Every read is bounded by the section:
// lengths that point past its end stop the walk there, and bytes past it read
// as zero.
#ifndef VELMORA_TS_PSI_TABLES_H
#define VELMORA_TS_PSI_TABLES_H

#include <cstdint>
#include <vector>

#include "ts/catalogue.h"

namespace velmora::ts {

// Appends one PatEntry per 4-byte entry of the section body, in order.
void ParsePat(const uint8_t* section, int32_t total, std::vector<PatEntry>& entries);

// program_number of a PMT section.
uint16_t PmtProgramNumber(const uint8_t* section, int32_t total);

// Builds the program of one PMT section: its records are built locally and
// moved in. PES buffers are allocated for the accumulating stream types.
ProgramEntry ParsePmt(const uint8_t* section, int32_t total);

// Appends a ServiceEntry per service_descriptor; true when any was taken.
bool ParseSdt(const uint8_t* section, int32_t total, std::vector<ServiceEntry>& services);

// Stream types whose headers the analysers collect across packets, and the
// audio types whose analysers search a whole PES for their sync word.
bool IsAccumulatingType(uint16_t streamType);
// The stream type the probe analyses a record as: a 0x06 stream that a
// descriptor identifies takes its privateType.
uint16_t AnalysedType(const StreamRecord& record);
// Bytes of PES payload collected for a stream type; 0 for none.
int32_t PesCapacityFor(uint16_t analysedType);

}  // namespace velmora::ts

#endif
