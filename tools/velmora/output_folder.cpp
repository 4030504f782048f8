/*
 * Clears an output folder of earlier results by matching names against fixed patterns, never by
 * looking at file contents. RemovePreviousRun deletes the top-level files, then collects the
 * folders that IsStreamFolderName accepts and deletes from each the regular files that
 * IsStreamFileName accepts. The name tests are pure string checks with no shared state, so
 * loosening one widens what gets deleted.
 */
#include "output_folder.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTemporarySuffix = ".part";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The strict size comparison leaves a bare ".part" as it is, so the result is empty only for an
// empty name.
std::string WithoutTemporarySuffix(const std::string& name) {
  const std::string suffix = kTemporarySuffix;
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

bool Remove(const fs::path& path, std::string& error) {
  std::error_code code;
  // A path that is already gone sets no error code, so it counts as removed.
  fs::remove(path, code);
  if (code) {
    error = "cannot remove " + path.string() + " left by an earlier run: " + code.message();
    return false;
  }
  return true;
}

// ttx<PID>_<page>_<lang>: a teletext page's folder ("ttx355_801_eng").
bool IsTeletextFolderName(const std::string& name) {
  if (name.compare(0, 3, "ttx") != 0) return false;
  size_t i = 3;
  while (i < name.size() && IsDigit(name[i])) ++i;
  // The exact length is tested before the fixed offsets are read, which keeps them in range. For
  // "ttx355_801_eng" the digits end at i = 6, the size is 14, and the underscores sit at 6 and 10.
  if (i == 3 || name.size() != i + 8 || name[i] != '_' || name[i + 4] != '_') return false;
  if (name[i + 1] < '1' || name[i + 1] > '8') return false;
  // The page's last two places may be hexadecimal, in capitals only: "8FF" passes and "8ff" does
  // not.
  for (size_t k = i + 2; k < i + 4; ++k) {
    if (!IsDigit(name[k]) && !(name[k] >= 'A' && name[k] <= 'F')) return false;
  }
  for (size_t k = i + 5; k < name.size(); ++k) {
    if (!((name[k] >= 'a' && name[k] <= 'z') || (name[k] >= 'A' && name[k] <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

bool IsStreamFolderName(const std::string& name) {
  if (IsTeletextFolderName(name)) return true;
  if (name.size() < 5 || name.compare(0, 3, "pid") != 0) return false;
  size_t i = 3;
  while (i < name.size() && IsDigit(name[i])) ++i;
  if (i == 3 || i >= name.size() || name[i] != '_') return false;
  std::string language = name.substr(i + 1);
  // A further subtitling entry of the PID: "_page" and its composition page.
  const size_t page = language.find("_page");
  // "pid100_eng_page2" arrives here as "eng_page2": page is 3, digits is "2", and the resize
  // leaves "eng" for the letter check below.
  if (page != std::string::npos) {
    const std::string digits = language.substr(page + 5);
    if (digits.empty()) return false;
    for (char c : digits) {
      if (!IsDigit(c)) return false;
    }
    language.resize(page);
  }
  if (language.size() != 3) return false;
  for (char c : language) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

bool IsStreamFileName(const std::string& name) {
  const std::string base = WithoutTemporarySuffix(name);
  if (base == "subtitles.json" || base == "subtitles.srt" || base == "subtitles.vtt" ||
      base == "subtitles.sup" || base == "bdn.xml") {
    return true;
  }
  // Four or more digits: a stream with more than 9999 subtitles numbers on.
  if (base.size() < 8 || base.compare(base.size() - 4, 4, ".png") != 0) return false;
  // Stops before the four characters of ".png"; the size test above ensures at least four digits.
  for (size_t i = 0; i + 4 < base.size(); ++i) {
    if (!IsDigit(base[i])) return false;
  }
  return true;
}

bool RemovePreviousRun(const std::string& outputDir, std::string& error) {
  std::error_code code;
  const fs::path root(outputDir);
  if (!fs::is_directory(root, code)) return true;  // nothing of ours yet
  for (const char* name :
       {"index.html", "index.html.part", "manifest.json", "manifest.json.part"}) {
    if (fs::is_regular_file(root / name, code) && !Remove(root / name, error)) return false;
  }
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(root, code), end; !code && it != end; it.increment(code)) {
    // Linked folders are passed over, so nothing is deleted through a link to somewhere else.
    if (it->is_directory(code) && !it->is_symlink(code) &&
        IsStreamFolderName(it->path().filename().string())) {
      folders.push_back(it->path());
    }
  }
  // A stream folder's bdn/ holds only images of ours; it is emptied first.
  std::vector<fs::path> walk;
  for (const fs::path& folder : folders) {
    const fs::path bdn = folder / "bdn";
    // bdn goes in ahead of its parent, because the parent can only be found empty once bdn is
    // gone.
    if (fs::is_directory(bdn, code) && !fs::is_symlink(bdn, code)) walk.push_back(bdn);
    walk.push_back(folder);
  }
  folders = std::move(walk);
  for (const fs::path& folder : folders) {
    // Names are gathered before any deletion, since whether a directory iterator notices changes
    // made during the walk is unspecified.
    std::vector<fs::path> ours;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
      if (it->is_regular_file(code) && IsStreamFileName(it->path().filename().string())) {
        ours.push_back(it->path());
      }
    }
    for (const fs::path& file : ours) {
      if (!Remove(file, error)) return false;
    }
    // Only an empty folder goes: whatever else the user put there stays.
    if (fs::is_empty(folder, code) && !code) fs::remove(folder, code);
  }
  return true;
}

}  // namespace velmora::cli
