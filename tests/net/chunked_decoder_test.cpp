/*
 * Cuts a chunked HTTP body at chosen places, feeds the pieces to one decoder and checks that the
 * joined output and the final verdict don't depend on the cuts. Well-formed bodies are cut once at
 * every position and then at many random ones, while bad size lines must end the body without
 * losing the data before them. The last test drives the decoder directly, to tell a rewritten
 * block from one passed in place.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/chunked_decoder.h"
#include "net_test_support.h"

namespace velmora::net {
namespace {

using testing::Bytes;

// Runs the decoder over wire cut at the given positions, as receive blocks
// that each begin a fresh buffer; answers the data and the last verdict.
Bytes Decode(const std::string& wire, const std::vector<size_t>& cuts, int32_t& last) {
  std::vector<uint8_t> scratch(wire.size() + 1);
  // One decoder serves all the blocks, since a size line or chunk begun in one has to continue in
  // the next.
  ChunkedDecoder decoder(scratch.data());
  Bytes out;
  last = DechunkRewritten;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(wire.size());
  for (const size_t end : ends) {
    if (end < from) continue;
    Bytes block(wire.begin() + static_cast<std::ptrdiff_t>(from),
                wire.begin() + static_cast<std::ptrdiff_t>(end));
    block.push_back(0xEE);  // a sentinel beyond the block's length
    PacketBlock descriptor{block.data(), static_cast<int32_t>(end - from), 0, 0};
    last = decoder.DechunkBlock(descriptor);
    // The length is an end position counted from the block's start, not from the offset: offset 3
    // and length 10 give 7 bytes.
    out.insert(out.end(), block.begin() + descriptor.offset, block.begin() + descriptor.length);
    from = end;
    if (last == DechunkEnded || last == DechunkMalformed) break;
  }
  return out;
}

std::string Body() {
  std::string body;
  for (int i = 0; i < 300; ++i) body.push_back(static_cast<char>('A' + i % 26));
  return body;
}

// The body in chunks of 1, 26 (with an extension), 0x100 and the rest.
std::string Wire(const std::string& body) {
  // 0x1A is 26 and 0x100 is 256, so 283 bytes come before the last chunk, whose 0x11 = 17
  // completes the 300. Its size line also tests leading spaces.
  return "1\r\n" + body.substr(0, 1) + "\r\n" + "1A;ext=1\r\n" + body.substr(1, 26) + "\r\n" +
         "100\r\n" + body.substr(27, 256) + "\r\n" + "  11\r\n" + body.substr(283) + "\r\n" +
         "0\r\n\r\n";
}

TEST(ChunkedDecoder, GivesTheDataWhereverTheStreamIsCutOnce) {
  const std::string body = Body();
  const std::string wire = Wire(body);
  // Cut 0 makes the first block empty, which must not end the body.
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    int32_t last = 0;
    const Bytes out = Decode(wire, {cut}, last);
    EXPECT_EQ(std::string(out.begin(), out.end()), body) << "cut at " << cut;
    EXPECT_EQ(last, DechunkEnded) << "cut at " << cut;
  }
}

TEST(ChunkedDecoder, GivesTheDataWhereverTheStreamIsCutManyTimes) {
  const std::string body = Body();
  const std::string wire = Wire(body);
  // The fixed seed repeats the same cuts on each run; pieces of 1 to 9 bytes can split a size line
  // or its CRLF over several blocks.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<size_t> cuts;
    size_t at = 0;
    while ((at += 1 + random() % 9) < wire.size()) cuts.push_back(at);
    int32_t last = 0;
    const Bytes out = Decode(wire, cuts, last);
    ASSERT_EQ(std::string(out.begin(), out.end()), body) << "round " << round;
  }
}

struct BadSizeCase {
  const char* description;
  std::string sizeLine;
};

class ChunkedDecoderBadSize : public ::testing::TestWithParam<BadSizeCase> {};

TEST_P(ChunkedDecoderBadSize, EndsTheBodyAsMalformedKeepingTheDataBefore) {
  const std::string wire = "3\r\nabc\r\n" + GetParam().sizeLine + "\r\nmore\r\n";
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    int32_t last = 0;
    const Bytes out = Decode(wire, {cut}, last);
    EXPECT_EQ(last, DechunkMalformed) << "cut at " << cut;
    // Data decoded earlier in the block that turns out malformed still has to be handed over.
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc") << "cut at " << cut;
  }
}

// 100000000 is 2^32, one more than 32 bits hold. The last row's value is only 4, the length of
// "more", so accepting its 41 digits would show as "abcmore".
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkedDecoderBadSize,
    ::testing::Values(BadSizeCase{"not_hex", "zz"}, BadSizeCase{"empty", ""},
                      BadSizeCase{"overflows_32_bits", "100000000"},
                      BadSizeCase{"longer_than_its_buffer", std::string(40, '0') + "4"}),
    [](const ::testing::TestParamInfo<BadSizeCase>& row) { return row.param.description; });

TEST(ChunkedDecoder, AHugeChunkPassesInPlaceWithoutWrapping) {
  std::vector<uint8_t> scratch(64);
  ChunkedDecoder decoder(scratch.data());
  // The largest 32-bit size, which would be -1 if held signed. Its line takes 10 of the 30 bytes,
  // leaving 20 of data; the next 1000 lie wholly inside the chunk and need no rewriting.
  std::string wire = "FFFFFFFF\r\n" + std::string(20, 'x');
  Bytes block(wire.begin(), wire.end());
  PacketBlock first{block.data(), static_cast<int32_t>(block.size()), 0, 0};
  EXPECT_EQ(decoder.DechunkBlock(first), DechunkRewritten);
  EXPECT_EQ(first.length, 20);
  Bytes next(1000, 'y');
  PacketBlock second{next.data(), 1000, 0, 0};
  EXPECT_EQ(decoder.DechunkBlock(second), DechunkInPlace);
  EXPECT_EQ(second.offset, 0);
  EXPECT_EQ(second.length, 1000);
}

}  // namespace
}  // namespace velmora::net
