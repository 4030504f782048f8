#include "png_indexed.h"

#include <zlib.h>

#include <cstring>

#include "adler32.h"

namespace velmora::cli {

namespace {

// libpng's IDAT size (PNG_ZBUF_SIZE): it writes a chunk whenever its zlib
// output buffer of this size is full.
constexpr size_t kIdatSize = 8192;
constexpr int kLevel = 1;
constexpr int kMemoryLevel = 8;
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterUp = 2;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
  Put32(out, static_cast<uint32_t>(length));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, static_cast<uInt>(length + 4));
  Put32(out, static_cast<uint32_t>(crc));
}

// libpng's zlib window for an image of size filtered bytes (png_deflate_claim
// with the compression-header optimisation): halved while the data and
// zlib's lookahead of 262 bytes fit in half of it, from 2^15.
int WindowBits(size_t size) {
  int bits = 15;
  if (size <= 16384) {
    size_t half = size_t{1} << (bits - 1);
    while (size + 262 <= half) {
      half >>= 1;
      --bits;
    }
  }
  return bits == 8 ? 9 : bits;
}

// libpng's optimize_cmf on the first IDAT: the zlib header claims the
// smallest window that holds the whole image, which may be below the window
// zlib was given.
void OptimiseHeader(uint8_t* data, size_t size) {
  if (size > 16384) return;
  unsigned cmf = data[0];
  if ((cmf & 0x0F) != 8 || (cmf & 0xF0) > 0x70) return;
  unsigned info = cmf >> 4;
  unsigned half = 1u << (info + 7);
  if (size > half) return;
  do {
    half >>= 1;
    --info;
  } while (info > 0 && size <= half);
  cmf = (cmf & 0x0F) | (info << 4);
  data[0] = static_cast<uint8_t>(cmf);
  unsigned flags = data[1] & 0xE0u;
  flags += 0x1F - ((cmf << 8) + flags) % 0x1F;
  data[1] = static_cast<uint8_t>(flags);
}

}  // namespace

struct IndexedPngCoder::Stream {
  z_stream z{};
  int windowBits = 0;  // of the stream set up; 0 before the first
  ~Stream() {
    if (windowBits != 0) deflateEnd(&z);
  }
};

IndexedPngCoder::IndexedPngCoder() : stream_(new Stream) {}

IndexedPngCoder::~IndexedPngCoder() = default;

bool IndexedPngCoder::Encode(int32_t width, int32_t height, const uint8_t* indices,
                             const uint32_t* colours, int count, std::vector<uint8_t>& png) {
  png.clear();
  const auto rowBytes = static_cast<size_t>(width);
  const size_t size = (rowBytes + 1) * static_cast<size_t>(height);
  // One row has nothing above it to filter against: libpng writes it
  // unfiltered. Otherwise every row is filtered up, the first against zeros.
  const uint8_t filter = height == 1 ? kFilterNone : kFilterUp;
  filtered_.resize(size);
  uint8_t* out = filtered_.data();
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* line = indices + rowBytes * static_cast<size_t>(row);
    *out++ = filter;
    if (filter == kFilterNone || row == 0) {
      std::memcpy(out, line, rowBytes);
    } else {
      const uint8_t* above = line - rowBytes;
      for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(line[i] - above[i]);
    }
    out += rowBytes;
  }

  // zlib deflates without its wrapper (negative window bits: the same
  // compressed bits), and the stream's header and Adler-32 trailer are
  // written here, the checksum faster than zlib's.
  Stream& stream = *stream_;
  const int bits = WindowBits(size);
  if (stream.windowBits != bits) {
    if (stream.windowBits != 0) deflateEnd(&stream.z);
    stream.z = z_stream{};
    stream.windowBits = 0;
    if (deflateInit2(&stream.z, kLevel, Z_DEFLATED, -bits, kMemoryLevel, Z_RLE) != Z_OK) {
      return false;
    }
    stream.windowBits = bits;
  } else if (deflateReset(&stream.z) != Z_OK) {
    return false;
  }
  constexpr size_t kHeader = 2, kTrailer = 4;
  compressed_.resize(kHeader + deflateBound(&stream.z, static_cast<uLong>(size)) + kTrailer);
  stream.z.next_in = filtered_.data();
  stream.z.avail_in = static_cast<uInt>(size);
  stream.z.next_out = compressed_.data() + kHeader;
  stream.z.avail_out = static_cast<uInt>(compressed_.size() - kHeader - kTrailer);
  if (deflate(&stream.z, Z_FINISH) != Z_STREAM_END) return false;
  // zlib's header for these settings (RFC 1950 2.2): deflate with the
  // window, level flags 0 (level 1 and Z_RLE), no dictionary, FCHECK.
  unsigned zlibHeader = (Z_DEFLATED + ((static_cast<unsigned>(bits) - 8) << 4)) << 8;
  zlibHeader += 31 - zlibHeader % 31;
  compressed_[0] = static_cast<uint8_t>(zlibHeader >> 8);
  compressed_[1] = static_cast<uint8_t>(zlibHeader);
  size_t compressedSize = compressed_.size() - kTrailer - stream.z.avail_out;
  const uint32_t check = Adler32(filtered_.data(), size);
  for (int shift = 24; shift >= 0; shift -= 8) {
    compressed_[compressedSize++] = static_cast<uint8_t>(check >> shift);
  }
  OptimiseHeader(compressed_.data(), size);

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.reserve(compressedSize + 3 * static_cast<size_t>(count) + 128);
  png.insert(png.end(), kSignature, kSignature + 8);
  uint8_t header[13];
  const auto w = static_cast<uint32_t>(width);
  const auto h = static_cast<uint32_t>(height);
  const uint8_t fields[13] = {static_cast<uint8_t>(w >> 24),
                              static_cast<uint8_t>(w >> 16),
                              static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(w),
                              static_cast<uint8_t>(h >> 24),
                              static_cast<uint8_t>(h >> 16),
                              static_cast<uint8_t>(h >> 8),
                              static_cast<uint8_t>(h),
                              8,  // bit depth
                              3,  // colour type: palette
                              0,
                              0,
                              0};
  std::memcpy(header, fields, sizeof header);
  Chunk(png, "IHDR", header, sizeof header);
  uint8_t palette[3 * 256];
  uint8_t alphas[256];
  for (int i = 0; i < count; ++i) {
    const uint32_t c = colours[i];
    palette[3 * i] = static_cast<uint8_t>(c >> 16);
    palette[3 * i + 1] = static_cast<uint8_t>(c >> 8);
    palette[3 * i + 2] = static_cast<uint8_t>(c);
    alphas[i] = static_cast<uint8_t>(c >> 24);
  }
  Chunk(png, "PLTE", palette, 3 * static_cast<size_t>(count));
  Chunk(png, "tRNS", alphas, static_cast<size_t>(count));
  for (size_t at = 0; at < compressedSize; at += kIdatSize) {
    const size_t take = compressedSize - at < kIdatSize ? compressedSize - at : kIdatSize;
    Chunk(png, "IDAT", compressed_.data() + at, take);
  }
  Chunk(png, "IEND", nullptr, 0);
  return true;
}

}  // namespace velmora::cli
