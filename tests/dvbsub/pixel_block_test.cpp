// DecodePixelBlock against the plain reference decoder of the test support:
// every code form of each width, runs that reach or pass the region's edges
// and the line's limit, end-of-line codes, map tables, strings ending at
// every bit alignment and data cut inside a code. Fields, regions and line
// buffers are exact-size heap blocks, so that a read or store outside them
// shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "dvbsub/pixel_data.h"
#include "support/bit_writer.h"
#include "support/pixel_data_reference.h"

namespace velmora::testing {
namespace {

using Part = std::function<void(BitWriter&)>;

Part Type(uint8_t type) {
  return [type](BitWriter& w) { w.Byte(type); };
}
Part Field(uint64_t value, int bits) {
  return [value, bits](BitWriter& w) { w.Bits(value, bits); };
}
// Zero bits to the byte boundary (2-bit or 4-bit fillers after a string).
Part Pad() {
  return [](BitWriter& w) { w.Align(); };
}

// The code forms of ETSI EN 300 743, 7.2.5.2, one function per form.
Part TwoRun3To10(int n, uint8_t code) { return Field((0b001u << 5) | ((n - 3) << 2) | code, 8); }
Part TwoOneZero() { return Field(0b0001, 4); }
Part TwoTwoZeros() { return Field(0b000001, 6); }
Part TwoRun12To27(int n, uint8_t code) {
  return Field((0b000010u << 6) | ((n - 12) << 2) | code, 12);
}
Part TwoRun29To284(int n, uint8_t code) {
  return Field((0b000011u << 10) | ((n - 29) << 2) | code, 16);
}
Part TwoEnd() { return Field(0, 6); }
Part FourZeros3To9(int n) { return Field(n - 2, 8); }
Part FourRun4To7(int n, uint8_t code) {
  return Field((0b000010u << 6) | ((n - 4) << 4) | code, 12);
}
Part FourOneZero() { return Field(0b00001100, 8); }
Part FourTwoZeros() { return Field(0b00001101, 8); }
Part FourRun9To24(int n, uint8_t code) {
  return Field((0b00001110u << 8) | ((n - 9) << 4) | code, 16);
}
Part FourRun25To280(int n, uint8_t code) {
  return Field((0b00001111u << 12) | ((n - 25) << 4) | code, 20);
}
Part FourEnd() { return Field(0, 8); }
Part EightZeros(int n) { return Field(n, 16); }
Part EightRun(int n, uint8_t code) { return Field((1u << 15) | (n << 8) | code, 24); }
Part EightEnd() { return Field(0, 16); }
Part Singles(int bits, int count, int first = 1) {
  return [bits, count, first](BitWriter& w) {
    const int top = (1 << bits) - 1;
    for (int i = 0; i < count; ++i) w.Bits(1 + (first - 1 + i) % top, bits);
  };
}
Part EndOfLine() { return Type(0xF0); }

Bytes Build(const std::vector<Part>& parts) {
  BitWriter w;
  for (const Part& part : parts) part(w);
  return w.bytes();
}

// Cut the field to its first `keep` bytes.
Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

struct BlockCase {
  std::string description;
  Bytes field;
  uint16_t tableSize = 16;
  int32_t regionWidth = 64;
  int32_t regionHeight = 8;
  int64_t column = 0;
  int64_t row = 0;
  int64_t lineLimit = 720;
};

struct Decoded {
  std::vector<uint8_t> region;
  dvbsub::MapTables maps;
};

// The field decoded as the top field and again as the bottom one (the maps
// carry over, as they do in an object), into a region of sentinel codes.
template <typename Decode>
Decoded DecodeBoth(const BlockCase& c, Decode decode) {
  const size_t regionSize = static_cast<size_t>(c.regionWidth) * c.regionHeight;
  auto region = std::make_unique<uint8_t[]>(regionSize);
  std::fill_n(region.get(), regionSize, 0xEE);
  const auto capacity = static_cast<size_t>(c.lineLimit + 256);
  auto line = std::make_unique<uint8_t[]>(capacity);
  dvbsub::PixelBlockTarget target;
  target.region = region.get();
  target.regionWidth = c.regionWidth;
  target.lineBuffer = line.get();
  target.lineCapacity = static_cast<int32_t>(capacity);
  target.lineLimit = c.lineLimit;
  target.row = c.row;
  target.column = c.column;
  target.maxPixels = c.regionWidth - c.column;
  target.maxLines = c.regionHeight - c.row;
  Decoded out;
  for (int field = 0; field < 2; ++field) {
    // An exact-size copy: a read past its end is a fault.
    auto data = std::make_unique<uint8_t[]>(c.field.size());
    std::copy(c.field.begin(), c.field.end(), data.get());
    decode(c.field.empty() ? nullptr : data.get(), c.field.size(), c.tableSize, out.maps, field,
           target);
  }
  out.region.assign(region.get(), region.get() + regionSize);
  return out;
}

void ExpectSameAsReferenceOnce(const BlockCase& c) {
  const Decoded fast = DecodeBoth(c, dvbsub::DecodePixelBlock);
  const Decoded plain = DecodeBoth(c, ReferenceDecodePixelBlock);
  for (int32_t r = 0; r < c.regionHeight; ++r) {
    const auto begin = static_cast<size_t>(r) * c.regionWidth;
    const std::vector<uint8_t> got(fast.region.begin() + begin,
                                   fast.region.begin() + begin + c.regionWidth);
    const std::vector<uint8_t> want(plain.region.begin() + begin,
                                    plain.region.begin() + begin + c.regionWidth);
    EXPECT_EQ(got, want) << "region row " << r;
  }
  EXPECT_EQ(fast.maps.map2To4, plain.maps.map2To4);
  EXPECT_EQ(fast.maps.map2To8, plain.maps.map2To8);
  EXPECT_EQ(fast.maps.map4To8, plain.maps.map4To8);
}

// As it is, where its codes come near the end of the data, and followed by
// no-op data types, where they are far from it (the decoder takes codes near
// the end in another way).
void ExpectSameAsReference(const BlockCase& c) {
  {
    SCOPED_TRACE("the field as it is");
    ExpectSameAsReferenceOnce(c);
  }
  BlockCase padded = c;
  padded.field.insert(padded.field.end(), 16, 0x00);
  SCOPED_TRACE("followed by 16 no-op bytes");
  ExpectSameAsReferenceOnce(padded);
}

class PixelBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PixelBlockTest, DrawsWhatThePlainDecoderDraws) { ExpectSameAsReference(GetParam()); }

// A line of every form of one width between singles, so that each form
// also follows and precedes single pixels.
std::vector<Part> EveryTwoBitForm() {
  return {Type(0x10),           Singles(2, 3),       TwoRun3To10(3, 2), Singles(2, 1),
          TwoRun3To10(10, 3),   TwoOneZero(),        Singles(2, 2),     TwoTwoZeros(),
          TwoRun12To27(12, 1),  TwoRun12To27(27, 2), Singles(2, 9),     TwoRun29To284(29, 3),
          TwoRun29To284(40, 0), Singles(2, 1),       TwoEnd(),          Pad(),
          EndOfLine()};
}
std::vector<Part> EveryFourBitForm() {
  return {Type(0x11),
          Singles(4, 7),
          FourZeros3To9(3),
          Singles(4, 1),
          FourZeros3To9(9),
          FourRun4To7(4, 5),
          FourRun4To7(7, 15),
          FourOneZero(),
          Singles(4, 8),
          FourTwoZeros(),
          FourRun9To24(9, 3),
          FourRun9To24(24, 0),
          Singles(4, 9),
          FourRun25To280(25, 6),
          FourRun25To280(30, 0),
          Singles(4, 2),
          FourEnd(),
          Pad(),
          EndOfLine()};
}
std::vector<Part> EveryEightBitForm() {
  return {Type(0x12),        Singles(8, 5),     EightZeros(1),       Singles(8, 1),
          EightZeros(127),   EightRun(3, 0x80), EightRun(127, 0xFF), Singles(8, 3),
          EightRun(0, 0x11), EightRun(2, 0x22), Singles(8, 4),       EightEnd(),
          EndOfLine()};
}

std::vector<Part> Join(std::vector<std::vector<Part>> lists) {
  std::vector<Part> out;
  for (auto& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

std::vector<BlockCase> Cases() {
  std::vector<BlockCase> cases;
  auto add = [&cases](std::string description, Bytes field, auto... setters) {
    BlockCase c{.description = std::move(description), .field = std::move(field)};
    (setters(c), ...);
    cases.push_back(std::move(c));
  };
  auto table = [](uint16_t size) { return [size](BlockCase& c) { c.tableSize = size; }; };
  auto wide = [](int32_t width) { return [width](BlockCase& c) { c.regionWidth = width; }; };
  auto at = [](int64_t column, int64_t row) {
    return [column, row](BlockCase& c) {
      c.column = column;
      c.row = row;
    };
  };
  auto limit = [](int64_t lineLimit) {
    return [lineLimit](BlockCase& c) { c.lineLimit = lineLimit; };
  };

  // Each code form, into each region depth.
  for (uint16_t size : {4, 16, 256}) {
    const std::string depth = std::to_string(size);
    add("EveryTwoBitFormInto" + depth, Build(EveryTwoBitForm()), table(size), wide(400));
    add("EveryFourBitFormInto" + depth, Build(EveryFourBitForm()), table(size), wide(400));
    add("EveryEightBitFormInto" + depth, Build(EveryEightBitForm()), table(size), wide(400));
  }
  // Runs and singles that reach, or pass, the region's right edge.
  add("FourBitRunEndsAtTheRegionEdge",
      Build({Type(0x11), FourRun25To280(64, 3), FourEnd(), EndOfLine()}));
  add("FourBitRunPassesTheRegionEdge",
      Build({Type(0x11), Singles(4, 60), FourRun25To280(200, 3), FourEnd(), EndOfLine()}));
  add("TwoBitRunPassesTheRegionEdge",
      Build({Type(0x10), TwoRun29To284(284, 1), Singles(2, 5), TwoEnd(), Pad(), EndOfLine()}));
  add("EightBitSinglesPassTheRegionEdge",
      Build({Type(0x12), Singles(8, 70), EightEnd(), EndOfLine()}), table(256));
  add("ObjectRightOfTheRegion", Build(EveryFourBitForm()), at(64, 0));
  add("ObjectNearTheRightEdge", Build(EveryFourBitForm()), at(61, 2));
  // More lines than the region has rows below the object.
  add("LinesPastTheRegionsBottom",
      Build(Join({EveryFourBitForm(), EveryFourBitForm(), EveryFourBitForm(), EveryTwoBitForm()})),
      at(0, 4));
  add("ObjectBelowTheRegion", Build(EveryFourBitForm()), at(0, 8));
  // The line's limit (the canvas width) cuts a string: its remaining bits are
  // read as data types.
  for (int64_t cut : {1, 5, 7, 8, 9, 13, 24, 31, 32, 33}) {
    const std::string n = std::to_string(cut);
    add("FourBitStringCutAt" + n, Build(EveryFourBitForm()), limit(cut));
    add("TwoBitStringCutAt" + n, Build(EveryTwoBitForm()), limit(cut));
    add("EightBitStringCutAt" + n, Build(EveryEightBitForm()), limit(cut), table(256));
    add("SinglesCutAt" + n,
        Build({Type(0x11), Singles(4, 40), FourEnd(), EndOfLine(), Type(0x10), Singles(2, 40),
               TwoEnd(), Pad(), EndOfLine()}),
        limit(cut));
  }
  // A string cut where the bits after the cut spell an end-of-line code
  // (0xF0, at any bit alignment): the cut line shows only when exactly the
  // codes before the cut were taken.
  for (int cut = 1; cut <= 12; ++cut) {
    const std::string n = std::to_string(cut);
    const std::vector<Part> next = {Type(0x11), Singles(4, 3, 5), FourEnd(), EndOfLine()};
    add("TwoBitCutBeforeAnEndOfLine" + n,
        Build(Join({{Type(0x10), Singles(2, cut), Field(0b11110000, 8)}, next})), limit(cut));
    add("FourBitCutBeforeAnEndOfLine" + n,
        Build(Join({{Type(0x11), Singles(4, cut), Field(0xF0, 8)}, next})), limit(cut));
    add("EightBitCutBeforeAnEndOfLine" + n,
        Build(Join({{Type(0x12), Singles(8, cut), Field(0xF0, 8)}, next})), limit(cut), table(256));
  }
  // End-of-line codes: none, several in a row, before any string.
  add("NoEndOfLine", Build({Type(0x11), Singles(4, 5), FourEnd()}));
  add("EmptyLines", Build({EndOfLine(), EndOfLine(), Type(0x11), Singles(4, 3), FourEnd(),
                           EndOfLine(), EndOfLine()}));
  add("TwoStringsOnOneLine",
      Build({Type(0x11), Singles(4, 3), FourEnd(), Type(0x10), Singles(2, 3), TwoEnd(), Pad(),
             Type(0x12), Singles(8, 3), EightEnd(), EndOfLine()}),
      table(256));
  add("StringWithoutItsEnd", Build({Type(0x11), Singles(4, 6), EndOfLine()}));
  add("UnknownDataTypeEndsTheField",
      Build({Type(0x11), Singles(4, 6), FourEnd(), EndOfLine(), Type(0x55), Type(0x11),
             Singles(4, 6), FourEnd(), EndOfLine()}));
  // Map tables, changed between strings of a line and between lines.
  add("MapTablesChangeTheCodes",
      Build({Type(0x10),
             Singles(2, 9),
             TwoEnd(),
             Pad(),
             Type(0x20),
             Field(0x1234 ^ 0xF00F, 16),
             Type(0x10),
             Singles(2, 9),
             TwoEnd(),
             Pad(),
             EndOfLine(),
             Type(0x21),
             Field(0x13618088, 32),
             Type(0x22),
             Field(0x0123456789ABCDEFull ^ 0x55AA55AA55AA55AAull, 64),
             Type(0x10),
             Singles(2, 9),
             TwoRun29To284(40, 2),
             TwoEnd(),
             Pad(),
             Type(0x11),
             Singles(4, 17),
             FourRun9To24(12, 7),
             FourEnd(),
             EndOfLine()}),
      table(256), wide(200));
  add("MapTableInto16",
      Build({Type(0x20), Field(0xFEDC, 16), Type(0x10), Singles(2, 20), TwoRun12To27(15, 3),
             TwoEnd(), Pad(), EndOfLine()}),
      table(16));
  add("TruncatedMapTable", Build({Type(0x10), Singles(2, 4), TwoEnd(), Pad(), EndOfLine(),
                                  Type(0x22), Field(0xABCD, 16)}));
  // Strings ending at every bit alignment: the fillers to the byte boundary.
  for (int codes = 0; codes < 8; ++codes) {
    const std::string n = std::to_string(codes);
    add("TwoBitStringOf" + n + "Singles",
        Build({Type(0x10), Singles(2, codes), TwoEnd(), Pad(), Type(0x11), Singles(4, 3), FourEnd(),
               EndOfLine()}));
    add("FourBitStringOf" + n + "Singles",
        Build({Type(0x11), Singles(4, codes), FourEnd(), Pad(), Type(0x10), Singles(2, 3), TwoEnd(),
               Pad(), EndOfLine()}));
  }
  // Fillers that are not zero (damaged or careless data): skipped all the
  // same, so what follows must start at the byte boundary.
  for (int codes = 0; codes < 8; ++codes) {
    const std::string n = std::to_string(codes);
    const std::vector<Part> next = {Type(0x11), Singles(4, 3, 5), FourEnd(), EndOfLine()};
    add("TwoBitStringOf" + n + "SinglesWithOnesAsFillers",
        Build(Join({{Type(0x10), Singles(2, codes), TwoEnd(),
                     [](BitWriter& w) { w.AlignWithOnes(); }, EndOfLine()},
                    next})));
    add("FourBitStringOf" + n + "SinglesWithOnesAsFillers",
        Build(Join({{Type(0x11), Singles(4, codes), FourEnd(),
                     [](BitWriter& w) { w.AlignWithOnes(); }, EndOfLine()},
                    next})));
  }
  // Data cut inside a code, and at every byte of a line of every form.
  const Bytes full = Build(Join({EveryFourBitForm(), EveryTwoBitForm(), EveryEightBitForm()}));
  for (size_t keep = 1; keep < full.size(); keep += 3) {
    add("CutAfterByte" + std::to_string(keep), Cut(full, keep), wide(400));
  }
  add("EmptyField", Bytes{});
  add("CutInsideALongFourBitRun",
      Cut(Build({Type(0x11), Singles(4, 20), FourRun25To280(100, 2)}), 12));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PixelBlockTest, ::testing::ValuesIn(Cases()), CaseName<BlockCase>);

// Random fields of well-formed and damaged code strings: whatever the bits,
// the same pixels as the plain decoder.
TEST(PixelBlockRandomTest, RandomFieldsDrawWhatThePlainDecoderDraws) {
  std::mt19937 random(24);
  const std::vector<std::function<Part(std::mt19937&)>> twoBit = {
      [](std::mt19937& r) {
        return Singles(2, static_cast<int>(r() % 12), static_cast<int>(r() % 3) + 1);
      },
      [](std::mt19937& r) { return TwoRun3To10(3 + static_cast<int>(r() % 8), r() % 4); },
      [](std::mt19937&) { return TwoOneZero(); },
      [](std::mt19937&) { return TwoTwoZeros(); },
      [](std::mt19937& r) { return TwoRun12To27(12 + static_cast<int>(r() % 16), r() % 4); },
      [](std::mt19937& r) { return TwoRun29To284(29 + static_cast<int>(r() % 256), r() % 4); },
  };
  const std::vector<std::function<Part(std::mt19937&)>> fourBit = {
      [](std::mt19937& r) {
        return Singles(4, static_cast<int>(r() % 12), static_cast<int>(r() % 15) + 1);
      },
      [](std::mt19937& r) { return FourZeros3To9(3 + static_cast<int>(r() % 7)); },
      [](std::mt19937& r) { return FourRun4To7(4 + static_cast<int>(r() % 4), r() % 16); },
      [](std::mt19937&) { return FourOneZero(); },
      [](std::mt19937&) { return FourTwoZeros(); },
      [](std::mt19937& r) { return FourRun9To24(9 + static_cast<int>(r() % 16), r() % 16); },
      [](std::mt19937& r) { return FourRun25To280(25 + static_cast<int>(r() % 256), r() % 16); },
  };
  const std::vector<std::function<Part(std::mt19937&)>> eightBit = {
      [](std::mt19937& r) {
        return Singles(8, static_cast<int>(r() % 8), static_cast<int>(r() % 255) + 1);
      },
      [](std::mt19937& r) { return EightZeros(1 + static_cast<int>(r() % 127)); },
      [](std::mt19937& r) { return EightRun(static_cast<int>(r() % 128), r() % 256); },
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<Part> parts;
    const int lines = 1 + static_cast<int>(random() % 6);
    for (int l = 0; l < lines; ++l) {
      const int strings = 1 + static_cast<int>(random() % 3);
      for (int s = 0; s < strings; ++s) {
        const uint32_t kind = random() % 8;
        if (kind == 0) {
          parts.push_back(Type(static_cast<uint8_t>(0x20 + random() % 3)));
          parts.push_back(Field(random(), 32));
          parts.push_back(Field(random(), 32));
          continue;
        }
        const auto& forms = kind < 3 ? twoBit : kind < 6 ? fourBit : eightBit;
        parts.push_back(Type(kind < 3 ? 0x10 : kind < 6 ? 0x11 : 0x12));
        const int codes = static_cast<int>(random() % 24);
        for (int k = 0; k < codes; ++k) parts.push_back(forms[random() % forms.size()](random));
        parts.push_back(kind < 3 ? TwoEnd() : kind < 6 ? FourEnd() : EightEnd());
        parts.push_back(Pad());
      }
      if (random() % 8 != 0) parts.push_back(EndOfLine());
    }
    Bytes field = Build(parts);
    if (random() % 4 == 0) field = Cut(field, random() % (field.size() + 1));
    if (random() % 8 == 0 && !field.empty()) field[random() % field.size()] ^= 1u << (random() % 8);
    BlockCase c{.description = "round " + std::to_string(round), .field = field};
    const uint32_t shape = random();
    c.tableSize = shape % 3 == 0 ? 4 : shape % 3 == 1 ? 16 : 256;
    c.regionWidth = 1 + static_cast<int32_t>((shape >> 2) % 300);
    c.regionHeight = 1 + static_cast<int32_t>((shape >> 11) % 12);
    c.column = static_cast<int64_t>((shape >> 15) % 40);
    c.row = static_cast<int64_t>((shape >> 21) % 4);
    c.lineLimit = 1 + static_cast<int64_t>((shape >> 23) % 400);
    SCOPED_TRACE(c.description);
    ExpectSameAsReference(c);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace velmora::testing
