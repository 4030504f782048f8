/*
 * Turns argv into an Options and holds the help texts and the language code comparison.
 * ParseArguments reads the arguments once from left to right, handing values to small parsers that
 * check their form, and collects the other words as command and SOURCE. Checks that need the whole
 * line, such as whether an option fits the command, run after the loop, so options may stand
 * before or after the words they belong to. The first error ends the parse with a one-line reason,
 * while help and version return success at once and skip the later checks.
 */
#include "options.h"

#include <cstdlib>
#include <string_view>

namespace velmora::cli {
namespace {

// The library takes the reconnect limit in milliseconds, in 32 bits.
constexpr uint32_t kLongestReconnectSeconds = 0xFFFFFFFFu / 1000u;

// A teletext page as it is shown: magazine 1-8 and two digits, which may be
// hexadecimal (888, 8EE); 0x888 in page.
bool ParseTeletextPage(std::string_view text, uint32_t& page) {
  // The length is tested first, so that the three characters can be read by index.
  if (text.size() != 3 || text[0] < '1' || text[0] > '8') return false;
  // Written before the other two digits are checked, so a refused text can leave the magazine
  // alone in page. Callers must use page only after true.
  page = static_cast<uint32_t>(text[0] - '0') << 8;
  for (size_t i = 1; i < 3; ++i) {
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    // Each digit keeps its own four bits: "8EE" gives 0x800, then 0x8E0, then 0x8EE. "888" thus
    // becomes 0x888, which is 2184 and not the number 888.
    page |= digit << (i == 1 ? 4 : 0);
  }
  return true;
}

// Accepts decimal or 0x-prefixed hexadecimal, the whole text, up to max.
bool ParseNumber(std::string_view text, uint32_t max, uint32_t& value) {
  if (text.empty()) return false;
  int base = 10;
  // The prefix needs at least one digit after it: "0x" alone stays decimal and is refused at the
  // x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Wider than max: before each step the result is at most max, so multiplying by 16 and adding a
  // digit cannot overflow 64 bits.
  uint64_t result = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    result = result * base + digit;
    // Tested after each digit and not at the end, so a text of any length is refused before it can
    // wrap. With max 255, "256" goes 2, 25, 256 and stops there.
    if (result > max) return false;
  }
  // Written only on success, so a refused text leaves the caller's value, often a default in
  // Options, as it was.
  value = static_cast<uint32_t>(result);
  return true;
}

// Checks the form only: three ASCII letters of either case. A code that no language has passes
// too.
bool IsLanguageCode(std::string_view text) {
  if (text.size() != 3) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// ISO 639-2 languages with a bibliographic code apart from the terminology one.
constexpr std::string_view kBibliographicCodes[][2] = {
    {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"},
    {"cze", "ces"}, {"dut", "nld"}, {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"},
    {"gre", "ell"}, {"ice", "isl"}, {"mac", "mkd"}, {"mao", "mri"}, {"may", "msa"},
    {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"}, {"tib", "bod"}, {"wel", "cym"}};

// Changes A to Z only and does not depend on the locale; other bytes stay as they are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Signed decimal milliseconds.
bool ParseOffset(std::string_view text, int64_t& value) {
  bool negative = false;
  // One sign is taken off; a second one, as in "--5", then fails as something other than a digit.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Twelve digits at most, the sign not counted, keep the result below 10^12, far inside int64_t,
  // so the loop needs no overflow test. A sign with nothing after it is empty here and refused.
  if (text.empty() || text.size() > 12) return false;
  int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  // "-1200" arrives here as 1200 with negative set and gives -1200; "+500" gives 500.
  value = negative ? -result : result;
  return true;
}

// Tesseract language names: letters, digits and '_', joined by '+'.
bool IsOcrLanguage(std::string_view text) {
  // A '+' must stand between two names: "eng+deu" passes, while "+eng", "eng+" and, by the search
  // at the end, "eng++deu" are refused. Spaces, dots and slashes fail in the loop.
  if (text.empty() || text.front() == '+' || text.back() == '+') return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '+';
    if (!ok) return false;
  }
  return text.find("++") == std::string_view::npos;
}

}  // namespace

bool SameLanguage(std::string_view a, std::string_view b) {
  // Lowercase copies, since the table holds lowercase codes: "GER" and "deu" become "ger" and
  // "deu" and meet in one row.
  std::string x = Lower(a), y = Lower(b);
  if (x == y) return true;
  for (const auto& pair : kBibliographicCodes) {
    // Either argument may be the bibliographic one, so a row is tried both ways round. A code that
    // is not in the table matches only itself.
    if ((x == pair[0] && y == pair[1]) || (x == pair[1] && y == pair[0])) return true;
  }
  return false;
}

// Answers string literals, which the caller must not free. The texts are kept by hand: a new
// option, or a changed default in Options such as the 10 s of --wait or the 30 s of --reconnect,
// has to be changed here too, and some options stand in more than one text.
const char* UsageText(Command command) {
  if (command == Command::kProbe) {
    return "Usage: velmora probe [--json] [--wait SECONDS] [--user USER:PASSWORD]\n"
           "                     [--reconnect SECONDS] [--debug] SOURCE\n"
           "\n"
           "Prints the programs, streams and services of a transport stream file.\n"
           "SOURCE may be - for standard input (read as it arrives).\n"
           "SOURCE may also be udp://[IFACE@]GROUP:PORT, rtp://[IFACE@]GROUP:PORT or\n"
           "http://HOST[:PORT]/PATH[?QUERY] (IFACE: the interface's IPv4 address).\n"
           "\n"
           "Options:\n"
           "  --json       print one JSON document instead of text\n"
           "  --wait SECONDS  a network source: give up the analysis after this long\n"
           "               (default 10)\n"
           "  --user USER:PASSWORD  an http:// source: basic authorization\n"
           "  --reconnect SECONDS  an http:// source: make a lost connection anew for\n"
           "               this long (default 30; 0: never)\n"
           "  --debug      show the library's diagnostic lines on standard error\n"
           "  -h, --help   show this text\n";
  }
  if (command == Command::kExtract) {
    return "Usage: velmora extract SOURCE -o DIR [--pid PID]... [--lang LANG]...\n"
           "                       [--page PAGE]... [--text | --srt | --vtt]\n"
           "                       [--ocr-lang NAME] [--ocr-fixes FILE]\n"
           "                       [--time-origin program|pcr] [--offset MS]\n"
           "                       [--greyscale] [--contrast LEVEL] [--quiet] [--manifest]\n"
           "                       [--for SECONDS] [--wait SECONDS]\n"
           "                       [--user USER:PASSWORD] [--reconnect SECONDS] [--debug]\n"
           "\n"
           "Writes every DVB subtitle as a PNG, with subtitles.json, bdn.xml and\n"
           "subtitles.sup per stream and an index.html overview in DIR; with --text\n"
           "also subtitles.srt and subtitles.vtt read by OCR. Every teletext subtitle\n"
           "page goes as text to ttx<PID>_<page>_<lang>/ (subtitles.srt, .vtt, .json).\n"
           "SOURCE may be - for standard input (read as it arrives).\n"
           "SOURCE may also be udp://[IFACE@]GROUP:PORT, rtp://[IFACE@]GROUP:PORT or\n"
           "http://HOST[:PORT]/PATH[?QUERY] (IFACE: the interface's IPv4 address).\n"
           "A network source is read until it ends, --for has passed, or Ctrl+C;\n"
           "the indexes then hold every subtitle shown so far.\n"
           "\n"
           "Options:\n"
           "  -o, --output DIR     output folder (created if missing)\n"
           "  --pid PID            only this subtitle PID (decimal or 0x hex; repeatable)\n"
           "  --lang LANG          only streams of this ISO 639 language (repeatable)\n"
           "  --page PAGE          only this teletext page, e.g. 888 (repeatable)\n"
           "  --text               OCR the subtitles into subtitles.srt and subtitles.vtt\n"
           "  --srt, --vtt         OCR into only that one of the two\n"
           "  --ocr-lang NAME      tesseract language (e.g. eng, deu, eng+deu); default:\n"
           "                       the stream's language\n"
           "  --ocr-fixes FILE     replacements applied to the text read: one\n"
           "                       \"READ<tab>RIGHT\" a line (# starts a comment)\n"
           "  --time-origin WHERE  program: times count from the program's start as\n"
           "                       players show it (default); pcr: from its first PCR\n"
           "  --offset MS          add MS milliseconds (may be negative) to every time\n"
           "  --greyscale          let the library render subtitles in grey levels\n"
           "  --contrast LEVEL     let the library raise the contrast (LEVEL 0..255)\n"
           "  --quiet              no progress bar\n"
           "  --manifest           also write manifest.json: the source's size and SHA-256,\n"
           "                       ok or failed, subtitles per stream, errors, seconds\n"
           "  --for SECONDS        a network source: stop after this long\n"
           "  --wait SECONDS       a network source: give up the analysis after this long\n"
           "  --user USER:PASSWORD an http:// source: basic authorization\n"
           "  --reconnect SECONDS  an http:// source: make a lost connection anew for this\n"
           "                       long (default 30; 0: never)\n"
           "  --debug              show the library's diagnostic lines on standard error\n"
           "  -h, --help           show this text\n";
  }
  // Reached for any value other than kProbe and kExtract, kNone among them.
  return "Usage:\n"
         "  velmora probe [--json] SOURCE\n"
         "  velmora extract SOURCE -o DIR [options]\n"
         "  velmora report SOURCE... [--gap SECONDS] [--json | --json-lines]\n"
         "  velmora COMMAND --help\n"
         "  velmora --help | --version\n"
         "\n"
         "Commands:\n"
         "  probe     print the programs, streams and services of a transport stream\n"
         "  extract   write every DVB subtitle as a PNG with subtitles.json, BDN XML and\n"
         "            SUP per stream and an index.html overview in DIR; --text adds SRT\n"
         "            and WebVTT read by OCR\n"
         "  report    per subtitle stream: signalled against carried, coverage, gaps,\n"
         "            display sets without end, PTS faults (see velmora report --help)\n"
         "\n"
         "Options:\n"
         "  --json            probe: print one JSON document instead of text\n"
         "  -o, --output DIR  extract: output folder (created if missing)\n"
         "  --pid PID         extract only this subtitle PID (decimal or 0x hex; repeatable)\n"
         "  --lang LANG       extract only streams of this ISO 639 language (repeatable)\n"
         "  --text, --srt, --vtt, --ocr-lang NAME\n"
         "                    extract: subtitle text by OCR (see velmora extract --help)\n"
         "  --time-origin program|pcr, --offset MS\n"
         "                    extract: where times count from, and a shift\n"
         "  --greyscale       let the library render subtitles in grey levels\n"
         "  --contrast LEVEL  let the library raise the contrast (LEVEL 0..255)\n"
         "  --quiet           no progress bar\n"
         "  --manifest        extract: also write manifest.json (see velmora extract --help)\n"
         "  --for SECONDS     extract from a network source: stop after this long\n"
         "  --wait SECONDS    a network source: give up the analysis after this long\n"
         "                    (default 10)\n"
         "  --user USER:PASSWORD\n"
         "                    an http:// source: basic authorization\n"
         "  --reconnect SECONDS\n"
         "                    an http:// source: make a lost connection anew for this\n"
         "                    long (default 30; 0: never)\n"
         "  --debug           show the library's diagnostic lines on standard error\n"
         "  -h, --help        show this text\n"
         "  --version         show the version\n";
}

// On failure options may already hold what stood before the error, so the caller should use it
// only after true. argv[0], the program's name, is skipped.
bool ParseArguments(int argc, const char* const* argv, Options& options, std::string& error) {
  // Back to the defaults, so that nothing from an earlier call stays and the checks after the loop
  // can tell a set option from an unset one.
  options = Options{};
  // Views into argv, in the order given: the command, then the SOURCE. What is kept in options is
  // copied into strings.
  std::vector<std::string_view> positional;
  bool extractOnly = false;  // an extract option without a flag of its own in Options
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Options that take a value accept "--name VALUE" and "--name=VALUE".
    std::string_view name = arg;
    std::string_view inlineValue;
    bool hasInlineValue = false;
    if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      // The first '=' splits and later ones belong to the value: "--user=me:a=b" gives the name
      // --user and the value "me:a=b".
      size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        inlineValue = arg.substr(equals + 1);
        // Kept apart from inlineValue because the value may be empty: "--json=" still counts as a
        // value and is refused by noValue.
        hasInlineValue = true;
      }
    } else if (arg.substr(0, 3) == "-o=") {
      // Only the form with '=' is split here; "-oDIR" written together keeps its whole text as the
      // name and ends as an unknown option.
      name = "-o";
      inlineValue = arg.substr(3);
      hasInlineValue = true;
    }
    // Gives the value from behind the '=' or else the next argument. The next argument is taken
    // whatever it begins with, which is what lets "--offset -1200" work.
    auto takeValue = [&](std::string_view& value) {
      if (hasInlineValue) {
        value = inlineValue;
        return true;
      }
      if (i + 1 >= argc) {
        error = "option " + std::string(name) + " needs a value";
        return false;
      }
      // Moves the loop's own index, so that the value is not read again as an argument.
      value = argv[++i];
      return true;
    };
    // Refuses "--quiet=1" instead of dropping the value without a word.
    auto noValue = [&]() {
      if (!hasInlineValue) return true;
      error = "option " + std::string(name) + " takes no value";
      return false;
    };

    std::string_view value;
    if (name == "-h" || name == "--help") {
      if (!noValue()) return false;
      // "velmora probe --help": the help of that command.
      options.command = Command::kHelp;
      // Only words before --help count: "velmora --help probe" leaves helpFor at kNone, because
      // probe has not been read yet.
      if (!positional.empty() && positional[0] == "probe") options.helpFor = Command::kProbe;
      if (!positional.empty() && positional[0] == "extract") options.helpFor = Command::kExtract;
      return true;
    } else if (name == "--version") {
      if (!noValue()) return false;
      options.command = Command::kVersion;
      // Returns before the checks below, so neither a command nor a SOURCE is needed. Whatever
      // follows on the line is not looked at.
      return true;
    } else if (name == "--json") {
      if (!noValue()) return false;
      options.json = true;
    } else if (name == "--debug") {
      if (!noValue()) return false;
      options.debug = true;
    } else if (name == "--greyscale" || name == "--grayscale") {
      if (!noValue()) return false;
      options.greyscale = true;
    } else if (name == "--manifest") {
      if (!noValue()) return false;
      options.manifest = true;
    } else if (name == "--quiet" || name == "-q") {
      if (!noValue()) return false;
      options.quiet = true;
    } else if (name == "-o" || name == "--output") {
      if (!takeValue(value)) return false;
      // Comes from "--output=" or an empty argument. It has to be refused before the first
      // character is read below.
      if (value.empty()) {
        error = "option -o needs a folder name";
        return false;
      }
      // "-o --quiet" is a forgotten folder, not a folder named --quiet.
      if (value[0] == '-') {
        error = "output folder \"" + std::string(value) +
                "\" begins with '-' (an option?); write ./" + std::string(value) +
                " for a folder of that name";
        return false;
      }
      options.outputDir = std::string(value);
      // "out/" and "out" are one folder; paths printed below it get one slash.
      while (options.outputDir.size() > 1 &&
             (options.outputDir.back() == '/' || options.outputDir.back() == '\\')) {
        // "out//" loses both slashes, while "/" alone stays, because the loop stops at one
        // character.
        options.outputDir.pop_back();
      }
    } else if (name == "--contrast") {
      if (!takeValue(value)) return false;
      if (!ParseNumber(value, 255, options.contrastLevel)) {
        error = "--contrast wants a level from 0 to 255, not \"" + std::string(value) + "\"";
        return false;
      }
      // Each level from 0 to 255 is a valid choice, so the level cannot show whether the option
      // was given; this flag does.
      options.contrast = true;
    } else if (name == "--pid") {
      if (!takeValue(value)) return false;
      uint32_t pid = 0;
      // A PID has 13 bits, so 0x1FFF, or 8191, is the highest.
      if (!ParseNumber(value, 0x1FFF, pid)) {
        error = "--pid wants a PID from 0 to 8191, not \"" + std::string(value) + "\"";
        return false;
      }
      // Stored as a number, so "0x100" and "256" are the same PID. Repeated values are kept and
      // not merged.
      options.pids.push_back(pid);
    } else if (name == "--page") {
      if (!takeValue(value)) return false;
      uint32_t page = 0;
      if (!ParseTeletextPage(value, page)) {
        error = "--page wants a teletext page from 100 to 8FF, not \"" + std::string(value) + "\"";
        return false;
      }
      options.teletextPages.push_back(page);
    } else if (name == "--text") {
      if (!noValue()) return false;
      // The flags are only ever set, never cleared: --srt with --vtt equals --text, and --text
      // followed by --srt still means both.
      options.srt = options.vtt = true;
    } else if (name == "--srt") {
      if (!noValue()) return false;
      options.srt = true;
    } else if (name == "--vtt") {
      if (!noValue()) return false;
      options.vtt = true;
    } else if (name == "--ocr-lang") {
      if (!takeValue(value)) return false;
      // Checks the form only; whether tesseract has such a language is not tested here.
      if (!IsOcrLanguage(value)) {
        error = "--ocr-lang wants a tesseract language name such as eng or eng+deu, not \"" +
                std::string(value) + "\"";
        return false;
      }
      options.ocrLanguage = std::string(value);
    } else if (name == "--ocr-fixes") {
      if (!takeValue(value)) return false;
      // Only the name is kept; the file is not opened here.
      options.ocrFixes = std::string(value);
    } else if (name == "--time-origin") {
      if (!takeValue(value)) return false;
      if (value == "program") {
        options.timeOrigin = TimeOrigin::kProgramStart;
      } else if (value == "pcr") {
        options.timeOrigin = TimeOrigin::kPcr;
      } else {
        error = "--time-origin wants program or pcr, not \"" + std::string(value) + "\"";
        return false;
      }
    } else if (name == "--user") {
      if (!takeValue(value)) return false;
      if (value.find(':') == std::string::npos) {
        // Unlike the other messages this one does not quote the value, since what was typed may be
        // a password.
        error = "--user wants USER:PASSWORD";
        return false;
      }
      options.user = std::string(value);
    } else if (name == "--wait" || name == "--for") {
      if (!takeValue(value)) return false;
      // A local of its own, because the option's name decides only after the check which of the
      // two fields gets the number.
      uint32_t seconds = 0;
      // The limit is 365 days, or 31536000 seconds. Zero is refused for --wait but allowed for
      // --for, where it means no limit.
      if (!ParseNumber(value, 86400u * 365u, seconds) || (name == "--wait" && seconds == 0)) {
        error = std::string(name) + " wants whole seconds, not \"" + std::string(value) + "\"";
        return false;
      }
      (name == "--wait" ? options.waitSeconds : options.forSeconds) = seconds;
    } else if (name == "--reconnect") {
      if (!takeValue(value)) return false;
      // The limit is 4294967 seconds: times 1000 that is 4294967000, which fits in 32 bits, while
      // one second more would give 4294968000 and wrap.
      if (!ParseNumber(value, kLongestReconnectSeconds, options.reconnectSeconds)) {
        error = "--reconnect wants whole seconds (0: never), not \"" + std::string(value) + "\"";
        return false;
      }
    } else if (name == "--offset") {
      if (!takeValue(value)) return false;
      if (!ParseOffset(value, options.offsetMs)) {
        error = "--offset wants whole milliseconds such as 500 or -1200, not \"" +
                std::string(value) + "\"";
        return false;
      }
      // --offset 0 leaves offsetMs at its default, so this flag records that the option was given,
      // for the check that refuses it with probe.
      extractOnly = true;
    } else if (name == "--lang") {
      if (!takeValue(value)) return false;
      if (!IsLanguageCode(value)) {
        error = "--lang wants a three-letter ISO 639 code, not \"" + std::string(value) + "\"";
        return false;
      }
      // Kept in the case it was typed in; SameLanguage ignores case when codes are compared.
      options.languages.emplace_back(value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // "-" alone is a SOURCE: standard input.
      error = "unknown option " + std::string(arg);
      return false;
    } else {
      // A word that does not begin with '-', or "-" alone. A file whose name begins with '-' has
      // to be written as ./-name.
      positional.push_back(arg);
    }
  }

  // From here on the whole line has been read; the first check that fails gives the message.
  if (positional.empty()) {
    error = "no command given";
    return false;
  }
  if (positional[0] == "probe") {
    options.command = Command::kProbe;
  } else if (positional[0] == "extract") {
    options.command = Command::kExtract;
  } else {
    error = "unknown command \"" + std::string(positional[0]) +
            "\" (expected probe, extract or report)";
    return false;
  }
  if (positional.size() < 2) {
    error = "no SOURCE file given";
    return false;
  }
  // One SOURCE at a time: of several surplus words the first is named.
  if (positional.size() > 2) {
    error = "unexpected argument \"" + std::string(positional[2]) + "\"";
    return false;
  }
  options.source = std::string(positional[1]);

  const bool extract = options.command == Command::kExtract;
  // A given -o is never empty, so an empty folder here means that the option is missing.
  if (extract && options.outputDir.empty()) {
    error = "extract needs an output folder: -o DIR";
    return false;
  }
  // The options named in the message are noticed by a value that has left its default, --offset by
  // extractOnly. A new extract option needs a term here and its name in the message.
  if (!extract &&
      (!options.outputDir.empty() || !options.pids.empty() || !options.languages.empty() ||
       options.greyscale || options.contrast || options.srt || options.vtt ||
       !options.ocrLanguage.empty() || !options.ocrFixes.empty() ||
       options.timeOrigin != TimeOrigin::kProgramStart || extractOnly)) {
    error =
        "-o, --pid, --lang, --text, --srt, --vtt, --ocr-lang, --ocr-fixes, --time-origin, "
        "--offset, "
        "--greyscale and --contrast belong to extract";
    return false;
  }
  // With probe this option has been refused above, so this concerns extract: the OCR language has
  // a use only when a text file is written.
  if (!options.ocrLanguage.empty() && !options.srt && !options.vtt) {
    error = "--ocr-lang needs --text, --srt or --vtt";
    return false;
  }
  if (!options.ocrFixes.empty() && !options.srt && !options.vtt) {
    error = "--ocr-fixes needs --text, --srt or --vtt";
    return false;
  }
  if (!extract && options.manifest) {
    error = "--manifest belongs to extract";
    return false;
  }
  if (extract && options.json) {
    error = "--json belongs to probe";
    return false;
  }
  // For probe and extract one SOURCE has been given, and extract has a folder. Help and version
  // also answer true, but without a source, so the caller must look at command first.
  return true;
}

}  // namespace velmora::cli
