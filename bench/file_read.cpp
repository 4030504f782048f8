// The ways the library can read a file, each as a whole process for timing
// beside cat (bench/compare_file_read.sh): positioned reads into a buffer of
// BLOCK bytes (the read-ahead advised first), the same reads on the file
// stream's read-ahead thread (windows of BLOCK bytes, looked at here while
// the next are read), or views of mapped windows of BLOCK bytes. Either way every 188-byte packet
// is looked at (its sync byte and PID), so that the mapped pages are really read. Prints the
// packets counted and fails when there were none.
//
//   file_read read|ahead|map BLOCK FILE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "command_line.h"
#include "component/file_read_ahead.h"
#include "platform/file.h"
#include "platform/file_view.h"

namespace {

struct Count {
  uint64_t packets = 0;
  uint64_t pidSum = 0;
};

void Look(const uint8_t* bytes, int64_t length, Count& count) {
  for (int64_t at = 0; at + 188 <= length; at += 188) {
    if (bytes[at] != 0x47) continue;
    ++count.packets;
    count.pidSum += static_cast<uint32_t>(((bytes[at + 1] & 0x1F) << 8) | bytes[at + 2]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: file_read read|ahead|map BLOCK FILE\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string mode = argv[1];
  const long parsed = std::strtol(argv[2], nullptr, 10);
  // A multiple of the packet size, so that no packet straddles two blocks.
  const auto block = static_cast<int32_t>(parsed - parsed % 188);
  const std::string path = argv[3];
  const std::u16string wide(path.begin(), path.end());
  velmora::platform::File file;
  if (block <= 0 || (mode != "read" && mode != "ahead" && mode != "map") ||
      !file.Open(wide.c_str())) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const int64_t size = file.Size();
  Count count;
  if (mode == "read") {
    file.AdviseSequential();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(block)]);
    for (int64_t offset = 0;; offset += block) {
      const int32_t n = file.ReadAt(offset, buffer.get(), block);
      if (n <= 0) break;
      Look(buffer.get(), n, count);
    }
  } else if (mode == "ahead") {
    file.AdviseSequential();
    velmora::component::FileReadAhead ahead(block);
    if (!ahead.Start(file, 0)) {
      std::fprintf(stderr, "file_read: no read-ahead thread\n");
      return 1;
    }
    for (;;) {
      int32_t n = 0;
      const uint8_t* window = ahead.Take(&n);
      if (window == nullptr || n <= 0) break;
      Look(window, n, count);
    }
  } else {
    velmora::platform::FileView view;
    for (int64_t offset = 0; offset < size; offset += block) {
      const int64_t left = size - offset;
      const auto length = static_cast<int32_t>(left < block ? left : block);
      if (!view.Map(file, offset, length)) {
        std::fprintf(stderr, "file_read: cannot map %s at %lld\n", path.c_str(),
                     static_cast<long long>(offset));
        return 1;
      }
      Look(view.data(), view.length(), count);
    }
  }
  std::printf("packets=%llu pid_sum=%llu\n", static_cast<unsigned long long>(count.packets),
              static_cast<unsigned long long>(count.pidSum));
  return count.packets > 0 ? 0 : 1;
}
