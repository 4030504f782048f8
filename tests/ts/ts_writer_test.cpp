// The fixture writer against hand-computed bytes.
#include "support/ts_writer.h"

#include <gtest/gtest.h>

#include "support/json.h"

namespace velmora::testing {
namespace {

// Header 4, length byte 1, flags 1, stuffing 180 and payload 2 add up to 188. The stuffing comes
// first, so the payload ends flush with the packet.
TEST(TsWriterTest, PacketWithShortPayloadIsStuffedInTheAdaptationField) {
  const Bytes p = MakePacket(0x100, 5, Bytes{0xAA, 0xBB}, {.payloadUnitStart = true});
  ASSERT_EQ(p.size(), 188u);
  EXPECT_EQ(p[0], 0x47);
  EXPECT_EQ(p[1], 0x41);  // payload_unit_start, PID high bits 0x01
  EXPECT_EQ(p[2], 0x00);
  EXPECT_EQ(p[3], 0x35);  // adaptation field and payload, cc 5
  EXPECT_EQ(p[4], 181);   // 188 - 5 - 2
  EXPECT_EQ(p[5], 0x00);  // no flags
  for (int i = 6; i < 186; ++i) ASSERT_EQ(p[i], 0xFF) << i;
  EXPECT_EQ(p[186], 0xAA);
  EXPECT_EQ(p[187], 0xBB);
}

// 184 bytes fill all that the 4-byte header leaves, so byte 3 is 0x10 (payload only) with counter
// 15.
TEST(TsWriterTest, FullPayloadHasNoAdaptationField) {
  const Bytes payload(184, 0x5A);
  const Bytes p = MakePacket(0x1FFF, 15, payload);
  EXPECT_EQ(p[1], 0x1F);
  EXPECT_EQ(p[2], 0xFF);
  EXPECT_EQ(p[3], 0x1F);
  EXPECT_EQ(p[4], 0x5A);
}

TEST(TsWriterTest, AdaptationOnlyPacketWithPcrAndDiscontinuity) {
  const Bytes p = MakePacket(0x31, 0, {},
                             {.discontinuity = true, .pcr = 0x100000003LL, .adaptationOnly = true});
  // Flags 0x90 are discontinuity 0x80 and PCR 0x10. The upper 32 bits of the 33-bit base
  // 0x100000003 are 0x80000001; its last bit, six reserved ones and a zero extension give 0xFE
  // 0x00.
  const Bytes expected{0x47, 0x00, 0x31, 0x20, 183, 0x90, 0x80, 0x00, 0x00, 0x01, 0xFE, 0x00};
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 12), expected);
  EXPECT_EQ(p[12], 0xFF);
  EXPECT_EQ(p[187], 0xFF);
}

TEST(TsWriterTest, PayloadTooLongThrows) {
  // A PCR of 0 still counts as given. Its adaptation field takes 8 bytes and leaves 176, so 184 do
  // not fit.
  EXPECT_THROW(MakePacket(1, 0, Bytes(184, 0), {.pcr = 0}), std::invalid_argument);
}

TEST(TsWriterTest, Crc32HasTheStandardCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(Bytes(check.begin(), check.end())), 0x0376E6E7u);
}

TEST(TsWriterTest, PatSectionBytes) {
  const Bytes pat = MakePat(1, {{1, 0x1000}});
  // section_length 0x0D counts the 13 bytes after it: 5 of header, 4 for the program and 4 of
  // CRC_32. PID 0x1000 under three reserved ones reads 0xF0 0x00.
  const Bytes head{0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
  ASSERT_EQ(pat.size(), 16u);
  EXPECT_EQ(Bytes(pat.begin(), pat.begin() + 12), head);
  EXPECT_EQ(Crc32(pat), 0u);  // a section with its CRC_32 leaves no remainder
}

TEST(TsWriterTest, PmtWithDescriptors) {
  const Bytes pmt = MakePmt(7, 0x101, {{0x06, 0x102, SubtitlingDescriptor({{"eng", 0x10, 1, 2}})}});
  // section_length 0x1C is the 24 bytes listed after it plus the CRC_32. The stream's 0x0A covers
  // the whole descriptor, while the descriptor's own 0x08 leaves out its tag and length bytes.
  const Bytes expected{0x02, 0xB0, 0x1C, 0x00, 0x07, 0xC1, 0x00, 0x00,  // header
                       0xE1, 0x01, 0xF0, 0x00,                          // PCR, no program info
                       0x06, 0xE1, 0x02, 0xF0, 0x0A,                    // stream entry
                       0x59, 0x08, 'e',  'n',  'g',  0x10, 0x00, 0x01, 0x00, 0x02};
  ASSERT_EQ(pmt.size(), expected.size() + 4);
  EXPECT_EQ(Bytes(pmt.begin(), pmt.end() - 4), expected);
  EXPECT_EQ(Crc32(pmt), 0u);
}

TEST(TsWriterTest, SdtServiceDescriptor) {
  const Bytes sdt = MakeSdt(1, 2, {{0x10, "P", "Nm"}});
  // 0x19 is the 21 bytes listed after it plus the CRC_32. The descriptor length 6 is the service
  // type, two string lengths and three letters.
  const Bytes expected{0x42, 0xB0, 0x19, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00,
                       0x02, 0xFF, 0x00, 0x10, 0xFC, 0x80, 0x08,  // service 0x10, running, loop 8
                       0x48, 0x06, 0x01, 0x01, 'P',  0x02, 'N',  'm'};
  EXPECT_EQ(Bytes(sdt.begin(), sdt.end() - 4), expected);
}

TEST(TsWriterTest, SectionPacketsHonourCutsAndTail) {
  const Bytes section(300, 0x11);
  uint8_t cc = 14;
  const Bytes tail{0xAB, 0xCD};
  // The 300 bytes go out as 10, 140 and 150. The first payload is 13 bytes: pointer_field, two of
  // tail and ten of section.
  const Bytes packets = SectionPackets(0x20, section, cc, {10, 150}, tail);
  ASSERT_EQ(packets.size(), 3u * 188);
  // The counter has four bits: the packets carry 14, 15 and 0.
  EXPECT_EQ(cc, 1);
  EXPECT_EQ(packets[1], 0x40);
  EXPECT_EQ(packets[3], 0x3E);  // cut short: adaptation-field stuffing
  EXPECT_EQ(packets[4], 183 - 13);
  EXPECT_EQ(packets[188 - 13], 2);  // pointer_field over the tail
  EXPECT_EQ(packets[188 - 12], 0xAB);
  EXPECT_EQ(packets[188 - 10], 0x11);
  EXPECT_EQ(packets[188 + 3], 0x3F);  // offsets 10..149
  EXPECT_EQ(packets[188 + 4], 183 - 140);
  EXPECT_EQ(packets[376 - 140], 0x11);
  EXPECT_EQ(packets[376 + 3], 0x10);  // the last: payload padded with 0xFF
  EXPECT_EQ(packets[376 + 4 + 149], 0x11);
  EXPECT_EQ(packets[376 + 4 + 150], 0xFF);
}

TEST(TsWriterTest, TimestampEncoding) {
  EXPECT_EQ(EncodeTimestamp(2, 0), (Bytes{0x21, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(EncodeTimestamp(2, (1LL << 33) - 1), (Bytes{0x2F, 0xFF, 0xFF, 0xFF, 0xFF}));
  // After a 4-bit prefix come 3, 15 and 15 timestamp bits, each group closed by a marker 1. The
  // groups here are 4, 0x468A and 0x6789, which give 0x39, then 0x8D15, then 0xCF13.
  EXPECT_EQ(EncodeTimestamp(3, 0x123456789LL), (Bytes{0x39, 0x8D, 0x15, 0xCF, 0x13}));
}

TEST(TsWriterTest, PesWithPtsAndDts) {
  const Bytes pes = MakePes(Bytes{1, 2, 3}, {.pts = 0, .dts = 0});
  // PES_packet_length 0x10 counts 3 header bytes, 10 of timestamps and 3 of payload. With both
  // timestamps present (0xC0) the PTS prefix is 3 and the DTS prefix 1.
  const Bytes expected{0x00, 0x00, 0x01, 0xE0, 0x00, 0x10, 0x80, 0xC0, 0x0A, 0x31, 0x00,
                       0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01, 1,    2,    3};
  EXPECT_EQ(pes, expected);
  EXPECT_EQ(MakePes(Bytes{}, {.bounded = false})[4], 0x00);
}

TEST(TsWriterTest, PesPacketsCutAndStuffTheLastPacket) {
  const Bytes pes(400, 0x22);
  uint8_t cc = 15;
  // The PCR costs the first packet 8 bytes. The last packet is stuffed in its adaptation field,
  // unlike the last one of SectionPackets, because 0xFF after PES data would be read as data.
  const Bytes packets = PesPackets(0x44, pes, cc, {.pcr = 0});
  ASSERT_EQ(packets.size(), 3u * 188);  // 176 + 184 + 40
  EXPECT_EQ(cc, 2);
  EXPECT_EQ(packets[3], 0x3F);
  EXPECT_EQ(packets[4], 7);
  EXPECT_EQ(packets[188 + 3], 0x10);
  EXPECT_EQ(packets[376 + 3], 0x31);
  EXPECT_EQ(packets[376 + 4], 183 - 40);
}

TEST(TsWriterTest, RtpHeaderWithCsrcAndExtension) {
  const Bytes h = MakeRtpHeader({.marker = true,
                                 .sequenceNumber = 0x0102,
                                 .timestamp = 0x03040506,
                                 .ssrc = 0x0708090A,
                                 .csrcs = {0x11223344},
                                 .extension = true,
                                 .extensionWords = {0xAABBCCDD}});
  // 0x91 holds version 2, the extension bit and one CSRC; 0xA1 holds the marker and payload type
  // 33. The extension length after 0xBE 0xDE counts 32-bit words.
  const Bytes expected{0x91, 0xA1, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                       0x11, 0x22, 0x33, 0x44, 0xBE, 0xDE, 0x00, 0x01, 0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(h, expected);
}

TEST(TsWriterTest, Framings) {
  const Bytes packets = MakePacket(1, 0, Bytes(184, 0));
  Bytes two = packets;
  Append(two, packets);
  // Each packet grows to 192 bytes, so the second sync byte lies at 192 + 4 = 196.
  const Bytes prefixed = ToPrefixed(two, 0xDEADBEEF);
  ASSERT_EQ(prefixed.size(), 384u);
  EXPECT_EQ(prefixed[0], 0xDE);
  EXPECT_EQ(prefixed[4], 0x47);
  EXPECT_EQ(prefixed[196], 0x47);
  EXPECT_EQ(ToPadded(two).size(), 408u);
  RtpOptions options;
  options.sequenceNumber = 0xFFFF;
  // With one packet per datagram, each is 12 header bytes and 188 of packet.
  const std::vector<Bytes> datagrams = ToRtpDatagrams(two, 1, options);
  ASSERT_EQ(datagrams.size(), 2u);
  EXPECT_EQ(datagrams[0].size(), 200u);
  EXPECT_EQ(datagrams[1][2], 0x00);  // sequence number wrapped
  EXPECT_EQ(datagrams[1][3], 0x00);
  EXPECT_EQ(datagrams[1][12], 0x47);
}

TEST(JsonTest, ReadsTheValueKinds) {
  const auto doc =
      ParseJson(R"({"a": [1, -2.5e1, "x\"y"], "b": {"c": null, "d": true}, "e": false})");
  ASSERT_TRUE(doc.has_value());
  const JsonValue* a = doc->Find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items().size(), 3u);
  EXPECT_EQ(a->items()[0].asInt(), 1);
  EXPECT_DOUBLE_EQ(a->items()[1].asNumber(), -25.0);
  EXPECT_EQ(a->items()[2].asString(), "x\"y");
  EXPECT_TRUE(doc->Find("b")->Find("c")->isNull());
  EXPECT_TRUE(doc->Find("b")->Find("d")->asBool());
  EXPECT_FALSE(doc->Find("e")->asBool());
  // A missing key gives a null pointer, a key holding null gives a value whose isNull() is true.
  EXPECT_EQ(doc->Find("zz"), nullptr);
}

TEST(JsonTest, RejectsBrokenDocuments) {
  EXPECT_FALSE(ParseJson("{\"a\": }").has_value());
  EXPECT_FALSE(ParseJson("[1, 2").has_value());
  EXPECT_FALSE(ParseJson("{} x").has_value());
}

}  // namespace
}  // namespace velmora::testing
