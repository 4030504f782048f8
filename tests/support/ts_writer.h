// Fixture writers for transport streams in tests: single packets, PSI
// sections (PAT, PMT, SDT) with their CRC_32 cut into packets, PES packets cut
// into packets, and the other framings (192-byte prefixed, 204-byte, RTP).
//
// Everything is returned as plain byte vectors; packets are concatenated, 188
// bytes each. Writers throw std::invalid_argument for requests that cannot be
// laid out (a payload too long for one packet, a bad cut list), so a wrong
// fixture fails loudly instead of producing a quietly different stream.
//
//   uint8_t cc = 0;
//   auto stream = SectionPackets(0, MakePat(1, {{1, 0x100}}), cc);
//   Append(stream, SectionPackets(0x100, MakePmt(1, 0x101, {{0x02, 0x101}}), cc));
//   Append(stream, PesPackets(0x101, MakePes(es, {.pts = 900}), videoCc));
#ifndef VELMORA_TESTS_SUPPORT_TS_WRITER_H
#define VELMORA_TESTS_SUPPORT_TS_WRITER_H

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::testing {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& to, std::span<const uint8_t> bytes) {
  // Growing before the insert keeps its reallocating path out of sight of
  // GCC 12's -Warray-bounds, which misreads it for short brace-built vectors
  // in optimised builds. Doubling keeps long streams built by appends linear.
  const size_t needed = to.size() + bytes.size();
  if (needed > to.capacity()) to.reserve(std::max(needed, 2 * to.capacity()));
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// ---- Transport packets (ISO/IEC 13818-1, 2.4.3.2) ----

struct PacketOptions {
  bool payloadUnitStart = false;
  uint8_t scrambling = 0;      // transport_scrambling_control, 2 bits
  bool discontinuity = false;  // needs an adaptation field; one is added
  int64_t pcr = -1;            // program_clock_reference_base; -1 = none
  // adaptation_field_control 2: an adaptation field and no payload (the
  // payload argument must then be empty).
  bool adaptationOnly = false;
  // Minimum adaptation_field_length; -1 = only as long as the flags above and
  // the stuffing need. 0 writes an adaptation field of length 0.
  int adaptationLength = -1;
  // How a short payload is padded: false = adaptation-field stuffing (as for
  // PES), true = 0xFF bytes after the payload (as for PSI).
  bool padPayload = false;
};

// One 188-byte packet. The payload must fit after the adaptation field.
Bytes MakePacket(uint16_t pid, uint8_t cc, std::span<const uint8_t> payload,
                 const PacketOptions& options = {});

// count packets on pid with continuity counters counting up and the packet
// index in payload bytes 4-7, so that tests can tell packets apart.
Bytes NumberedPackets(int count, uint16_t pid = 0x100, int first = 0);
// The index NumberedPackets wrote into a packet.
int PacketNumber(const uint8_t* packet);

// Payload bytes available in a packet with these options (184 without an
// adaptation field).
int PayloadCapacity(const PacketOptions& options);

// ---- PSI sections ----

// CRC_32 of ISO/IEC 13818-1 annex A (polynomial 0x04C11DB7, initial all ones).
uint32_t Crc32(std::span<const uint8_t> bytes);

// A long-form section: table_id, section_syntax_indicator 1, the 16-bit
// table_id_extension, version, current_next 1, section numbers, the body and
// the CRC_32. sectionLengthAdjust is added to the coded section_length (for
// hostile lengths; the bytes written stay the same).
struct SectionOptions {
  uint8_t version = 0;
  uint8_t sectionNumber = 0;
  uint8_t lastSectionNumber = 0;
  int sectionLengthAdjust = 0;
};
Bytes MakeSection(uint8_t tableId, uint16_t tableIdExtension, std::span<const uint8_t> body,
                  const SectionOptions& options = {});

struct PatProgram {
  uint16_t programNumber;
  uint16_t pmtPid;
};
Bytes MakePat(uint16_t transportStreamId, const std::vector<PatProgram>& programs,
              const SectionOptions& options = {});

// Descriptors (tag, length, body).
Bytes Descriptor(uint8_t tag, std::span<const uint8_t> body);
Bytes LanguageDescriptor(const std::string& language, uint8_t audioType = 0);  // 0x0A
struct TeletextItem {
  std::string language;
  uint8_t type;      // 5 bits
  uint8_t magazine;  // 3 bits
  uint8_t page;
};
Bytes TeletextDescriptor(const std::vector<TeletextItem>& items);  // 0x56
struct SubtitlingItem {
  std::string language;
  uint8_t type;
  uint16_t compositionPageId;
  uint16_t ancillaryPageId;
};
Bytes SubtitlingDescriptor(const std::vector<SubtitlingItem>& items);  // 0x59
Bytes Ac3Descriptor();  // 0x6A with no optional fields

struct PmtStream {
  uint8_t streamType;
  uint16_t pid;
  Bytes descriptors;  // ES_info, concatenated descriptors
};
Bytes MakePmt(uint16_t programNumber, uint16_t pcrPid, const std::vector<PmtStream>& streams,
              std::span<const uint8_t> programDescriptors = {}, const SectionOptions& options = {});

struct SdtService {
  uint16_t serviceId;
  std::string provider;
  std::string name;
  uint8_t serviceType = 0x01;
};
// tableId 0x42 (actual TS) or 0x46 (other TS).
Bytes MakeSdt(uint16_t transportStreamId, uint16_t originalNetworkId,
              const std::vector<SdtService>& services, uint8_t tableId = 0x42,
              const SectionOptions& options = {});

// Cuts one section into packets on pid. The first packet has
// payload_unit_start_indicator and a pointer_field; tailBefore (the end of a
// previous section) goes between the pointer_field and the section. cuts are
// increasing section offsets at which a new packet begins; beyond the last cut
// packets are filled. A packet cut short is filled with adaptation-field
// stuffing (a section continues only from a full payload); the last payload
// is padded with 0xFF. cc is advanced.
Bytes SectionPackets(uint16_t pid, std::span<const uint8_t> section, uint8_t& cc,
                     const std::vector<int>& cuts = {}, std::span<const uint8_t> tailBefore = {});

// ---- PES packets ----

struct PesOptions {
  uint8_t streamId = 0xE0;
  int64_t pts = -1;        // -1 = none
  int64_t dts = -1;        // written only together with a PTS
  bool bounded = true;     // false: PES_packet_length 0
  int headerStuffing = 0;  // extra 0xFF bytes in the header data
};

// The five bytes of a time stamp with the 4-bit prefix (2 = PTS only,
// 3 = PTS of a PTS+DTS pair, 1 = DTS) and marker bits set.
Bytes EncodeTimestamp(uint8_t prefix, int64_t value);

// A whole PES packet with the optional header and the elementary bytes.
Bytes MakePes(std::span<const uint8_t> elementary, const PesOptions& options = {});

// Cuts a PES packet (or any payload) into packets on pid: the first with
// payload_unit_start_indicator and firstOptions, the last padded with
// adaptation-field stuffing. cc is advanced.
Bytes PesPackets(uint16_t pid, std::span<const uint8_t> pes, uint8_t& cc,
                 const PacketOptions& firstOptions = {});

// ---- Framings ----

// Each 188-byte packet behind a 4-byte prefix (192 bytes per packet).
Bytes ToPrefixed(std::span<const uint8_t> packets, uint32_t prefix = 0);
// Each 188-byte packet followed by `extra` filler bytes (16 makes 204).
Bytes ToPadded(std::span<const uint8_t> packets, int extra = 16, uint8_t filler = 0x00);

struct RtpOptions {
  uint8_t payloadType = 33;
  bool marker = false;
  uint16_t sequenceNumber = 0;  // of the first datagram, +1 per datagram
  uint32_t timestamp = 0;
  uint32_t ssrc = 0x1234ABCD;
  std::vector<uint32_t> csrcs;  // at most 15
  bool extension = false;
  uint16_t extensionProfile = 0xBEDE;
  std::vector<uint32_t> extensionWords;
};

// The RTP header alone (RFC 3550, 5.1).
Bytes MakeRtpHeader(const RtpOptions& options);
// Datagrams of packetsPerDatagram packets each (the last may hold fewer),
// concatenated; sequence numbers count up.
Bytes ToRtp(std::span<const uint8_t> packets, int packetsPerDatagram,
            const RtpOptions& options = {});
// The same, one vector per datagram.
std::vector<Bytes> ToRtpDatagrams(std::span<const uint8_t> packets, int packetsPerDatagram,
                                  const RtpOptions& options = {});

}  // namespace velmora::testing

#endif
