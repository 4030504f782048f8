// example_host: the smallest complete host. It loads the component library
// the way a Windows host does (no link-time dependency), analyses one file,
// decodes every DVB subtitle stream and prints one line per decoded PES.
//
//   example_host LIBRARY FILE.ts [REPORT]
//
// The report goes to REPORT (written in binary mode) or to standard output.
// It holds nothing that depends on the machine (no addresses, no times), so
// the reports of a Linux build and of the Windows DLL under Wine for the same
// file are byte for byte the same.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "velmora/velmora.h"

namespace {

using GetClassObjectFunction = HRESULT(VELMORA_ENTRY_CALL*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(VELMORA_ENTRY_CALL*)();

// A file source never times out for long; a library that keeps answering
// E_VELMORA_TIMEOUT is broken, and the host says so instead of spinning.
constexpr int kMaxConsecutiveTimeouts = 100;

// Writes printf-style lines to a stream it does not own, so that stream has to outlive it.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}

  // The implicit this is argument 1, so the format is 2 and the values start at 3; the compiler
  // then checks each call against its format.
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Text above 1023 characters is cut by vsnprintf, which still ends it with a NUL.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    out_ << text << '\n';
  }
  void Flush() { out_.flush(); }

 private:
  std::ostream& out_;
};

// %08X takes an unsigned, while an HRESULT is signed and negative for failures.
unsigned Hex(HRESULT result) { return static_cast<unsigned>(result); }

// UTF-8 (the command line) to the UTF-16 the interface takes. Invalid bytes
// become U+FFFD, so the library is handed a path that simply does not exist.
std::basic_string<VelmoraWChar> ToUtf16(const std::string& utf8) {
  std::basic_string<VelmoraWChar> out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The leading bits give the sequence length. A stray continuation byte or a lead of 0xF8 and
    // above gives 0, which counts as invalid.
    const int length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    // The mask strips the length bits, and each following byte adds six more. For 0xC3 0xA9 that
    // is 0x03 << 6 | 0x29 = 0xE9.
    uint32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    // A sequence that would run past the end is ruled out before its further bytes are read.
    bool valid = length > 0 && i + static_cast<size_t>(length) <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Surrogate code points are not allowed in UTF-8. A failure consumes only the first byte and
    // decoding resumes at the next, so a string ending in 0xE2 0x82 gives U+FFFD twice.
    if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(static_cast<VelmoraWChar>(0xFFFD));
      ++i;
      continue;
    }
    i += static_cast<size_t>(length);
    // Beyond 16 bits UTF-16 needs a surrogate pair. U+1F600 less 0x10000 is 0xF600: the upper ten
    // bits, 0x3D, give 0xD83D and the lower ten, 0x200, give 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<VelmoraWChar>(0xD800 + (code >> 10)));
      out.push_back(static_cast<VelmoraWChar>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<VelmoraWChar>(code));
    }
  }
  return out;
}

// Text from the stream shown printable and the same everywhere.
std::string Printable(const char* text, size_t capacity) {
  std::string out;
  // The capacity ends the loop too, so an array filled without a NUL is not read past its end.
  for (size_t i = 0; i < capacity && text[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Quotes and backslashes are escaped as well, since the callers print the text between quotes
    // and a backslash opens an escape.
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out.push_back(static_cast<char>(byte));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// FNV-1a, 64 bits, over the canvas bytes.
uint64_t Fnv1a(const uint8_t* bytes, size_t count) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < count; ++i) {
    // XOR before the multiplication is what sets FNV-1a apart from FNV-1. The product wraps modulo
    // 2^64, as the hash requires.
    hash ^= bytes[i];
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// A stream that cannot be read costs one line, and the caller goes on with the next. Video, audio,
// subtitling and teletext come from separate calls, and one that does not answer S_OK is left out
// silently. A stream with subtitling entries adds its PID to subtitlePids.
void PrintStream(Report& report, IVelmora* velmora, uint32_t program, uint32_t stream,
                 std::vector<uint32_t>& subtitlePids) {
  VelmoraStreamInfo info{};
  const HRESULT result = velmora->GetStreamInfo(program, stream, &info);
  if (result != S_OK) {
    report.Line("  stream %u: GetStreamInfo 0x%08X", stream, Hex(result));
    return;
  }
  report.Line("  stream %u: pid 0x%04X type 0x%02X wanted %u language \"%s\" pcr 0x%04X sync %u",
              stream, info.pid, info.streamType, info.wanted,
              Printable(info.language, sizeof info.language).c_str(), info.pcrPid, info.syncFound);
  VelmoraVideoInfo video{};
  // S_OK alone is not enough: a width of 0 prints no video line, just as a sample rate of 0 prints
  // no audio line.
  if (velmora->GetVideoInfo(program, stream, &video) == S_OK && video.width > 0) {
    report.Line("    video %dx%d aspect %d:%d field %lld/%lld profile %d level %d", video.width,
                video.height, video.aspectX, video.aspectY,
                static_cast<long long>(video.fieldDurationNum),
                static_cast<long long>(video.fieldDurationDen), video.profile, video.level);
  }
  VelmoraAudioInfo audio{};
  if (velmora->GetAudioInfo(program, stream, &audio) == S_OK && audio.sampleRate > 0) {
    report.Line("    audio %d Hz %d channels %d kbit/s", audio.sampleRate, audio.channels,
                audio.bitRate);
  }
  for (uint32_t entry = 0; entry < info.subtitlingCount; ++entry) {
    VelmoraSubtitlingInfo subtitling{};
    if (velmora->GetSubtitlingEntry(program, stream, entry, &subtitling) != S_OK) continue;
    report.Line("    subtitling %u: language \"%s\" type 0x%02X composition %u ancillary %u", entry,
                Printable(subtitling.language, sizeof subtitling.language).c_str(),
                subtitling.subtitlingType, subtitling.compositionPageId,
                subtitling.ancillaryPageId);
  }
  for (uint32_t entry = 0; entry < info.teletextCount; ++entry) {
    VelmoraTeletextInfo teletext{};
    if (velmora->GetTeletextEntry(program, stream, entry, &teletext) != S_OK) continue;
    report.Line("    teletext %u: language \"%s\" type %u magazine %u page 0x%02X", entry,
                Printable(teletext.language, sizeof teletext.language).c_str(),
                teletext.teletextType, teletext.magazine, teletext.page);
  }
  if (info.subtitlingCount > 0) {
    bool known = false;
    // The same PID can be listed by more than one program; keeping it once makes Run select it
    // once.
    for (const uint32_t pid : subtitlePids) known = known || pid == info.pid;
    if (!known) subtitlePids.push_back(info.pid);
  }
}

// Prints the catalogue and answers the PIDs of the DVB subtitle streams.
std::vector<uint32_t> PrintCatalogue(Report& report, IVelmora* velmora) {
  std::vector<uint32_t> subtitlePids;
  // The counts start at 0 because the results of these calls are not checked: one that writes
  // nothing leaves an empty loop.
  uint32_t programs = 0;
  velmora->GetProgramCount(&programs);
  report.Line("programs: %u", programs);
  for (uint32_t program = 0; program < programs; ++program) {
    uint16_t number = 0;
    uint16_t pmtPid = 0;
    uint32_t streams = 0;
    velmora->GetProgramInfo(program, &number, &pmtPid);
    velmora->GetStreamCount(program, &streams);
    report.Line("program %u: number %u pmt 0x%04X streams %u", program, number, pmtPid, streams);
    for (uint32_t stream = 0; stream < streams; ++stream) {
      PrintStream(report, velmora, program, stream, subtitlePids);
    }
  }
  uint32_t services = 0;
  velmora->GetServiceCount(&services);
  report.Line("services: %u", services);
  for (uint32_t service = 0; service < services; ++service) {
    char provider[256] = {};
    char name[256] = {};
    uint16_t id = 0;
    if (velmora->GetServiceInfo(service, provider, name, &id) != S_OK) continue;
    report.Line("service %u: id %u provider \"%s\" name \"%s\"", service, id,
                Printable(provider, 255).c_str(), Printable(name, 255).c_str());
  }
  return subtitlePids;
}

// Pulls subtitles until the end of the file. False when the library answers
// something a file source never should.
bool PullSubtitles(Report& report, IVelmora* velmora) {
  int decoded = 0;
  int timeouts = 0;
  for (;;) {
    uint32_t pid = 0;
    int64_t presentationTime = 0;
    int64_t pts = 0;
    int64_t clock = 0;
    uint8_t pageTimeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t progress = 0;
    const HRESULT result =
        velmora->GetNextSubtitle(&pid, 0, 0, &presentationTime, &pts, &clock, &pageTimeout, &canvas,
                                 &width, &height, &progress);
    // The call is simply repeated after a timeout. Any other answer resets the count, so only an
    // unbroken run adds up, and the 101st timeout in a row ends the pull.
    if (result == E_VELMORA_TIMEOUT) {
      if (++timeouts > kMaxConsecutiveTimeouts) {
        report.Line("error: %d timeouts in a row on a file source", timeouts);
        return false;
      }
      continue;
    }
    timeouts = 0;
    // This has to come before the test for negative results: E_FAIL is negative too, but here it
    // is the normal end of the file.
    if (result == E_FAIL) break;
    if (result < 0) {
      report.Line("error: GetNextSubtitle 0x%08X after %d subtitles", Hex(result), decoded);
      return false;
    }
    const bool drawable = canvas != nullptr && width > 0 && height > 0;
    // At 4 bytes per pixel a 720 x 576 canvas hashes 1658880 bytes; both factors are widened
    // first, so the product is not formed in 32-bit int. A subtitle without a canvas still gets
    // its line, with hash 0.
    const uint64_t hash =
        drawable ? Fnv1a(canvas, static_cast<size_t>(width) * static_cast<size_t>(height) * 4u) : 0;
    report.Line("subtitle pid 0x%04X flags 0x%02X pts %lld time %lld size %dx%d hash %016llX", pid,
                static_cast<unsigned>(result), static_cast<long long>(pts),
                static_cast<long long>(presentationTime), width, height,
                static_cast<unsigned long long>(hash));
    ++decoded;
  }
  report.Line("end of file after %d subtitles", decoded);
  return true;
}

// Returns 2 when the library or its object cannot be set up, 1 when pulling fails or the reference
// counts or unload answers are wrong, and 0 otherwise. The interface pointers are raw, so each one
// is released by hand, and that has to happen while library is still in scope.
int Run(Report& report, const char* libraryPath, const char* streamPath) {
  velmora::platform::SharedLibrary library;
  if (!library.Open(libraryPath)) {
    report.Line("error: cannot load the library");
    return 2;
  }
  auto getClassObject =
      reinterpret_cast<GetClassObjectFunction>(library.Symbol("DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(library.Symbol("DllCanUnloadNow"));
  if (getClassObject == nullptr || canUnloadNow == nullptr) {
    report.Line("error: the library lacks DllGetClassObject or DllCanUnloadNow");
    return 2;
  }
  report.Line("library loaded, entry points resolved");

  IClassFactory* factory = nullptr;
  HRESULT result =
      getClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (result != S_OK || factory == nullptr) {
    report.Line("error: DllGetClassObject 0x%08X", Hex(result));
    return 2;
  }
  IVelmora* velmora = nullptr;
  result = factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&velmora));
  // Released before the result is looked at, so the factory is given back on the error path too.
  const ULONG factoryLeft = factory->Release();
  if (result != S_OK || velmora == nullptr) {
    report.Line("error: CreateInstance 0x%08X", Hex(result));
    return 2;
  }
  IUnknown* unknown = nullptr;
  result = velmora->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (result != S_OK || unknown == nullptr) {
    report.Line("error: QueryInterface(IUnknown) 0x%08X", Hex(result));
    velmora->Release();
    return 2;
  }
  // COM identity: asking the IUnknown for IVelmora has to lead back to the same pointer. A
  // successful QueryInterface adds a reference, so again is released at once, while velmora and
  // unknown stay held.
  IVelmora* again = nullptr;
  result = unknown->QueryInterface(IID_IVelmora, reinterpret_cast<void**>(&again));
  const bool sameObject = result == S_OK && again == velmora;
  if (again != nullptr) again->Release();
  const HRESULT whileAlive = canUnloadNow();
  report.Line("object created; factory released to %lu; IUnknown %s; DllCanUnloadNow 0x%08X",
              static_cast<unsigned long>(factoryLeft), sameObject ? "answers IVelmora" : "broken",
              Hex(whileAlive));

  const std::basic_string<VelmoraWChar> widePath = ToUtf16(streamPath);
  // The results of OpenFile and Analyze go into the report only. A failure does not end the run,
  // so the reference checks below still take place.
  report.Line("OpenFile 0x%08X", Hex(velmora->OpenFile(widePath.c_str())));
  report.Line("Analyze 0x%08X", Hex(velmora->Analyze()));
  const std::vector<uint32_t> subtitlePids = PrintCatalogue(report, velmora);
  uint32_t hostValue = 0;
  for (const uint32_t pid : subtitlePids) {
    // Each selection passes the next hostValue, counting from 0 in the order in which the
    // catalogue listed the PIDs.
    report.Line("select pid 0x%04X: 0x%08X", pid,
                Hex(velmora->SelectSubtitleStream(pid, hostValue++, 0, 0, 0, 0)));
  }
  const bool pulled = PullSubtitles(report, velmora);
  // Flushed before the releases, so the lines so far are out even if the teardown crashes.
  report.Flush();

  const ULONG afterUnknown = unknown->Release();
  // This gives back the last reference, so it must answer 0. DllCanUnloadNow must then say S_OK,
  // where it said S_FALSE while the object lived.
  const ULONG afterObject = velmora->Release();
  const HRESULT unload = canUnloadNow();
  report.Line("released to %lu then %lu; DllCanUnloadNow 0x%08X",
              static_cast<unsigned long>(afterUnknown), static_cast<unsigned long>(afterObject),
              Hex(unload));
  if (!sameObject || whileAlive != S_FALSE || afterObject != 0 || unload != S_OK) {
    report.Line("error: reference counting or unload answer is wrong");
    return 1;
  }
  return pulled ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: example_host LIBRARY FILE.ts [REPORT]\n";
  // Help is looked for in all arguments before they are counted, so it works with too few or too
  // many of them.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 3 || argc > 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ofstream file;
  if (argc == 4) {
    // A report path beginning with '-' is a mistyped option, not a file to create.
    if (argv[3][0] == '-' || argv[3][0] == '\0') {
      std::fprintf(stderr,
                   "example_host: refusing to write \"%s\" (write ./NAME for such a file)\n",
                   argv[3]);
      return 2;
    }
    // Binary mode keeps Windows from writing '\n' as two bytes, which would make the reports
    // differ between platforms.
    file.open(argv[3], std::ios::binary | std::ios::trunc);
    if (!file) {
      std::fprintf(stderr, "example_host: cannot write %s\n", argv[3]);
      return 2;
    }
  }
  // file is declared before report, so it outlives the reference that report keeps.
  Report report(argc == 4 ? static_cast<std::ostream&>(file) : std::cout);
  const int status = Run(report, argv[1], argv[2]);
  // Run returns early on set-up errors without flushing, so those lines are flushed here.
  report.Flush();
  // The status goes to stderr, so it does not mix with a report on standard output.
  if (status != 0) std::fprintf(stderr, "example_host: failed (status %d)\n", status);
  return status;
}
