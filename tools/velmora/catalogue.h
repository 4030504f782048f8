// The stream catalogue as the tool sees it: copied out of the library's
// records once after Analyze, with the derived values (codec name, frame rate,
// output sample rate) worked out in one place for the text and JSON printers.
#ifndef VELMORA_TOOLS_CATALOGUE_H
#define VELMORA_TOOLS_CATALOGUE_H

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/velmora.h"

namespace velmora::cli {

enum class StreamKind { kVideo, kAudio, kSubtitles, kTeletext, kData, kOther };

struct Fraction {
  int64_t num = 0;
  int64_t den = 0;  // 0: unknown
  double Value() const { return den == 0 ? 0.0 : static_cast<double>(num) / den; }
};

struct CatalogueStream {
  VelmoraStreamInfo info{};
  VelmoraVideoInfo video{};
  VelmoraAudioInfo audio{};
  std::vector<VelmoraSubtitlingInfo> subtitling;
  std::vector<VelmoraTeletextInfo> teletext;
  StreamKind kind = StreamKind::kOther;
  std::string codec;       // readable name, e.g. "MPEG-2 video"
  std::string language;    // printable ISO 639 code or empty
  Fraction frameRate;      // frames per second, when the analyser found a field duration
  int32_t sampleRate = 0;  // Hz as a player outputs it (AAC halved, see docs/cli.md)
};

struct CatalogueProgram {
  uint16_t programNumber = 0;
  uint16_t pmtPid = 0;
  std::vector<CatalogueStream> streams;
};

struct CatalogueService {
  uint16_t serviceId = 0;
  std::string provider;
  std::string name;
};

// What the analysis could trust of the tables (IVelmora2::GetAnalysisStatus).
struct TableIntegrity {
  bool known = false;  // the library answered the query
  uint32_t crcFailures = 0;
  uint32_t uncheckedTables = 0;  // VELMORA_TABLE_* bits
  uint32_t repairedTables = 0;
};

struct Catalogue {
  std::vector<CatalogueProgram> programs;
  std::vector<CatalogueService> services;
  TableIntegrity integrity;
  // IVelmora4's teletext subtitle pages, announced or found in the data.
  std::vector<VelmoraTeletextPage> teletextPages;
  // Whether a stream has a teletext descriptor (the pages are listed then).
  bool HasTeletext() const;
};

// The table names of a VELMORA_TABLE_* set, in PAT, PMT, SDT order.
std::vector<std::string> TableNames(uint32_t tables);

// Reads everything the queries offer. Answers the first failing result.
HRESULT ReadCatalogue(IVelmora& object, Catalogue& catalogue);

// A readable codec name from the stream type and the descriptor entries.
std::string CodecName(const VelmoraStreamInfo& info, const VelmoraAudioInfo& audio);
StreamKind KindOf(const VelmoraStreamInfo& info);
// AC-3, E-AC-3 and DTS report their full-bandwidth channels, the LFE apart.
bool CountsFullBandwidthChannels(uint16_t streamType);

// Frames per second from a field duration in units of 100 ns. MPEG-1/2 video
// tables and H.264 ticks are field periods (a frame is two of them); an HEVC
// tick is a whole picture.
Fraction FrameRateFromFieldDuration(uint16_t streamType, int64_t num, int64_t den);

// Printable ISO 639 code from four raw bytes, or "" when not printable.
std::string LanguageText(const char (&code)[4]);

// Bytes of a raw DVB name kept when printable ASCII; others become '?'. The
// leading character-table selector byte (below 0x20) is dropped.
std::string NameText(const char* bytes, size_t capacity);

}  // namespace velmora::cli

#endif
