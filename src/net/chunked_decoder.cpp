/*
 * Strips chunk framing from one block at a time. DechunkBlock first drops framing bytes owed from
 * the previous block, then finishes an open chunk, then alternates between size lines and data
 * until the block is used up. What is cut off at the end is carried in skipCount_, chunkRemaining_
 * and sizeText_, so blocks must be passed in stream order, with Reset between streams.
 */
#include "net/chunked_decoder.h"

#include <algorithm>
#include <cstring>

#include "platform/debug_output.h"

namespace velmora::net {

namespace {

int32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void ChunkedDecoder::Reset() {
  chunkRemaining_ = 0;
  skipCount_ = 0;
  std::memset(sizeText_, 0, sizeof sizeText_);
  sizeTextLength_ = 0;
}

bool ChunkedDecoder::ReadSize(uint32_t& size) const {
  int32_t i = 0;
  while (i < sizeTextLength_ && (sizeText_[i] == ' ' || sizeText_[i] == '\t')) ++i;
  uint64_t value = 0;
  int32_t digits = 0;
  for (; i < sizeTextLength_; ++i) {
    const int32_t digit = HexValue(sizeText_[i]);
    if (digit < 0) break;  // chunk extensions and the CR end the number
    value = value * 16 + static_cast<uint64_t>(digit);
    // Testing after each digit keeps the 64-bit value itself from overflowing. "1a" gives 1 * 16 +
    // 10 = 26.
    if (value > 0xFFFFFFFFull) return false;
    ++digits;
  }
  size = static_cast<uint32_t>(value);
  return digits > 0;
}

int32_t ChunkedDecoder::DechunkBlock(PacketBlock& block) {
  const uint8_t* input = block.data + block.offset;
  const int32_t payload = std::max(0, block.length - block.offset);
  const int32_t skipped = std::min(skipCount_, payload);
  skipCount_ -= skipped;
  input += skipped;
  const int32_t available = payload - skipped;

  // The block ends inside the open chunk, so no copying is needed. The last two bytes owed are CR
  // LF and must not count as data: with 102 owed and 101 available, 100 are data and 1 stays owed.
  if (chunkRemaining_ > available) {
    const int64_t data = std::max<int64_t>(0, std::min<int64_t>(available, chunkRemaining_ - 2));
    block.offset += skipped;
    block.length = block.offset + static_cast<int32_t>(data);
    chunkRemaining_ -= available;
    return DechunkInPlace;
  }

  int32_t gathered = 0;
  auto gather = [&](const uint8_t* from, int64_t count) {
    if (count <= 0) return;
    std::memcpy(scratch_ + gathered, from, static_cast<size_t>(count));
    gathered += static_cast<int32_t>(count);
  };
  int32_t i = 0;
  if (chunkRemaining_ > 0) {
    // The count is zero or negative when only the closing CR LF, or its LF, is still owed; gather
    // then copies nothing.
    gather(input, chunkRemaining_ - 2);
    i = static_cast<int32_t>(chunkRemaining_);
    chunkRemaining_ = 0;
  }

  int32_t result = DechunkRewritten;
  while (i < available) {
    const uint8_t byte = input[i];
    // Tested before the byte is stored, so sizeText_ cannot overrun on a line without a CR.
    if (sizeTextLength_ >= kSizeTextCapacity) {
      result = DechunkMalformed;
      break;
    }
    sizeText_[sizeTextLength_++] = static_cast<char>(byte);
    ++i;
    if (byte != '\r') continue;
    uint32_t size = 0;
    if (!ReadSize(size)) {
      result = DechunkMalformed;
      break;
    }
    // Decoding stops at the CR of the zero size; whatever follows in the block is dropped.
    if (size == 0) {
      result = DechunkEnded;
      break;
    }
    std::memset(sizeText_, 0, sizeof sizeText_);
    sizeTextLength_ = 0;
    if (i >= available) {  // the CR ended the block: its LF comes first in the next
      skipCount_ = 1;
      chunkRemaining_ = int64_t{size} + 2;
      break;
    }
    const int32_t start = i + 1;  // behind the LF
    if (start >= available) {
      chunkRemaining_ = int64_t{size} + 2;
      break;
    }
    const int32_t left = available - start;
    if (int64_t{size} > left) {
      gather(input + start, left);
      chunkRemaining_ = int64_t{size} - left + 2;
      break;
    }
    gather(input + start, size);
    // For "4", CR LF, "abcd", CR LF, start is 3 and next is 9. If the block has only 8 bytes, one
    // LF is left to skip in the next.
    const int64_t next = int64_t{start} + size + 2;  // behind the closing CR LF
    if (next > available) {
      skipCount_ = static_cast<int32_t>(next - available);
      break;
    }
    i = static_cast<int32_t>(next);
  }
  if (result == DechunkMalformed) platform::DebugLine("Http: Malformed chunk size.\n");
  if (result != DechunkRewritten) Reset();

  // The input lies in block.data itself, so the gathered bytes are copied back only after parsing
  // is done.
  std::memcpy(block.data, scratch_, static_cast<size_t>(gathered));
  block.length = gathered;
  block.offset = 0;
  return result;
}

}  // namespace velmora::net
