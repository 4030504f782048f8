/*
 * Copies the library's answers about programs, streams and services into a Catalogue and derives
 * the printable values from them. ReadCatalogue drives the work: table integrity first, then each
 * program with its streams and descriptor entries, then the services. The derivations take the raw
 * records as input, so a stream's queries come before its kind, codec, frame rate and sample rate.
 * A failed catalogue query ends the walk, whereas missing integrity data does not.
 */
#include "catalogue.h"

#include <cstring>
#include <numeric>

namespace velmora::cli {
namespace {

constexpr int64_t kHundredNsPerSecond = 10000000;

// AAC under an MPEG audio stream type: the library reads its ADTS headers and
// reports layer 0, which MPEG audio never has.
bool IsAdtsUnderMpegAudio(const VelmoraStreamInfo& info, const VelmoraAudioInfo& audio) {
  // A record left at zero has layer 0 as well, so the sample rate must be set before the stream
  // counts as AAC.
  return (info.streamType == 0x03 || info.streamType == 0x04) && audio.layer == 0 &&
         audio.sampleRate != 0;
}

// Decides whether ReadCatalogue halves the sample rate: a reported 96000 becomes 48000 for these
// streams and stays 96000 for others.
bool IsAac(const VelmoraStreamInfo& info, const VelmoraAudioInfo& audio) {
  return info.streamType == 0x0F || info.streamType == 0x11 || IsAdtsUnderMpegAudio(info, audio);
}

}  // namespace

// The type alone cannot tell the two uses of 0x86 apart, so the answer for it means something only
// once KindOf has called the stream audio.
bool CountsFullBandwidthChannels(uint16_t streamType) {
  switch (streamType) {
    case 0x81:  // AC-3
    case 0x82:  // DTS
    case 0x85:  // DTS-HD
    case 0x86:
    case 0x87:  // E-AC-3
      return true;
    default:
      return false;
  }
}

// Stream types with a fixed meaning win over descriptors; the entry counts are consulted only for
// the types the switch leaves open.
StreamKind KindOf(const VelmoraStreamInfo& info) {
  switch (info.streamType) {
    case 0x01:
    case 0x02:
    case 0x10:
    case 0x1B:
    case 0x24:
    case 0x42:
    case 0xEA:
      return StreamKind::kVideo;
    case 0x03:
    case 0x04:
    case 0x0F:
    case 0x11:
    case 0x81:
    case 0x82:
    case 0x85:
    case 0x87:
      return StreamKind::kAudio;
    case 0x86:  // DTS-HD master audio on Blu-ray, SCTE 35 cue sections elsewhere
      return info.wanted != 0 ? StreamKind::kAudio : StreamKind::kData;
    case 0x05:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x15:
      return StreamKind::kData;
    default:
      break;
  }
  // With both descriptors present, subtitling wins, the same order CodecName uses for 0x06. For
  // other open types the kind can be kSubtitles while the codec name is "unknown".
  if (info.subtitlingCount > 0) return StreamKind::kSubtitles;
  if (info.teletextCount > 0) return StreamKind::kTeletext;
  if (info.streamType == 0x06) return StreamKind::kData;
  return StreamKind::kOther;
}

std::string CodecName(const VelmoraStreamInfo& info, const VelmoraAudioInfo& audio) {
  switch (info.streamType) {
    case 0x01:
      return "MPEG-1 video";
    case 0x02:
      return "MPEG-2 video";
    case 0x03:
    case 0x04: {
      if (IsAdtsUnderMpegAudio(info, audio)) return "AAC audio (ADTS)";
      std::string name = info.streamType == 0x03 ? "MPEG-1 audio" : "MPEG-2 audio";
      static const char* const kLayers[] = {"", " Layer I", " Layer II", " Layer III"};
      // Indexes kLayers, so the range check must stay. A layer outside 1 to 3 leaves the name
      // without a suffix.
      if (audio.layer >= 1 && audio.layer <= 3) name += kLayers[audio.layer];
      return name;
    }
    case 0x05:
      return "private sections";
    case 0x06:
      if (info.subtitlingCount > 0) return "DVB subtitles";
      if (info.teletextCount > 0) return "teletext";
      return "private PES data";
    case 0x0B:
    case 0x0C:
    case 0x0D:
      return "DSM-CC data";
    case 0x0F:
      return "AAC audio (ADTS)";
    case 0x10:
      return "MPEG-4 video";
    case 0x11:
      return "AAC audio (LATM)";
    case 0x15:
      return "metadata";
    case 0x1B:
      return "H.264 video";
    case 0x24:
      return "HEVC video";
    case 0x42:
      return "AVS video";
    case 0x81:
      return "AC-3 audio";
    case 0x82:
      return "DTS audio";
    case 0x85:
      return "DTS-HD audio";
    case 0x86:
      // The same test of wanted as in KindOf; change both together, or a stream's name and kind
      // will disagree.
      return info.wanted != 0 ? "DTS-HD audio" : "SCTE 35 cues";
    case 0x87:
      return "E-AC-3 audio";
    case 0xEA:
      return "VC-1 video";
    default:
      return "unknown";
  }
}

Fraction FrameRateFromFieldDuration(uint16_t streamType, int64_t num, int64_t den) {
  // The default Fraction has den 0, which marks the rate as unknown. Past this check both products
  // are positive, so the gcd is at least 1.
  if (num <= 0 || den <= 0) return {};
  // fps = 1e7 / (ticksPerFrame * num / den) = 1e7 * den / (ticksPerFrame * num)
  const int64_t ticksPerFrame = streamType == 0x24 ? 1 : 2;
  // A field of 200000/1 gives 10000000 / 400000, reduced to 25/1. A field of 500500/3 gives
  // 30000000 / 1001000, reduced to 30000/1001, so fractional rates stay exact.
  int64_t fpsNum = kHundredNsPerSecond * den;
  int64_t fpsDen = ticksPerFrame * num;
  const int64_t divisor = std::gcd(fpsNum, fpsDen);
  return {fpsNum / divisor, fpsDen / divisor};
}

// A zero byte ends the code early, so "en" is kept as two letters, but one unprintable byte
// discards the whole code. Refusing quotes and backslashes means the result can stand inside a
// quoted string without escaping. The fourth byte is not read.
std::string LanguageText(const char (&code)[4]) {
  std::string text;
  for (int i = 0; i < 3; ++i) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (c == 0) break;
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return "";
    text.push_back(static_cast<char>(c));
  }
  return text;
}

std::string NameText(const char* bytes, size_t capacity) {
  std::string text;
  size_t i = 0;
  // The cast matters where char is signed: a byte of 0x80 or above would otherwise compare as
  // negative and be dropped as a selector. A leading zero is excluded so that an empty name stops
  // at once instead of being read from the second byte.
  if (capacity > 0 && static_cast<unsigned char>(bytes[0]) < 0x20 && bytes[0] != 0) i = 1;
  for (; i < capacity && bytes[i] != 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Each byte outside printable ASCII yields one '?', so the bytes 0x05 'A' 0xE9 become "A?". A
    // control byte after the first is replaced, not dropped.
    text.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
  }
  return text;
}

std::vector<std::string> TableNames(uint32_t tables) {
  std::vector<std::string> names;
  if ((tables & VELMORA_TABLE_PAT) != 0) names.emplace_back("PAT");
  if ((tables & VELMORA_TABLE_PMT) != 0) names.emplace_back("PMT");
  if ((tables & VELMORA_TABLE_SDT) != 0) names.emplace_back("SDT");
  return names;
}

namespace {

// A library without IVelmora2 leaves the integrity unknown.
void ReadIntegrity(IVelmora& object, TableIntegrity& integrity) {
  IVelmora2* second = nullptr;
  if (object.QueryInterface(IID_IVelmora2, reinterpret_cast<void**>(&second)) != S_OK ||
      second == nullptr) {
    return;
  }
  VelmoraAnalysisStatus status{};
  // known is set together with the counters, so a failed query leaves the defaults, and zero
  // failures can be told from no answer.
  if (second->GetAnalysisStatus(&status) == S_OK) {
    integrity.known = true;
    integrity.crcFailures = status.crcFailures;
    integrity.uncheckedTables = status.uncheckedTables;
    integrity.repairedTables = status.repairedTables;
  }
  // Gives back the reference QueryInterface added, whether or not the status query succeeded.
  second->Release();
}

}  // namespace

HRESULT ReadCatalogue(IVelmora& object, Catalogue& catalogue) {
  // Clears teletextPages too, which nothing here refills, so a caller must fill it after this
  // call. On failure the catalogue keeps the programs and services completed before the failing
  // query; the one in progress is not added.
  catalogue = Catalogue{};
  ReadIntegrity(object, catalogue.integrity);
  uint32_t programCount = 0;
  HRESULT result = object.GetProgramCount(&programCount);
  if (result != S_OK) return result;
  for (uint32_t p = 0; p < programCount; ++p) {
    CatalogueProgram program;
    result = object.GetProgramInfo(p, &program.programNumber, &program.pmtPid);
    if (result != S_OK) return result;
    uint32_t streamCount = 0;
    result = object.GetStreamCount(p, &streamCount);
    if (result != S_OK) return result;
    for (uint32_t s = 0; s < streamCount; ++s) {
      CatalogueStream stream;
      if ((result = object.GetStreamInfo(p, s, &stream.info)) != S_OK) return result;
      if ((result = object.GetVideoInfo(p, s, &stream.video)) != S_OK) return result;
      if ((result = object.GetAudioInfo(p, s, &stream.audio)) != S_OK) return result;
      for (uint32_t e = 0; e < stream.info.subtitlingCount; ++e) {
        VelmoraSubtitlingInfo entry{};
        if ((result = object.GetSubtitlingEntry(p, s, e, &entry)) != S_OK) return result;
        stream.subtitling.push_back(entry);
      }
      for (uint32_t e = 0; e < stream.info.teletextCount; ++e) {
        VelmoraTeletextInfo entry{};
        if ((result = object.GetTeletextEntry(p, s, e, &entry)) != S_OK) return result;
        stream.teletext.push_back(entry);
      }
      stream.kind = KindOf(stream.info);
      stream.codec = CodecName(stream.info, stream.audio);
      stream.language = LanguageText(stream.info.language);
      // Streams of other kinds keep the unknown frame rate, den 0.
      if (stream.kind == StreamKind::kVideo) {
        stream.frameRate = FrameRateFromFieldDuration(
            stream.info.streamType, stream.video.fieldDurationNum, stream.video.fieldDurationDen);
      }
      // The library reports AAC at twice the signalled sampling frequency.
      stream.sampleRate =
          IsAac(stream.info, stream.audio) ? stream.audio.sampleRate / 2 : stream.audio.sampleRate;
      program.streams.push_back(std::move(stream));
    }
    catalogue.programs.push_back(std::move(program));
  }

  uint32_t serviceCount = 0;
  result = object.GetServiceCount(&serviceCount);
  if (result != S_OK) return result;
  for (uint32_t i = 0; i < serviceCount; ++i) {
    // Zeroed afresh for each service. NameText is limited to 255 bytes and also stops at the first
    // zero, so the last byte of the buffer is not read.
    char provider[256] = {};
    char name[256] = {};
    CatalogueService service;
    result = object.GetServiceInfo(i, provider, name, &service.serviceId);
    if (result != S_OK) return result;
    service.provider = NameText(provider, 255);
    service.name = NameText(name, 255);
    catalogue.services.push_back(std::move(service));
  }
  return S_OK;
}

// Looks at the copied entries, not the kind, so a stream with both subtitling and teletext entries
// counts although KindOf calls it kSubtitles.
bool Catalogue::HasTeletext() const {
  for (const CatalogueProgram& program : programs) {
    for (const CatalogueStream& stream : program.streams) {
      if (!stream.teletext.empty()) return true;
    }
  }
  return false;
}

}  // namespace velmora::cli
