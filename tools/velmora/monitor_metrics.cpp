// /metrics of velmora monitor in the Prometheus text exposition format
// (version 0.0.4): a HELP and TYPE line per family, then its samples.
#include <cstdio>

#include "monitor_board.h"

namespace velmora::cli {
namespace {

// Seventeen significant digits let a double be read back exactly, at the price of 0.1 appearing as
// 0.10000000000000001. The longest result, with sign and exponent, fits the buffer.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The three label helpers build on one another: source, then pid, then page and language. A
// sample's labels thus show the level it belongs to.
std::string SourceLabels(const MonitorSource& s) {
  return "source=\"" + LabelEscape(s.source) + "\"";
}

std::string PidLabels(const MonitorSource& s, const MonitorStream& m) {
  return SourceLabels(s) + ",pid=\"" + std::to_string(m.pid) + "\"";
}

// The page separates two subtitle streams on the same PID, which could otherwise end up as two
// samples with identical labels.
std::string StreamLabels(const MonitorSource& s, const MonitorStream& m) {
  return PidLabels(s, m) + ",page=\"" + std::to_string(m.page) + "\",language=\"" +
         LabelEscape(m.language) + "\"";
}

// A PID with two subtitling entries is one PID: its counters appear once.
bool FirstOfPid(const MonitorSource& s, size_t k) {
  // Only earlier streams are compared, so the first of a PID passes: with PIDs 100, 101, 100 the
  // entries 0 and 1 answer true and entry 2 false.
  for (size_t j = 0; j < k; ++j) {
    if (s.streams[j].pid == s.streams[k].pid) return false;
  }
  return true;
}

// Appends to a string it does not own. Begin sets the name that later Sample calls use, so it has
// to come first. The format wants a family's samples in one group, which is why MetricsText walks
// the sources again for each family.
class Families {
 public:
  explicit Families(std::string& out) : out_(out) {}
  void Begin(const char* name, const char* type, const char* help) {
    name_ = name;
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void Sample(const std::string& labels, double value) {
    out_ += name_ + "{" + labels + "} " + Number(value) + "\n";
  }

 private:
  std::string& out_;
  std::string name_;
};

}  // namespace

// Handles the three characters the format reserves inside a quoted value, one input character at a
// time, so an added backslash is not escaped again. Other bytes, UTF-8 included, pass through
// unchanged.
std::string LabelEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The board calls this with its lock held, so the families in one answer describe the same moment.
std::string MetricsText(const std::vector<MonitorSource>& sources, MonitorClock::time_point now) {
  std::string out;
  Families f(out);
  f.Begin("velmora_source_up", "gauge", "1 while the source delivers packets.");
  for (const MonitorSource& s : sources) f.Sample(SourceLabels(s), s.up ? 1 : 0);
  f.Begin("velmora_source_drops_total", "counter",
          "Times the source went quiet or failed after delivering.");
  for (const MonitorSource& s : sources) f.Sample(SourceLabels(s), static_cast<double>(s.drops));
  // This count can fall when a reconnect starts a new report. Prometheus takes a fall in a counter
  // as a restart, so rates computed from it survive.
  f.Begin("velmora_source_packets_total", "counter", "Transport packets read from the source.");
  for (const MonitorSource& s : sources) f.Sample(SourceLabels(s), static_cast<double>(s.packets));
  // Prometheus counts in bytes: the rates are bit rates over 8.
  f.Begin("velmora_source_rate_bytes_per_second", "gauge",
          "The source's rate over the last second or so.");
  // A bit rate of 1504000 is given as 188000 bytes per second.
  for (const MonitorSource& s : sources) f.Sample(SourceLabels(s), s.bitRate / 8);

  f.Begin("velmora_pid_packets_total", "counter", "Transport packets of a subtitle PID.");
  for (const MonitorSource& s : sources) {
    for (size_t k = 0; k < s.streams.size(); ++k) {
      // Streams that share a PID would otherwise repeat the same labels, and adding up the samples
      // would count its packets twice.
      if (FirstOfPid(s, k)) f.Sample(PidLabels(s, s.streams[k]), s.streams[k].packets);
    }
  }
  f.Begin("velmora_pid_continuity_errors_total", "counter",
          "continuity_counter jumps on a subtitle PID (ISO/IEC 13818-1 2.4.3.3).");
  for (const MonitorSource& s : sources) {
    for (size_t k = 0; k < s.streams.size(); ++k) {
      if (FirstOfPid(s, k)) {
        f.Sample(PidLabels(s, s.streams[k]), static_cast<double>(s.streams[k].continuityErrors));
      }
    }
  }
  f.Begin("velmora_pid_rate_bytes_per_second", "gauge", "A subtitle PID's rate.");
  for (const MonitorSource& s : sources) {
    for (size_t k = 0; k < s.streams.size(); ++k) {
      // The rate belongs to the whole PID as well, so it follows the same rule.
      if (FirstOfPid(s, k)) f.Sample(PidLabels(s, s.streams[k]), s.streams[k].bitRate / 8);
    }
  }

  f.Begin("velmora_subtitle_up", "gauge",
          "1 while the subtitle stream carries data within the gap limit.");
  for (const MonitorSource& s : sources) {
    for (const MonitorStream& m : s.streams) {
      // A stream keeps its last carried and gap values when its source drops, so the source's own
      // state has to be part of the test.
      f.Sample(StreamLabels(s, m), s.up && m.carried && !m.inGap ? 1 : 0);
    }
  }
  f.Begin("velmora_subtitle_display_sets_total", "counter", "Display sets decoded.");
  for (const MonitorSource& s : sources) {
    for (const MonitorStream& m : s.streams) {
      f.Sample(StreamLabels(s, m), static_cast<double>(m.displaySets));
    }
  }
  f.Begin("velmora_subtitle_seconds_since_last", "gauge",
          "Seconds since the stream's last subtitle data (absent before the first).");
  for (const MonitorSource& s : sources) {
    for (const MonitorStream& m : s.streams) {
      // Leaving the sample out keeps a stream without data apart from one whose data has just
      // come, which would read as 0.
      if (m.lastData) {
        // Both times come from the steady clock, so setting the system's time does not disturb the
        // age.
        f.Sample(StreamLabels(s, m), std::chrono::duration<double>(now - *m.lastData).count());
      }
    }
  }
  f.Begin("velmora_subtitle_on_screen_seconds_total", "counter",
          "Seconds a subtitle of the stream was on screen.");
  for (const MonitorSource& s : sources) {
    for (const MonitorStream& m : s.streams) {
      // Converted from milliseconds: 2500 is given as 2.5.
      f.Sample(StreamLabels(s, m), static_cast<double>(m.onScreenMs) / 1000.0);
    }
  }
  f.Begin("velmora_subtitle_gaps_total", "counter",
          "Gaps in the stream's data longer than the limit, the open one included.");
  for (const MonitorSource& s : sources) {
    for (const MonitorStream& m : s.streams) {
      // This is the full count, not the length of the list kept for the page, which stops at ten.
      f.Sample(StreamLabels(s, m), static_cast<double>(m.gapCount));
    }
  }
  return out;
}

}  // namespace velmora::cli
