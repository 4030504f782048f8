#include "dvbsub/pixel_data.h"

#include <algorithm>
#include <cstring>

#include "dvbsub/field_bit_reader.h"

namespace velmora::dvbsub {
namespace {

constexpr uint8_t k2BitString = 0x10;
constexpr uint8_t k4BitString = 0x11;
constexpr uint8_t k8BitString = 0x12;
constexpr uint8_t k2To4Map = 0x20;
constexpr uint8_t k2To8Map = 0x21;
constexpr uint8_t k4To8Map = 0x22;
constexpr uint8_t kEndOfLine = 0xF0;
constexpr uint8_t kNoOp = 0x00;

// The line being decoded: x counts every pixel coded, the buffer keeps only
// those that fit. The region codes of every code of the current width are
// worked out once, when a string of that width starts, not per run.
class Line {
 public:
  static constexpr int64_t kShortRun = 16;

  Line(const PixelBlockTarget& target, uint16_t tableSize, const MapTables& maps)
      : target_(target),
        tableSize_(tableSize),
        maps_(maps),
        buffer_(target.lineBuffer),
        capacity_(target.lineCapacity),
        width_(target.lineLimit) {}

  // Before each code string: bits 2, 4 or 8.
  void UseCodes(int bits) {
    if (bits == codesBits_) return;
    const int codes = 1 << bits;
    for (int code = 0; code < codes; ++code) {
      const auto c = static_cast<uint8_t>(code);
      codes_[code] = bits == 2   ? ClutIndexFor2Bit(c, tableSize_, maps_)
                     : bits == 4 ? ClutIndexFor4Bit(c, tableSize_, maps_)
                                 : ClutIndexFor8Bit(c, tableSize_);
    }
    codesBits_ = bits;
  }
  // A map table changed: the codes are worked out again.
  void MapsChanged() { codesBits_ = 0; }

  void Run(uint8_t code, int64_t count) {
    const uint8_t value = codes_[code];
    if (count <= kShortRun && x_ + kShortRun <= capacity_) {
      // A short run as one store of fixed size instead of a call: the bytes
      // past the run are written again by the codes after it, or lie past
      // the line's end, which Finish never copies.
      std::memset(buffer_ + x_, value, kShortRun);
      x_ += count;
      return;
    }
    if (count == 1) {
      if (x_ < capacity_) buffer_[x_] = value;
      ++x_;
      return;
    }
    const int64_t end = std::min<int64_t>(x_ + count, capacity_);
    if (end > x_) std::fill(buffer_ + x_, buffer_ + end, value);
    x_ += count;
  }
  bool Full() const { return x_ >= width_; }
  // Room for count single pixels before the line's limit and its buffer's
  // end: taken together they store what count Runs of 1 would.
  bool Room(int64_t count) const { return x_ + count <= width_ && x_ + count <= capacity_; }
  // Count codes of Bits each, the first in the highest bits of packed:
  // gathered first and stored as one block, with the position moved once.
  template <int Bits, int Count>
  void Singles(uint32_t packed) {
    constexpr uint32_t kMask = (1u << Bits) - 1;
    uint8_t values[Count];
    for (int i = 0; i < Count; ++i)
      values[i] = codes_[(packed >> ((Count - 1 - i) * Bits)) & kMask];
    std::memcpy(buffer_ + x_, values, Count);
    x_ += Count;
  }
  void Finish(int64_t lineNumber) {
    const int64_t count = std::min<int64_t>({x_, width_, target_.maxPixels});
    if (lineNumber < target_.maxLines && count > 0) {
      uint8_t* row =
          target_.region + (target_.row + lineNumber) * target_.regionWidth + target_.column;
      std::copy(buffer_, buffer_ + count, row);
    }
    x_ = 0;
  }

 private:
  const PixelBlockTarget& target_;
  const uint16_t tableSize_;
  const MapTables& maps_;
  // Copies of the target's fields as 64-bit values, which pixel stores
  // cannot alias, so that they stay in registers.
  uint8_t* const buffer_;
  const int64_t capacity_;
  const int64_t width_;
  int64_t x_ = 0;
  int codesBits_ = 0;
  uint8_t codes_[256];
};

// One 2-bit/pixel_code_string code; false at its end or when data runs out.
bool Decode2BitCodeChecked(FieldBitReader& reader, Line& line) {
  const uint8_t code = static_cast<uint8_t>(reader.Read(2));
  if (reader.Failed()) return false;
  if (code != 0) {
    line.Run(code, 1);
    return true;
  }
  if (reader.Read(1) == 1) {  // switch_1: run_length_3-10 3, 2-bit_pixel-code 2
    const int64_t run = reader.Read(3) + 3;
    const uint8_t colour = static_cast<uint8_t>(reader.Read(2));
    if (reader.Failed()) return false;
    line.Run(colour, run);
    return true;
  }
  if (reader.Read(1) == 1) {  // switch_2: one pixel of colour 0
    if (reader.Failed()) return false;
    line.Run(0, 1);
    return true;
  }
  const uint32_t switch3 = reader.Read(2);
  if (reader.Failed() || switch3 == 0) return false;  // end of string
  if (switch3 == 1) {
    line.Run(0, 2);
    return true;
  }
  const int64_t run = switch3 == 2 ? reader.Read(4) + 12 : reader.Read(8) + 29;
  const uint8_t colour = static_cast<uint8_t>(reader.Read(2));
  if (reader.Failed()) return false;
  line.Run(colour, run);
  return true;
}

bool Decode4BitCodeChecked(FieldBitReader& reader, Line& line) {
  const uint8_t code = static_cast<uint8_t>(reader.Read(4));
  if (reader.Failed()) return false;
  if (code != 0) {
    line.Run(code, 1);
    return true;
  }
  if (reader.Read(1) == 0) {  // switch_1 0: run_length_3-9 3 of colour 0, or end
    const uint32_t run = reader.Read(3);
    if (reader.Failed() || run == 0) return false;
    line.Run(0, run + 2);
    return true;
  }
  if (reader.Read(1) == 0) {  // switch_2 0: run_length_4-7 2, 4-bit_pixel-code 4
    const int64_t run = reader.Read(2) + 4;
    const uint8_t colour = static_cast<uint8_t>(reader.Read(4));
    if (reader.Failed()) return false;
    line.Run(colour, run);
    return true;
  }
  const uint32_t switch3 = reader.Read(2);
  if (reader.Failed()) return false;
  if (switch3 < 2) {
    line.Run(0, switch3 + 1);
    return true;
  }
  const int64_t run = switch3 == 2 ? reader.Read(4) + 9 : reader.Read(8) + 25;
  const uint8_t colour = static_cast<uint8_t>(reader.Read(4));
  if (reader.Failed()) return false;
  line.Run(colour, run);
  return true;
}

bool Decode8BitCodeChecked(FieldBitReader& reader, Line& line) {
  const uint8_t code = static_cast<uint8_t>(reader.Read(8));
  if (reader.Failed()) return false;
  if (code != 0) {
    line.Run(code, 1);
    return true;
  }
  if (reader.Read(1) == 0) {  // switch_1 0: run_length_1-127 7 of colour 0, or end
    const uint32_t run = reader.Read(7);
    if (reader.Failed() || run == 0) return false;
    line.Run(0, run);
    return true;
  }
  const int64_t run = reader.Read(7);  // run_length_3-127 7, 8-bit_pixel-code 8
  const uint8_t colour = static_cast<uint8_t>(reader.Read(8));
  if (reader.Failed()) return false;
  line.Run(colour, run);
  return true;
}

// The same codes where the longest of them is at hand (most of a string):
// its fields are taken without a check per field. Near the end of the data
// the checked decoders above take over.
// The 4-bit codes that fit in 12 bits, by those 12 bits: how many bits the
// code takes, the pixels it codes and their colour; 0 bits for the end of
// the string, kLongCode for the longer runs (switch_3 10 and 11), which the
// decoder takes field by field.
struct Code4 {
  uint8_t bits;
  uint8_t count;
  uint8_t colour;
};
constexpr uint8_t kLongCode = 0xFF;

struct Code4Table {
  Code4 entries[4096];
  constexpr Code4Table() : entries() {
    for (uint32_t v = 0; v < 4096; ++v) {
      const uint32_t first = v >> 8;
      Code4 e{kLongCode, 0, 0};
      if (first != 0) {
        e = Code4{4, 1, static_cast<uint8_t>(first)};
      } else if (((v >> 7) & 1) == 0) {  // switch_1 0
        const uint32_t run = (v >> 4) & 7;
        e = run == 0 ? Code4{0, 0, 0} : Code4{8, static_cast<uint8_t>(run + 2), 0};
      } else if (((v >> 6) & 1) == 0) {  // switch_2 0
        e = Code4{12, static_cast<uint8_t>(((v >> 4) & 3) + 4), static_cast<uint8_t>(v & 15)};
      } else if (((v >> 4) & 3) < 2) {  // switch_3 00, 01
        e = Code4{8, static_cast<uint8_t>(((v >> 4) & 3) + 1), 0};
      }
      entries[v] = e;
    }
  }
};
constexpr Code4Table kCode4{};

// Each of the decoders below first takes the commonest case in text
// (outlines, anti-aliased edges) in one step: a row of single pixels of
// non-zero codes, which have no zero field ((v - 0x11..) & ~v & 0x88.. is 0
// exactly when every field of v is non-zero).
bool Decode2BitCode(FieldBitReader& reader, Line& line) {
  if (!reader.Have(16)) return Decode2BitCodeChecked(reader, line);
  const uint32_t eight = reader.Peek(16);
  if (((eight - 0x5555u) & ~eight & 0xAAAAu) == 0 && line.Room(8)) {
    line.Singles<2, 8>(eight);
    reader.Take(16);
    return true;
  }
  const auto code = static_cast<uint8_t>(reader.Take(2));
  if (code != 0) {
    line.Run(code, 1);
    return true;
  }
  if (reader.Take(1) == 1) {
    const int64_t run = reader.Take(3) + 3;
    line.Run(static_cast<uint8_t>(reader.Take(2)), run);
    return true;
  }
  if (reader.Take(1) == 1) {
    line.Run(0, 1);
    return true;
  }
  const uint32_t switch3 = reader.Take(2);
  if (switch3 == 0) return false;
  if (switch3 == 1) {
    line.Run(0, 2);
    return true;
  }
  const int64_t run = switch3 == 2 ? reader.Take(4) + 12 : reader.Take(8) + 29;
  line.Run(static_cast<uint8_t>(reader.Take(2)), run);
  return true;
}

bool Decode4BitCode(FieldBitReader& reader, Line& line) {
  if (!reader.Have(20)) return Decode4BitCodeChecked(reader, line);
  const uint32_t four = reader.Peek(16);
  if (((four - 0x1111u) & ~four & 0x8888u) == 0 && line.Room(4)) {
    line.Singles<4, 4>(four);
    reader.Take(16);
    return true;
  }
  // Every other code but the longer runs in one look-up, without a branch
  // per field.
  const Code4 e = kCode4.entries[four >> 4];
  if (e.bits == 0) {
    reader.Take(8);
    return false;
  }
  if (e.bits != kLongCode) {
    reader.Take(e.bits);
    line.Run(e.colour, e.count);
    return true;
  }
  const auto code = static_cast<uint8_t>(reader.Take(4));
  if (code != 0) {
    line.Run(code, 1);
    return true;
  }
  if (reader.Take(1) == 0) {
    const uint32_t run = reader.Take(3);
    if (run == 0) return false;
    line.Run(0, run + 2);
    return true;
  }
  if (reader.Take(1) == 0) {
    const int64_t run = reader.Take(2) + 4;
    line.Run(static_cast<uint8_t>(reader.Take(4)), run);
    return true;
  }
  const uint32_t switch3 = reader.Take(2);
  if (switch3 < 2) {
    line.Run(0, switch3 + 1);
    return true;
  }
  const int64_t run = switch3 == 2 ? reader.Take(4) + 9 : reader.Take(8) + 25;
  line.Run(static_cast<uint8_t>(reader.Take(4)), run);
  return true;
}

bool Decode8BitCode(FieldBitReader& reader, Line& line) {
  if (!reader.Have(32)) return Decode8BitCodeChecked(reader, line);
  const uint32_t four = reader.Peek(32);
  if (((four - 0x01010101u) & ~four & 0x80808080u) == 0 && line.Room(4)) {
    line.Singles<8, 4>(four);
    reader.Take(32);
    return true;
  }
  const auto code = static_cast<uint8_t>(reader.Take(8));
  if (code != 0) {
    line.Run(code, 1);
    return true;
  }
  if (reader.Take(1) == 0) {
    const uint32_t run = reader.Take(7);
    if (run == 0) return false;
    line.Run(0, run);
    return true;
  }
  const int64_t run = reader.Take(7);
  line.Run(static_cast<uint8_t>(reader.Take(8)), run);
  return true;
}

template <typename DecodeCode>
void DecodeString(FieldBitReader& reader, Line& line, int bits, DecodeCode decode) {
  line.UseCodes(bits);
  // The reader as a local: the pixel stores, bytes that may alias anything,
  // would otherwise make the compiler reload its state after each of them.
  FieldBitReader local = reader;
  while (!line.Full() && decode(local, line)) {
  }
  reader = local;
}

// Loads a map table only when the whole sub-block is present.
template <size_t N>
void LoadMap(FieldBitReader& reader, int entryBits, std::array<uint8_t, N>& map) {
  std::array<uint8_t, N> loaded{};
  for (uint8_t& entry : loaded) entry = static_cast<uint8_t>(reader.Read(entryBits));
  if (!reader.Failed()) map = loaded;
}

}  // namespace

void DecodePixelBlock(const uint8_t* data, size_t length, uint16_t regionTableSize, MapTables& maps,
                      int firstLine, const PixelBlockTarget& target) {
  if (target.region == nullptr) return;
  FieldBitReader reader(data, length);
  Line line(target, regionTableSize, maps);
  int64_t lineNumber = firstLine;
  while (!reader.AtEnd()) {
    const uint8_t dataType = static_cast<uint8_t>(reader.Read(8));
    if (reader.Failed()) return;
    switch (dataType) {
      case k2BitString:
        DecodeString(reader, line, 2, Decode2BitCode);
        while (!reader.AtEnd() && reader.BitPosition() != 0) reader.Read(2);
        break;
      case k4BitString:
        DecodeString(reader, line, 4, Decode4BitCode);
        if (!reader.AtEnd() && reader.BitPosition() != 0) reader.Read(4);
        break;
      case k8BitString:
        DecodeString(reader, line, 8, Decode8BitCode);
        break;
      case k2To4Map:
        LoadMap(reader, 4, maps.map2To4);
        line.MapsChanged();
        break;
      case k2To8Map:
        LoadMap(reader, 8, maps.map2To8);
        line.MapsChanged();
        break;
      case k4To8Map:
        LoadMap(reader, 8, maps.map4To8);
        line.MapsChanged();
        break;
      case kEndOfLine:
        line.Finish(lineNumber);
        lineNumber += 2;
        break;
      case kNoOp:
        break;
      default:
        return;
    }
  }
}

}  // namespace velmora::dvbsub
