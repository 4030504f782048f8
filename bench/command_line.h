// What every program here does with its command line first: -h or --help
// prints the usage on standard output and ends the run with 0, and a path to
// write that begins with '-' (a mistyped option) is refused before anything
// is created.
#ifndef VELMORA_BENCH_COMMAND_LINE_H
#define VELMORA_BENCH_COMMAND_LINE_H

#include <cstdio>
#include <cstring>

namespace velmora::bench {

// True when an argument asks for help; the usage is then printed.
inline bool AskedForHelp(int argc, char** argv, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return true;
    }
  }
  return false;
}

// False, with the reason on standard error, for an output path that is empty
// or begins with '-'.
inline bool AcceptedOutputPath(const char* program, const char* path) {
  if (path[0] != '\0' && path[0] != '-') return true;
  std::fprintf(stderr, "%s: refusing to write \"%s\": an output path does not begin with '-'%s\n",
               program, path, path[0] == '\0' ? "" : " (write ./NAME for such a file)");
  return false;
}

}  // namespace velmora::bench

#endif
