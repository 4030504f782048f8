/*
 * Turns the entries gathered for subtitle streams into a JSON index, a BDN XML event list and an
 * HTML page for proofreading. The writers walk the entries in stored order and hand their text to
 * the TextOut piece by piece, so about one subtitle's text is held at a time instead of the whole
 * document. JSON is built by a JsonWriter, while the XML and HTML are joined by hand, with free
 * text such as titles, languages and file names passed through XmlEscape first. JSON and HTML
 * judge OCR results against the same kLowConfidence limit.
 */
#include "stream_index.h"

#include <cstdio>

#include "display_text.h"
#include "json_writer.h"
#include "text_subtitles.h"
#include "timecode.h"
#include "velmora/velmora.h"

namespace velmora::cli {
namespace {

// An entry that went through OCR without yielding a line counts as doubtful too, while one never
// read does not. Otherwise a single line below kLowConfidence is enough, however sure the others
// are.
bool Doubtful(const IndexEntry& entry) {
  if (!entry.read) return false;
  bool doubtful = entry.lines.empty();
  for (const OcrLine& line : entry.lines) doubtful = doubtful || line.confidence < kLowConfidence;
  return doubtful;
}

// The text read, as it will show in a player: italics and colours kept.
std::string HtmlText(const IndexEntry& entry) {
  std::string html;
  for (const OcrLine& line : entry.lines) {
    // Escaping comes before the italic tags are added; the other way round the tags would be
    // escaped and show as text.
    std::string text = XmlEscape(line.text);
    if (line.italic) text = "<i>" + text + "</i>";
    // The colour doubles as a CSS class of the style sheet in IndexHtml. White has no rule there,
    // so such a line takes the body's text colour.
    const std::string colour = line.colour.empty() ? "white" : XmlEscape(line.colour);
    // A doubtful line appears in the warning colour instead of its own, because the selector
    // span.doubtful is more specific than .yellow and the other colour classes.
    html += "<span class=\"line " + colour + (line.confidence < kLowConfidence ? " doubtful" : "") +
            "\" title=\"confidence " + std::to_string(line.confidence) + "\">" + text + "</span>";
  }
  return html;
}

}  // namespace

// Bits without a name here are skipped, and a value with none of the four set gives an empty list.
// SubtitlesJson writes the raw number beside the names, so no bit is lost to its readers.
std::vector<std::string> FlagNames(int32_t flags) {
  std::vector<std::string> names;
  if (flags & VELMORA_END_OF_DISPLAY_SET) names.emplace_back("end_of_display_set");
  if (flags & VELMORA_OBJECT_PROCESSED) names.emplace_back("object_processed");
  if (flags & VELMORA_PAGE_UNCHANGED) names.emplace_back("page_unchanged");
  if (flags & VELMORA_PAGE_CHANGED) names.emplace_back("page_changed");
  return names;
}

// One JsonWriter spans the whole document: its text is taken after each subtitle while the outer
// object and the array are still open, and the closing brackets go out with the last write.
void SubtitlesJson(const std::string& source, const StreamIndex& stream, TextOut& out) {
  JsonWriter json;
  json.BeginObject();
  json.Key("schema").String("velmora-subtitles/1");
  json.Key("source").String(source);
  json.Key("pid").Int(stream.pid);
  json.Key("language").String(stream.language);
  json.Key("program_number").Int(stream.programNumber);
  json.Key("composition_page_id").Int(stream.compositionPageId);
  json.Key("ancillary_page_id").Int(stream.ancillaryPageId);
  json.Key("subtitling_type").Int(stream.subtitlingType);
  // The count precedes the array, so the entries must be complete before this is called; it cannot
  // be corrected once written.
  json.Key("count").Int(static_cast<int64_t>(stream.entries.size()));
  json.Key("subtitles").BeginArray();
  for (const IndexEntry& entry : stream.entries) {
    json.BeginObject();
    json.Key("number").Int(entry.number);
    json.Key("file").String(entry.file);
    json.Key("start_ms").Int(entry.startMs);
    json.Key("end_ms").Int(entry.endMs);
    json.Key("start").String(FormatTimestamp(entry.startMs));
    json.Key("end").String(FormatTimestamp(entry.endMs));
    json.Key("duration_ms").Int(entry.endMs - entry.startMs);
    json.Key("pts").Int(entry.pts);
    json.Key("x").Int(entry.x);
    json.Key("y").Int(entry.y);
    json.Key("width").Int(entry.width);
    json.Key("height").Int(entry.height);
    json.Key("canvas_width").Int(entry.canvasWidth);
    json.Key("canvas_height").Int(entry.canvasHeight);
    json.Key("page_time_out_s").Int(entry.pageTimeout);
    json.Key("result_flags").Int(entry.flags);
    json.Key("flags").BeginArray();
    for (const std::string& name : FlagNames(entry.flags)) json.String(name);
    json.EndArray();
    json.Key("end_reason").String(entry.endReason);
    json.Key("forced").Bool(false);
    // Without OCR the text and confidence keys are absent altogether, which lets a reader tell
    // "not read" from "read, but nothing found", where text is an empty string and lines an empty
    // array.
    if (entry.read) {
      std::string text;
      bool doubtful = false;
      for (const OcrLine& line : entry.lines) {
        // The newline goes between lines only: "A" and "B" give "A\nB", and a single line stays
        // bare.
        text += (text.empty() ? "" : "\n") + line.text;
        doubtful = doubtful || line.confidence < kLowConfidence;
      }
      json.Key("text").String(text);
      json.Key("confidence").Int(entry.confidence);
      // This is the verdict of Doubtful, reached with the loop above. Change both together, or the
      // JSON and the HTML page will disagree about a subtitle.
      json.Key("low_confidence").Bool(doubtful || entry.lines.empty());
      json.Key("lines").BeginArray();
      for (const OcrLine& line : entry.lines) {
        json.BeginObject();
        json.Key("text").String(line.text);
        json.Key("confidence").Int(line.confidence);
        json.Key("low_confidence").Bool(line.confidence < kLowConfidence);
        json.Key("italic").Bool(line.italic);
        json.Key("colour").String(line.colour.empty() ? "white" : line.colour);
        json.EndObject();
      }
      json.EndArray();
    }
    json.EndObject();
    out.Write(json.Take());
  }
  json.EndArray();
  json.EndObject();
  out.Write(json.Take());
}

void BdnXml(const std::string& title, const StreamIndex& stream, TextOut& out) {
  const int64_t num = stream.format.fpsNum;
  const int64_t den = stream.format.fpsDen;
  // Every timecode uses the frame rate that the FrameRate attribute states, so the events can be
  // read back against the header.
  auto tc = [&](int64_t ms) { return FormatTimecode(ms, num, den); };
  std::string xml;
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml +=
      "<BDN Version=\"0.93\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"BD-03-006-0093b BDN File Format.xsd\">\n";
  xml += "  <Description>\n";
  xml += "    <Name Title=\"" + XmlEscape(title) + "\" Content=\"\"/>\n";
  xml += "    <Language Code=\"" + XmlEscape(stream.language) + "\"/>\n";
  xml += "    <Format VideoFormat=\"" + stream.format.name + "\" FrameRate=\"" +
         FrameRateText(num, den) + "\" DropFrame=\"False\" InitialTimeCode=\"00:00:00:00\"/>\n";
  // First and last are taken by position, without comparing times, so the entries are expected in
  // time order. An empty stream gets the timecode of zero for both.
  const std::string first = stream.entries.empty() ? tc(0) : tc(stream.entries.front().startMs);
  const std::string last = stream.entries.empty() ? tc(0) : tc(stream.entries.back().endMs);
  xml += "    <Events Type=\"Graphic\" FirstEventInTC=\"" + first + "\" LastEventOutTC=\"" + last +
         "\" NumberofEvents=\"" + std::to_string(stream.entries.size()) + "\"/>\n";
  xml += "  </Description>\n";
  xml += "  <Events>\n";
  for (const IndexEntry& entry : stream.entries) {
    // Each pass first sends what the previous one left, so the header leaves with the first event.
    // The write after the loop sends the last event and the closing tags, or the entire document
    // when there are no entries.
    out.Write(xml);
    xml.clear();
    xml += "    <Event InTC=\"" + tc(entry.startMs) + "\" OutTC=\"" + tc(entry.endMs) +
           "\" Forced=\"False\">\n";
    // Graphics are placed on the video frame the format names.
    const bool scaled = !entry.bdnFile.empty();
    // Size, position and file name switch together: an entry with a bdnFile uses its bdn values
    // throughout, any other its own image. Mixing them would place one picture by the measurements
    // of another.
    xml += "      <Graphic Width=\"" + std::to_string(scaled ? entry.bdnWidth : entry.width) +
           "\" Height=\"" + std::to_string(scaled ? entry.bdnHeight : entry.height) + "\" X=\"" +
           std::to_string(scaled ? entry.bdnX : entry.x) + "\" Y=\"" +
           std::to_string(scaled ? entry.bdnY : entry.y) + "\">" +
           XmlEscape(scaled ? entry.bdnFile : entry.file) + "</Graphic>\n";
    xml += "    </Event>\n";
  }
  xml += "  </Events>\n";
  xml += "</BDN>\n";
  out.Write(xml);
}

// Goes through the streams twice, first for the summary table and then for a section each, so
// entries must allow repeated reading. The pointers are dereferenced unchecked and must not be
// null.
void IndexHtml(const std::string& source, const std::vector<const StreamIndex*>& streams,
               TextOut& out, const std::string& extraSection) {
  std::string html;
  html +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Subtitles of " +
      XmlEscape(PrintableText(source)) +
      "</title>\n<style>\n"
      "body { background: #202124; color: #e8eaed; font: 14px sans-serif; margin: 16px; }\n"
      "h1 { font-size: 18px; } h2 { font-size: 16px; margin-top: 24px; }\n"
      ".subtitle { display: flex; gap: 12px; align-items: flex-start; margin: 6px; padding: 6px;\n"
      "  background: #303134; border-radius: 4px; }\n"
      ".image { padding: 4px; background-color: #555;\n"
      "  background-image: linear-gradient(45deg, #777 25%, transparent 25%, transparent 75%,"
      " #777 75%), linear-gradient(45deg, #777 25%, transparent 25%, transparent 75%, #777 75%);\n"
      "  background-size: 16px 16px; background-position: 0 0, 8px 8px; }\n"
      ".image img { display: block; }\n"
      ".times { font-family: monospace; margin-top: 4px; }\n"
      ".meta { color: #9aa0a6; font-size: 12px; }\n"
      ".text { margin-top: 6px; font-size: 16px; max-width: 48em; }\n"
      ".line { display: block; } .yellow { color: #ff0; } .green { color: #0f0; }\n"
      ".cyan { color: #0ff; } .blue { color: #88f; } .magenta { color: #f0f; } .red { color: #f44; "
      "}\n"
      ".confidence { font-size: 12px; color: #9aa0a6; }\n"
      ".subtitle.doubtful { outline: 2px solid #f28b82; }\n"
      ".doubtful .confidence, span.doubtful { color: #f28b82; }\n"
      "table { border-collapse: collapse; } td, th { padding: 3px 10px; text-align: left; }\n"
      "a { color: #8ab4f8; }\n"
      "</style>\n</head>\n<body>\n";
  html += "<h1>Subtitles of " + XmlEscape(PrintableText(source)) + "</h1>\n";
  // The streams, with what to open of each; low-confidence cues are the
  // ones to proofread first.
  html +=
      "<table>\n<tr><th>PID</th><th>language</th><th>subtitles</th><th>low confidence</th>"
      "<th>files</th></tr>\n";
  for (const StreamIndex* each : streams) {
    const StreamIndex& stream = *each;
    size_t doubtful = 0;
    // The bool adds 0 or 1, so this counts the subtitles to proofread.
    for (const IndexEntry& entry : stream.entries) doubtful += Doubtful(entry);
    // The link target joins PID and composition page, as one PID can carry several pages: PID 100
    // with page 2 gives #pid100_2. The section heading below must build its id the same way. A
    // dash in the low confidence column marks a stream without OCR, as opposed to a 0.
    html += "<tr><td><a href=\"#pid" + std::to_string(stream.pid) + "_" +
            std::to_string(stream.compositionPageId) + "\">" + std::to_string(stream.pid) +
            "</a></td><td>" + XmlEscape(stream.language) + "</td><td>" +
            std::to_string(stream.entries.size()) + "</td><td>" +
            (stream.read ? std::to_string(doubtful) : std::string("-")) + "</td><td>";
    // Links are relative, so they work only while the page lies in the directory that holds the
    // stream folders.
    for (const std::string& file : stream.outputs) {
      const std::string path = XmlEscape(stream.folder + "/" + file);
      html += "<a href=\"" + path + "\">" + XmlEscape(file) + "</a> ";
    }
    html += "</td></tr>\n";
  }
  html += "</table>\n";
  for (const StreamIndex* each : streams) {
    const StreamIndex& stream = *each;
    html += "<h2 id=\"pid" + std::to_string(stream.pid) + "_" +
            std::to_string(stream.compositionPageId) + "\">PID " + std::to_string(stream.pid) +
            " (" + XmlEscape(stream.language) + "), " + std::to_string(stream.entries.size()) +
            (stream.entries.size() == 1 ? " subtitle" : " subtitles") + "</h2>\n";
    for (const IndexEntry& entry : stream.entries) {
      // Sends the previous subtitle, or before the first one the page head and table. A heading
      // waits in the buffer until the next entry or the end, so streams without entries still get
      // theirs.
      out.Write(html);
      html.clear();
      const std::string path = XmlEscape(stream.folder + "/" + entry.file);
      const bool doubtful = Doubtful(entry);
      html += std::string("<div class=\"subtitle") + (doubtful ? " doubtful" : "") +
              "\">\n  <div class=\"image\"><img src=\"" + path + "\" width=\"" +
              std::to_string(entry.width) + "\" height=\"" + std::to_string(entry.height) +
              "\" alt=\"" + path + "\"></div>\n  <div>\n";
      html += "  <div class=\"times\">" + std::to_string(entry.number) + ": " +
              FormatTimestamp(entry.startMs) + " &rarr; " + FormatTimestamp(entry.endMs) +
              "</div>\n";
      html += "  <div class=\"meta\">" + std::to_string(entry.width) + "&times;" +
              std::to_string(entry.height) + " at (" + std::to_string(entry.x) + ", " +
              std::to_string(entry.y) + ") on " + std::to_string(entry.canvasWidth) + "&times;" +
              std::to_string(entry.canvasHeight) + ", ends: " + XmlEscape(entry.endReason) +
              "</div>\n";
      if (entry.read) {
        html += "  <div class=\"text\">" + HtmlText(entry) + "</div>\n";
        html += "  <div class=\"confidence\">confidence " + std::to_string(entry.confidence) +
                (doubtful ? " (low: proofread)" : "") + "</div>\n";
      }
      html += "  </div>\n</div>\n";
    }
  }
  // Inserted as it stands, being markup already; any plain text inside must have been escaped by
  // whoever built it.
  html += extraSection;
  html += "</body>\n</html>\n";
  out.Write(html);
}

}  // namespace velmora::cli
