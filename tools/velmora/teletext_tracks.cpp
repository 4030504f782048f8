/*
 * Reads teletext pages and cues from the library and writes them as SRT, WebVTT, JSON and an HTML
 * section. CueText copies a library cue into UTF-8 spans, each with its row, column and colours,
 * and the writers work from the cues held in a TeletextTrack. SRT and JSON take plain lines from
 * CueLines, while WebVTT and HTML walk the spans themselves to keep the colours. Each writer adds
 * the track's shiftMs to the cue times as it writes, so the stored cues stay unchanged.
 */
#include "teletext_tracks.h"

#include <cstdio>

#include "json_writer.h"
#include "text_subtitles.h"
#include "timecode.h"
#include "utf8_text.h"

namespace velmora::cli {
namespace {

// The 8 colours of EN 300 706 12.2 as WebVTT class names and their RGB.
constexpr const char* kColourNames[8] = {"black", "red",     "green", "yellow",
                                         "blue",  "magenta", "cyan",  "white"};
// Indexed in step with kColourNames: both tables must keep the same order, since the style rules
// pair them by index.
constexpr const char* kColourRgb[8] = {"#000000", "#ff0000", "#00ff00", "#ffff00",
                                       "#0000ff", "#ff00ff", "#00ffff", "#ffffff"};
// Rows 0 to 24 of a teletext page; subtitles use rows 1 to 24.
constexpr int kRows = 25;

std::string Utf8(const VelmoraWChar* units, uint32_t length) {
  std::string out;
  AppendUtf16AsUtf8(out, units, length);
  return out;
}

// The mask keeps the index inside the table, whatever value the span carries: 9 becomes 1, "red".
const char* ColourName(uint8_t colour) { return kColourNames[colour & 7]; }

// The WebVTT line of a cue: its top row as a share of the page's rows.
std::string LinePercent(const TeletextCueText& cue) {
  // The first span stands for the top row, so spans have to come in row order. Row 20 gives 80.0%;
  // a cue without spans is put at row 23, 92.0%.
  const int row = cue.spans.empty() ? kRows - 2 : cue.spans.front().row;
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * row / kRows);
  return text;
}

}  // namespace

std::vector<VelmoraTeletextPage> ReadTeletextPages(IVelmora4* object) {
  std::vector<VelmoraTeletextPage> pages;
  uint32_t count = 0;
  // A null object or a failed count gives an empty list, the same result as a source without
  // teletext pages.
  if (object == nullptr || object->GetTeletextPageCount(&count) != S_OK) return pages;
  for (uint32_t i = 0; i < count; ++i) {
    VelmoraTeletextPage page{};
    // A page that can't be read is left out, so a position in the result need not equal the
    // library's index.
    if (object->GetTeletextPage(i, &page) == S_OK) pages.push_back(page);
  }
  return pages;
}

std::string TeletextPageName(uint16_t page) {
  char text[8];
  // The page number is held as hexadecimal digits, so 0x888 prints as "888". The mask keeps three
  // digits at most, which fits the buffer with its terminator.
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(page & 0xFFF));
  return text;
}

// Type 5 is the DVB teletext descriptor's code for subtitles for the hearing impaired; every other
// value reads as plain "subtitle".
const char* TeletextTypeText(uint8_t type) { return type == 5 ? "hearing impaired" : "subtitle"; }

std::string TeletextOriginText(uint8_t origin) {
  const bool announced = (origin & VELMORA_TELETEXT_ANNOUNCED) != 0;
  const bool found = (origin & VELMORA_TELETEXT_FOUND) != 0;
  if (announced && found) return "announced and found";
  // With neither flag set the answer is "found" too.
  return announced ? "announced" : "found";
}

TeletextCueText CueText(const VelmoraTeletextCue& cue, int64_t shiftMs) {
  TeletextCueText out;
  out.startMs = cue.startMs + shiftMs;
  out.endMs = cue.endMs + shiftMs;
  out.pts = cue.pts;
  out.subcode = cue.subcode;
  // The count is capped at the size of the span array, so the loop can't read past it.
  const uint32_t spans =
      cue.spanCount < VELMORA_TELETEXT_MAX_SPANS ? cue.spanCount : VELMORA_TELETEXT_MAX_SPANS;
  for (uint32_t i = 0; i < spans; ++i) {
    const VelmoraTeletextSpan& span = cue.spans[i];
    // The offset is tested first, so the subtraction can't go below zero, and no sum of offset and
    // length is formed that might overflow. A span reaching outside the text is skipped while the
    // cue's other spans are kept.
    if (span.offset > VELMORA_TELETEXT_MAX_UNITS ||
        span.length > VELMORA_TELETEXT_MAX_UNITS - span.offset) {
      continue;
    }
    TeletextRowSpan row;
    row.row = span.row;
    row.column = span.column;
    row.foreground = span.foreground;
    row.background = span.background;
    row.doubleHeight = span.doubleHeight != 0;
    row.text = Utf8(cue.text + span.offset, span.length);
    out.spans.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> CueLines(const TeletextCueText& cue) {
  std::vector<std::string> lines;
  // Row -1 matches no real row, so the first span opens a line. column is where the previous span
  // ended, and is used only within one row.
  int row = -1, column = 0;
  for (const TeletextRowSpan& span : cue.spans) {
    if (span.row != row) {
      lines.emplace_back();
      row = span.row;
    } else {
      // Fills the gap between two spans of a row: "AB" at column 5 ends at 7, so a span at column
      // 10 gets three spaces before it. The first span of a row gets none, which drops the left
      // margin.
      for (; column < span.column; ++column) lines.back().push_back(' ');
    }
    lines.back() += span.text;
    // Columns count characters; a span's text may take more bytes.
    int characters = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per
    // character: "é" has two bytes but counts once.
    for (char c : span.text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    column = span.column + characters;
  }
  return lines;
}

std::string TeletextSrt(const TeletextTrack& track) {
  std::string out;
  int number = 0;
  for (const TeletextCueText& cue : track.cues) {
    out += std::to_string(++number) + "\n";
    out += Clock(cue.startMs + track.shiftMs, ',') + " --> " +
           Clock(cue.endMs + track.shiftMs, ',') + "\n";
    for (const std::string& line : CueLines(cue)) out += line + "\n";
    // The blank line ends the cue; SRT readers separate entries by it.
    out += "\n";
  }
  return out;
}

std::string TeletextVtt(const TeletextTrack& track) {
  // WebVTT accepts STYLE blocks only before the first cue, and a blank line ends the block. The
  // rules below are therefore written without blank lines between them.
  std::string out = "WEBVTT\n\nSTYLE\n";
  for (int c = 0; c < 8; ++c) {
    out += std::string("::cue(.") + kColourNames[c] + ") { color: " + kColourRgb[c] + "; }\n";
  }
  for (int c = 0; c < 8; ++c) {
    out += std::string("::cue(.bg_") + kColourNames[c] + ") { background-color: " + kColourRgb[c] +
           "; }\n";
  }
  out += "\n";
  int number = 0;
  for (const TeletextCueText& cue : track.cues) {
    out += std::to_string(++number) + "\n";
    out += Clock(cue.startMs + track.shiftMs, '.') + " --> " +
           Clock(cue.endMs + track.shiftMs, '.') + " line:" + LinePercent(cue) + " align:center\n";
    int row = -1, column = 0;
    for (const TeletextRowSpan& span : cue.spans) {
      if (span.row != row) {
        // The break goes between rows only. One before the first row would leave a blank line
        // after the timing line, and that would end the cue without its text.
        if (row >= 0) out += "\n";
        row = span.row;
        // Starting at the span's own column means the loop below adds no padding at the start of a
        // row.
        column = span.column;
      }
      // The spaces stand outside the <c> tags, so the gap doesn't take either span's background
      // class.
      for (; column < span.column; ++column) out += ' ';
      out += std::string("<c.") + ColourName(span.foreground) + ".bg_" +
             ColourName(span.background) + ">" + VttEscape(span.text) + "</c>";
      int characters = 0;
      for (char c : span.text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      column = span.column + characters;
    }
    // The first break ends the last text line, the second makes the blank line that closes the
    // cue.
    out += "\n\n";
  }
  return out;
}

void TeletextJson(const std::string& source, const TeletextTrack& track, TextOut& out) {
  JsonWriter json;
  json.BeginObject();
  json.Key("schema").String("velmora-teletext/1");
  json.Key("source").String(source);
  json.Key("pid").Int(track.page.pid);
  json.Key("page").String(TeletextPageName(track.page.page));
  json.Key("language").String(track.language);
  json.Key("type").String(TeletextTypeText(track.page.teletextType));
  json.Key("origin").String(TeletextOriginText(track.page.origin));
  json.Key("cues").BeginArray();
  int number = 0;
  for (const TeletextCueText& cue : track.cues) {
    json.BeginObject();
    json.Key("number").Int(++number);
    const int64_t startMs = cue.startMs + track.shiftMs;
    const int64_t endMs = cue.endMs + track.shiftMs;
    json.Key("start_ms").Int(startMs);
    json.Key("end_ms").Int(endMs);
    json.Key("start").String(FormatTimestamp(startMs));
    json.Key("end").String(FormatTimestamp(endMs));
    json.Key("pts");
    // A negative pts means there is none, and is written as null rather than as a number.
    if (cue.pts < 0) {
      json.Null();
    } else {
      json.Int(cue.pts);
    }
    json.Key("subcode").Int(cue.subcode);
    json.Key("lines").BeginArray();
    for (const std::string& line : CueLines(cue)) json.String(line);
    json.EndArray();
    json.Key("spans").BeginArray();
    for (const TeletextRowSpan& span : cue.spans) {
      json.BeginObject();
      json.Key("row").Int(span.row);
      json.Key("column").Int(span.column);
      json.Key("colour").String(ColourName(span.foreground));
      json.Key("background").String(ColourName(span.background));
      json.Key("double_height").Bool(span.doubleHeight);
      json.Key("text").String(span.text);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    // Text is passed on after each cue instead of being gathered for the whole track. The last
    // Take, after the loop, carries the closing brackets, and for a track without cues the whole
    // document.
    out.Write(json.Take());
  }
  json.EndArray();
  json.EndObject();
  out.Write(json.Take());
}

std::string TeletextIndexSection(const std::vector<TeletextTrack>& tracks) {
  // Without tracks there is no section at all, not even its style rules.
  if (tracks.empty()) return {};
  std::string html =
      "<section class=\"teletext\">\n<style>\n"
      ".teletext .cue { display: inline-block; vertical-align: top; margin: 6px; padding: 6px;\n"
      "  background: #303134; border-radius: 4px; }\n"
      ".teletext .page { background: #000; padding: 4px 8px; font-family: monospace;\n"
      "  white-space: pre; }\n"
      ".teletext a { color: #8ab4f8; }\n";
  for (int c = 0; c < 8; ++c) {
    html += std::string(".teletext .") + kColourNames[c] + " { color: " + kColourRgb[c] +
            "; }\n.teletext .bg_" + kColourNames[c] + " { background-color: " + kColourRgb[c] +
            "; }\n";
  }
  html += "</style>\n";
  for (const TeletextTrack& track : tracks) {
    html += "<h2>Teletext PID " + std::to_string(track.page.pid) + " page " +
            TeletextPageName(track.page.page) + " (" + HtmlEscape(track.language) + "), " +
            std::to_string(track.cues.size()) + (track.cues.size() == 1 ? " cue" : " cues");
    // A page that showed nothing has only its JSON.
    if (!track.cues.empty()) {
      html += " &mdash; <a href=\"" + HtmlEscape(track.folder) + "/subtitles.srt\">" +
              HtmlEscape(track.folder) + "/subtitles.srt</a>";
    }
    html += "</h2>\n";
    int number = 0;
    for (const TeletextCueText& cue : track.cues) {
      html += "<div class=\"cue\">\n  <div class=\"page\">";
      int row = -1;
      for (const TeletextRowSpan& span : cue.spans) {
        // The page's style has white-space: pre, so this plain newline shows as a line break. It
        // is written only between rows, as row is still -1 at the first span.
        if (span.row != row && row >= 0) html += "\n";
        row = span.row;
        html += std::string("<span class=\"") + ColourName(span.foreground) + " bg_" +
                ColourName(span.background) + "\">" + HtmlEscape(span.text) + "</span>";
      }
      html += "</div>\n  <div class=\"times\">" + std::to_string(++number) + ": " +
              FormatTimestamp(cue.startMs + track.shiftMs) + " &rarr; " +
              FormatTimestamp(cue.endMs + track.shiftMs) + "</div>\n</div>\n";
    }
  }
  html += "</section>\n";
  return html;
}

}  // namespace velmora::cli
