// Exit statuses of the velmora tool; docs/cli.md lists them for scripts.
#ifndef VELMORA_TOOLS_EXIT_CODES_H
#define VELMORA_TOOLS_EXIT_CODES_H

namespace velmora::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,               // unknown option, missing argument
  kExitSource = 2,              // the source cannot be opened
  kExitNotTransportStream = 3,  // no packet sync, or too short to analyse
  kExitIncomplete = 4,          // probe printed a partial catalogue
  kExitNoSubtitles = 5,         // nothing to extract
  kExitOutput = 6,              // the output folder or a file cannot be written
  kExitLibrary = 7,             // the library failed in an unexpected way
  kExitSourceFailed = 8,  // extract: a network source failed mid-way; the output holds what came
  kExitSubtitlesMissing = 9,  // report: a signalled subtitle stream carried nothing
  kExitSubtitleGap = 10,      // report: a subtitle stream had a gap over the limit
};

}  // namespace velmora::cli

#endif
