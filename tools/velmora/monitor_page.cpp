// The page / of velmora monitor: each channel's state, its last subtitle
// image and its gaps, refreshing itself. Everything that comes from the
// stream (or the command line) is escaped.
#include <cstdio>

#include "monitor_board.h"
#include "text_subtitles.h"
#include "timecode.h"

namespace velmora::cli {
namespace {

constexpr int kRefreshSeconds = 2;

// The order of the tests matters. A stream keeps its old values while its source is down, so that
// case is answered first, and a gap is considered only once data has been seen.
std::string StreamState(const MonitorSource& s, const MonitorStream& m) {
  if (!s.up) return "source down";
  if (!m.carried) return "signalled, no data yet";
  if (m.inGap) return "in a gap";
  return "on air";
}

}  // namespace

// Builds the whole page as one string while the board's lock is held, so the stream indexes and
// image numbers in it agree with each other.
std::string PageHtml(const std::vector<MonitorSource>& sources, MonitorClock::time_point now) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"refresh\" content=\"" +
      std::to_string(kRefreshSeconds) +
      "\">\n<title>velmora monitor</title>\n<style>body{font-family:sans-serif}"
      "table{border-collapse:collapse}td,th{border:1px solid #999;padding:2px 6px}"
      ".down{color:#b00}.up{color:#070}img{background:#444;max-width:480px}</style>\n"
      "</head><body>\n<h1>velmora monitor</h1>\n";
  // Shared by the snprintf calls below, which put only numbers and fixed words in it. Names and
  // languages have no fixed length and are appended to the string instead, where they cannot be
  // cut off.
  char line[256];
  for (size_t i = 0; i < sources.size(); ++i) {
    const MonitorSource& s = sources[i];
    out += "<section class=\"channel\"><h2>" + HtmlEscape(s.source);
    if (!s.service.empty()) out += " &mdash; " + HtmlEscape(s.service);
    // The class picks the colour from the style block, red for down and green for up.
    out += "</h2>\n<p class=\"" + std::string(s.up ? "up" : "down") +
           "\">State: " + HtmlEscape(s.state) + (s.up ? " (up)" : " (down)");
    // The rate is in thousands of bits: 1504000 bit/s reads as 1504 kbit/s.
    std::snprintf(line, sizeof line, ", %.0f kbit/s, %llu drops</p>\n", s.bitRate / 1000.0,
                  static_cast<unsigned long long>(s.drops));
    out += line;
    if (s.streams.empty()) out += "<p>No DVB subtitle stream known yet.</p>\n";
    for (size_t k = 0; k < s.streams.size(); ++k) {
      const MonitorStream& m = s.streams[k];
      std::snprintf(line, sizeof line, "<h3>PID %u page %u ", static_cast<unsigned>(m.pid),
                    static_cast<unsigned>(m.page));
      out += line + HtmlEscape(m.language) + ": " + HtmlEscape(StreamState(s, m)) + "</h3>\n";
      std::snprintf(line, sizeof line,
                    "<p>%llu display sets, %.1f s on screen, %llu gaps, %llu continuity errors",
                    static_cast<unsigned long long>(m.displaySets),
                    static_cast<double>(m.onScreenMs) / 1000.0,
                    static_cast<unsigned long long>(m.gapCount),
                    static_cast<unsigned long long>(m.continuityErrors));
      out += line;
      // Left out until the stream's first data, as there is no time to count from.
      if (m.lastData) {
        std::snprintf(line, sizeof line, ", last subtitle %.0f s ago",
                      std::chrono::duration<double>(now - *m.lastData).count());
        out += line;
      }
      out += "</p>\n";
      // The number stays 0 until an image has been stored, so the page does not ask for a picture
      // that would answer 404.
      if (m.imageNumber > 0) {
        // The path carries the same source and stream indexes that ImagePath reads back. The
        // number after n= grows with each stored image, so the address changes and a browser does
        // not show its cached copy of the previous one.
        out += "<img alt=\"last subtitle of PID " + std::to_string(m.pid) + "\" src=\"/image/" +
               std::to_string(i) + "/" + std::to_string(k) +
               ".png?n=" + std::to_string(m.imageNumber) + "\">\n";
      }
      // The table lists closed gaps, at most ten. A gap still open is in the count above but has
      // no row here, so "4 gaps" can stand over three rows.
      if (!m.gaps.empty()) {
        out += "<table><tr><th>gap from</th><th>to</th></tr>\n";
        for (const PresenceGap& gap : m.gaps) {
          out += "<tr><td>" + FormatTimestamp(gap.startMs) + "</td><td>" +
                 FormatTimestamp(gap.endMs) + "</td></tr>\n";
        }
        out += "</table>\n";
      }
    }
    out += "</section>\n";
  }
  return out + "</body></html>\n";
}

}  // namespace velmora::cli
