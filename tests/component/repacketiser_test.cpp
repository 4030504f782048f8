/*
 * Cuts synthetic streams of numbered transport packets into chunks, feeds them to the repacketiser
 * and checks which packets come out. The shared path detects the framing over the whole stream,
 * configures the repacketiser with the result, passes in the chunks and then drains the queue.
 * Since every packet carries its own number, one list comparison shows loss, duplication and
 * reordering at once. The cases cover random cuts in each framing, how blocks fill up, and a
 * datagram with a damaged header.
 */
#include "component/repacketiser.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/ts_writer.h"
#include "ts/packet_framing.h"

namespace velmora::component {
namespace {

using testing::Bytes;

enum class Form { Plain, Prefixed, Padded204, Rtp, RtpWithCsrcAndExtension };

struct FormCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* description;
  Form form;
};

Bytes Frame(const Bytes& packets, Form form) {
  switch (form) {
    case Form::Plain:
      return packets;
    case Form::Prefixed:
      return testing::ToPrefixed(packets, 0xA5A5A5A5);
    case Form::Padded204:
      return testing::ToPadded(packets);
    case Form::Rtp:
      return testing::ToRtp(packets, 7);
    case Form::RtpWithCsrcAndExtension: {
      testing::RtpOptions options;
      options.csrcs = {1, 2};
      options.extension = true;
      options.extensionWords = {9, 9, 9};
      return testing::ToRtp(packets, 7, options);
    }
  }
  return {};
}

// Feeds the stream cut at the given lengths and answers the packet numbers
// found in the blocks, checking every block holds whole packets.
std::vector<int> Cut(const Bytes& stream, const std::vector<size_t>& pieces, int& blocks) {
  ts::PacketStructure structure{};
  ts::RtpHeaderInfo reference{};
  // Detection sees the joined stream, not the first piece, so short pieces cannot affect the
  // configuration.
  EXPECT_TRUE(ts::DetectPacketStructure(stream.data(), static_cast<int32_t>(stream.size()),
                                        structure, reference));
  Repacketiser repacketiser;
  repacketiser.Configure(structure, reference);
  PacketQueue queue;
  size_t at = 0;
  for (const size_t piece : pieces) {
    // The last piece may reach past the end of the stream; clamping it keeps the read inside the
    // buffer.
    const size_t length = std::min(piece, stream.size() - at);
    repacketiser.Repacketise(stream.data() + at, static_cast<int32_t>(length), queue);
    at += length;
  }
  // Pieces that add up to less than the stream leave a remainder, which goes in as one last chunk.
  if (at < stream.size()) {
    repacketiser.Repacketise(stream.data() + at, static_cast<int32_t>(stream.size() - at), queue);
  }
  std::vector<int> numbers;
  blocks = 0;
  while (OwnedPacketBlock* block = queue.PopFront()) {
    ++blocks;
    EXPECT_EQ(block->block.length % kTsPacketSize, 0);
    EXPECT_GT(block->block.length, 0);
    EXPECT_LE(block->packetCount(), kPacketsPerBlock);
    for (int32_t p = 0; p < block->block.length; p += kTsPacketSize) {
      EXPECT_EQ(block->block.data[p], 0x47);
      numbers.push_back(testing::PacketNumber(block->block.data + p));
    }
    // A popped block belongs to this loop, and its data must be read before it is freed.
    PacketQueue::FreeBlock(block);
  }
  return numbers;
}

std::vector<int> Sequence(int count) {
  std::vector<int> numbers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) numbers[static_cast<size_t>(i)] = i;
  return numbers;
}

class RepacketiserForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(RepacketiserForm, StoresEveryPacketOnceWhereverTheChunksEnd) {
  const Bytes stream = Frame(testing::NumberedPackets(300), GetParam().form);
  // The fixed seed gives the same cuts on every run, so a failing round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    std::vector<size_t> pieces;
    for (size_t total = 0; total < stream.size();) {
      // Odd rounds cut 1 to 400 bytes, often less than a packet; even rounds up to 3000, which
      // span several. The 1 guarantees that the loop ends.
      const size_t piece = 1 + random() % (round % 2 ? 400 : 3000);
      pieces.push_back(piece);
      total += piece;
    }
    int blocks = 0;
    ASSERT_EQ(Cut(stream, pieces, blocks), Sequence(300)) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RepacketiserForm,
    ::testing::Values(FormCase{"plain", Form::Plain}, FormCase{"prefixed", Form::Prefixed},
                      FormCase{"padded_204", Form::Padded204}, FormCase{"rtp", Form::Rtp},
                      FormCase{"rtp_csrc_extension", Form::RtpWithCsrcAndExtension}),
    [](const ::testing::TestParamInfo<FormCase>& row) { return row.param.description; });

TEST(Repacketiser, FillsBlocksOf42AndPushesTheRestAtTheEndOfTheChunk) {
  int blocks = 0;
  // 50,008 bytes of 188-byte packets are 266 packets: six full blocks and 14.
  EXPECT_EQ(Cut(testing::NumberedPackets(266), {266 * 188}, blocks), Sequence(266));
  EXPECT_EQ(blocks, 7);
  // One packet more than a full block: 42 in the first and a single one in the second.
  EXPECT_EQ(Cut(testing::NumberedPackets(43), {43 * 188}, blocks), Sequence(43));
  EXPECT_EQ(blocks, 2);
}

// The 21 packets travel seven to a datagram, so the damaged second one holds numbers 7 to 13.
TEST(Repacketiser, DropsOnlyTheDatagramWhoseHeaderClaimsMoreThanItHas) {
  std::vector<Bytes> datagrams = testing::ToRtpDatagrams(testing::NumberedPackets(21), 7);
  // The second datagram claims 15 CSRCs and an extension of 0xFFFF words.
  datagrams[1][0] |= 0x1F;
  Bytes stream;
  std::vector<size_t> pieces;
  for (const Bytes& datagram : datagrams) {
    stream.insert(stream.end(), datagram.begin(), datagram.end());
    pieces.push_back(datagram.size());  // one receive per datagram
  }
  int blocks = 0;
  const std::vector<int> numbers = Cut(stream, pieces, blocks);
  // Stops here on an empty result, because front() and back() below need at least one element.
  ASSERT_FALSE(numbers.empty());
  for (const int number : numbers) EXPECT_TRUE(number < 7 || number >= 14) << number;
  // The first and last packets show that output began before the damaged datagram and resumed
  // after it.
  EXPECT_EQ(numbers.front(), 0);
  EXPECT_EQ(numbers.back(), 20);
}

}  // namespace
}  // namespace velmora::component
