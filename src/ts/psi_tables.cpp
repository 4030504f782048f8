#include "ts/psi_tables.h"

#include <algorithm>
#include <new>
#include <utility>

#include "ts/byte_reader.h"

namespace velmora::ts {

namespace {

constexpr int32_t kPatHeader = 8;
constexpr int32_t kPmtHeader = 12;
constexpr int32_t kSdtHeader = 11;
constexpr int32_t kCrcLength = 4;

void ReadLanguage(ByteReader& r, int32_t at, char (&language)[4]) {
  for (int32_t k = 0; k < 3; ++k) language[k] = static_cast<char>(r.U8(at + k));
  language[3] = '\0';
}

// Private stream types named by their descriptors (ETSI EN 300 468, annex D
// and G): AC-3, E-AC-3 and DTS.
constexpr uint16_t kPrivateAc3 = 0x81;
constexpr uint16_t kPrivateEac3 = 0x87;
constexpr uint16_t kPrivateDts = 0x82;
constexpr uint16_t kPrivateAac = 0x0F;  // ADTS, or LATM when its PES says so

// registration_descriptor format_identifier of Blu-ray streams, where 0x85
// and 0x86 are DTS-HD (elsewhere 0x86 carries SCTE 35 cue sections).
constexpr uint32_t kHdmv = 0x48444D56;  // "HDMV"

bool IsWantedType(uint16_t streamType, bool hdmv) {
  switch (streamType) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0F:
    case 0x11:
    case 0x1B:
    case 0x24:
    case 0x81:
    case 0x82:  // DTS
    case 0x85:  // DTS-HD high resolution
    case 0x87:  // E-AC-3
      return true;
    case 0x86:  // DTS-HD master audio, or SCTE 35
      return hdmv;
    default:
      return false;
  }
}

bool IsHdmvRegistration(ByteReader& r, uint8_t tag, int32_t body, int32_t length) {
  return tag == 0x05 && length >= 4 && r.U32(body) == kHdmv;
}

// Reads one ES descriptor into the record. Entry counts are rounded up; an
// entry that runs past its descriptor reads on within the section.
void ReadEsDescriptor(ByteReader& r, uint8_t tag, int32_t body, int32_t length,
                      StreamRecord& record) {
  switch (tag) {
    case 0x0A:  // ISO_639_language_descriptor: { ISO_639_language_code(24) audio_type(8) }
      ReadLanguage(r, body, record.language);
      break;
    case 0x56:  // teletext_descriptor: { code(24) type(5) magazine(3) page(8) }
      for (int32_t at = body; at < body + length; at += 5) {
        TeletextEntry entry{};
        ReadLanguage(r, at, entry.language);
        entry.teletextType = r.U8(at + 3) >> 3;
        entry.magazine = r.U8(at + 3) & 7;
        entry.page = r.U8(at + 4);
        record.teletext.push_back(entry);
      }
      break;
    case 0x59:  // subtitling_descriptor: { code(24) type(8) composition(16) ancillary(16) }
      for (int32_t at = body; at < body + length; at += 8) {
        SubtitlingEntry entry{};
        ReadLanguage(r, at, entry.language);
        entry.subtitlingType = r.U8(at + 3);
        entry.compositionPageId = r.U16(at + 4);
        entry.ancillaryPageId = r.U16(at + 6);
        record.subtitling.push_back(entry);
      }
      break;
    case 0x6A:  // AC-3_descriptor
      if (record.streamType == 0x06) record.privateType = kPrivateAc3;
      break;
    case 0x7A:  // enhanced_AC-3_descriptor
      if (record.streamType == 0x06) record.privateType = kPrivateEac3;
      break;
    case 0x7B:  // DTS_descriptor
      if (record.streamType == 0x06) record.privateType = kPrivateDts;
      break;
    case 0x7C:  // AAC_descriptor
      if (record.streamType == 0x06) record.privateType = kPrivateAac;
      break;
    default:
      break;
  }
}

void CopyName(ByteReader& r, int32_t at, int32_t length, char (&name)[255]) {
  const int32_t n = std::min<int32_t>(length, 255);
  for (int32_t k = 0; k < n; ++k) name[k] = static_cast<char>(r.U8(at + k));
}

}  // namespace

bool IsAccumulatingType(uint16_t streamType) { return PesCapacityFor(streamType) > 0; }

uint16_t AnalysedType(const StreamRecord& record) {
  if (record.streamType != 0x06 || record.privateType == 0) return record.streamType;
  // AAC by descriptor may turn out to be LATM, which is collected.
  return record.privateType == kPrivateAac ? uint16_t{0x11} : record.privateType;
}

int32_t PesCapacityFor(uint16_t analysedType) {
  switch (analysedType) {
    case 0x01:
    case 0x02:
    case 0x1B:
    case 0x24:
    case 0x11:
      return kPesBufferSize;
    case 0x03:
    case 0x04:
    case 0x81:
    case 0x82:
    case 0x85:
    case 0x86:
    case 0x87:
      return kAudioPesBufferSize;
    default:
      return 0;
  }
}

void ParsePat(const uint8_t* section, int32_t total, std::vector<PatEntry>& entries) {
  ByteReader r(section, total);
  // program_number(16) reserved(3) PID(13), up to the CRC_32; counted rounded up
  const int32_t body = total - kPatHeader - kCrcLength;
  const int32_t count = body > 0 ? (body + 3) / 4 : 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t at = kPatHeader + 4 * k;
    entries.push_back(PatEntry{r.U16(at), static_cast<uint16_t>(r.U16(at + 2) & 0x1FFF), false});
  }
}

uint16_t PmtProgramNumber(const uint8_t* section, int32_t total) {
  ByteReader r(section, total);
  return r.U16(3);
}

ProgramEntry ParsePmt(const uint8_t* section, int32_t total) {
  ByteReader r(section, total);
  // table_id(8) .. section_length(12) program_number(16) reserved(2) version(5)
  // current_next(1) section_number(8) last_section_number(8) reserved(3)
  // PCR_PID(13) reserved(4) program_info_length(12)
  ProgramEntry program;
  program.programNumber = r.U16(3);
  const uint16_t pcrPid = r.U16(8) & 0x1FFF;
  const int32_t programInfoLength = r.U16(10) & 0x0FFF;

  int32_t position = kPmtHeader;
  bool hdmv = false;
  while (position < kPmtHeader + programInfoLength && position < total) {
    hdmv = hdmv || IsHdmvRegistration(r, r.U8(position), position + 2, r.U8(position + 1));
    position += 2 + r.U8(position + 1);
  }
  const int32_t loopEnd =
      std::min(position + (total - kPmtHeader - kCrcLength - programInfoLength), total);

  std::vector<StreamRecord> streams;
  while (position < loopEnd) {
    // stream_type(8) reserved(3) elementary_PID(13) reserved(4) ES_info_length(12)
    StreamRecord record;
    record.streamType = r.U8(position);
    record.pid = r.U16(position + 1) & 0x1FFF;
    record.pcrPid = pcrPid;
    const int32_t infoLength = r.U16(position + 3) & 0x0FFF;
    int32_t descriptor = position + 5;
    const int32_t infoEnd = std::min(descriptor + infoLength, total);
    bool streamHdmv = hdmv;
    while (descriptor < infoEnd) {
      const uint8_t tag = r.U8(descriptor);
      const int32_t length = r.U8(descriptor + 1);
      ReadEsDescriptor(r, tag, descriptor + 2, length, record);
      streamHdmv = streamHdmv || IsHdmvRegistration(r, tag, descriptor + 2, length);
      descriptor += 2 + length;
    }
    position = descriptor;
    record.wanted = IsWantedType(record.streamType, streamHdmv) || record.privateType != 0;
    const int32_t capacity = record.wanted ? PesCapacityFor(AnalysedType(record)) : 0;
    if (capacity > 0) {
      // Without the buffer the stream is still analysed from its start packets.
      record.pes.Allocate(capacity);
    }
    streams.push_back(std::move(record));
  }
  program.streams = std::move(streams);
  return program;
}

bool ParseSdt(const uint8_t* section, int32_t total, std::vector<ServiceEntry>& services) {
  ByteReader r(section, total);
  bool taken = false;
  int32_t position = kSdtHeader;
  const int32_t end = total - kCrcLength;
  while (position < end) {
    // service_id(16) reserved(6) EIT flags(2) running_status(3) free_CA(1)
    // descriptors_loop_length(12)
    const uint16_t serviceId = r.U16(position);
    const int32_t loopLength = r.U16(position + 3) & 0x0FFF;
    int32_t descriptor = position + 5;
    const int32_t loopEnd = std::min(descriptor + loopLength, total);
    while (descriptor < loopEnd) {
      const uint8_t tag = r.U8(descriptor);
      const int32_t length = r.U8(descriptor + 1);
      if (tag == 0x48) {
        // service_descriptor: service_type(8) provider_length(8) provider
        // name_length(8) name
        const int32_t body = descriptor + 2;
        const int32_t providerLength = r.U8(body + 1);
        const int32_t nameAt = body + 2 + providerLength;
        ServiceEntry entry{};
        entry.serviceId = serviceId;
        CopyName(r, body + 2, providerLength, entry.providerName);
        CopyName(r, nameAt + 1, r.U8(nameAt), entry.serviceName);
        services.push_back(entry);
        taken = true;
      }
      descriptor += 2 + length;
    }
    position = descriptor;
  }
  return taken;
}

}  // namespace velmora::ts
