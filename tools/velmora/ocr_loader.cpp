// OCR through the OCR module (ocr_module.h), loaded on first use. The
// module is looked for as VELMORA_OCR_MODULE names it, else beside the
// program (a build tree), else in <libdir>/velmora below the program's
// prefix, else where it was installed.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "ocr_module.h"
#include "platform/shared_library.h"

namespace velmora::cli {
namespace {

// The table and the functions it points to live inside the library, so the library has to stay
// open for as long as table is used. After loading, either table is set or error says why not.
struct LoadedModule {
  platform::SharedLibrary library;
  const OcrModuleTable* table = nullptr;
  std::string error;  // why table is null
};

std::vector<std::string> Candidates() {
  // A path named here is the only candidate, with no falling back to the other places; an empty
  // value counts as unset.
  if (const char* named = std::getenv("VELMORA_OCR_MODULE"); named != nullptr && *named != '\0') {
    return {named};
  }
  std::vector<std::string> paths;
  std::error_code error;
  // Linux names the running program here; elsewhere the installed path is
  // what is left.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // For a program at /usr/bin/velmora this gives /usr/bin/libvelmora_ocr.so first, then the
    // velmora folder in the library directory below /usr.
    const std::filesystem::path folder = self.parent_path();
    paths.push_back((folder / kOcrModuleFile).string());
    paths.push_back(
        (folder.parent_path() / VELMORA_OCR_LIBDIR / "velmora" / kOcrModuleFile).string());
  }
  paths.push_back(std::string(VELMORA_OCR_INSTALLED));
  return paths;
}

// The outcome is settled by the first call and kept for the process, a recorded failure included,
// so a module installed later is not noticed. Threads that arrive meanwhile wait in call_once.
LoadedModule& Module() {
  static LoadedModule loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::vector<std::string> paths = Candidates();
    for (const std::string& path : paths) {
      std::error_code error;
      // Only absent files are passed over. The first file that exists decides: if it fails to load
      // or is refused, the search ends there with its own error.
      if (!std::filesystem::exists(path, error)) continue;
      if (!loaded.library.Open(path.c_str())) {
        loaded.error = "the OCR module " + path +
                       " could not be loaded: install the tesseract library (libtesseract5) "
                       "it was built with, or rebuild velmora";
        return;
      }
      const auto entry = reinterpret_cast<OcrModuleEntry>(loaded.library.Symbol(kOcrModuleEntry));
      const OcrModuleTable* table = entry == nullptr ? nullptr : entry();
      // The version is checked before any function pointer is used, since a table of another
      // version may be laid out differently.
      if (table == nullptr || table->version != kOcrModuleVersion) {
        loaded.library.Close();
        loaded.error = "the OCR module " + path +
                       " is not the one of this velmora: rebuild or reinstall velmora";
        return;
      }
      loaded.table = table;
      return;
    }
    // Candidates returns at least one path, so front() is valid; of three paths only the first and
    // last are named.
    loaded.error = "velmora's OCR module (" + std::string(kOcrModuleFile) + ") was not found at " +
                   paths.front() + (paths.size() > 1 ? " or " + paths.back() : std::string()) +
                   ": build velmora with the tesseract library (libtesseract-dev) and install it "
                   "whole, for --text, --srt and --vtt";
  });
  return loaded;
}

}  // namespace

bool OcrAvailable() { return Module().table != nullptr; }

void HoldOcrToOneThread() {
  if (const OcrModuleTable* table = Module().table) table->holdToOneThread();
}

bool OcrLanguageInstalled(const std::string& language, std::string& missing) {
  const OcrModuleTable* table = Module().table;
  if (table != nullptr) return table->languageInstalled(language, missing);
  // Without a module the parts are not told apart: "deu+eng" is reported missing as a whole.
  missing = language;
  return false;
}

std::unique_ptr<OcrReader> MakeOcrReader(const std::string& language, std::string& error) {
  const LoadedModule& loaded = Module();
  if (loaded.table == nullptr) {
    error = loaded.error;
    return nullptr;
  }
  return loaded.table->makeReader(language, error);
}

}  // namespace velmora::cli
