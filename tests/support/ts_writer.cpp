/*
 * Lays out transport stream fixtures from the inside out. Descriptors go into table bodies,
 * MakeSection frames a body and adds its CRC, and SectionPackets or PesPackets cuts the result
 * into 188-byte packets through MakePacket. The caller owns the continuity counters: the cutting
 * functions take one by reference, use its value for their first packet and leave it at the next
 * value, so one counter per PID must be carried from call to call. The framing functions at the
 * end rewrap finished packets and do not look inside them.
 */
#include "support/ts_writer.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::testing {

namespace {

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// Writes exactly three bytes, since the descriptors have no length for the code: longer strings
// are cut and shorter ones filled with spaces.
void PutLanguage(Bytes& b, const std::string& language) {
  for (size_t k = 0; k < 3; ++k) b.push_back(k < language.size() ? language[k] : ' ');
}

// A PCR of 0 is a real clock value, so the test is for a negative one.
bool NeedsFlags(const PacketOptions& o) { return o.discontinuity || o.pcr >= 0; }

// adaptation_field_length the flags and the request need, or -1 for none.
int MinimumAdaptationLength(const PacketOptions& o) {
  // -1 and 0 differ: -1 means no adaptation field, while 0 means a field consisting of its length
  // byte alone. Flags take 1 byte and a PCR 6 more, so a PCR needs 7. A requested length can raise
  // this but not lower it. Without payload the field must fill the packet: 4 header bytes, 1
  // length byte and 183.
  int length = -1;
  if (NeedsFlags(o)) length = 1 + (o.pcr >= 0 ? 6 : 0);
  if (o.adaptationLength >= 0) length = std::max(length, o.adaptationLength);
  if (o.adaptationOnly) length = 183;
  return length;
}

}  // namespace

// The extra 1 is the length byte itself, so a packet with a PCR has room for 184 - 1 - 7 = 176
// bytes. PesPackets relies on this matching the room MakePacket computes.
int PayloadCapacity(const PacketOptions& options) {
  const int adaptation = MinimumAdaptationLength(options);
  if (options.adaptationOnly) return 0;
  return adaptation < 0 ? 184 : 184 - 1 - adaptation;
}

Bytes MakePacket(uint16_t pid, uint8_t cc, std::span<const uint8_t> payload,
                 const PacketOptions& options) {
  if (options.adaptationOnly && !payload.empty()) {
    throw std::invalid_argument("adaptation-only packet with payload");
  }
  const int size = static_cast<int>(payload.size());
  int adaptation = MinimumAdaptationLength(options);
  if (!options.padPayload && !options.adaptationOnly && size < 184) {
    // A 100-byte payload gets length 83, as 4 + 1 + 83 + 100 = 188. A 183-byte payload gets length
    // 0, which the length byte alone makes up.
    adaptation = std::max(adaptation, 183 - size);  // stuff in the adaptation field
  }
  const int room = options.adaptationOnly ? 0 : (adaptation < 0 ? 184 : 183 - adaptation);
  // Stuffing has already been sized to the payload, so this fails when the payload is too long for
  // the flags or the requested adaptation length.
  if (adaptation > 183 || size > room) throw std::invalid_argument("payload does not fit");

  Bytes packet;
  packet.reserve(188);
  // adaptation_field_control: 1 is payload only, 2 adaptation field only, 3 both.
  const uint8_t control = options.adaptationOnly ? 2 : (adaptation >= 0 ? 3 : 1);
  packet.push_back(0x47);
  packet.push_back(
      static_cast<uint8_t>((options.payloadUnitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
  packet.push_back(static_cast<uint8_t>(pid));
  packet.push_back(
      static_cast<uint8_t>(((options.scrambling & 3) << 6) | (control << 4) | (cc & 0x0F)));
  if (adaptation >= 0) {
    packet.push_back(static_cast<uint8_t>(adaptation));
    // A field of length 0 has no flags byte. Nothing is lost, because a discontinuity or PCR
    // forces the length to at least 1.
    if (adaptation > 0) {
      // discontinuity(1) random_access(1) priority(1) PCR(1) OPCR(1) splicing(1) private(1) ext(1)
      packet.push_back(
          static_cast<uint8_t>((options.discontinuity ? 0x80 : 0) | (options.pcr >= 0 ? 0x10 : 0)));
      if (options.pcr >= 0) {
        // program_clock_reference_base(33) reserved(6) extension(9)
        const uint64_t base = static_cast<uint64_t>(options.pcr);
        // The 33 base bits are spread over four whole bytes and the top bit of a fifth. Higher
        // bits fall away in the casts, so the clock wraps as the real one does. The extension is
        // written as 0.
        packet.push_back(static_cast<uint8_t>(base >> 25));
        packet.push_back(static_cast<uint8_t>(base >> 17));
        packet.push_back(static_cast<uint8_t>(base >> 9));
        packet.push_back(static_cast<uint8_t>(base >> 1));
        packet.push_back(static_cast<uint8_t>(((base & 1) << 7) | 0x7E));
        packet.push_back(0x00);
      }
      while (static_cast<int>(packet.size()) < 5 + adaptation) packet.push_back(0xFF);
    }
  }
  // With adaptation-field stuffing the packet is now full. The 0xFF bytes after it are written
  // when padPayload left a short payload.
  packet.insert(packet.end(), payload.begin(), payload.end());
  while (packet.size() < 188) packet.push_back(0xFF);
  return packet;
}

Bytes NumberedPackets(int count, uint16_t pid, int first) {
  Bytes stream;
  for (int i = 0; i < count; ++i) {
    const int number = first + i;
    // A full 184-byte payload means no adaptation field, which fixes the index at packet bytes
    // 4-7, where PacketNumber reads it. Number 261 gives 00 00 01 05, a fill of 0x05 and
    // continuity counter 5.
    Bytes payload(184, static_cast<uint8_t>(number));
    payload[0] = static_cast<uint8_t>(number >> 24);
    payload[1] = static_cast<uint8_t>(number >> 16);
    payload[2] = static_cast<uint8_t>(number >> 8);
    payload[3] = static_cast<uint8_t>(number);
    const Bytes packet = MakePacket(pid, static_cast<uint8_t>(number & 0x0F), payload);
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  return stream;
}

// Valid for packets without an adaptation field, as NumberedPackets makes them; at least 8 bytes
// must be readable.
int PacketNumber(const uint8_t* packet) {
  return (packet[4] << 24) | (packet[5] << 16) | (packet[6] << 8) | packet[7];
}

// Works from the most significant bit and applies no final inversion, so running it over a section
// together with its own CRC gives 0. Empty input returns the initial value.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) {
    crc ^= static_cast<uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
  }
  return crc;
}

Bytes MakeSection(uint8_t tableId, uint16_t tableIdExtension, std::span<const uint8_t> body,
                  const SectionOptions& options) {
  // section_length counts what follows it: 5 header bytes, the body and 4 CRC bytes. A PAT with
  // one program has a 4-byte body, so it codes 13 and is 16 bytes long in all. The range check is
  // applied after the adjustment.
  const int sectionLength = 5 + static_cast<int>(body.size()) + 4 + options.sectionLengthAdjust;
  if (sectionLength < 0 || sectionLength > 0x0FFF) throw std::invalid_argument("section_length");
  Bytes s;
  // table_id(8) syntax(1) '0'(1) reserved(2) section_length(12)
  s.push_back(tableId);
  s.push_back(static_cast<uint8_t>(0xB0 | (sectionLength >> 8)));
  s.push_back(static_cast<uint8_t>(sectionLength));
  // table_id_extension(16) reserved(2) version(5) current_next(1) section(8) last(8)
  Put16(s, tableIdExtension);
  // 0xC1 sets the two reserved bits and current_next. Version 3 gives 0xC7.
  s.push_back(static_cast<uint8_t>(0xC1 | ((options.version & 0x1F) << 1)));
  s.push_back(options.sectionNumber);
  s.push_back(options.lastSectionNumber);
  Append(s, body);
  // The CRC covers everything from table_id on, including an adjusted length, so a section with a
  // false length still has a matching CRC. It is computed before its own bytes are added.
  Put32(s, Crc32(s));
  return s;
}

Bytes MakePat(uint16_t transportStreamId, const std::vector<PatProgram>& programs,
              const SectionOptions& options) {
  Bytes body;
  for (const PatProgram& p : programs) {
    Put16(body, p.programNumber);
    // The three bits above a 13-bit PID are reserved and set: program 1 on PID 0x100 is coded 00
    // 01 E1 00.
    Put16(body, 0xE000 | (p.pmtPid & 0x1FFF));
  }
  return MakeSection(0x00, transportStreamId, body, options);
}

Bytes Descriptor(uint8_t tag, std::span<const uint8_t> body) {
  // The length is a single byte, so a longer body cannot be coded.
  if (body.size() > 255) throw std::invalid_argument("descriptor too long");
  Bytes d{tag, static_cast<uint8_t>(body.size())};
  Append(d, body);
  return d;
}

Bytes LanguageDescriptor(const std::string& language, uint8_t audioType) {
  Bytes body;
  PutLanguage(body, language);
  body.push_back(audioType);
  return Descriptor(0x0A, body);
}

Bytes TeletextDescriptor(const std::vector<TeletextItem>& items) {
  Bytes body;
  for (const TeletextItem& item : items) {
    PutLanguage(body, item.language);
    // Magazine 8 is coded as 0. Each item takes five bytes, so at most 51 fit before Descriptor
    // throws.
    body.push_back(static_cast<uint8_t>((item.type << 3) | (item.magazine & 7)));
    body.push_back(item.page);
  }
  return Descriptor(0x56, body);
}

Bytes SubtitlingDescriptor(const std::vector<SubtitlingItem>& items) {
  Bytes body;
  // Eight bytes per item, so at most 31 fit in one descriptor.
  for (const SubtitlingItem& item : items) {
    PutLanguage(body, item.language);
    body.push_back(item.type);
    Put16(body, item.compositionPageId);
    Put16(body, item.ancillaryPageId);
  }
  return Descriptor(0x59, body);
}

Bytes Ac3Descriptor() {
  const uint8_t flags = 0x00;  // no component_type, bsid, mainid, asvc
  return Descriptor(0x6A, std::span<const uint8_t>(&flags, 1));
}

// Both descriptor loops carry their own byte length ahead of them, which lets a reader step over
// them. One stream with a 7-byte descriptor and no program descriptors gives a body of 4 + 5 + 7 =
// 16 bytes and a section_length of 25.
Bytes MakePmt(uint16_t programNumber, uint16_t pcrPid, const std::vector<PmtStream>& streams,
              std::span<const uint8_t> programDescriptors, const SectionOptions& options) {
  Bytes body;
  // reserved(3) PCR_PID(13) reserved(4) program_info_length(12)
  Put16(body, 0xE000 | (pcrPid & 0x1FFF));
  Put16(body, 0xF000 | static_cast<uint32_t>(programDescriptors.size()));
  Append(body, programDescriptors);
  for (const PmtStream& s : streams) {
    // stream_type(8) reserved(3) PID(13) reserved(4) ES_info_length(12)
    body.push_back(s.streamType);
    Put16(body, 0xE000 | (s.pid & 0x1FFF));
    Put16(body, 0xF000 | static_cast<uint32_t>(s.descriptors.size()));
    Append(body, s.descriptors);
  }
  return MakeSection(0x02, programNumber, body, options);
}

Bytes MakeSdt(uint16_t transportStreamId, uint16_t originalNetworkId,
              const std::vector<SdtService>& services, uint8_t tableId,
              const SectionOptions& options) {
  Bytes body;
  Put16(body, originalNetworkId);
  body.push_back(0xFF);  // reserved_future_use
  for (const SdtService& service : services) {
    Bytes descriptor;
    descriptor.push_back(service.serviceType);
    descriptor.push_back(static_cast<uint8_t>(service.provider.size()));
    descriptor.insert(descriptor.end(), service.provider.begin(), service.provider.end());
    descriptor.push_back(static_cast<uint8_t>(service.name.size()));
    descriptor.insert(descriptor.end(), service.name.begin(), service.name.end());
    // Descriptor throws above 255 bytes, so provider and name together may have 252, and neither
    // of their length bytes can wrap in a result that is returned.
    const Bytes d = Descriptor(0x48, descriptor);
    // service_id(16) reserved(6) EIT_schedule(1) EIT_p/f(1)
    // running_status(3) free_CA(1) descriptors_loop_length(12)
    Put16(body, service.serviceId);
    body.push_back(0xFC);
    // Running status 4 (running) fills the top three bits, free_CA stays 0, and the descriptor
    // length fits easily in the 12 bits below.
    Put16(body, (4u << 13) | static_cast<uint32_t>(d.size()));
    Append(body, d);
  }
  return MakeSection(tableId, transportStreamId, body, options);
}

Bytes SectionPackets(uint16_t pid, std::span<const uint8_t> section, uint8_t& cc,
                     const std::vector<int>& cuts, std::span<const uint8_t> tailBefore) {
  // The pointer_field takes one payload byte, so a tail of 182 still leaves room for one byte of
  // the section. The section has to begin in this packet, because the pointer gives its start
  // here.
  if (tailBefore.size() > 182) throw std::invalid_argument("tail too long for one packet");
  Bytes data(tailBefore.begin(), tailBefore.end());
  Append(data, section);
  const size_t tail = tailBefore.size();
  Bytes out;
  size_t position = 0;
  size_t nextCut = 0;
  bool first = true;
  // Testing first makes even an empty section produce one packet.
  while (first || position < data.size()) {
    const size_t capacity = first ? 183 : 184;
    size_t end = std::min(position + capacity, data.size());
    // Cuts are offsets in the section, so the tail is added to compare them with positions in
    // data. A cut beyond this packet waits for a later one; a cut at or before the current
    // position means the list was not increasing. A 200-byte section with a cut at 10 is sent as
    // 10, 184 and 6 bytes.
    if (nextCut < cuts.size()) {
      const size_t cut = tail + static_cast<size_t>(cuts[nextCut]);
      if (cut <= position || cut > data.size()) throw std::invalid_argument("bad cut");
      if (cut <= end) {
        end = cut;
        ++nextCut;
      }
    }
    Bytes payload;
    // The pointer_field is the number of tail bytes to skip before the new section, 0 when there
    // is no tail.
    if (first) payload.push_back(static_cast<uint8_t>(tail));
    payload.insert(payload.end(), data.begin() + static_cast<long>(position),
                   data.begin() + static_cast<long>(end));
    PacketOptions options;
    options.payloadUnitStart = first;
    // A section continues in the next packet only from a full payload, so a
    // cut packet is filled with adaptation-field stuffing; after the
    // section's end the payload is padded with 0xFF.
    options.padPayload = end == data.size();
    Append(out, MakePacket(pid, cc, payload, options));
    cc = (cc + 1) & 0x0F;
    position = end;
    first = false;
  }
  return out;
}

Bytes EncodeTimestamp(uint8_t prefix, int64_t value) {
  // Time stamps are 33 bits wide, so larger and negative values wrap. With prefix 2, the value 900
  // gives 21 00 01 07 09.
  const uint64_t v = static_cast<uint64_t>(value) & 0x1FFFFFFFFull;
  // prefix(4) [32..30](3) marker(1) [29..15](15) marker(1) [14..0](15) marker(1)
  return Bytes{static_cast<uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 1),
               static_cast<uint8_t>(v >> 22), static_cast<uint8_t>(((v >> 14) & 0xFE) | 1),
               static_cast<uint8_t>(v >> 7), static_cast<uint8_t>(((v << 1) & 0xFE) | 1)};
}

Bytes MakePes(std::span<const uint8_t> elementary, const PesOptions& options) {
  const bool pts = options.pts >= 0;
  // A DTS without a PTS is dropped, since PTS_DTS_flags has no valid code for it.
  const bool dts = pts && options.dts >= 0;
  const int headerDataLength = (pts ? 5 : 0) + (dts ? 5 : 0) + options.headerStuffing;
  // PES_packet_length counts what follows it: 3 bytes of flags and header length, the header data
  // and the elementary bytes. A 139-byte field with 36 bytes of header data codes 178, for a
  // packet of 184 bytes.
  const size_t packetLength = 3 + static_cast<size_t>(headerDataLength) + elementary.size();
  if (options.bounded && packetLength > 0xFFFF) throw std::invalid_argument("PES too long");
  Bytes pes{0x00, 0x00, 0x01, options.streamId};
  Put16(pes, options.bounded ? static_cast<uint32_t>(packetLength) : 0);
  // '10' scrambling(2) priority(1) alignment(1) copyright(1) original(1)
  pes.push_back(0x80);
  // PTS_DTS_flags(2) ESCR(1) ES_rate(1) trick(1) copy_info(1) CRC(1) extension(1)
  pes.push_back(static_cast<uint8_t>(dts ? 0xC0 : (pts ? 0x80 : 0x00)));
  // One byte holds this length, so the time stamps and headerStuffing together must not exceed
  // 255.
  pes.push_back(static_cast<uint8_t>(headerDataLength));
  if (pts) Append(pes, EncodeTimestamp(dts ? 3 : 2, options.pts));
  if (dts) Append(pes, EncodeTimestamp(1, options.dts));
  for (int k = 0; k < options.headerStuffing; ++k) pes.push_back(0xFF);
  Append(pes, elementary);
  return pes;
}

Bytes PesPackets(uint16_t pid, std::span<const uint8_t> pes, uint8_t& cc,
                 const PacketOptions& firstOptions) {
  Bytes out;
  size_t position = 0;
  bool first = true;
  while (first || position < pes.size()) {
    // firstOptions applies to the first packet alone, so a PCR is not repeated and later packets
    // offer the full 184 bytes. A 184-byte PES packet with a PCR is cut into 176 and 8 bytes, the
    // second packet with an adaptation length of 175. payload_unit_start is set from the position,
    // whatever firstOptions says.
    PacketOptions options = first ? firstOptions : PacketOptions{};
    options.payloadUnitStart = first;
    const size_t capacity = static_cast<size_t>(PayloadCapacity(options));
    const size_t end = std::min(position + capacity, pes.size());
    Append(out, MakePacket(pid, cc, pes.subspan(position, end - position), options));
    cc = (cc + 1) & 0x0F;
    position = end;
    first = false;
  }
  return out;
}

Bytes ToPrefixed(std::span<const uint8_t> packets, uint32_t prefix) {
  Bytes out;
  // An incomplete packet at the end is left out, here and in ToPadded. ToRtpDatagrams keeps one.
  for (size_t p = 0; p + 188 <= packets.size(); p += 188) {
    Put32(out, prefix);
    Append(out, packets.subspan(p, 188));
  }
  return out;
}

Bytes ToPadded(std::span<const uint8_t> packets, int extra, uint8_t filler) {
  Bytes out;
  for (size_t p = 0; p + 188 <= packets.size(); p += 188) {
    Append(out, packets.subspan(p, 188));
    out.insert(out.end(), static_cast<size_t>(extra), filler);
  }
  return out;
}

Bytes MakeRtpHeader(const RtpOptions& o) {
  // The count field has four bits, and a larger value would run into the extension flag.
  if (o.csrcs.size() > 15) throw std::invalid_argument("too many CSRCs");
  Bytes h;
  // V(2)=2 P(1) X(1) CC(4) | M(1) PT(7)
  h.push_back(static_cast<uint8_t>(0x80 | (o.extension ? 0x10 : 0) | o.csrcs.size()));
  h.push_back(static_cast<uint8_t>((o.marker ? 0x80 : 0) | (o.payloadType & 0x7F)));
  Put16(h, o.sequenceNumber);
  Put32(h, o.timestamp);
  Put32(h, o.ssrc);
  for (uint32_t csrc : o.csrcs) Put32(h, csrc);
  if (o.extension) {
    Put16(h, o.extensionProfile);
    // The extension length counts 32-bit words and leaves out this 4-byte extension header, so 0
    // is valid. Without the extension flag, extensionWords is ignored.
    Put16(h, static_cast<uint32_t>(o.extensionWords.size()));
    for (uint32_t word : o.extensionWords) Put32(h, word);
  }
  return h;
}

std::vector<Bytes> ToRtpDatagrams(std::span<const uint8_t> packets, int packetsPerDatagram,
                                  const RtpOptions& options) {
  if (packetsPerDatagram <= 0) throw std::invalid_argument("packetsPerDatagram");
  std::vector<Bytes> out;
  RtpOptions o = options;
  const size_t step = 188 * static_cast<size_t>(packetsPerDatagram);
  // With 7 packets per datagram a step is 1316 bytes, so 20 packets give datagrams of 7, 7 and 6.
  // Empty input gives none.
  for (size_t p = 0; p < packets.size(); p += step) {
    Bytes datagram = MakeRtpHeader(o);
    Append(datagram, packets.subspan(p, std::min(step, packets.size() - p)));
    out.push_back(std::move(datagram));
    // Only the sequence number changes between datagrams, wrapping from 65535 to 0; the timestamp
    // stays the same in all of them.
    ++o.sequenceNumber;
  }
  return out;
}

// The datagram boundaries are not marked in the result, so a reader has to know the sizes;
// ToRtpDatagrams keeps them apart.
Bytes ToRtp(std::span<const uint8_t> packets, int packetsPerDatagram, const RtpOptions& options) {
  Bytes out;
  for (const Bytes& d : ToRtpDatagrams(packets, packetsPerDatagram, options)) Append(out, d);
  return out;
}

}  // namespace velmora::testing
