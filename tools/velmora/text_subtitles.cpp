/*
 * Turns a stream's OCR entries into the text of whole SubRip and WebVTT files. Both writers walk
 * the entries in the order given, skip those without text, and end each cue with a blank line. One
 * colour table feeds the line markup and the WebVTT style rules, so the class names in both agree.
 * The escaping helpers keep no state.
 */
#include "text_subtitles.h"

#include <cstdio>

namespace velmora::cli {

// Hours are not wrapped at a day and grow past two digits when needed. With ',' 3723004 ms gives
// 01:02:03,004.
std::string Clock(int64_t ms, char separator) {
  if (ms < 0) ms = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld",
                static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                static_cast<long long>(ms / 1000 % 60), separator,
                static_cast<long long>(ms % 1000));
  return text;
}

namespace {

// Works in one pass over the source, so the & of an entity just added is not escaped again. Bytes
// of multi-byte UTF-8 characters match no case and pass unchanged.
std::string MarkupEscape(const std::string& text, const char* apostrophe) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += apostrophe;
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string HtmlEscape(const std::string& text) { return MarkupEscape(text, "&#39;"); }

std::string XmlEscape(const std::string& text) { return MarkupEscape(text, "&apos;"); }

// Escaping > also keeps "-->" out of cue text and notes, where WebVTT does not allow it.
std::string VttEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// An unknown canvas size gives the middle; an image reaching past the canvas is held to 0 to 100,
// the range WebVTT takes.
std::string Percent(int64_t part, int64_t whole) {
  if (whole <= 0) return "50%";
  double value = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  if (value < 0) value = 0;
  if (value > 100) value = 100;
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", value);
  return text;
}

// The colours lines can have, as SRT writes them and as the WebVTT STYLE
// block shows their classes.
struct TextColour {
  const char* name;
  const char* hex;
  // CSS green is the darker #008000, so #00FF00 has to be called lime here.
  const char* css;
};
constexpr TextColour kColours[] = {{"yellow", "#FFFF00", "yellow"},   {"green", "#00FF00", "lime"},
                                   {"cyan", "#00FFFF", "cyan"},       {"blue", "#0000FF", "blue"},
                                   {"magenta", "#FF00FF", "magenta"}, {"red", "#FF0000", "red"}};

// Null for a colour outside the table; the line then gets no colour markup.
const TextColour* ColourOf(const OcrLine& line) {
  for (const TextColour& colour : kColours) {
    if (line.colour == colour.name) return &colour;
  }
  return nullptr;
}

std::string SrtLine(const OcrLine& line) {
  std::string text = line.italic ? "<i>" + line.text + "</i>" : line.text;
  if (const TextColour* colour = ColourOf(line)) {
    text = std::string("<font color=\"") + colour->hex + "\">" + text + "</font>";
  }
  return text;
}

std::string VttLine(const OcrLine& line) {
  // Escape before adding the tags, or their own < and > would be escaped too.
  std::string text = VttEscape(line.text);
  if (line.italic) text = "<i>" + text + "</i>";
  if (const TextColour* colour = ColourOf(line)) {
    text = std::string("<c.") + colour->name + ">" + text + "</c>";
  }
  return text;
}

bool HasText(const IndexEntry& entry) {
  for (const OcrLine& line : entry.lines) {
    if (!line.text.empty()) return true;
  }
  return false;
}

}  // namespace

std::string SrtText(const StreamIndex& stream) {
  std::string out;
  int cue = 0;
  for (const IndexEntry& entry : stream.entries) {
    if (!HasText(entry)) continue;  // nothing read: no empty cue
    // Counted after the skip, so cue numbers run from 1 without gaps.
    out += std::to_string(++cue) + "\n";
    out += Clock(entry.startMs, ',') + " --> " + Clock(entry.endMs, ',') + "\n";
    for (const OcrLine& line : entry.lines) out += SrtLine(line) + "\n";
    out += "\n";
  }
  return out;
}

std::string WebVttText(const StreamIndex& stream) {
  std::string out = "WEBVTT\n\n";
  // The colours used, as classes styled before the first cue.
  std::string style;
  for (const TextColour& colour : kColours) {
    bool used = false;
    for (const IndexEntry& entry : stream.entries) {
      for (const OcrLine& line : entry.lines) used = used || line.colour == colour.name;
    }
    if (used) style += std::string("::cue(.") + colour.name + ") { color: " + colour.css + "; }\n";
  }
  // WebVTT takes STYLE blocks only ahead of the first cue, and a blank line ends the block, so
  // none may stand between the rules.
  if (!style.empty()) out += "STYLE\n" + style + "\n";
  int cue = 0;
  for (const IndexEntry& entry : stream.entries) {
    if (!HasText(entry)) continue;
    for (const OcrLine& line : entry.lines) {
      if (line.confidence < kLowConfidence) {
        out += "NOTE the next cue holds text read with low confidence (" +
               std::to_string(line.confidence) + "): " + VttEscape(line.text) + "\n\n";
      }
    }
    // The image's place on screen: its centre across, its top down.
    out += std::to_string(++cue) + "\n";
    // Doubling both sides finds the centre without halving an odd width: x 600 and width 720 on a
    // 1920 canvas give 1920 / 3840, so position 50.0%.
    out += Clock(entry.startMs, '.') + " --> " + Clock(entry.endMs, '.') +
           " position:" + Percent(entry.x * 2 + entry.width, int64_t{entry.canvasWidth} * 2) +
           " line:" + Percent(entry.y, entry.canvasHeight) + " align:center\n";
    for (const OcrLine& line : entry.lines) out += VttLine(line) + "\n";
    out += "\n";
  }
  return out;
}

}  // namespace velmora::cli
