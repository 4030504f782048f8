#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "commands.h"
#include "display_text.h"
#include "exit_codes.h"
#include "image_writer_pool.h"
#include "live_input_stream.h"
#include "manifest.h"
#include "ocr_engines.h"
#include "ocr_reader.h"
#include "output_files.h"
#include "output_folder.h"
#include "platform/interrupt.h"
#include "program_clock.h"
#include "progress_bar.h"
#include "result_text.h"
#include "source_spool.h"
#include "source_url.h"
#include "stream_index.h"
#include "subtitle_tracker.h"
#include "sup_writer.h"
#include "teletext_tracks.h"
#include "text_subtitles.h"
#include "video_format.h"

namespace velmora::cli {
namespace {

constexpr uint32_t kNoPid = 0xFFFFFFFF;
// Threads that write the index files at once (WriteIndexes): a stream's
// JSON, BDN and the overview, the three largest.
constexpr size_t kIndexThreads = 3;

struct Extraction {
  StreamIndex index;
  SubtitleTracker tracker;
  ProgramVideo video;  // the program's first analysed video stream
  uint32_t programIndex = 0;
  uint32_t entryIndex = 0;  // the subtitling entry of the PID decoded
  // Added to the library's times: minus the program start, plus --offset.
  int64_t shiftMs = 0;
  // The program start on the library's time line (0 when unknown): how far
  // presentation runs behind the program clock.
  int64_t startMs = 0;
  // The last decoded PES: its time on the library's time line and its PTS,
  // to place the program clock's last reading on that line at the end.
  bool anyPes = false;
  int64_t lastTimeMs = 0;
  int64_t lastPts = 0;
  bool formatChosen = false;
  bool startPending = false;  // a live source's start, known once its clock is met
  // subtitles.sup, written as subtitles complete (shared: an Extraction is
  // copied while the streams are chosen, before it is opened)
  std::shared_ptr<TemporaryFile> sup = std::make_shared<TemporaryFile>();
  uint16_t supComposition = 0;
  bool bdnFolderMade = false;
  OcrReader* ocr = nullptr;  // with --text: reads each image
  // Subtitles --offset put wholly before time 0: no file can show them (an SRT
  // cue or BDN event would last no time), so they are left out and counted.
  size_t beforeZero = 0;
  // With --text: the tesseract language its images are read as, and the
  // entries whose images the workers are reading, in order, each with its
  // reading; they join the index once read.
  std::string ocrLanguage;
  std::vector<std::pair<IndexEntry, std::shared_ptr<PendingText>>> pendingText;
};

// Subtitles given to the image workers so far, read or not.
size_t Submitted(const Extraction& e) { return e.index.entries.size() + e.pendingText.size(); }

// Three letters for a folder name; "und" for anything else.
std::string FolderLanguage(const std::string& language) {
  bool letters = language.size() == 3;
  for (char c : language) letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  return letters ? language : "und";
}

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

bool Wanted(const Options& options, const CatalogueStream& stream, const std::string& language) {
  if (!options.pids.empty()) {
    bool found = false;
    for (uint32_t pid : options.pids) found = found || pid == stream.info.pid;
    if (!found) return false;
  }
  if (!options.languages.empty()) {
    bool found = false;
    for (const std::string& wanted : options.languages)
      found = found || SameLanguage(wanted, language);
    if (!found) return false;
  }
  return true;
}

std::string Available(const std::vector<Extraction>& all) {
  std::string text;
  for (const Extraction& e : all) {
    if (!text.empty()) text += ", ";
    text += "PID " + std::to_string(e.index.pid) + " " + e.index.language;
  }
  return text;
}

Scan ScanOf(const CatalogueStream& stream) {
  const int16_t scan = stream.video.scanType;
  switch (stream.info.streamType) {
    case 0x01:
    case 0x02:
      if (scan == 1) return Scan::kProgressive;
      if (scan == 2 || scan == 3) return Scan::kInterlaced;
      break;
    case 0x1B:  // H.264 pic_struct: fields, or frames shown as fields, are interlaced
      if (scan >= 1 && scan <= 4) return Scan::kInterlaced;
      if (scan == 0 || (scan >= 5 && scan <= 8)) return Scan::kProgressive;
      break;
    case 0x24:  // HEVC: from the SPS's source flags and field_seq_flag
      if (scan == 1) return Scan::kProgressive;
      if (scan == 2) return Scan::kInterlaced;
      break;
    default:
      break;
  }
  return Scan::kUnknown;
}

ProgramVideo VideoOf(const CatalogueProgram& program) {
  ProgramVideo video;
  for (const CatalogueStream& stream : program.streams) {
    if (stream.kind != StreamKind::kVideo || stream.video.width <= 0 || stream.video.height <= 0) {
      continue;
    }
    video.known = true;
    video.width = stream.video.width;
    video.height = stream.video.height;
    video.fps = stream.frameRate.Value();
    video.scan = ScanOf(stream);
    break;
  }
  return video;
}

// Collects the DVB subtitle streams of the catalogue; a PID listed in two
// programs is taken once.
// Collects the subtitling entries of the catalogue's DVB subtitle streams,
// one extraction each; a PID listed in two programs is taken once. The
// first entry of a PID gets the folder pid<PID>_<lang>, a further one
// pid<PID>_<lang>_page<composition page>.
std::vector<Extraction> SubtitleStreams(const Catalogue& catalogue) {
  std::vector<Extraction> streams;
  for (size_t p = 0; p < catalogue.programs.size(); ++p) {
    const CatalogueProgram& program = catalogue.programs[p];
    const ProgramVideo video = VideoOf(program);
    for (const CatalogueStream& stream : program.streams) {
      if (stream.subtitling.empty()) continue;
      bool seen = false;
      for (const Extraction& e : streams) seen = seen || e.index.pid == stream.info.pid;
      if (seen) continue;
      for (size_t k = 0; k < stream.subtitling.size(); ++k) {
        Extraction e;
        const VelmoraSubtitlingInfo& entry = stream.subtitling[k];
        e.index.pid = stream.info.pid;
        e.index.language = LanguageText(entry.language);
        if (e.index.language.empty()) e.index.language = stream.language;
        if (e.index.language.empty()) e.index.language = "und";
        e.index.programNumber = program.programNumber;
        e.index.compositionPageId = entry.compositionPageId;
        e.index.ancillaryPageId = entry.ancillaryPageId;
        e.index.subtitlingType = entry.subtitlingType;
        e.index.folder =
            "pid" + std::to_string(stream.info.pid) + "_" + FolderLanguage(e.index.language);
        if (k > 0) e.index.folder += "_page" + std::to_string(entry.compositionPageId);
        e.video = video;
        e.programIndex = static_cast<uint32_t>(p);
        e.entryIndex = static_cast<uint32_t>(k);
        streams.push_back(std::move(e));
      }
    }
  }
  return streams;
}

// A teletext subtitle page to write, unless --page, --pid or --lang (as
// among DVB streams) leave it out.
std::optional<TeletextTrack> TrackOf(const Catalogue& catalogue, const Options& options,
                                     const VelmoraTeletextPage& page) {
  if (!options.teletextPages.empty() &&
      std::find(options.teletextPages.begin(), options.teletextPages.end(), page.page) ==
          options.teletextPages.end()) {
    return std::nullopt;
  }
  TeletextTrack track;
  track.page = page;
  track.language = FolderLanguage(LanguageText(page.language));
  bool wanted = false;
  for (size_t p = 0; p < catalogue.programs.size(); ++p) {
    for (const CatalogueStream& stream : catalogue.programs[p].streams) {
      if (!wanted && stream.info.pid == page.pid) {
        wanted = Wanted(options, stream, track.language);
        track.programIndex = static_cast<uint32_t>(p);
      }
    }
  }
  if (!wanted) return std::nullopt;
  track.folder =
      "ttx" + std::to_string(page.pid) + "_" + TeletextPageName(page.page) + "_" + track.language;
  return track;
}

std::vector<TeletextTrack> TeletextTracks(const Catalogue& catalogue, const Options& options) {
  std::vector<TeletextTrack> tracks;
  for (const VelmoraTeletextPage& page : catalogue.teletextPages) {
    if (std::optional<TeletextTrack> track = TrackOf(catalogue, options, page)) {
      tracks.push_back(std::move(*track));
    }
  }
  return tracks;
}

// A source read once (standard input, the network) lists only the pages
// announced when the analysis ends: pages met later get their tracks as
// their first cue comes.
struct TeletextGrowth {
  bool enabled = false;
  const Catalogue* catalogue = nullptr;
  const Options* options = nullptr;
};

// Teletext times shift as the DVB ones do (see ApplyProgramStart); a live
// source's start is looked up again until retrieval has met its clock.
void ChooseTeletextShifts(const LibrarySession& session, const Options& options,
                          std::vector<TeletextTrack>& tracks, bool warn) {
  for (TeletextTrack& track : tracks) {
    track.shiftMs = options.offsetMs;
    if (options.timeOrigin == TimeOrigin::kPcr) continue;
    int64_t startPts = 0, startMs = 0;
    const HRESULT result =
        session.object2() == nullptr
            ? E_NOINTERFACE
            : session.object2()->GetProgramStart(track.programIndex, &startPts, &startMs);
    if (result == S_OK) {
      track.shiftMs -= startMs;
    } else if (result != S_FALSE && warn) {
      ReportWarning("the program of teletext PID " + std::to_string(track.page.pid) +
                    " has no time-stamped audio or video: its times count from its first PCR "
                    "(or its first PTS when it sends no PCR)");
    }
  }
}

// Every cue waiting goes to its page's track (in the first pass only: a
// further pass over the source sends the same cues again).
bool TakeTeletextCues(IVelmora4* object, std::vector<TeletextTrack>& tracks, bool keep,
                      const TeletextGrowth& growth, std::string& error) {
  if (object == nullptr) return true;
  auto cue = std::make_unique<VelmoraTeletextCue>();
  while (object->GetTeletextCue(cue.get()) == S_OK) {
    if (!keep) continue;
    bool taken = false;
    for (TeletextTrack& track : tracks) {
      if (track.page.pid == cue->pid && track.page.page == cue->page) {
        track.cues.push_back(CueText(*cue, 0));
        taken = true;
      }
    }
    if (taken || !growth.enabled) continue;
    VelmoraTeletextPage page{};
    page.pid = cue->pid;
    page.page = cue->page;
    page.origin = VELMORA_TELETEXT_FOUND;
    for (const VelmoraTeletextPage& listed : ReadTeletextPages(object)) {
      if (listed.pid == cue->pid && listed.page == cue->page) page = listed;
    }
    std::optional<TeletextTrack> track = TrackOf(*growth.catalogue, *growth.options, page);
    if (!track) continue;
    if (!MakeFolder(growth.options->outputDir + "/" + track->folder, error)) return false;
    track->cues.push_back(CueText(*cue, 0));
    tracks.push_back(std::move(*track));
  }
  return true;
}

size_t TeletextCueCount(const std::vector<TeletextTrack>& tracks) {
  size_t count = 0;
  for (const TeletextTrack& track : tracks) count += track.cues.size();
  return count;
}

// The BDN and SUP format: from the program's video, else from the canvas.
// Chosen once, at the first subtitle (or at the end for a stream without).
void ChooseFormat(Extraction& e, int32_t canvasWidth, int32_t canvasHeight) {
  if (e.formatChosen) return;
  e.formatChosen = true;
  e.index.format = ChooseVideoFormat(e.video, canvasWidth, canvasHeight);
}

bool WriteCompleted(const std::string& outputDir, Extraction& e, ImageWriterPool& images,
                    const OcrEngines* engines, std::string& error) {
  for (DisplayedSubtitle& subtitle : e.tracker.TakeCompleted()) {
    if (subtitle.endMs + e.shiftMs <= 0) {
      ++e.beforeZero;
      continue;
    }
    IndexEntry entry;
    entry.number = static_cast<int32_t>(Submitted(e)) + 1;
    // "%04d.png", without printf on the decoding thread for every image.
    std::string name = std::to_string(entry.number);
    if (name.size() < 4) name.insert(0, 4 - name.size(), '0');
    entry.file = name + ".png";
    entry.startMs = subtitle.startMs + e.shiftMs;
    entry.endMs = subtitle.endMs + e.shiftMs;
    entry.pts = subtitle.pts;
    entry.x = subtitle.image.x;
    entry.y = subtitle.image.y;
    entry.width = subtitle.image.width;
    entry.height = subtitle.image.height;
    entry.canvasWidth = subtitle.image.canvasWidth;
    entry.canvasHeight = subtitle.image.canvasHeight;
    entry.pageTimeout = subtitle.pageTimeout;
    entry.flags = subtitle.flags;
    entry.endReason = subtitle.endReason;
    const std::string path = outputDir + "/" + e.index.folder + "/" + entry.file;
    if (Submitted(e) == 0) {
      ChooseFormat(e, subtitle.image.canvasWidth, subtitle.image.canvasHeight);
      if (!e.sup->Open(outputDir + "/" + e.index.folder + "/subtitles.sup", error)) return false;
    }
    // The PGS display sets are made beside the PNG and appended in order.
    ImageSideTask side;
    const uint16_t composition = e.supComposition;
    e.supComposition = static_cast<uint16_t>(e.supComposition + 2);
    side.prepare = [start = entry.startMs, end = entry.endMs, format = e.index.format, composition](
                       const SubtitleImage& image, const PaletteView* palette) {
      uint16_t number = composition;
      return SupDisplaySets(image, start, end, format, number, palette);
    };
    side.commit = [file = e.sup](const std::string& sets, std::string& why) {
      return file->Append(sets, why);
    };
    // The text is read on the worker, off the decoding thread, and
    // collected when the indexes are written.
    std::shared_ptr<PendingText> pending;
    if (engines != nullptr && !e.ocrLanguage.empty()) {
      pending = std::make_shared<PendingText>();
      side.read = [engines, language = e.ocrLanguage, pending](const SubtitleImage& shown) {
        engines->Read(language, shown, *pending);
      };
      entry.read = true;
    }
    // BDN graphics lie on the video frame: a canvas of another size (SD
    // subtitles on HD video) gets a copy scaled on the worker, which the
    // SUP's display sets are then made from.
    const VideoFormat& format = e.index.format;
    const SubtitleImage& image = subtitle.image;
    if (image.canvasWidth > 0 && image.canvasHeight > 0 &&
        (image.canvasWidth != format.width || image.canvasHeight != format.height)) {
      const std::string folder = outputDir + "/" + e.index.folder + "/bdn";
      if (!e.bdnFolderMade && !MakeFolder(folder, error)) return false;
      e.bdnFolderMade = true;
      const VideoPlace place = PlaceOnVideo(image, format.width, format.height);
      entry.bdnFile = "bdn/" + entry.file;
      entry.bdnX = place.x;
      entry.bdnY = place.y;
      entry.bdnWidth = place.width;
      entry.bdnHeight = place.height;
      side.copyPath = folder + "/" + entry.file;
      side.copy = [width = format.width, height = format.height](const SubtitleImage& shown) {
        return ScaledToVideo(shown, width, height);
      };
    }
    // Entries after one being read wait with it, so the index stays in order.
    if (pending != nullptr || !e.pendingText.empty()) {
      e.pendingText.emplace_back(std::move(entry), std::move(pending));
    } else {
      e.index.entries.push_back(entry);
    }
    if (!images.Submit(path, std::move(subtitle.image), std::move(side))) {
      images.Finish(error);
      return false;
    }
  }
  return true;
}

// The indexes appear only when all of them could be written. A live run
// writes them again as subtitles come (final false): each file is replaced
// whole, so a run cut off at any point leaves complete indexes of the images
// already written; the SUP file is committed only at the end.
// Takes what the workers read into the entries; called once every image
// submitted is written (ImageWriterPool::Finish), so each reading is done.
void CollectText(Extraction& e) {
  for (auto& [entry, pending] : e.pendingText) {
    if (pending != nullptr) {
      if (!pending->error.empty()) {
        ReportWarning("PID " + std::to_string(e.index.pid) + " subtitle " +
                      std::to_string(entry.number) + ": " + pending->error);
      }
      entry.lines = std::move(pending->text.lines);
      entry.confidence = pending->text.confidence;
    }
    e.index.entries.push_back(entry);
  }
  e.pendingText.clear();
}

bool WriteIndexes(const Options& options, std::vector<Extraction>& streams,
                  const std::vector<TeletextTrack>& tracks, bool final, std::string& error) {
  for (Extraction& e : streams) CollectText(e);
  // Each index goes to NAME.part; all are renamed together once every one is
  // whole. The files are made at once, a few threads at a time: each only
  // reads the indexes.
  std::vector<PartFile> files;
  auto add = [&files](std::string path, std::function<void(TextOut&)> build) {
    files.push_back(PartFile{std::move(path), std::move(build), false, {}});
  };
  std::vector<const StreamIndex*> indexes;
  for (Extraction& e : streams) {
    // A stream's format is fixed by its first subtitle, which may still come.
    if (final) ChooseFormat(e, 720, 576);
    const std::string folder = options.outputDir + "/" + e.index.folder;
    const std::string title = e.index.folder;
    e.index.read = options.srt || options.vtt;
    e.index.outputs = {"subtitles.json"};
    if (!e.index.entries.empty()) {
      e.index.outputs.emplace_back("bdn.xml");
      // The SUP file is committed at the end; until then it is not linked.
      if (final) e.index.outputs.emplace_back("subtitles.sup");
      if (options.srt) e.index.outputs.emplace_back("subtitles.srt");
      if (options.vtt) e.index.outputs.emplace_back("subtitles.vtt");
    }
    const StreamIndex& index = e.index;
    add(folder + "/subtitles.json",
        [&options, &index](TextOut& out) { SubtitlesJson(options.source, index, out); });
    // A stream that showed nothing gets no event lists, only its JSON.
    if (!index.entries.empty()) {
      add(folder + "/bdn.xml", [title, &index](TextOut& out) { BdnXml(title, index, out); });
      if (options.srt) {
        add(folder + "/subtitles.srt", [&index](TextOut& out) { out.Write(SrtText(index)); });
      }
      if (options.vtt) {
        add(folder + "/subtitles.vtt", [&index](TextOut& out) { out.Write(WebVttText(index)); });
      }
    }
    indexes.push_back(&index);
  }
  // Teletext pages are text: their files need no OCR.
  for (const TeletextTrack& track : tracks) {
    const std::string folder = options.outputDir + "/" + track.folder;
    add(folder + "/subtitles.json",
        [&options, &track](TextOut& out) { TeletextJson(options.source, track, out); });
    if (!track.cues.empty()) {
      add(folder + "/subtitles.srt", [&track](TextOut& out) { out.Write(TeletextSrt(track)); });
      add(folder + "/subtitles.vtt", [&track](TextOut& out) { out.Write(TeletextVtt(track)); });
    }
  }
  add(options.outputDir + "/index.html", [&options, &indexes, &tracks](TextOut& out) {
    IndexHtml(options.source, indexes, out, TeletextIndexSection(tracks));
  });
  WritePartFiles(files, kIndexThreads);
  // The first failure in the order above is the one reported.
  bool ok = true;
  for (const PartFile& file : files) {
    if (!file.written) {
      ok = false;
      error = file.error;
      break;
    }
  }
  // The SUP files were written as the subtitles ended.
  for (Extraction& e : streams) {
    if (ok && final && e.sup->IsOpen()) ok = e.sup->Commit(error);
  }
  // A rename that fails (a folder of the name made meanwhile) leaves no .part.
  for (const PartFile& file : files) {
    if (!file.written) continue;
    if (ok) ok = CommitTemporary(file.path, error);
    if (!ok) DiscardTemporary(file.path);
  }
  return ok;
}

// The language each stream is read as: --ocr-lang, else the stream's
// language as tesseract names it, else English (with one line naming the
// package when the stream's own data is not installed). Only names are
// chosen here; the workers make the readers.
bool ChooseOcrLanguages(const Options& options, std::vector<Extraction>& streams,
                        std::vector<std::string>& languages, std::string& error) {
  for (Extraction& e : streams) {
    std::string language = options.ocrLanguage;
    if (language.empty()) language = TesseractLanguage(e.index.language);
    if (language.empty()) language = "eng";
    std::string missing;
    if (!OcrLanguageInstalled(language, missing)) {
      const std::string why = "tesseract has no data for \"" + missing + "\" (install " +
                              OcrLanguagePackage(missing) + ")";
      if (!options.ocrLanguage.empty()) {
        error = "--ocr-lang " + language + ": " + why;
        return false;
      }
      if (!OcrLanguageInstalled("eng", missing)) {
        error = "PID " + std::to_string(e.index.pid) + " (" + e.index.language + "): " + why +
                ", and English neither (install tesseract-ocr-eng)";
        return false;
      }
      ReportWarning("PID " + std::to_string(e.index.pid) + " (" + e.index.language + "): " + why +
                    "; reading it as English");
      language = "eng";
    }
    e.ocrLanguage = language;
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
      languages.push_back(language);
    }
  }
  return true;
}

// Times count from the program's start as players show it (the earliest PTS
// of its audio and video), or with --time-origin pcr from its first PCR, the
// library's own zero; --offset shifts either. A live source places the start
// on its time line only once retrieval has met the program clock: until then
// the stream's origin is pending.
void ApplyProgramStart(const LibrarySession& session, const Options& options, Extraction& e) {
  int64_t startPts = 0, startMs = 0;
  const HRESULT result = session.object2() == nullptr ? E_NOINTERFACE
                                                      : session.object2()->GetProgramStart(
                                                            e.programIndex, &startPts, &startMs);
  e.startPending = result == S_FALSE;
  if (e.startPending) return;
  if (result == S_OK) e.startMs = startMs;
  if (options.timeOrigin == TimeOrigin::kPcr) return;
  if (result == S_OK) {
    e.shiftMs -= startMs;
  } else {
    ReportWarning("program " + std::to_string(e.index.programNumber) +
                  " has no time-stamped audio or video: the times of PID " +
                  std::to_string(e.index.pid) + " count from its first PCR");
  }
}

void ChooseTimeOrigins(const LibrarySession& session, const Options& options,
                       std::vector<Extraction>& streams) {
  for (Extraction& e : streams) {
    e.shiftMs = options.offsetMs;
    ApplyProgramStart(session, options, e);
  }
}

// The end of the source on the library's time line (program_clock.h).
std::optional<int64_t> EndOfSource(IVelmora& object, const Extraction& e) {
  return EndOfSourceMs(object, e.programIndex, e.anyPes, e.lastTimeMs, e.lastPts, e.startMs);
}

}  // namespace

int RunExtract(const Options& options) {
  std::string error;
  if ((options.srt || options.vtt) && !OcrAvailable()) {
    MakeOcrReader("eng", error);
    ReportError(error);
    return kExitUsage;
  }
  std::vector<OcrFix> fixes;
  if (!options.ocrFixes.empty() && !ReadOcrFixes(options.ocrFixes, fixes, error)) {
    ReportError(error);
    return kExitUsage;
  }
  SourceSpool spool;
  LiveInputStream input;  // outlives the session, which reads it
  // Standard input and a pipe named by path are read live, once.
  const bool standardInput = options.source == "-" || IsPipe(options.source);
  if (standardInput && !OpenLiveInput(options.source, input)) return kExitSource;
  if (!standardInput && !spool.Prepare(options.source, error)) {
    ReportError(error);
    return kExitSource;
  }
  LibrarySession session;
  bool complete = false;
  int status = standardInput ? OpenHostStreamAndAnalyze(session, input, complete, options.source)
                             : OpenAndAnalyze(session, spool.path(), complete, options.source);
  if (status != kExitOk) return status;
  if (!complete) {
    ReportWarning(options.source + ": " + DescribeResult(E_VELMORA_INCOMPLETE) +
                  "; extracting from the streams found");
  }

  Catalogue catalogue;
  HRESULT result = ReadCatalogue(*session.object(), catalogue);
  if (result != S_OK) {
    ReportError("reading the catalogue failed: " + DescribeResult(result));
    return kExitLibrary;
  }
  std::vector<Extraction> all = SubtitleStreams(catalogue);
  catalogue.teletextPages = ReadTeletextPages(session.object4());
  std::vector<TeletextTrack> tracks = TeletextTracks(catalogue, options);
  // Standard input and network sources are read once: their teletext pages
  // are met as they come.
  const bool readOnce = standardInput || LiveRun();
  const bool teletextMayCome = readOnce && catalogue.HasTeletext();
  if (all.empty() && catalogue.teletextPages.empty() && !teletextMayCome) {
    ReportError(options.source + (catalogue.HasTeletext()
                                      ? ": has no DVB subtitle stream and no teletext subtitle page"
                                      : ": has no DVB subtitle stream"));
    return kExitNoSubtitles;
  }
  if (!options.teletextPages.empty() && tracks.empty() && !teletextMayCome) {
    std::string pages;
    for (const VelmoraTeletextPage& page : catalogue.teletextPages) {
      pages += (pages.empty() ? "" : ", ") + std::to_string(page.pid) + " page " +
               TeletextPageName(page.page);
    }
    ReportError("no teletext subtitle page matches --page/--pid/--lang; the source has " +
                (pages.empty() ? std::string("none") : "PID " + pages));
    return kExitNoSubtitles;
  }
  std::vector<Extraction> streams;
  for (Extraction& e : all) {
    bool listed = false;
    for (const CatalogueProgram& program : catalogue.programs) {
      for (const CatalogueStream& stream : program.streams) {
        if (!listed && stream.info.pid == e.index.pid) {
          listed = true;
          if (Wanted(options, stream, e.index.language)) streams.push_back(e);
        }
      }
    }
  }
  if (streams.empty() && tracks.empty() && !teletextMayCome) {
    ReportError("no DVB subtitle stream matches --pid/--lang; the source has " + Available(all));
    return kExitNoSubtitles;
  }
  // A PID's further subtitling entries take a pass of their own over the
  // source from its start, which standard input cannot give.
  if (standardInput) {
    const size_t before = streams.size();
    std::erase_if(streams, [](const Extraction& e) { return e.entryIndex > 0; });
    if (streams.size() < before) {
      ReportWarning(options.source + (options.source == "-" ? ": standard input" : ": the pipe") +
                    " is read once; " + std::to_string(before - streams.size()) +
                    " further subtitling entries of a PID are left out (give a file to get them)");
    }
  }

  ChooseTimeOrigins(session, options, streams);
  // Where each canvas can be visible, so that cropping scans no more.
  IVelmora2* second = session.object2();
  IVelmora6* sixth = session.object6();
  // The library decodes one subtitling entry per PID at a time: pass k reads
  // the source for the k-th entries, the next starts again from the top.
  uint32_t passes = tracks.empty() && !teletextMayCome ? 0 : 1;
  for (const Extraction& e : streams) passes = std::max(passes, e.entryIndex + 1);
  TeletextGrowth growth;
  growth.enabled = teletextMayCome;
  growth.catalogue = &catalogue;
  growth.options = &options;
  auto select = [&](uint32_t pass) {
    for (size_t i = 0; i < streams.size(); ++i) {
      Extraction& e = streams[i];
      if (e.entryIndex != pass) continue;
      const uint32_t greyscale = options.greyscale ? 1 : 0;
      const uint32_t contrast = options.contrast ? 1 : 0;
      result = second != nullptr
                   ? second->SelectSubtitleEntry(e.index.pid, pass, static_cast<uint32_t>(i),
                                                 greyscale, contrast, options.contrastLevel, 1)
               : pass == 0 ? session.object()->SelectSubtitleStream(
                                 e.index.pid, static_cast<uint32_t>(i), greyscale, contrast,
                                 options.contrastLevel, /*trackDrawnArea=*/1)
                           : E_NOINTERFACE;
      if (result != S_OK) {
        ReportError("selecting PID " + std::to_string(e.index.pid) + " entry " +
                    std::to_string(pass) + " failed: " + DescribeResult(result));
        return false;
      }
      // Images from palette indices: a quarter of the bytes to crop, and
      // PNG and SUP palettes without a colour search. A page that does not
      // fit one palette still comes in BGRA. A PID read once per entry stays
      // in BGRA: after the Rewind between passes its canvas keeps the colour
      // bytes of the pass before under alpha 0, and its images hold them.
      const auto sharing = std::count_if(streams.begin(), streams.end(), [&](const Extraction& s) {
        return s.index.pid == e.index.pid;
      });
      if (sixth != nullptr && sharing == 1) sixth->SetIndexedCanvas(e.index.pid, 1);
    }
    return true;
  };
  // A live source is decoded from the moment its streams are chosen, so they
  // are chosen first: what comes while the rest is set up waits in the
  // library's buffer instead of being lost.
  if (!select(0)) return kExitLibrary;
  // Every subtitle page of a teletext PID, for a source whose pages come
  // as they are met; --page may name one with hexadecimal digits.
  std::vector<std::pair<uint32_t, uint32_t>> selections;
  for (const TeletextTrack& track : tracks)
    selections.emplace_back(track.page.pid, track.page.page);
  for (const CatalogueProgram& program : catalogue.programs) {
    for (const CatalogueStream& stream : program.streams) {
      // --lang chooses by each page's language as its cues come.
      const bool pidWanted = options.pids.empty() ||
                             std::find(options.pids.begin(), options.pids.end(), stream.info.pid) !=
                                 options.pids.end();
      if (!teletextMayCome || stream.teletext.empty() || !pidWanted) continue;
      selections.emplace_back(stream.info.pid, VELMORA_TELETEXT_ALL_PAGES);
      for (uint32_t page : options.teletextPages) selections.emplace_back(stream.info.pid, page);
    }
  }
  for (const auto& [teletextPid, teletextPage] : selections) {
    result = session.object4()->SelectTeletextPage(teletextPid, teletextPage);
    if (result != S_OK) {
      ReportError("selecting teletext PID " + std::to_string(teletextPid) + " page " +
                  TeletextPageName(static_cast<uint16_t>(teletextPage)) +
                  " failed: " + DescribeResult(result));
      return kExitLibrary;
    }
  }
  std::vector<std::string> ocrLanguages;
  if ((options.srt || options.vtt) && !ChooseOcrLanguages(options, streams, ocrLanguages, error)) {
    ReportError(error);
    return kExitUsage;
  }
  // Held before tesseract makes its pool of threads, which it does once.
  if (!ocrLanguages.empty()) HoldOcrToOneThread();
  const OcrEngines engines(ocrLanguages, std::move(fixes));
  const OcrEngines* reading = ocrLanguages.empty() ? nullptr : &engines;

  // What an earlier run left goes first (ours only, by name): afterwards
  // nothing is left that could pass for this run's.
  std::vector<std::string> folders;
  for (const Extraction& e : streams) folders.push_back(e.index.folder);
  if (!CheckOutputNames(options.outputDir, folders, error) ||
      !RemovePreviousRun(options.outputDir, error)) {
    ReportError(error);
    return kExitOutput;
  }
  for (const Extraction& e : streams) {
    const std::string folder = options.outputDir + "/" + e.index.folder;
    if (!MakeFolder(folder, error)) {
      ReportError(error);
      return kExitOutput;
    }
  }
  for (const TeletextTrack& track : tracks) {
    if (!MakeFolder(options.outputDir + "/" + track.folder, error)) {
      ReportError(error);
      return kExitOutput;
    }
  }
  // Images are encoded, written and read while the next subtitles decode; at
  // most 16 images or 8 MB wait. Each worker makes its readers as it starts.
  ImageWriterPool images(
      ImageWriterPool::DefaultWorkers(reading != nullptr), 16, size_t{8} << 20,
      reading == nullptr ? std::function<void()>{} : [reading] { reading->Prepare(); });

  ProgressBar bar(!options.quiet && !options.debug && StandardErrorIsTerminal());
  int32_t total = 0;
  HRESULT sourceFailure = S_OK;  // why a live source ended, when it failed
  bool indexesDue = false;       // subtitles were written since the indexes last were
  std::chrono::steady_clock::time_point indexesWritten;
  std::chrono::steady_clock::duration indexesCost{};
  // Writes the subtitles the tracker has finished and counts them.
  auto writeCompleted = [&](Extraction& e) {
    const size_t before = Submitted(e);
    if (!WriteCompleted(options.outputDir, e, images, reading, error)) {
      bar.Finish();
      ReportError(error);
      return false;
    }
    total += static_cast<int32_t>(Submitted(e) - before);
    indexesDue = indexesDue || Submitted(e) > before;
    return true;
  };
  // A live run may be cut off at any moment, so its indexes follow the
  // subtitles as they come. Each rewrite costs more as they grow: one waits
  // until ten times the last one's cost has passed (a tenth of the time at
  // most), the subtitles in between go with the next.
  auto writeIndexesSoFar = [&] {
    if (!indexesDue || !LiveRun()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - indexesWritten < 10 * indexesCost) return true;
    // The indexes name only images already on disk.
    if (!images.Finish(error)) {
      bar.Finish();
      ReportError(error);
      return false;
    }
    const auto started = std::chrono::steady_clock::now();
    ChooseTeletextShifts(session, options, tracks, /*warn=*/false);
    if (!WriteIndexes(options, streams, tracks, /*final=*/false, error)) {
      bar.Finish();
      ReportError(error);
      return false;
    }
    indexesDue = false;
    indexesWritten = std::chrono::steady_clock::now();
    indexesCost = indexesWritten - started;
    return true;
  };
  // SIGINT or SIGTERM ends a file's extraction as the end of the file would:
  // the indexes then name every image written (a live run stops its source).
  platform::WatchInterrupts();
  bool interrupted = false;
  for (uint32_t pass = 0; pass < passes && !interrupted; ++pass) {
    if (pass > 0) {
      session.object()->Rewind();
      if (!select(pass)) {
        bar.Finish();
        return kExitLibrary;
      }
    }
    for (;;) {
      uint32_t pid = kNoPid;
      int64_t timeMs = 0, pts = 0, clock = 0;
      uint8_t pageTimeout = 0;
      uint8_t* canvas = nullptr;
      int32_t width = 0, height = 0, progress = -1;
      if (!writeIndexesSoFar()) return kExitOutput;
      if (LiveStopDue()) session.object()->Stop();  // then the source ends as any other
      if (!LiveRun() && platform::Interrupted()) {
        interrupted = true;
        break;
      }
      result = session.object()->GetNextSubtitle(&pid, 0, 0, &timeMs, &pts, &clock, &pageTimeout,
                                                 &canvas, &width, &height, &progress);
      if (progress >= 0) {
        bar.Update(static_cast<int32_t>((pass * 1000 + progress) / passes), total);
      }
      if (result == E_VELMORA_TIMEOUT) continue;  // sparse streams: reading goes on
      if (result == E_FAIL) {
        if (pid == kNoPid) break;  // end of the file: nothing was written
        continue;                  // a PES of a stream without subtitling entry
      }
      if (result < 0 && pid == kNoPid && LiveRun() && IsSourceFailure(result)) {
        sourceFailure = result;  // what came before is written as at any end
        break;
      }
      if (result == VELMORA_TELETEXT_CUE) {
        const size_t before = TeletextCueCount(tracks);
        if (!TakeTeletextCues(session.object4(), tracks, pass == 0, growth, error)) {
          bar.Finish();
          ReportError(error);
          return kExitOutput;
        }
        total += static_cast<int32_t>(TeletextCueCount(tracks) - before);
        indexesDue = indexesDue || TeletextCueCount(tracks) > before;
        continue;
      }
      if (result < 0) {
        bar.Finish();
        ReportError("reading subtitles failed: " + DescribeResult(result));
        return kExitLibrary;
      }
      if ((result & VELMORA_NOT_SUBTITLE_DATA) != 0) continue;
      for (Extraction& e : streams) {
        if (e.index.pid != pid || e.entryIndex != pass) continue;
        DecodedPes pes;
        pes.flags = result & 15;
        pes.timeMs = timeMs;
        pes.pts = pts;
        pes.pageTimeout = pageTimeout;
        pes.canvas = canvas;
        pes.width = width;
        pes.height = height;
        if (canvas == nullptr && sixth != nullptr) {
          const uint8_t* indices = nullptr;
          const uint32_t* palette = nullptr;
          uint32_t count = 0;
          if (sixth->GetIndexedCanvas(pid, &indices, &palette, &count, &width, &height) == S_OK) {
            pes.canvas = indices;
            pes.palette = palette;
            pes.paletteCount = count;
            pes.width = width;
            pes.height = height;
          }
        }
        // A PES decoded means retrieval has met the program clock.
        if (e.startPending) ApplyProgramStart(session, options, e);
        e.anyPes = true;
        e.lastTimeMs = timeMs;
        e.lastPts = pts;
        VelmoraRect area;
        if (second != nullptr && second->GetVisibleArea(pid, &area) == S_OK) {
          pes.visibleArea = CanvasArea{area.left, area.top, area.right, area.bottom};
        }
        if (e.tracker.NeedsBuffer()) e.tracker.GiveBuffer(images.SpareBuffer());
        e.tracker.OnPes(pes);
        if (!writeCompleted(e)) return kExitOutput;
      }
    }
    for (Extraction& e : streams) {
      if (e.entryIndex != pass) continue;
      e.tracker.Finish(EndOfSource(*session.object(), e));
      if (!writeCompleted(e)) return kExitOutput;
    }
    const size_t before = TeletextCueCount(tracks);
    if (!TakeTeletextCues(session.object4(), tracks, pass == 0, growth, error)) {
      bar.Finish();
      ReportError(error);
      return kExitOutput;
    }
    total += static_cast<int32_t>(TeletextCueCount(tracks) - before);
  }
  if (!images.Finish(error)) {
    bar.Finish();
    ReportError(error);
    return kExitOutput;
  }
  bar.Finish();
  if (RunRecord* record = RecordedRun()) {
    for (const Extraction& e : streams) {
      record->streams.push_back(
          {e.index.pid, e.index.language, e.index.compositionPageId, e.index.folder, Submitted(e)});
    }
    // A teletext page as a stream of its own, counted in cues.
    for (const TeletextTrack& track : tracks) {
      record->streams.push_back(
          {track.page.pid, track.language, 0, track.folder, track.cues.size()});
    }
  }

  size_t beforeZero = 0;
  for (const Extraction& e : streams) beforeZero += e.beforeZero;
  if (interrupted) {
    if (!WriteIndexes(options, streams, tracks, /*final=*/true, error)) {
      ReportError(error);
      return kExitOutput;
    }
    ReportWarning("interrupted: the indexes in " + options.outputDir + " hold the " +
                  Plural(static_cast<size_t>(total), "subtitle", "subtitles") +
                  " written before the interrupt");
    return kExitInterrupted;
  }
  if (total == 0 && beforeZero > 0) {
    ReportError(options.source + ": every subtitle of the selected streams (" + Available(streams) +
                ") lies before time 0 with --offset " + std::to_string(options.offsetMs));
    return kExitNoSubtitles;
  }
  if (sourceFailure != S_OK) {
    SourceUrl url;
    std::string unused;
    ParseSourceUrl(options.source, url, unused);
    ReportWarning(options.source + ": the source failed mid-way (" +
                  DescribeSourceFailure(sourceFailure, url.host) +
                  "); the output holds the subtitles received before");
  }
  if (total == 0) {
    ReportError(options.source + ": the selected subtitle streams (" + Available(streams) +
                ") displayed no subtitle");
    return sourceFailure != S_OK ? kExitSourceFailed : kExitNoSubtitles;
  }
  ChooseTeletextShifts(session, options, tracks, /*warn=*/true);
  if (!WriteIndexes(options, streams, tracks, /*final=*/true, error)) {
    ReportError(error);
    return kExitOutput;
  }
  for (const Extraction& e : streams) {
    if (e.index.entries.empty() && e.beforeZero == 0) {
      ReportWarning("PID " + std::to_string(e.index.pid) + " displayed no subtitle");
    }
    const std::string left =
        e.beforeZero == 0 ? "" : " (" + std::to_string(e.beforeZero) + " before time 0 left out)";
    std::fprintf(stdout, "PID %u (%s): %s in %s/%s%s\n", e.index.pid, e.index.language.c_str(),
                 Plural(e.index.entries.size(), "subtitle", "subtitles").c_str(),
                 PrintableText(options.outputDir).c_str(), e.index.folder.c_str(), left.c_str());
  }
  for (const TeletextTrack& track : tracks) {
    std::fprintf(stdout, "teletext PID %u page %s (%s): %s in %s/%s\n", track.page.pid,
                 TeletextPageName(track.page.page).c_str(), track.language.c_str(),
                 Plural(track.cues.size(), "cue", "cues").c_str(), options.outputDir.c_str(),
                 track.folder.c_str());
  }
  size_t doubtful = 0;
  for (const Extraction& e : streams) {
    for (const IndexEntry& entry : e.index.entries) {
      for (const OcrLine& line : entry.lines) doubtful += line.confidence < kLowConfidence;
    }
  }
  if (doubtful > 0) {
    ReportWarning(Plural(doubtful, "line was", "lines were") + " read with low confidence (below " +
                  std::to_string(kLowConfidence) + "); subtitles.json and subtitles.vtt mark them");
  }
  std::fprintf(stdout, "Overview: %s/index.html\n", PrintableText(options.outputDir).c_str());
  return sourceFailure != S_OK ? kExitSourceFailed : kExitOk;
}

}  // namespace velmora::cli
