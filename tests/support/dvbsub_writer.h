// Builders for DVB subtitling segments (ETSI EN 300 743, clause 7) used as
// test fixtures. Every function returns the bytes of one whole segment (sync
// byte 0x0F, type, page id, length, data) unless it says otherwise. Values are
// written as given, masked to their field widths.
#ifndef VELMORA_TESTS_SUPPORT_DVBSUB_WRITER_H
#define VELMORA_TESTS_SUPPORT_DVBSUB_WRITER_H

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::testing {

using Bytes = std::vector<uint8_t>;

// Any segment: header around data (segment_length = data.size()).
Bytes Segment(uint8_t segmentType, uint16_t pageId, const Bytes& data);

// Page composition (type 0x10).
struct PageRegionEntry {
  uint8_t regionId = 0;
  uint16_t horizontalAddress = 0;
  uint16_t verticalAddress = 0;
};
Bytes PageCompositionSegment(uint16_t pageId, uint8_t timeOut, uint8_t version, uint8_t state,
                             const std::vector<PageRegionEntry>& regions);

// Region composition (type 0x11). Object types 1 and 2 also carry the
// foreground and background codes.
struct RegionObjectEntry {
  uint16_t objectId = 0;
  uint8_t objectType = 0;
  uint8_t providerFlag = 0;
  uint16_t horizontalPosition = 0;  // 12 bits
  uint16_t verticalPosition = 0;    // 12 bits
  uint8_t foregroundCode = 0;
  uint8_t backgroundCode = 0;
};
struct RegionComposition {
  uint8_t regionId = 0;
  uint8_t version = 0;
  bool fill = false;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t levelOfCompatibility = 1;
  uint8_t depth = 2;  // 1 = 2-bit, 2 = 4-bit, 3 = 8-bit
  uint8_t clutId = 0;
  uint8_t pixelCode8 = 0;
  uint8_t pixelCode4 = 0;
  uint8_t pixelCode2 = 0;
  std::vector<RegionObjectEntry> objects{};
};
Bytes RegionCompositionSegment(uint16_t pageId, const RegionComposition& region);

// CLUT definition (type 0x12). With fullRange the four values are written as
// bytes; otherwise in the 2-byte form, taking the top 6, 4, 4, 2 bits of
// y, cr, cb, t (so y = 252 is written as 63).
struct ClutEntry {
  uint8_t entryId = 0;
  bool flag2 = false;
  bool flag4 = false;
  bool flag8 = false;
  bool fullRange = true;
  uint8_t y = 0;
  uint8_t cr = 128;
  uint8_t cb = 128;
  uint8_t t = 0;
};
Bytes ClutDefinitionSegment(uint16_t pageId, uint8_t clutId, uint8_t version,
                            const std::vector<ClutEntry>& entries);

// Pixel data of one field. PixelCodeString gives one code-string sub-block
// (data type 0x10, 0x11 or 0x12 for bits 2, 4, 8) for the codes, with run
// codes where runs allow, the end-of-string code and stuffing to a byte.
// EncodeFieldLines gives, per line, a code string followed by 0xF0.
Bytes PixelCodeString(int bits, const std::vector<uint8_t>& codes);
Bytes EndOfObjectLine();
Bytes EncodeFieldLines(int bits, const std::vector<std::vector<uint8_t>>& lines);
// Map-table sub-blocks: 0x20 with 4 four-bit entries, 0x21 with 4 bytes,
// 0x22 with 16 bytes.
Bytes MapTable2To4(const std::vector<uint8_t>& entries);
Bytes MapTable2To8(const std::vector<uint8_t>& entries);
Bytes MapTable4To8(const std::vector<uint8_t>& entries);

// Object data (type 0x13) with the field blocks as given.
struct ObjectData {
  uint16_t objectId = 0;
  uint8_t version = 0;
  uint8_t codingMethod = 0;
  bool nonModifyingColour = false;
  Bytes topField{};
  Bytes bottomField{};
};
Bytes ObjectDataSegment(uint16_t pageId, const ObjectData& object);
// Object data of a pixel-coded object from rows of codes: even rows go to the
// top field, odd rows to the bottom field. With a single row the bottom
// field is empty (length 0), which tells a decoder to repeat the top field.
Bytes ObjectDataFromPixels(uint16_t pageId, uint16_t objectId, int bits,
                           const std::vector<std::vector<uint8_t>>& rows);

// Display definition (type 0x14); sizes and window bounds as transmitted
// (display_width is the width - 1).
struct DisplayWindow {
  uint16_t horizontalMin = 0;
  uint16_t horizontalMax = 0;
  uint16_t verticalMin = 0;
  uint16_t verticalMax = 0;
};
Bytes DisplayDefinitionSegment(uint16_t pageId, uint8_t version, uint16_t displayWidth,
                               uint16_t displayHeight,
                               const std::optional<DisplayWindow>& window = std::nullopt);

// End of display set (type 0x80).
Bytes EndOfDisplaySetSegment(uint16_t pageId);

// A PES packet data field: 0x20 0x00, the segments, 0xFF.
Bytes PesDataField(const std::vector<Bytes>& segments);

}  // namespace velmora::testing

#endif
