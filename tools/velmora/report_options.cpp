/*
 * Turns the command line of report and monitor into ReportOptions and holds both help texts. A
 * table pairs each option's name with a function that checks and stores its value, so
 * ParseReportArguments only splits words, finds the rule and calls it. The first failure ends the
 * parse with its reason. Conditions that involve the command or the list of sources are checked
 * after the loop, once every word has been read.
 */
#include "report_options.h"

#include <string_view>

namespace velmora::cli {
namespace {

constexpr uint32_t kLongestRunSeconds = 86400u * 365u;

// Takes digits only, so signs, spaces and fractions fail, and writes value only on success.
bool ParseSeconds(std::string_view text, uint32_t& value) {
  // Nine digits keep the result at 999999999 or less, so the sum cannot overflow. Leading zeros
  // count too: "0000000060" has ten digits and fails.
  if (text.empty() || text.size() > 9) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > kLongestRunSeconds) return false;
  value = static_cast<uint32_t>(result);
  return true;
}

// One option: its name, whether it takes a value, and what it does with it.
struct OptionRule {
  std::string_view name;
  bool takesValue;
  // A plain function pointer, which the lambdas below convert to because they capture nothing.
  // Answers false with error set; an option without a value gets an empty one.
  bool (*apply)(std::string_view value, ReportOptions& options, std::string& error);
};

// A refused zero gets the same message as text that is no number. --for allows zero, where it
// means no limit.
bool SecondsInto(std::string_view name, std::string_view value, uint32_t& into, bool zeroAllowed,
                 std::string& error) {
  uint32_t seconds = 0;
  if (!ParseSeconds(value, seconds) || (!zeroAllowed && seconds == 0)) {
    error = std::string(name) + " wants whole seconds, not \"" + std::string(value) + "\"";
    return false;
  }
  into = seconds;
  return true;
}

constexpr OptionRule kRules[] = {
    {"--json", false,
     [](std::string_view, ReportOptions& o, std::string&) {
       o.format = ReportFormat::kJson;
       return true;
     }},
    {"--json-lines", false,
     [](std::string_view, ReportOptions& o, std::string&) {
       o.format = ReportFormat::kJsonLines;
       return true;
     }},
    {"--gap", true,
     [](std::string_view v, ReportOptions& o, std::string& e) {
       return SecondsInto("--gap", v, o.gapSeconds, false, e);
     }},
    {"--wait", true,
     [](std::string_view v, ReportOptions& o, std::string& e) {
       return SecondsInto("--wait", v, o.waitSeconds, false, e);
     }},
    {"--for", true,
     [](std::string_view v, ReportOptions& o, std::string& e) {
       return SecondsInto("--for", v, o.forSeconds, true, e);
     }},
    {"--reconnect", true,
     [](std::string_view v, ReportOptions& o, std::string& e) {
       // Bounded so that the value in milliseconds fits 32 bits: 4294967 s gives 4294967000, while
       // one second more gives 4294968000, above 4294967295.
       if (!ParseSeconds(v, o.reconnectSeconds) || o.reconnectSeconds > 0xFFFFFFFFu / 1000u) {
         e = "--reconnect wants whole seconds (0: never), not \"" + std::string(v) + "\"";
         return false;
       }
       return true;
     }},
    {"--user", true,
     [](std::string_view v, ReportOptions& o, std::string& e) {
       // Only the colon is required, so either side of it may be empty. The message leaves the
       // value out, as it may hold a password.
       if (v.find(':') == std::string_view::npos) {
         e = "--user wants USER:PASSWORD";
         return false;
       }
       o.user = std::string(v);
       return true;
     }},
    {"--listen", true,
     [](std::string_view v, ReportOptions& o, std::string& e) {
       // The last colon divides address from port, so an address may hold colons itself:
       // "[::1]:9464" is split at index 5. Neither side may be empty; whether the port is a number
       // is not checked here.
       const size_t colon = v.rfind(':');
       if (colon == std::string_view::npos || colon == 0 || colon + 1 == v.size()) {
         e = "--listen wants ADDRESS:PORT such as 127.0.0.1:9464, not \"" + std::string(v) + "\"";
         return false;
       }
       o.listen = std::string(v);
       // The default address is not empty, so only this flag tells whether the option was given,
       // which report refuses.
       o.listenGiven = true;
       return true;
     }},
    {"--debug", false,
     [](std::string_view, ReportOptions& o, std::string&) {
       o.debug = true;
       return true;
     }},
};

}  // namespace

bool ParseReportArguments(int argc, const char* const* argv, ReportOptions& options,
                          std::string& error) {
  options = ReportOptions{};
  // Any other word in argv[1] counts as report; the caller is expected to have chosen the command.
  options.monitor = argc > 1 && std::string_view(argv[1]) == "monitor";
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help ends the parse at once and skips the checks after the loop, so it works without a
    // source. An error in an earlier word still comes first.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    }
    if (arg.size() < 2 || arg[0] != '-') {  // "-" alone is standard input, which report refuses
      options.sources.emplace_back(arg);
      continue;
    }
    // "--gap=30" gives the name "--gap" and the value "30". Without an equals sign substr takes
    // the whole word; with several, the first one divides, so a value may contain others.
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const OptionRule* rule = nullptr;
    for (const OptionRule& r : kRules) rule = r.name == name ? &r : rule;
    if (rule == nullptr) {
      error = "unknown option " + std::string(name);
      return false;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      if (!rule->takesValue) {
        error = "option " + std::string(name) + " takes no value";
        return false;
      }
      // May be empty, as in "--gap=", which is left to the rule to refuse.
      value = arg.substr(equals + 1);
    } else if (rule->takesValue) {
      if (i + 1 >= argc) {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      // The next word is the value whatever it looks like: in "--gap --json" the rule gets
      // "--json" and fails. The increment keeps the loop from reading that word again.
      value = argv[++i];
    }
    if (!rule->apply(value, options, error)) return false;
  }
  const char* command = options.monitor ? "monitor" : "report";
  if (options.sources.empty()) {
    error = std::string(command) + " needs at least one SOURCE";
    return false;
  }
  if (options.monitor && options.format != ReportFormat::kText) {
    error = "--json and --json-lines belong to report";
    return false;
  }
  if (!options.monitor && options.listenGiven) {
    error = "--listen belongs to monitor";
    return false;
  }
  for (const std::string& source : options.sources) {
    if (source == "-") {
      error = std::string(command) + " reads files and network sources, not standard input";
      return false;
    }
  }
  return true;
}

// The defaults named in this text repeat the initial values in ReportOptions, 60 for --gap and 30
// for --reconnect, and must change with them.
const char* ReportUsageText() {
  return "Usage: velmora report SOURCE... [--gap SECONDS] [--json | --json-lines]\n"
         "\n"
         "Reports, per program and DVB subtitle stream (PID and composition page),\n"
         "whether the stream signalled in the PMT carried data: first and last data,\n"
         "display sets, time on screen, coverage, gaps longer than --gap, display sets\n"
         "without end segment, PTS faults, continuity and transport errors.\n"
         "Each SOURCE (a file, udp://, rtp:// or http:// as for probe) is read on an\n"
         "object of its own, all at once. A network source is read until it ends,\n"
         "--for has passed, or Ctrl+C.\n"
         "\n"
         "Options:\n"
         "  --gap SECONDS   report gaps in a stream's data longer than this (default 60)\n"
         "  --json          one JSON document per source\n"
         "  --json-lines    one JSON event per line as it happens, then a summary line\n"
         "                  per source\n"
         "  --for SECONDS   a network source: stop after this long\n"
         "  --wait SECONDS  a network source: give up the analysis after this long\n"
         "  --user USER:PASSWORD  an http:// source: basic authorization\n"
         "  --reconnect SECONDS  an http:// source: make a lost connection anew for\n"
         "                  this long (default 30; 0: never)\n"
         "  --debug         show the library's diagnostic lines on standard error\n"
         "  -h, --help      show this text\n"
         "\n"
         "Exit status: 0 every signalled subtitle stream carried data and none had a\n"
         "gap over the limit; 9 a signalled stream carried nothing; 10 a stream had a\n"
         "gap over the limit; 2, 3, 7 as for probe when a source fails.\n";
}

// Leaves out --json and --json-lines, which the parser refuses for monitor. The default address
// repeats the one in ReportOptions.
const char* MonitorUsageText() {
  return "Usage: velmora monitor SOURCE... [--listen ADDRESS:PORT] [--gap SECONDS]\n"
         "\n"
         "Follows each SOURCE (udp://, rtp://, http:// or a file) until interrupted and\n"
         "serves over HTTP: /metrics in the Prometheus text format (per source, PID and\n"
         "page: up, bit rate, packets, continuity errors, display sets, seconds since\n"
         "the last subtitle, seconds on screen, gaps) and / a page refreshing itself\n"
         "with each channel's state, last subtitle image and gaps. A source that drops\n"
         "is shown as down and read again when it comes back.\n"
         "\n"
         "Options:\n"
         "  --listen ADDRESS:PORT  where to serve (default 127.0.0.1:9464, loopback)\n"
         "  --gap SECONDS   a stream without data for longer is in a gap (default 60)\n"
         "  --for SECONDS   stop after this long (default: until Ctrl+C)\n"
         "  --wait SECONDS  give up a source's analysis after this long, then retry\n"
         "  --user USER:PASSWORD  http:// sources: basic authorization\n"
         "  --reconnect SECONDS  http:// sources: make a lost connection anew for\n"
         "                  this long (default 30; 0: never)\n"
         "  --debug         show the library's diagnostic lines on standard error\n"
         "  -h, --help      show this text\n";
}

}  // namespace velmora::cli
