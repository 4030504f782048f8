// OpenFile and Analyze on a file source.
#include <cstring>
#include <memory>
#include <new>

#include "component/guard.h"
#include "component/velmora_object.h"
#include "platform/file.h"

namespace velmora::component {

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr int32_t kSyncSearchRange = 188;  // first packet at offsets 0 to 187
constexpr int32_t kSyncCheckLimit = 2200;  // last offset checked for a sync byte
// Sync bytes a file shorter than the check limit must repeat after the first.
constexpr int32_t kMinimumSyncRepeats = 4;
constexpr int32_t kSpacings[] = {188, 192, 204, 208};
constexpr int32_t kChunkBufferSize = 188000;
constexpr int64_t kAnalysisLimit = 80000000;

int32_t PathLength(const char16_t* path) {
  int32_t length = 0;
  while (length <= kPathCapacity && path[length] != 0) ++length;
  return length;
}

}  // namespace

HRESULT VELMORA_CALL CVelmoraObj::OpenFile(const VelmoraWChar* path) {
  static_assert(sizeof(VelmoraWChar) == sizeof(char16_t), "wide strings are 16-bit units");
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT {
    if (path == nullptr || path[0] == 0) return E_FAIL;
    const auto* wide = reinterpret_cast<const char16_t*>(path);
    const int32_t length = PathLength(wide);
    if (length >= kPathCapacity) return E_INVALIDARG;  // does not fit the path store
    std::memset(path_, 0, sizeof path_);
    std::memcpy(path_, wide, static_cast<size_t>(length) * sizeof(char16_t));
    {
      platform::File probe;
      if (!probe.Open(path_)) return E_FAIL;
    }
    // One object serves one file at a time: a second OpenFile replaces the first.
    if (!file_->Open(path_)) return E_FAIL;
    fileSize_ = file_->Size();
    if (fileSize_ < 0) fileSize_ = 0;
    networkMode_ = false;
    return S_OK;
  });
}

// Looks for the first packet in the file: a sync byte at one of the first 188
// offsets, repeated at one of the candidate spacings up to the check limit.
// A file that ends before the limit is checked as far as it goes, provided it
// holds a few packets: short files are streams too.
bool CVelmoraObj::FindPacketSync() {
  if (!file_->IsOpen()) return false;
  uint8_t head[kSyncCheckLimit + 1];
  const int32_t available = file_->ReadAt(0, head, static_cast<int32_t>(sizeof head));
  for (int32_t i = 0; i < kSyncSearchRange && i < available; ++i) {
    if (head[i] != kSyncByte) continue;
    for (const int32_t spacing : kSpacings) {
      int32_t checked = 0;
      bool passes = true;
      for (int32_t offset = i + spacing; offset <= kSyncCheckLimit && passes; offset += spacing) {
        if (offset >= available) {
          passes = checked >= kMinimumSyncRepeats;
          break;
        }
        passes = head[offset] == kSyncByte;
        ++checked;
      }
      if (passes) {
        packetExtra_ = spacing - 188;
        syncOffset_ = i;
        return true;
      }
    }
  }
  return false;
}

HRESULT CVelmoraObj::AnalyzeFile() {
  if (!FindPacketSync()) return E_VELMORA_NOSYNC;
  HRESULT result = E_VELMORA_INCOMPLETE;
  if (parser_->analysisDone()) {
    result = S_OK;  // an earlier Analyze finished the probe
  } else {
    const int32_t stride = 188 + packetExtra_;
    const int32_t chunk = kChunkBufferSize - kChunkBufferSize % stride;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunkBufferSize]);
    if (!buffer) return E_OUTOFMEMORY;
    // The probe sees every other chunk: the first, third, fifth ... When it
    // reaches the end of the file unfinished it reads the file again, every
    // chunk from the start, within the same data limit: a stream whose
    // headers fall into skipped chunks, or a table whose sections straddle
    // a chunk boundary, is then still found. A chunk cut short by the end of
    // the file is probed as far as it holds whole packets, so that files
    // shorter than one chunk can be analysed too.
    int64_t counted = 0;
    bool probed = false;
    // Probes the chunks at `position`, `position + step`, ...; false when the
    // probe ended (result set) or the data limit was reached, true when the
    // end of the file came first.
    auto probeChunks = [&](int64_t position, int64_t step) {
      for (;; position += step) {
        const int32_t n = file_->ReadAt(position, buffer.get(), chunk);
        const int32_t length = n < 0 ? 0 : n - n % stride;
        if (length == 0) return true;
        probed = true;
        counted += chunk;
        if (!parser_->Probe(buffer.get(), length)) {
          result = E_VELMORA_NOSYNC;  // no packet framing in the data
          return false;
        }
        if (parser_->analysisDone()) {
          result = S_OK;
          return false;
        }
        if (counted > kAnalysisLimit) return false;
        if (length < chunk) return true;
      }
    };
    const int64_t pair = 2 * static_cast<int64_t>(chunk);
    if (probeChunks(syncOffset_, pair) && probed) probeChunks(syncOffset_, chunk);
    // The end of the data: pending payloads, the SDT wait and tables that
    // never passed their CRC_32 are settled. A PAT or PMT taken that way
    // names PIDs not read yet, so the file is read once more for them (at
    // most twice: PAT, then PMT), each time within the data limit.
    for (int32_t pass = 0; probed && result == E_VELMORA_INCOMPLETE; ++pass) {
      const bool readAgain = parser_->EndProbe();
      if (parser_->analysisDone()) {
        result = S_OK;
      } else if (readAgain && pass < 2) {
        counted = 0;
        probeChunks(syncOffset_, chunk);
        continue;
      }
      break;
    }
    if (!probed) result = E_FAIL;  // not one whole packet after the sync offset
  }
  filePosition_ = syncOffset_;
  return result;
}

HRESULT VELMORA_CALL CVelmoraObj::Analyze() {
  platform::CriticalSectionLock hold(lock_);
  return Guarded([&]() -> HRESULT {
    if (networkMode_) return E_FAIL;  // no live source can exist yet
    return AnalyzeFile();
  });
}

}  // namespace velmora::component
