// Compares libpng filter and zlib settings on real subtitle images: decodes
// the first DVB subtitle stream of FILE through the library, crops each
// displayed image as the tool does, then encodes the first IMAGES of them in
// memory with every setting in the table. Prints, per setting, the encode
// time per image (best of three passes) and the mean PNG size, so that speed
// is never judged without size. Fails when the file gave no image.
//
//   png_settings FILE [IMAGES [SETTING]]   (default 1000 images, every setting;
//                                           SETTING picks those whose name holds it)
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "png_writer.h"
#include "subtitle_image.h"
#include "velmora/velmora.h"

namespace {

using velmora::cli::PngSettings;
using velmora::cli::SubtitleImage;

constexpr uint32_t kNoPid = 0xFFFFFFFF;

const PngSettings kCandidates[] = {
    {PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, false,
     "RGBA, libpng default (adaptive, level 6)"},
    {PNG_FILTER_NONE, 1, Z_DEFAULT_STRATEGY, false, "RGBA, none, level 1"},
    {PNG_FILTER_SUB, 1, Z_DEFAULT_STRATEGY, false, "RGBA, sub, level 1"},
    {PNG_FILTER_NONE, 1, Z_RLE, false, "RGBA, none, Z_RLE"},
    {PNG_FILTER_SUB, 1, Z_RLE, false, "RGBA, sub, Z_RLE"},
    {PNG_FILTER_UP, 1, Z_RLE, false, "RGBA, up, Z_RLE"},
    {PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION, Z_DEFAULT_STRATEGY, true, "palette, libpng default"},
    {PNG_FILTER_NONE, 1, Z_DEFAULT_STRATEGY, true, "palette, none, level 1"},
    {PNG_FILTER_SUB, 1, Z_DEFAULT_STRATEGY, true, "palette, sub, level 1"},
    {PNG_FILTER_NONE, 1, Z_RLE, true, "palette, none, Z_RLE"},
    {PNG_FILTER_SUB, 1, Z_RLE, true, "palette, sub, Z_RLE"},
    {PNG_FILTER_UP, 1, Z_RLE, true, "palette, up, Z_RLE"},
};

uint32_t FirstSubtitlePid(IVelmora& velmora) {
  uint32_t programs = 0;
  if (velmora.GetProgramCount(&programs) != S_OK) return kNoPid;
  for (uint32_t p = 0; p < programs; ++p) {
    uint32_t streams = 0;
    if (velmora.GetStreamCount(p, &streams) != S_OK) continue;
    for (uint32_t s = 0; s < streams; ++s) {
      VelmoraStreamInfo info{};
      if (velmora.GetStreamInfo(p, s, &info) == S_OK && info.subtitlingCount > 0) return info.pid;
    }
  }
  return kNoPid;
}

// The visible image at the end of each display set, up to limit of them.
bool CollectImages(const std::string& path, size_t limit, std::vector<SubtitleImage>& images) {
  const std::u16string wide(path.begin(), path.end());
  IClassFactory* factory = nullptr;
  IVelmora* velmora = nullptr;
  if (DllGetClassObject(CLSID_Velmora, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
      S_OK) {
    return false;
  }
  const HRESULT created =
      factory->CreateInstance(nullptr, IID_IVelmora, reinterpret_cast<void**>(&velmora));
  factory->Release();
  if (created != S_OK) return false;
  uint32_t pid = kNoPid;
  if (velmora->OpenFile(reinterpret_cast<const VelmoraWChar*>(wide.c_str())) == S_OK &&
      velmora->Analyze() == S_OK) {
    pid = FirstSubtitlePid(*velmora);
  }
  if (pid == kNoPid || velmora->SelectSubtitleStream(pid, 0, 0, 0, 0, 1) != S_OK) {
    velmora->Release();
    return false;
  }
  while (images.size() < limit) {
    uint32_t got = kNoPid;
    int64_t time, pts, clock;
    uint8_t timeout;
    uint8_t* canvas;
    int32_t width, height, progress;
    const HRESULT result = velmora->GetNextSubtitle(&got, 0, 0, &time, &pts, &clock, &timeout,
                                                    &canvas, &width, &height, &progress);
    if (result == E_FAIL && got == kNoPid) break;
    if (result < 0 || (result & VELMORA_END_OF_DISPLAY_SET) == 0) continue;
    SubtitleImage image;
    if (velmora::cli::CropVisible(canvas, width, height, image)) images.push_back(std::move(image));
  }
  velmora->Release();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: png_settings FILE [IMAGES [SETTING]]\n";
  if (velmora::bench::AskedForHelp(argc, argv, kUsage)) return 0;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const size_t limit = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 1000;
  std::vector<SubtitleImage> images;
  if (!CollectImages(argv[1], limit, images) || images.empty()) {
    std::fprintf(stderr, "%s: no subtitle image decoded\n", argv[1]);
    return 1;
  }
  double pixels = 0;
  for (const SubtitleImage& image : images) pixels += double(image.width) * image.height;
  std::printf("%zu images, mean %.0f pixels\n", images.size(), pixels / images.size());
  std::printf("%-42s %10s %12s %10s\n", "setting", "us/image", "bytes/image", "MB/s in");
  std::vector<uint8_t> png;
  std::string error;
  const std::string only = argc > 3 ? argv[3] : "";
  for (const PngSettings& settings : kCandidates) {
    if (std::string(settings.name).find(only) == std::string::npos) continue;
    velmora::cli::PngEncoder encoder(settings);
    double best = 1e30;
    size_t bytes = 0;
    for (int pass = 0; pass < 3; ++pass) {
      bytes = 0;
      const auto start = std::chrono::steady_clock::now();
      for (const SubtitleImage& image : images) {
        if (!encoder.Encode(image, png, error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
        bytes += png.size();
      }
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count());
    }
    std::printf("%-42s %10.1f %12zu %10.0f\n", settings.name, best * 1e6 / images.size(),
                bytes / images.size(), pixels * 4 / best / 1e6);
  }
  return 0;
}
