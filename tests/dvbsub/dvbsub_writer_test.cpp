/*
 * Checks the writer that builds DVB subtitle segments and pixel strings for tests against bytes
 * worked out by hand, with no decoder involved. Each row of the table pairs a builder with its
 * expected bytes; the parameterised test runs the builder and compares the whole result, so a
 * missing or extra byte fails too.
 */
#include "support/dvbsub_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velmora::testing {
namespace {

struct WriterCase {
  std::string description;
  // Called in the test body, not while the static table is initialised, so a failing builder shows
  // up under its own row.
  std::function<Bytes()> build;
  Bytes expected;
};

class DvbsubWriterTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(DvbsubWriterTest, WritesHandComputedBytes) {
  EXPECT_EQ(GetParam().build(), GetParam().expected);
}

// Whole segments start with 0x0F, the type, a 16-bit page id and a 16-bit length that leaves out
// these six bytes: 0 for an end of display set, 8 for a page with one region.
const WriterCase kCases[] = {
    {"EndOfDisplaySet",
     [] { return EndOfDisplaySetSegment(0x0102); },
     {0x0F, 0x80, 0x01, 0x02, 0x00, 0x00}},
    {"PageComposition",
     [] {
       // Version and state share a byte: 3 << 4 | 2 << 2 = 0x38.
       return PageCompositionSegment(1, /*timeOut=*/5, /*version=*/3, /*state=*/2,
                                     {{7, 0x0102, 0x0304}});
     },
     {0x0F, 0x10, 0x00, 0x01, 0x00, 0x08, 0x05, 0b0011'1000, 0x07, 0x00, 0x01, 0x02, 0x03, 0x04}},
    {"RegionComposition",
     [] {
       // Length 0x10 is 10 fixed bytes plus 6 for the one object. Packed bytes: version 1 and fill
       // give 0x18, compatibility 1 and depth 2 give 0x28, and codes 0xA and 1 give 0xA4.
       RegionComposition region;
       region.regionId = 3;
       region.version = 1;
       region.fill = true;
       region.width = 0x0100;
       region.height = 0x0020;
       region.levelOfCompatibility = 1;
       region.depth = 2;
       region.clutId = 4;
       region.pixelCode4 = 0xA;
       region.pixelCode2 = 1;
       region.objects = {{.objectId = 9, .horizontalPosition = 0x123, .verticalPosition = 0x45}};
       return RegionCompositionSegment(1, region);
     },
     {0x0F, 0x11,         0x00, 0x01, 0x00,         0x10, 0x03, 0b0001'1000, 0x01, 0x00, 0x00,
      0x20, 0b001'010'00, 0x04, 0x00, 0b1010'01'00, 0x00, 0x09, 0x01,        0x23, 0x00, 0x45}},
    {"ClutReducedEntry",
     [] {
       // Reduced range keeps the top 6 bits of y and 4 each of cr and cb: 252 >> 2 = 63, 128 >> 4
       // = 8.
       return ClutDefinitionSegment(
           1, /*clutId=*/2, /*version=*/1,
           {{.entryId = 1, .flag4 = true, .fullRange = false, .y = 252, .cr = 128, .cb = 128}});
     },
     // 111111 1000 1000 00
     {0x0F, 0x12, 0x00, 0x01, 0x00, 0x06, 0x02, 0x10, 0x01, 0x40, 0b1111'1110, 0b0010'0000}},
    {"ClutFullRangeEntry",
     [] {
       // cr, cb and fullRange are left at their defaults, which the expected 128, 128 and low bit
       // of 0x21 pin down.
       return ClutDefinitionSegment(1, 2, 0, {{.entryId = 5, .flag8 = true, .y = 235, .t = 0x40}});
     },
     {0x0F, 0x12, 0x00, 0x01, 0x00, 0x08, 0x02, 0x00, 0x05, 0x21, 235, 128, 128, 0x40}},
    // 00 1 001 01 (4 x code 1), 10, 00 0 0 00 end, 2 stuff bits
    {"TwoBitRunAndSingle",
     [] {
       // The run length is stored less 3, so 4 becomes 001.
       return PixelCodeString(2, {1, 1, 1, 1, 2});
     },
     {0x10, 0b0010'0101, 0b1000'0000, 0b0000'0000}},
    // 00 0 0 11 00000001 00 (30 x code 0), end
    {"TwoBitLongRun",
     [] { return PixelCodeString(2, std::vector<uint8_t>(30, 0)); },
     {0x10, 0b0000'1100, 0b0000'0100, 0x00}},
    // 0000 0 001 (3 x code 0), 0101, 0000 0 000 end, 4 stuff bits
    {"FourBitZeroRunAndSingle",
     [] {
       return PixelCodeString(4, {0, 0, 0, 5});
     },
     {0x11, 0b0000'0001, 0b0101'0000, 0b0000'0000}},
    // 0000 1 0 01 1100 (5 x code 12), end
    {"FourBitShortRun",
     [] {
       // This form stores the length less 4, so 5 becomes 01.
       return PixelCodeString(4, {12, 12, 12, 12, 12});
     },
     {0x11, 0b0000'1001, 0b1100'0000, 0b0000'0000}},
    // 00000000 1 0000100 00000111 (4 x code 7), 00000000 0 0000000 end
    {"EightBitRun",
     [] {
       return PixelCodeString(8, {7, 7, 7, 7});
     },
     {0x12, 0x00, 0b1000'0100, 0x07, 0x00, 0x00}},
    {"ObjectData",
     [] { return ObjectDataSegment(1, {.objectId = 0x0102, .topField = EndOfObjectLine()}); },
     {0x0F, 0x13, 0x00, 0x01, 0x00, 0x08, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF0}},
    {"DisplayDefinitionWithWindow",
     [] {
       // The window sets flag 0x08 and adds four 16-bit limits, taking the length from 5 to 13.
       return DisplayDefinitionSegment(1, 0, 1919, 1079, DisplayWindow{100, 1819, 50, 1029});
     },
     {0x0F, 0x14, 0x00, 0x01, 0x00, 0x0D, 0x08, 0x07, 0x7F, 0x04, 0x37, 0x00, 0x64, 0x07, 0x1B,
      0x00, 0x32, 0x04, 0x05}},
    {"DisplayDefinitionWithoutWindow",
     [] { return DisplayDefinitionSegment(1, 2, 719, 575); },
     {0x0F, 0x14, 0x00, 0x01, 0x00, 0x05, 0x20, 0x02, 0xCF, 0x02, 0x3F}},
    {"MapTable2To4",
     [] {
       return MapTable2To4({1, 2, 4, 9});
     },
     {0x20, 0x12, 0x49}},
    {"PesDataField",
     [] { return PesDataField({EndOfDisplaySetSegment(1)}); },
     {0x20, 0x00, 0x0F, 0x80, 0x00, 0x01, 0x00, 0x00, 0xFF}},
};

// GoogleTest needs these names unique and made of letters, digits or underscores, so descriptions
// must hold no spaces.
std::string CaseName(const ::testing::TestParamInfo<WriterCase>& row) {
  return row.param.description;
}

INSTANTIATE_TEST_SUITE_P(Cases, DvbsubWriterTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace velmora::testing
