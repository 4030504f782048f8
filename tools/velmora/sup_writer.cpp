#include "sup_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "pixel_runs.h"

namespace velmora::cli {
namespace {

constexpr uint8_t kPaletteSegment = 0x14;
constexpr uint8_t kObjectSegment = 0x15;
constexpr uint8_t kCompositionSegment = 0x16;
constexpr uint8_t kWindowSegment = 0x17;
constexpr uint8_t kEndSegment = 0x80;
constexpr uint8_t kEpochStart = 0x80;
constexpr uint8_t kNormal = 0x00;
constexpr uint8_t kFirstInSequence = 0x80;
constexpr uint8_t kLastInSequence = 0x40;
// A segment's size field has 16 bits; the first object segment spends 11
// bytes on its header, the others 4.
constexpr size_t kSegmentCapacity = 0xFFFF;
constexpr int32_t kLongestRun = 16383;

void Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
  out.push_back(static_cast<char>(value & 0xFF));
}

void Segment(std::string& out, uint8_t type, uint32_t pts, const std::string& data) {
  out += "PG";
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((pts >> shift) & 0xFF));
  out.append(4, '\0');  // DTS 0, as decoders expect of a file
  out.push_back(static_cast<char>(type));
  Put16(out, static_cast<uint32_t>(data.size()));
  out += data;
}

std::string Composition(const VideoFormat& format, uint16_t number, uint8_t state,
                        const SubtitleImage* image) {
  std::string data;
  Put16(data, static_cast<uint32_t>(format.width));
  Put16(data, static_cast<uint32_t>(format.height));
  data.push_back(static_cast<char>(format.pgsFrameRateCode));
  Put16(data, number);
  data.push_back(static_cast<char>(state));
  data.push_back('\0');  // no palette-only update
  data.push_back('\0');  // palette 0
  data.push_back(static_cast<char>(image != nullptr ? 1 : 0));
  if (image != nullptr) {
    Put16(data, 0);        // object 0
    data.push_back('\0');  // window 0
    data.push_back('\0');  // not cropped
    Put16(data, static_cast<uint32_t>(image->x));
    Put16(data, static_cast<uint32_t>(image->y));
  }
  return data;
}

std::string Window(const SubtitleImage& image) {
  std::string data;
  data.push_back(1);
  data.push_back('\0');
  Put16(data, static_cast<uint32_t>(image.x));
  Put16(data, static_cast<uint32_t>(image.y));
  Put16(data, static_cast<uint32_t>(image.width));
  Put16(data, static_cast<uint32_t>(image.height));
  return data;
}

uint8_t Clamp(double value, double low, double high) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, low, high)));
}

// Limited-range Y, Cr, Cb: ITU-R BT.709 above 576 lines, BT.601 otherwise,
// as Blu-ray players (and FFmpeg's decoder) read them.
std::string Palette(const IndexedImage& image, int32_t videoHeight) {
  const bool hd = videoHeight > 576;
  const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1 - kr - kb;
  std::string data;
  data.push_back('\0');  // palette 0
  data.push_back('\0');  // version 0
  for (size_t i = 0; i < image.palette.size(); ++i) {
    const uint32_t argb = image.palette[i];
    const double r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    const double y = kr * r + kg * g + kb * b;
    const double cb = (b - y) / (2 * (1 - kb));
    const double cr = (r - y) / (2 * (1 - kr));
    data.push_back(static_cast<char>(i));
    data.push_back(static_cast<char>(Clamp(16 + y * 219 / 255, 16, 235)));
    data.push_back(static_cast<char>(Clamp(128 + cr * 224 / 255, 16, 240)));
    data.push_back(static_cast<char>(Clamp(128 + cb * 224 / 255, 16, 240)));
    data.push_back(static_cast<char>(argb >> 24));
  }
  return data;
}

void Objects(std::string& out, uint32_t pts, const IndexedImage& image,
             const std::vector<uint8_t>& rle) {
  const size_t length = rle.size() + 4;  // object_data_length counts width and height
  size_t at = 0;
  bool first = true;
  do {
    std::string data;
    Put16(data, 0);        // object 0
    data.push_back('\0');  // version 0
    const size_t header = first ? 11 : 4;
    const size_t take = std::min(rle.size() - at, kSegmentCapacity - header);
    const bool last = at + take == rle.size();
    data.push_back(
        static_cast<char>((first ? kFirstInSequence : 0) | (last ? kLastInSequence : 0)));
    if (first) {
      data.push_back(static_cast<char>((length >> 16) & 0xFF));
      Put16(data, static_cast<uint32_t>(length & 0xFFFF));
      Put16(data, static_cast<uint32_t>(image.width));
      Put16(data, static_cast<uint32_t>(image.height));
    }
    data.append(reinterpret_cast<const char*>(rle.data() + at), take);
    Segment(out, kObjectSegment, pts, data);
    at += take;
    first = false;
  } while (at < rle.size());
}

uint32_t Pts(int64_t ms) { return static_cast<uint32_t>((ms < 0 ? 0 : ms) * 90); }

}  // namespace

namespace {

// Colour key to palette entry, open-addressed: a palette holds at most 256
// entries, so 1024 slots stay sparse.
class ColourSlots {
 public:
  ColourSlots() { std::fill(std::begin(entries_), std::end(entries_), int16_t{-1}); }
  // The entry of key, or -1 with slot left where key would go.
  int16_t Find(uint32_t key, uint32_t& slot) const {
    slot = (key * 0x9E3779B1u) >> 22;
    while (entries_[slot] >= 0 && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
    return entries_[slot];
  }
  void Put(uint32_t slot, uint32_t key, uint8_t entry) {
    keys_[slot] = key;
    entries_[slot] = entry;
  }

 private:
  static constexpr uint32_t kSlots = 1024;
  uint32_t keys_[kSlots] = {};
  int16_t entries_[kSlots];
};

}  // namespace

IndexedImage Quantise(const SubtitleImage& image) {
  if (image.Indexed()) return Quantise(InBgra(image));
  IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  const size_t count = static_cast<size_t>(image.width) * image.height;
  out.indices.resize(count);
  // Dropping low bits of every channel until the colours fit; entry 0 stays
  // for the transparent pixels.
  for (int drop = 0; drop <= 7; ++drop) {
    const uint32_t mask = (0xFFu << drop) & 0xFF;
    const uint32_t wide = mask * 0x01010101u;
    ColourSlots index;
    std::vector<uint64_t> sums;  // per entry: the sum of each channel, for the mean
    bool fits = true;
    out.palette.assign(1, 0);
    sums.assign(5, 0);
    const uint8_t* pixels = image.bgra.data();
    uint8_t* indices = out.indices.data();
    for (size_t i = 0; i < count && fits;) {
      const uint8_t* p = pixels + i * 4;
      // Subtitle rows are runs: the pixels equal to this one take its entry
      // without another look-up.
      const size_t end = i + PixelRun(p, count - i);
      // Transparent pixels keep the entry 0 the indices were made with: no
      // pass writes another entry where alpha is 0.
      if (p[3] == 0) {
        i = end;
        continue;
      }
      const uint32_t argb =
          (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      const uint32_t key = argb & wide;
      uint32_t slot = 0;
      int16_t found = index.Find(key, slot);
      if (found < 0) {
        if (out.palette.size() == 256) {
          fits = false;
          break;
        }
        found = static_cast<int16_t>(out.palette.size());
        index.Put(slot, key, static_cast<uint8_t>(found));
        out.palette.push_back(argb);
        sums.resize(sums.size() + 5, 0);
      }
      const uint8_t entry = static_cast<uint8_t>(found);
      std::memset(indices + i, entry, end - i);
      // Means are taken only when low bits were dropped.
      if (drop > 0) {
        const uint64_t run = end - i;
        for (int c = 0; c < 4; ++c) sums[size_t{entry} * 5 + c] += run * p[c];
        sums[size_t{entry} * 5 + 4] += run;
      }
      i = end;
    }
    if (!fits) continue;
    // Each entry is the mean of the pixels mapped to it.
    for (size_t e = 1; e < out.palette.size() && drop > 0; ++e) {
      const uint64_t n = sums[e * 5 + 4];
      if (n == 0) continue;
      const uint32_t b = static_cast<uint32_t>(sums[e * 5] / n);
      const uint32_t g = static_cast<uint32_t>(sums[e * 5 + 1] / n);
      const uint32_t r = static_cast<uint32_t>(sums[e * 5 + 2] / n);
      const uint32_t a = static_cast<uint32_t>(sums[e * 5 + 3] / n);
      out.palette[e] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return out;
  }
  return out;  // not reached: one bit per channel always fits
}

bool SupEntriesFromPalette(const PaletteView& palette, std::vector<uint32_t>& supPalette,
                           uint8_t* entries) {
  supPalette.assign(1, 0);
  for (int k = 0; k < palette.count; ++k) {
    const uint32_t argb = palette.colours[k];
    if ((argb >> 24) == 0) {
      entries[k] = 0;
      continue;
    }
    if (supPalette.size() == 256) return false;
    entries[k] = static_cast<uint8_t>(supPalette.size());
    supPalette.push_back(argb);
  }
  return true;
}

bool IndexedFromPalette(const PaletteView& palette, IndexedImage& out) {
  uint8_t entries[256];
  if (!SupEntriesFromPalette(palette, out.palette, entries)) return false;
  out.width = palette.width;
  out.height = palette.height;
  const size_t count = static_cast<size_t>(palette.width) * palette.height;
  out.indices.resize(count);
  // Through plain pointers: stores into the vector's bytes could alias its
  // own pointer and would reload it for every pixel.
  const uint8_t* from = palette.indices;
  uint8_t* to = out.indices.data();
  for (size_t i = 0; i < count; ++i) to[i] = entries[from[i]];
  return true;
}

namespace {

// The PGS run-length coding of width x height indices; runAt(line, x, limit)
// answers the entry at line[x] and the length of its run, at most limit.
template <typename RunAt>
std::vector<uint8_t> EncodeRuns(int32_t width, int32_t height, const uint8_t* indices,
                                RunAt runAt) {
  // At most two bytes per pixel (a lone transparent pixel) and two per line,
  // in a buffer left unfilled (zeroing it cost more than the coding) and
  // copied out at its length.
  const size_t bound = static_cast<size_t>(height) * (2 * static_cast<size_t>(width) + 2);
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bound]);
  uint8_t* at = buffer.get();
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* line = indices + static_cast<size_t>(row) * width;
    int32_t x = 0;
    while (x < width) {
      int32_t run = 0;
      const uint8_t colour = runAt(line, x, std::min(width - x, kLongestRun), run);
      if (colour != 0 && run <= 2) {
        // Single pixels of a colour other than 0 are their own byte.
        for (int32_t k = 0; k < run; ++k) *at++ = colour;
      } else if (colour == 0 && run < 64) {
        *at++ = 0x00;
        *at++ = static_cast<uint8_t>(run);
      } else if (colour == 0) {
        *at++ = 0x00;
        *at++ = static_cast<uint8_t>(0x40 | (run >> 8));
        *at++ = static_cast<uint8_t>(run & 0xFF);
      } else if (run < 64) {
        *at++ = 0x00;
        *at++ = static_cast<uint8_t>(0x80 | run);
        *at++ = colour;
      } else {
        *at++ = 0x00;
        *at++ = static_cast<uint8_t>(0xC0 | (run >> 8));
        *at++ = static_cast<uint8_t>(run & 0xFF);
        *at++ = colour;
      }
      x += run;
    }
    *at++ = 0x00;
    *at++ = 0x00;
  }
  return std::vector<uint8_t>(buffer.get(), at);
}

}  // namespace

std::vector<uint8_t> EncodePgsRle(const PaletteView& palette, const uint8_t* entries) {
  return EncodeRuns(
      palette.width, palette.height, palette.indices,
      [entries](const uint8_t* line, int32_t x, int32_t limit, int32_t& run) {
        const uint8_t colour = entries[line[x]];
        run = static_cast<int32_t>(ByteRun(line + x, static_cast<size_t>(limit)));
        // Opaque colours have entries of their own; transparent
        // ones all share entry 0, so their runs join.
        if (colour == 0) {
          while (run < limit && entries[line[x + run]] == 0) {
            run += static_cast<int32_t>(ByteRun(line + x + run, static_cast<size_t>(limit - run)));
          }
        }
        return colour;
      });
}

std::vector<uint8_t> EncodePgsRle(const IndexedImage& image) {
  return EncodeRuns(image.width, image.height, image.indices.data(),
                    [](const uint8_t* line, int32_t x, int32_t limit, int32_t& run) {
                      run = static_cast<int32_t>(ByteRun(line + x, static_cast<size_t>(limit)));
                      return line[x];
                    });
}

namespace {

int32_t Scale(int32_t value, int32_t to, int32_t from) {
  return static_cast<int32_t>(static_cast<int64_t>(value) * to / from);
}

bool SameSize(const SubtitleImage& image, int32_t videoWidth, int32_t videoHeight) {
  return image.canvasWidth <= 0 || image.canvasHeight <= 0 ||
         (image.canvasWidth == videoWidth && image.canvasHeight == videoHeight);
}

}  // namespace

VideoPlace PlaceOnVideo(const SubtitleImage& image, int32_t videoWidth, int32_t videoHeight) {
  if (SameSize(image, videoWidth, videoHeight)) {
    return {image.x, image.y, image.width, image.height};
  }
  VideoPlace place;
  place.x = Scale(image.x, videoWidth, image.canvasWidth);
  place.y = Scale(image.y, videoHeight, image.canvasHeight);
  place.width = std::max(1, Scale(image.x + image.width, videoWidth, image.canvasWidth) - place.x);
  place.height =
      std::max(1, Scale(image.y + image.height, videoHeight, image.canvasHeight) - place.y);
  return place;
}

SubtitleImage ScaledToVideo(const SubtitleImage& image, int32_t videoWidth, int32_t videoHeight) {
  if (SameSize(image, videoWidth, videoHeight)) return image;
  // An indexed image is scaled as its BGRA form would be: each output pixel
  // takes the index of its source pixel.
  const bool indexed = image.Indexed();
  const size_t bytes = indexed ? 1 : 4;
  const uint8_t* in = indexed ? image.indices.data() : image.bgra.data();
  SubtitleImage out;
  out.canvasWidth = videoWidth;
  out.canvasHeight = videoHeight;
  const VideoPlace place = PlaceOnVideo(image, videoWidth, videoHeight);
  out.x = place.x;
  out.y = place.y;
  out.width = place.width;
  out.height = place.height;
  std::vector<uint8_t> pixels(static_cast<size_t>(out.width) * out.height * bytes);
  // The source column of each output column, the same on every row.
  std::vector<int32_t> sources(static_cast<size_t>(out.width));
  for (int32_t column = 0; column < out.width; ++column) {
    sources[static_cast<size_t>(column)] =
        std::min(image.width - 1, Scale(column, image.width, out.width));
  }
  for (int32_t row = 0; row < out.height; ++row) {
    const int32_t from = std::min(image.height - 1, Scale(row, image.height, out.height));
    for (int32_t column = 0; column < out.width; ++column) {
      const int32_t source = sources[static_cast<size_t>(column)];
      const uint8_t* p = in + (static_cast<size_t>(from) * image.width + source) * bytes;
      std::copy(p, p + bytes, &pixels[(static_cast<size_t>(row) * out.width + column) * bytes]);
    }
  }
  if (indexed) {
    out.indices = std::move(pixels);
    out.palette = image.palette;
  } else {
    out.bgra = std::move(pixels);
  }
  return out;
}

std::string SupDisplaySets(const SubtitleImage& shown, int64_t startMs, int64_t endMs,
                           const VideoFormat& format, uint16_t& compositionNumber,
                           const PaletteView* palette) {
  // Most subtitles are drawn for the video's size and need no copy.
  SubtitleImage scaled;
  const bool same = SameSize(shown, format.width, format.height);
  if (!same) scaled = ScaledToVideo(shown, format.width, format.height);
  const SubtitleImage& image = same ? shown : scaled;
  IndexedImage indexed;
  std::vector<uint8_t> rle;
  // The palette describes the image given, not a copy scaled here. Its
  // indices are coded as they are, each through its SUP entry, without an
  // indexed copy of the image.
  const bool samePixels = same && palette != nullptr && palette->width == image.width &&
                          palette->height == image.height;
  uint8_t entries[256];
  if (samePixels && SupEntriesFromPalette(*palette, indexed.palette, entries)) {
    indexed.width = palette->width;
    indexed.height = palette->height;
    rle = EncodePgsRle(*palette, entries);
  } else {
    indexed = Quantise(image);
    rle = EncodePgsRle(indexed);
  }
  std::string out;
  const uint32_t start = Pts(startMs);
  Segment(out, kCompositionSegment, start,
          Composition(format, compositionNumber++, kEpochStart, &image));
  Segment(out, kWindowSegment, start, Window(image));
  Segment(out, kPaletteSegment, start, Palette(indexed, format.height));
  Objects(out, start, indexed, rle);
  Segment(out, kEndSegment, start, "");
  // The end: the same window with no object in it.
  const uint32_t end = Pts(endMs);
  Segment(out, kCompositionSegment, end,
          Composition(format, compositionNumber++, kNormal, nullptr));
  Segment(out, kWindowSegment, end, Window(image));
  Segment(out, kEndSegment, end, "");
  return out;
}

}  // namespace velmora::cli
