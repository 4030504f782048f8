/*
 * Renders one catalogue in two forms, indented lines for people and a JSON document for programs,
 * both walking programs, then their streams, then teletext pages and services. The two share the
 * helpers that word scan types, stream kinds and teletext page numbers, so a change to those words
 * shows in both. The text form leaves out values that are zero or unknown, while the JSON form
 * mostly keeps the key and writes the raw number or null. Statistics are woven into the JSON
 * objects while these are still open.
 */
#include "probe_printer.h"

#include "json_writer.h"
#include "teletext_tracks.h"

namespace velmora::cli {
namespace {

// Teletext pages are named by magazine (0 stands for 8) and a hex page number.
std::string TeletextPage(const VelmoraTeletextInfo& entry) {
  // Magazine 0 with page 0x88 gives "888", and magazine 1 with page 0x05 gives "105": the page
  // byte is printed in hex and padded to two digits.
  char text[8];
  std::snprintf(text, sizeof text, "%u%02X", entry.magazine == 0 ? 8u : entry.magazine, entry.page);
  return text;
}

// One line of picture details. Width and height both zero mean the stream was not analysed; later
// parts are added only when their own values are set.
std::string VideoLine(const CatalogueStream& stream) {
  const VelmoraVideoInfo& v = stream.video;
  if (v.width == 0 && v.height == 0) return "not analysed";
  std::string line = std::to_string(v.width) + "x" + std::to_string(v.height);
  if (v.aspectX != 0 && v.aspectY != 0) {
    line += ", aspect " + std::to_string(v.aspectX) + ":" + std::to_string(v.aspectY);
  }
  // A zero denominator marks an unknown rate, so it is tested before Value() is called. A rate of
  // 25/1 adds ", 25.000 fps".
  if (stream.frameRate.den != 0) {
    char fps[32];
    std::snprintf(fps, sizeof fps, ", %.3f fps", stream.frameRate.Value());
    line += fps;
  }
  line += ", " + ScanText(stream.info.streamType, v.scanType);
  line += ", profile " + std::to_string(v.profile) + " level " + std::to_string(v.level);
  if (v.bitRate != 0) line += ", " + std::to_string(v.bitRate) + " kbit/s";
  if (v.activeFormat != 0) line += ", AFD " + std::to_string(v.activeFormat);
  return line;
}

// One line of sound details. The catalogue's own sample rate comes first, and the library's figure
// follows in brackets only where the two differ.
std::string AudioLine(const CatalogueStream& stream) {
  const VelmoraAudioInfo& a = stream.audio;
  if (a.sampleRate == 0 && a.channels == 0) return "not analysed";
  std::string line = std::to_string(stream.sampleRate) + " Hz";
  if (stream.sampleRate != a.sampleRate) {
    line += " (library value " + std::to_string(a.sampleRate) + ")";
  }
  // "5 channels" would read as 5.0 for a 5.1 AC-3 stream.
  const char* counted =
      CountsFullBandwidthChannels(stream.info.streamType) ? " full-bandwidth" : "";
  line +=
      ", " + std::to_string(a.channels) + counted + (a.channels == 1 ? " channel" : " channels");
  if (a.bitRate != 0) line += ", " + std::to_string(a.bitRate) + " kbit/s";
  return line;
}

// Joins the names for a table mask with commas; a mask that yields no names reads "none", so the
// printed line never ends in a blank.
std::string JoinedTables(uint32_t tables) {
  std::string text;
  for (const std::string& name : TableNames(tables)) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

}  // namespace

// These words are also the values of "kind" in the JSON, so changing one changes what programs
// read. The switch has no default, which lets a compiler warn about an enumerator it does not
// handle.
const char* KindText(StreamKind kind) {
  switch (kind) {
    case StreamKind::kVideo:
      return "video";
    case StreamKind::kAudio:
      return "audio";
    case StreamKind::kSubtitles:
      return "subtitles";
    case StreamKind::kTeletext:
      return "teletext";
    case StreamKind::kData:
      return "data";
    case StreamKind::kOther:
      break;
  }
  return "other";
}

// The same code means different things per codec: 3 is "pic_struct 3 (top field first)" for stream
// type 0x1B (H.264), but "interlaced, bottom field first" for 0x01 and 0x02 (MPEG-1 and MPEG-2
// video). Other stream types give "scan unknown" whatever the code.
std::string ScanText(uint16_t streamType, int16_t scanType) {
  if (streamType == 0x1B) {
    static const char* const kPicStruct[] = {"frame",
                                             "top field",
                                             "bottom field",
                                             "top field first",
                                             "bottom field first",
                                             "top-bottom-top",
                                             "bottom-top-bottom",
                                             "frame doubling",
                                             "frame tripling"};
    // Keeps the signed code inside the nine-entry table. Anything else, such as -1, is printed as
    // a bare number.
    if (scanType >= 0 && scanType <= 8) {
      return std::string("pic_struct ") + std::to_string(scanType) + " (" + kPicStruct[scanType] +
             ")";
    }
    return "pic_struct " + std::to_string(scanType);
  }
  if (streamType == 0x01 || streamType == 0x02) {
    switch (scanType) {
      case 1:
        return "progressive";
      case 2:
        return "interlaced, top field first";
      case 3:
        return "interlaced, bottom field first";
      default:
        break;
    }
  }
  return "scan unknown";
}

// Writes straight to out and checks no write; RunProbe finds a failure when it flushes.
void PrintCatalogueText(std::FILE* out, const std::string& source, const Catalogue& catalogue,
                        bool complete) {
  std::fprintf(out, "Source: %s%s\n", source.c_str(), complete ? "" : " (analysis incomplete)");
  // Without known integrity the line is left out, so that "0 CRC_32 failures" is printed only when
  // it was really counted.
  if (catalogue.integrity.known) {
    const TableIntegrity& t = catalogue.integrity;
    std::fprintf(out, "Tables: %u CRC_32 %s, repaired: %s, unchecked: %s\n", t.crcFailures,
                 t.crcFailures == 1 ? "failure" : "failures",
                 JoinedTables(t.repairedTables).c_str(), JoinedTables(t.uncheckedTables).c_str());
  }
  std::fprintf(out, "Programs: %zu\n", catalogue.programs.size());
  for (const CatalogueProgram& program : catalogue.programs) {
    std::fprintf(out, "  Program %u, PMT PID %u (0x%04X)", program.programNumber, program.pmtPid,
                 program.pmtPid);
    // The PCR PID is held per stream, so the first stream speaks for the program, and a program
    // without streams shows none.
    if (!program.streams.empty()) {
      std::fprintf(out, ", PCR PID %u", program.streams.front().info.pcrPid);
    }
    std::fprintf(out, "\n");
    for (const CatalogueStream& stream : program.streams) {
      std::fprintf(out, "    PID %u (0x%04X)  type 0x%02X  %s", stream.info.pid, stream.info.pid,
                   stream.info.streamType, stream.codec.c_str());
      if (!stream.language.empty()) std::fprintf(out, "  [%s]", stream.language.c_str());
      std::fprintf(out, "\n");
      // Only video and audio have a details line; subtitling and teletext entries below are listed
      // for whatever kind of stream carries them.
      if (stream.kind == StreamKind::kVideo) {
        std::fprintf(out, "      video: %s\n", VideoLine(stream).c_str());
      } else if (stream.kind == StreamKind::kAudio) {
        std::fprintf(out, "      audio: %s\n", AudioLine(stream).c_str());
      }
      for (const VelmoraSubtitlingInfo& entry : stream.subtitling) {
        std::fprintf(out,
                     "      subtitling: language %s, type 0x%02X, composition page %u, "
                     "ancillary page %u\n",
                     LanguageText(entry.language).c_str(), entry.subtitlingType,
                     entry.compositionPageId, entry.ancillaryPageId);
      }
      for (const VelmoraTeletextInfo& entry : stream.teletext) {
        std::fprintf(out, "      teletext: language %s, type %u, page %s\n",
                     LanguageText(entry.language).c_str(), entry.teletextType,
                     TeletextPage(entry).c_str());
      }
    }
  }
  // With teletext present the count is printed even when it is 0, which tells "no pages" from "no
  // teletext".
  if (catalogue.HasTeletext()) {
    std::fprintf(out, "Teletext subtitle pages: %zu\n", catalogue.teletextPages.size());
    for (const VelmoraTeletextPage& page : catalogue.teletextPages) {
      // "und" is the ISO 639 code for an undetermined language.
      const std::string language = LanguageText(page.language);
      std::fprintf(out, "  PID %u page %s [%s] %s, %s\n", page.pid,
                   TeletextPageName(page.page).c_str(), language.empty() ? "und" : language.c_str(),
                   TeletextTypeText(page.teletextType), TeletextOriginText(page.origin).c_str());
    }
  }
  std::fprintf(out, "Services: %zu\n", catalogue.services.size());
  for (const CatalogueService& service : catalogue.services) {
    std::fprintf(out, "  Service %u: provider \"%s\", name \"%s\"\n", service.serviceId,
                 service.provider.c_str(), service.name.c_str());
  }
}

// Builds the whole document in memory and returns it, writing nothing itself. Each Begin needs its
// End in the same nesting, and the statistics helpers add members to whichever object is open, so
// their calls must stay just before that object's EndObject.
std::string CatalogueJson(const std::string& source, const Catalogue& catalogue, bool complete,
                          const ProbeStatistics* statistics) {
  // Stands in for a null pointer, so the helpers below can take a reference. It must live as long
  // as extra, which may refer to it.
  const ProbeStatistics none;
  const ProbeStatistics& extra = statistics != nullptr ? *statistics : none;
  JsonWriter json;
  json.BeginObject();
  json.Key("schema").String("velmora-probe/1");
  json.Key("source").String(source);
  json.Key("complete").Bool(complete);
  if (catalogue.integrity.known) {
    const TableIntegrity& t = catalogue.integrity;
    json.Key("tables").BeginObject();
    json.Key("crc_failures").Int(t.crcFailures);
    json.Key("repaired").BeginArray();
    for (const std::string& name : TableNames(t.repairedTables)) json.String(name);
    json.EndArray();
    json.Key("unchecked").BeginArray();
    for (const std::string& name : TableNames(t.uncheckedTables)) json.String(name);
    json.EndArray();
    json.EndObject();
  }
  json.Key("programs").BeginArray();
  for (const CatalogueProgram& program : catalogue.programs) {
    json.BeginObject();
    json.Key("program_number").Int(program.programNumber);
    json.Key("pmt_pid").Int(program.pmtPid);
    json.Key("streams").BeginArray();
    for (const CatalogueStream& stream : program.streams) {
      json.BeginObject();
      json.Key("pid").Int(stream.info.pid);
      json.Key("stream_type").Int(stream.info.streamType);
      json.Key("codec").String(stream.codec);
      json.Key("kind").String(KindText(stream.kind));
      // The key is written for every stream, with null for no language, so readers need not test
      // whether it exists.
      json.Key("language");
      if (stream.language.empty()) {
        json.Null();
      } else {
        json.String(stream.language);
      }
      json.Key("pcr_pid").Int(stream.info.pcrPid);
      json.Key("analysed_type").Bool(stream.info.wanted != 0);
      json.Key("sync_found").Bool(stream.info.syncFound != 0);
      if (stream.kind == StreamKind::kVideo) {
        const VelmoraVideoInfo& v = stream.video;
        json.Key("video").BeginObject();
        json.Key("width").Int(v.width);
        json.Key("height").Int(v.height);
        json.Key("aspect_x").Int(v.aspectX);
        json.Key("aspect_y").Int(v.aspectY);
        // A numerator and denominator pair: the exact fraction is kept where a decimal would round
        // it.
        json.Key("field_duration_100ns").BeginArray();
        json.Int(v.fieldDurationNum).Int(v.fieldDurationDen).EndArray();
        json.Key("frame_rate");
        // An unknown rate makes both frame_rate and fps null. The first gives the exact fraction,
        // the second the same rate to three decimals.
        if (stream.frameRate.den == 0) {
          json.Null();
        } else {
          json.BeginArray().Int(stream.frameRate.num).Int(stream.frameRate.den).EndArray();
        }
        json.Key("fps");
        if (stream.frameRate.den == 0) {
          json.Null();
        } else {
          json.Double(stream.frameRate.Value(), 3);
        }
        json.Key("scan_type").Int(v.scanType);
        // The raw code stands beside its wording, so programs need not parse the text.
        json.Key("scan").String(ScanText(stream.info.streamType, v.scanType));
        json.Key("profile").Int(v.profile);
        json.Key("level").Int(v.level);
        json.Key("bit_rate_kbps").Int(v.bitRate);
        json.Key("active_format").Int(v.activeFormat);
        json.EndObject();
      }
      if (stream.kind == StreamKind::kAudio) {
        const VelmoraAudioInfo& a = stream.audio;
        json.Key("audio").BeginObject();
        // Both rates are written even when equal, unlike in the text form.
        json.Key("sample_rate_hz").Int(stream.sampleRate);
        json.Key("library_sample_rate").Int(a.sampleRate);
        json.Key("channels").Int(a.channels);
        json.Key("layer").Int(a.layer);
        json.Key("version").Int(a.version);
        json.Key("bit_rate_kbps").Int(a.bitRate);
        json.EndObject();
      }
      // This array and the teletext one are written for every stream, empty when there are no
      // entries.
      json.Key("subtitling").BeginArray();
      for (const VelmoraSubtitlingInfo& entry : stream.subtitling) {
        json.BeginObject();
        json.Key("language").String(LanguageText(entry.language));
        json.Key("subtitling_type").Int(entry.subtitlingType);
        json.Key("composition_page_id").Int(entry.compositionPageId);
        json.Key("ancillary_page_id").Int(entry.ancillaryPageId);
        json.EndObject();
      }
      json.EndArray();
      json.Key("teletext").BeginArray();
      for (const VelmoraTeletextInfo& entry : stream.teletext) {
        json.BeginObject();
        json.Key("language").String(LanguageText(entry.language));
        json.Key("teletext_type").Int(entry.teletextType);
        // Magazine and page are the raw numbers here: magazine 0 with page 0x88 is written as 0
        // and 136, and only page_name holds the readable "888".
        json.Key("magazine").Int(entry.magazine);
        json.Key("page").Int(entry.page);
        json.Key("page_name").String(TeletextPage(entry));
        json.EndObject();
      }
      json.EndArray();
      StreamStatisticsJson(json, extra, stream.info.pid);
      json.EndObject();
    }
    json.EndArray();
    // The program's index is found from its address, which works only because the loop variable
    // refers to the vector's own element; a copy would give a meaningless difference.
    // ProgramStatisticsJson needs the index because its entries follow catalogue order.
    ProgramStatisticsJson(json, extra, static_cast<size_t>(&program - catalogue.programs.data()));
    json.EndObject();
  }
  json.EndArray();
  // Unlike "services", this key is missing altogether when the catalogue has no teletext.
  if (catalogue.HasTeletext()) {
    json.Key("teletext_pages").BeginArray();
    for (const VelmoraTeletextPage& page : catalogue.teletextPages) {
      json.BeginObject();
      json.Key("pid").Int(page.pid);
      json.Key("page").String(TeletextPageName(page.page));
      const std::string language = LanguageText(page.language);
      json.Key("language").String(language.empty() ? "und" : language);
      json.Key("type").String(TeletextTypeText(page.teletextType));
      json.Key("teletext_type").Int(page.teletextType);
      // Two separate bits of origin, so a page can be announced, found, or both.
      json.Key("announced").Bool((page.origin & VELMORA_TELETEXT_ANNOUNCED) != 0);
      json.Key("found").Bool((page.origin & VELMORA_TELETEXT_FOUND) != 0);
      json.Key("first_found_ms");
      // Negative means there is no time to give; 0 is a real time and is written as such.
      if (page.firstFoundMs < 0) {
        json.Null();
      } else {
        json.Int(page.firstFoundMs);
      }
      json.EndObject();
    }
    json.EndArray();
  }
  json.Key("services").BeginArray();
  for (const CatalogueService& service : catalogue.services) {
    json.BeginObject();
    json.Key("service_id").Int(service.serviceId);
    json.Key("provider").String(service.provider);
    json.Key("name").String(service.name);
    json.EndObject();
  }
  json.EndArray();
  // Comes last, adding its members to the outermost object.
  SourceStatisticsJson(json, extra);
  json.EndObject();
  return json.Text();
}

}  // namespace velmora::cli
