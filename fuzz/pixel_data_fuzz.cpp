// Feeds arbitrary bytes to the pixel-data decoder as one object field,
// decoded as the top and then the bottom field, and holds what it draws
// (and the map tables it leaves) to the plain reference decoder of the test
// support. Field, region and line buffer are exact-size heap blocks, so a
// read or store outside them stops the run under AddressSanitizer; a
// difference stops it too.
//
// Input: byte 0 the region's depth (low 2 bits: 4, 16 or 256 entries),
// bytes 1-2 the region width (1 to 512), byte 3 its height (1 to 32), byte
// 4 the object's column (0 to 63), byte 5 its row (0 to 7), bytes 6-7 the
// line's limit (0 to 1023), then the field.
// libFuzzer -max_len: 4096
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dvbsub/pixel_data.h"
#include "support/pixel_data_reference.h"

namespace {

struct Drawn {
  std::unique_ptr<uint8_t[]> region;
  velmora::dvbsub::MapTables maps;
};

template <typename Decode>
Drawn Draw(const uint8_t* field, size_t length, uint16_t tableSize, int32_t width, int32_t height,
           int64_t column, int64_t row, int64_t limit, Decode decode) {
  const size_t size = static_cast<size_t>(width) * height;
  Drawn out{std::make_unique<uint8_t[]>(size), {}};
  std::fill_n(out.region.get(), size, 0xEE);
  const auto capacity = static_cast<size_t>(limit) + 256;
  auto line = std::make_unique<uint8_t[]>(capacity);
  velmora::dvbsub::PixelBlockTarget target;
  target.region = out.region.get();
  target.regionWidth = width;
  target.lineBuffer = line.get();
  target.lineCapacity = static_cast<int32_t>(capacity);
  target.lineLimit = limit;
  target.row = row;
  target.column = column;
  target.maxPixels = width - column;
  target.maxLines = height - row;
  for (int firstLine = 0; firstLine < 2; ++firstLine) {
    decode(field, length, tableSize, out.maps, firstLine, target);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint16_t tableSize = (data[0] & 3) == 0 ? 4 : (data[0] & 3) == 1 ? 16 : 256;
  const int32_t width = 1 + (((data[1] << 8) | data[2]) % 512);
  const int32_t height = 1 + data[3] % 32;
  const int64_t column = data[4] % 64;
  const int64_t row = data[5] % 8;
  const int64_t limit = ((data[6] << 8) | data[7]) % 1024;
  // An exact-size copy of the field.
  const size_t length = size - 8;
  auto field = std::make_unique<uint8_t[]>(length);
  std::copy(data + 8, data + size, field.get());
  const Drawn fast = Draw(length == 0 ? nullptr : field.get(), length, tableSize, width, height,
                          column, row, limit, velmora::dvbsub::DecodePixelBlock);
  const Drawn plain = Draw(length == 0 ? nullptr : field.get(), length, tableSize, width, height,
                           column, row, limit, velmora::testing::ReferenceDecodePixelBlock);
  const size_t regionSize = static_cast<size_t>(width) * height;
  if (!std::equal(fast.region.get(), fast.region.get() + regionSize, plain.region.get()) ||
      fast.maps.map2To4 != plain.maps.map2To4 || fast.maps.map2To8 != plain.maps.map2To8 ||
      fast.maps.map4To8 != plain.maps.map4To8) {
    __builtin_trap();
  }
  return 0;
}
