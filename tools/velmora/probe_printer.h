// Prints the catalogue for people (text) or programs (JSON, schema in
// docs/cli.md).
#ifndef VELMORA_TOOLS_PROBE_PRINTER_H
#define VELMORA_TOOLS_PROBE_PRINTER_H

#include <cstdio>
#include <string>

#include "catalogue.h"
#include "probe_statistics.h"

namespace velmora::cli {

void PrintCatalogueText(std::FILE* out, const std::string& source, const Catalogue& catalogue,
                        bool complete);
// With statistics (a pass over the source), their members follow the
// catalogue's in each object.
std::string CatalogueJson(const std::string& source, const Catalogue& catalogue, bool complete,
                          const ProbeStatistics* statistics = nullptr);

// Words for the scan type, whose codes depend on the codec.
std::string ScanText(uint16_t streamType, int16_t scanType);
const char* KindText(StreamKind kind);

}  // namespace velmora::cli

#endif
