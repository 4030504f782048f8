// extract --manifest: what one run did, written as manifest.json in its
// output folder, so that runs under GNU parallel, a Slurm array or Dask
// leave a record per recording of what was read, found and went wrong.
#ifndef VELMORA_TOOLS_MANIFEST_H
#define VELMORA_TOOLS_MANIFEST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace velmora::cli {

struct RunRecord {
  struct Stream {
    uint32_t pid = 0;
    std::string language;
    uint16_t compositionPageId = 0;
    std::string folder;
    size_t count = 0;  // subtitles written
  };
  std::vector<Stream> streams;
  std::vector<std::string> errors;  // the error and warning lines, as printed
  std::vector<std::string> warnings;
};

// The record of the run now under way, or null when none is kept: the error
// and warning reports and the extraction add to it.
RunRecord* RecordedRun();

// RunExtract, then manifest.json (replaced whole) with the source's size and
// SHA-256, status ok or failed, the counts per stream, the errors and the
// seconds taken. An earlier manifest goes first, so that one is there only
// for a run that ended. Answers RunExtract's status, or kExitOutput when the
// manifest cannot be written after a run that succeeded.
int RunExtractWithManifest(const Options& options);

}  // namespace velmora::cli

#endif
