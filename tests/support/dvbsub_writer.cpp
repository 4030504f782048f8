/*
 * Builds subtitling segments field by field. Each segment builder fills a data block in
 * transmission order and hands it to Segment, which puts the header in front. Pixel rows take a
 * longer path: ObjectDataFromPixels splits them into two fields, EncodeFieldLines encodes each
 * line, and PixelCodeString cuts a line into runs for Run2, Run4 or Run8. PesDataField joins
 * finished segments. Ids and versions are not compared between segments, so keeping them
 * consistent is up to the caller.
 */
#include "support/dvbsub_writer.h"

#include <algorithm>

#include "support/bit_writer.h"

namespace velmora::testing {
namespace {

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// High byte first: 0x1234 is written as 0x12 0x34.
void Word(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Writes one run of count pixels of code, in as few codes as the syntax of
// each depth allows (longest run code first).
void Run2(BitWriter& w, uint8_t code, size_t count) {
  while (count > 0) {
    if (count >= 29) {
      // The 8-bit length holds n - 29, so one code covers 29 to 284 pixels. A run of 300 becomes
      // 284 here and 16 in the next branch.
      const size_t n = std::min<size_t>(count, 284);
      w.Bits(0, 2).Bits(0, 1).Bits(0, 1).Bits(3, 2).Bits(n - 29, 8).Bits(code, 2);
      count -= n;
    } else if (count >= 12) {
      // Four length bits cover 12 to 27 pixels; a count of 28 becomes 27 and then a single pixel.
      const size_t n = std::min<size_t>(count, 27);
      w.Bits(0, 2).Bits(0, 1).Bits(0, 1).Bits(2, 2).Bits(n - 12, 4).Bits(code, 2);
      count -= n;
    } else if (count >= 3) {
      // Three length bits cover 3 to 10 pixels, so a count of 11 leaves one pixel for the branches
      // below.
      const size_t n = std::min<size_t>(count, 10);
      w.Bits(0, 2).Bits(1, 1).Bits(n - 3, 3).Bits(code, 2);
      count -= n;
    } else if (code != 0) {
      // Code 0 cannot be written as a plain pixel, because two zero bits open an escape; the two
      // branches below give it codes of its own.
      w.Bits(code, 2);
      --count;
    } else if (count == 2) {
      w.Bits(0, 2).Bits(0, 1).Bits(0, 1).Bits(1, 2);
      count = 0;
    } else {
      w.Bits(0, 2).Bits(0, 1).Bits(1, 1);
      count = 0;
    }
  }
}

void Run4(BitWriter& w, uint8_t code, size_t count) {
  while (count > 0) {
    if (count >= 25) {
      // The 8-bit length holds n - 25, so one code covers 25 to 280 pixels.
      const size_t n = std::min<size_t>(count, 280);
      w.Bits(0, 4).Bits(1, 1).Bits(1, 1).Bits(3, 2).Bits(n - 25, 8).Bits(code, 4);
      count -= n;
    } else if (count >= 9 && (code != 0 || count > 9)) {
      // Count is 9 to 24 here, so count - 9 fits in 4 bits and the run ends with this code. Nine
      // pixels of code 0 are left to the next branch, which needs 8 bits instead of 16.
      w.Bits(0, 4).Bits(1, 1).Bits(1, 1).Bits(2, 2).Bits(count - 9, 4).Bits(code, 4);
      count = 0;
    } else if (code == 0 && count >= 3) {
      const size_t n = std::min<size_t>(count, 9);
      // n - 2 is 1 to 7 and must not be 0, because three zero bits in this place mean the end of
      // the string.
      w.Bits(0, 4).Bits(0, 1).Bits(n - 2, 3);
      count -= n;
    } else if (code == 0) {
      w.Bits(0, 4).Bits(1, 1).Bits(1, 1).Bits(count - 1, 2);
      count = 0;
    } else if (count >= 4) {
      // Two length bits cover 4 to 7 pixels; a count of 8 becomes 7 and then a plain pixel.
      const size_t n = std::min<size_t>(count, 7);
      w.Bits(0, 4).Bits(1, 1).Bits(0, 1).Bits(n - 4, 2).Bits(code, 4);
      count -= n;
    } else {
      w.Bits(code, 4);
      --count;
    }
  }
}

void Run8(BitWriter& w, uint8_t code, size_t count) {
  while (count > 0) {
    const size_t n = std::min<size_t>(count, 127);
    if (code == 0) {
      // n is at least 1 inside the loop, which matters because a length of 0 here is the
      // end-of-string code.
      w.Bits(0, 8).Bits(0, 1).Bits(n, 7);
      count -= n;
    } else if (n >= 3) {
      // This form takes three bytes whatever the length, so one or two pixels are shorter as plain
      // bytes.
      w.Bits(0, 8).Bits(1, 1).Bits(n, 7).Bits(code, 8);
      count -= n;
    } else {
      w.Bits(code, 8);
      --count;
    }
  }
}

}  // namespace

Bytes Segment(uint8_t segmentType, uint16_t pageId, const Bytes& data) {
  Bytes out{0x0F, segmentType};
  Word(out, pageId);
  // The length field has 16 bits, so data must not exceed 65535 bytes if the header is to match
  // it.
  Word(out, static_cast<uint16_t>(data.size()));
  Append(out, data);
  return out;
}

Bytes PageCompositionSegment(uint16_t pageId, uint8_t timeOut, uint8_t version, uint8_t state,
                             const std::vector<PageRegionEntry>& regions) {
  // Version 5 with state 2 gives 0x58.
  Bytes data{timeOut, static_cast<uint8_t>(((version & 0xF) << 4) | ((state & 0x3) << 2))};
  for (const PageRegionEntry& region : regions) {
    data.push_back(region.regionId);
    // A filler byte stands between the region id and the addresses; without it both addresses
    // would be read one byte off.
    data.push_back(0);
    Word(data, region.horizontalAddress);
    Word(data, region.verticalAddress);
  }
  return Segment(0x10, pageId, data);
}

Bytes RegionCompositionSegment(uint16_t pageId, const RegionComposition& region) {
  Bytes data{region.regionId,
             static_cast<uint8_t>(((region.version & 0xF) << 4) | (region.fill ? 0x08 : 0))};
  Word(data, region.width);
  Word(data, region.height);
  // The default compatibility 1 and depth 2 give 0x28.
  data.push_back(static_cast<uint8_t>(((region.levelOfCompatibility & 0x7) << 5) |
                                      ((region.depth & 0x7) << 2)));
  data.push_back(region.clutId);
  data.push_back(region.pixelCode8);
  data.push_back(
      static_cast<uint8_t>(((region.pixelCode4 & 0xF) << 4) | ((region.pixelCode2 & 0x3) << 2)));
  for (const RegionObjectEntry& object : region.objects) {
    Word(data, object.objectId);
    // Type 1, provider flag 0 and position 100 give 0x4064.
    Word(data, static_cast<uint16_t>(((object.objectType & 0x3) << 14) |
                                     ((object.providerFlag & 0x3) << 12) |
                                     (object.horizontalPosition & 0xFFF)));
    Word(data, static_cast<uint16_t>(object.verticalPosition & 0xFFF));
    // Entries differ in length, 8 bytes for these two types and 6 for others, so a reader must
    // look at the type to find the next entry.
    if (object.objectType == 1 || object.objectType == 2) {
      data.push_back(object.foregroundCode);
      data.push_back(object.backgroundCode);
    }
  }
  return Segment(0x11, pageId, data);
}

Bytes ClutDefinitionSegment(uint16_t pageId, uint8_t clutId, uint8_t version,
                            const std::vector<ClutEntry>& entries) {
  Bytes data{clutId, static_cast<uint8_t>((version & 0xF) << 4)};
  for (const ClutEntry& entry : entries) {
    data.push_back(entry.entryId);
    data.push_back(static_cast<uint8_t>((entry.flag2 ? 0x80 : 0) | (entry.flag4 ? 0x40 : 0) |
                                        (entry.flag8 ? 0x20 : 0) | (entry.fullRange ? 0x01 : 0)));
    if (entry.fullRange) {
      Append(data, {entry.y, entry.cr, entry.cb, entry.t});
    } else {
      BitWriter w;
      // The fields add up to 16 bits and need no padding. With y = 252, cr = cb = 128 and t = 0
      // they are 63, 8, 8, 0, written as 0xFE 0x20.
      w.Bits(entry.y >> 2, 6).Bits(entry.cr >> 4, 4).Bits(entry.cb >> 4, 4).Bits(entry.t >> 6, 2);
      Append(data, w.bytes());
    }
  }
  return Segment(0x12, pageId, data);
}

Bytes PixelCodeString(int bits, const std::vector<uint8_t>& codes) {
  BitWriter w;
  // A width other than 2 or 4 is treated as 8, here and in the choices below.
  w.Byte(bits == 2 ? 0x10 : bits == 4 ? 0x11 : 0x12);
  for (size_t i = 0; i < codes.size();) {
    // Runs are compared before masking, so at 2 bits the codes 1 and 5 form two runs although both
    // are written as 1.
    size_t j = i;
    while (j < codes.size() && codes[j] == codes[i]) ++j;
    if (bits == 2) {
      Run2(w, codes[i] & 0x3, j - i);
    } else if (bits == 4) {
      Run4(w, codes[i] & 0xF, j - i);
    } else {
      Run8(w, codes[i], j - i);
    }
    i = j;
  }
  if (bits == 2) {
    w.Bits(0, 8);  // 00 0 0 00 end of string
  } else if (bits == 4) {
    w.Bits(0, 8);  // 0000 0 000 end of string
  } else {
    w.Bits(0, 16);  // 00000000 0 0000000 end of string
  }
  // Matters only for 2-bit and 4-bit strings, as 8-bit codes fill whole bytes.
  w.Align();
  return w.bytes();
}

Bytes EndOfObjectLine() { return {0xF0}; }

Bytes EncodeFieldLines(int bits, const std::vector<std::vector<uint8_t>>& lines) {
  Bytes out;
  for (const std::vector<uint8_t>& line : lines) {
    // An empty line still yields a code string without pixels, so the number of lines is kept.
    Append(out, PixelCodeString(bits, line));
    Append(out, EndOfObjectLine());
  }
  return out;
}

Bytes MapTable2To4(const std::vector<uint8_t>& entries) {
  BitWriter w;
  w.Byte(0x20);
  // Missing entries become 0 and extra ones are dropped, which keeps the table at its fixed size.
  // Entries 0, 7, 8, 15 give 0x07 0x8F after the type byte.
  for (size_t i = 0; i < 4; ++i) w.Bits(i < entries.size() ? entries[i] : 0, 4);
  return w.bytes();
}

Bytes MapTable2To8(const std::vector<uint8_t>& entries) {
  Bytes out{0x21};
  for (size_t i = 0; i < 4; ++i) out.push_back(i < entries.size() ? entries[i] : 0);
  return out;
}

Bytes MapTable4To8(const std::vector<uint8_t>& entries) {
  Bytes out{0x22};
  for (size_t i = 0; i < 16; ++i) out.push_back(i < entries.size() ? entries[i] : 0);
  return out;
}

Bytes ObjectDataSegment(uint16_t pageId, const ObjectData& object) {
  Bytes data;
  Word(data, object.objectId);
  data.push_back(static_cast<uint8_t>(((object.version & 0xF) << 4) |
                                      ((object.codingMethod & 0x3) << 2) |
                                      (object.nonModifyingColour ? 0x02 : 0)));
  // Both lengths come before either block, so a reader finds the bottom field by skipping the top
  // field's length.
  Word(data, static_cast<uint16_t>(object.topField.size()));
  Word(data, static_cast<uint16_t>(object.bottomField.size()));
  Append(data, object.topField);
  Append(data, object.bottomField);
  return Segment(0x13, pageId, data);
}

Bytes ObjectDataFromPixels(uint16_t pageId, uint16_t objectId, int bits,
                           const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<std::vector<uint8_t>> top;
  std::vector<std::vector<uint8_t>> bottom;
  // Rows keep their order within a field: five rows give three top lines and two bottom lines.
  for (size_t i = 0; i < rows.size(); ++i) (i % 2 == 0 ? top : bottom).push_back(rows[i]);
  ObjectData object;
  object.objectId = objectId;
  object.topField = EncodeFieldLines(bits, top);
  object.bottomField = EncodeFieldLines(bits, bottom);
  return ObjectDataSegment(pageId, object);
}

Bytes DisplayDefinitionSegment(uint16_t pageId, uint8_t version, uint16_t displayWidth,
                               uint16_t displayHeight, const std::optional<DisplayWindow>& window) {
  // The 0x08 bit announces the window, so it must depend on the same condition as the four bounds
  // below. Version 1 with a window gives 0x18.
  Bytes data{static_cast<uint8_t>(((version & 0xF) << 4) | (window ? 0x08 : 0))};
  Word(data, displayWidth);
  Word(data, displayHeight);
  if (window) {
    Word(data, window->horizontalMin);
    Word(data, window->horizontalMax);
    Word(data, window->verticalMin);
    Word(data, window->verticalMax);
  }
  return Segment(0x14, pageId, data);
}

// With no data the segment is just its 6 header bytes, with length 0.
Bytes EndOfDisplaySetSegment(uint16_t pageId) { return Segment(0x80, pageId, {}); }

Bytes PesDataField(const std::vector<Bytes>& segments) {
  Bytes out{0x20, 0x00};
  for (const Bytes& segment : segments) Append(out, segment);
  // The end marker stands where another segment would begin with 0x0F, so a reader can tell the
  // two apart.
  out.push_back(0xFF);
  return out;
}

}  // namespace velmora::testing
