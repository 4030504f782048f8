/*
 * Drives the library through its COM interface: makes the object, opens and analyses the file,
 * selects the subtitle streams found, then pulls subtitles until none are left, calling visit at
 * the end of each display set. Selection has to follow the analysis, whose catalogue supplies the
 * PIDs. Once the object exists, each return releases it first.
 */
#include "stream_canvases.h"

#include <vector>

namespace velmora::testing {

int64_t ForEachDisplaySet(const std::string& path,
                          const std::function<void(const DisplaySetCanvas&)>& visit,
                          std::string& error) {
  IClassFactory* factory = nullptr;
  IVelmora2* velmora = nullptr;
  if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
      S_OK) {
    error = "no class factory";
    return -1;
  }
  const HRESULT created =
      factory->CreateInstance(nullptr, IID_IVelmora2, reinterpret_cast<void**>(&velmora));
  // The factory is done with whether or not it made an object, so it goes before the result is
  // checked.
  factory->Release();
  if (created != S_OK) {
    error = "no IVelmora2 object";
    return -1;
  }
  const std::u16string wide(path.begin(), path.end());
  // A short capture may end before every table was seen; its catalogue still
  // lists the subtitle streams found.
  HRESULT analysed = velmora->OpenFile(reinterpret_cast<const VelmoraWChar*>(wide.c_str()));
  if (analysed == S_OK) analysed = velmora->Analyze();
  if (analysed != S_OK && analysed != E_VELMORA_INCOMPLETE) {
    velmora->Release();
    error = "cannot open or analyse " + path;
    return -1;
  }
  std::vector<uint32_t> pids;
  uint32_t programs = 0;
  velmora->GetProgramCount(&programs);
  for (uint32_t p = 0; p < programs; ++p) {
    uint32_t streams = 0;
    velmora->GetStreamCount(p, &streams);
    for (uint32_t s = 0; s < streams; ++s) {
      VelmoraStreamInfo info{};
      if (velmora->GetStreamInfo(p, s, &info) == S_OK && info.subtitlingCount > 0) {
        pids.push_back(info.pid);
        velmora->SelectSubtitleStream(info.pid, 0, 0, 0, 0, 1);
      }
    }
  }
  if (pids.empty()) {
    velmora->Release();
    error = path + " has no DVB subtitle stream";
    return -1;
  }
  int64_t count = 0;
  for (;;) {
    DisplaySetCanvas set;
    int64_t time, pts, clock;
    uint8_t timeout;
    uint8_t* canvas = nullptr;
    int32_t progress;
    // Set afresh each turn, since the call puts a stream's PID here. E_FAIL with the value
    // untouched ends the loop; E_FAIL with a PID filled in is passed over like other failures.
    set.pid = 0xFFFFFFFF;
    const HRESULT result = velmora->GetNextSubtitle(&set.pid, 0, 0, &time, &pts, &clock, &timeout,
                                                    &canvas, &set.width, &set.height, &progress);
    if (result == E_FAIL && set.pid == 0xFFFFFFFF) break;
    // Successes without the end flag are skipped too, so count rises once per display set visited.
    if (result < 0 || (result & VELMORA_END_OF_DISPLAY_SET) == 0) continue;
    set.canvas = canvas;
    if (velmora->GetVisibleArea(set.pid, &set.visibleArea) != S_OK) {
      velmora->Release();
      error = "GetVisibleArea failed for a selected PID";
      return -1;
    }
    visit(set);
    ++count;
  }
  velmora->Release();
  return count;
}

}  // namespace velmora::testing
