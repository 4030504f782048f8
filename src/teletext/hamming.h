// The protection codes of teletext packets (ETSI EN 300 706, 8.1-8.3): odd
// parity on 8-bit characters, Hamming 8/4 on addresses and control bits,
// Hamming 24/18 on enhancement triplets. Bytes are taken in the order of
// EN 300 706 (bit 1 = least significant), after the bit reversal of the
// EN 300 472 data field.
#ifndef VELMORA_TELETEXT_HAMMING_H
#define VELMORA_TELETEXT_HAMMING_H

#include <cstdint>

namespace velmora::teletext {

// What a check found: whole, a single bit mended, or damaged beyond repair.
enum class Check : uint8_t { kClean, kCorrected, kFailed };

// A Hamming 8/4 byte: the four data bits, or -1 when two or more bits are
// wrong. check (optional) says what was found.
int Hamming84(uint8_t byte, Check* check = nullptr);

// Three Hamming 24/18 bytes (least significant first): the 18 data bits, or
// -1 when the triplet cannot be mended.
int32_t Hamming2418(const uint8_t* bytes, Check* check = nullptr);

// True when the byte has odd parity (8.1); the character is byte & 0x7F.
bool OddParity(uint8_t byte);

// The byte with its bit order reversed (EN 300 472 sends each byte least
// significant bit first).
uint8_t ReverseBits(uint8_t byte);

}  // namespace velmora::teletext

#endif
