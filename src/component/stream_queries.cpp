// The catalogue queries: each copies one item of the published catalogue
// (ts::PublishedCatalogue), or of the object's program clocks, into a record
// the host provides.
#include <cstring>

#include "component/guard.h"
#include "component/velmora_object.h"

namespace velmora::component {

// The catalogue is asked for first, then the indices and the pointer are checked. While the
// catalogue is not available the host therefore gets that answer, even if its arguments are wrong
// too. The lock is held until the last field is copied, because the stream pointer leads into the
// session's catalogue and not to a copy.
HRESULT VELMORA_CALL CVelmoraObj::GetStreamInfo(uint32_t programIndex, uint32_t streamIndex,
                                                VelmoraStreamInfo* info) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const ts::PublishedStream* stream = catalogue->StreamAt(programIndex, streamIndex);
  // A bad program index, a bad stream index and a null record all give E_FAIL, and the record is
  // left untouched.
  if (stream == nullptr || info == nullptr) return E_FAIL;
  info->streamType = stream->streamType;
  info->pid = stream->pid;
  info->wanted = stream->wanted ? 1 : 0;
  // The size is that of the host's field, so the copy cannot run past the record.
  std::memcpy(info->language, stream->language, sizeof info->language);
  // The two counts bound entryIndex in the entry queries: a subtitlingCount of 2 makes
  // GetSubtitlingEntry accept 0 and 1.
  info->subtitlingCount = static_cast<uint32_t>(stream->subtitling.size());
  info->teletextCount = static_cast<uint32_t>(stream->teletext.size());
  info->pcrPid = stream->pcrPid;
  info->syncFound = stream->syncFound ? 1 : 0;
  return S_OK;
}

// The count bounds programIndex in the other catalogue queries: with 3 programs, 0 to 2 are
// accepted. A catalogue without programs gives S_OK and 0, not an error.
HRESULT VELMORA_CALL CVelmoraObj::GetProgramCount(uint32_t* count) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  if (count == nullptr) return E_FAIL;
  *count = static_cast<uint32_t>(catalogue->programs.size());
  return S_OK;
}

// A program without streams gives S_OK and 0, so E_FAIL is left for an index past the end or a
// null pointer.
HRESULT VELMORA_CALL CVelmoraObj::GetStreamCount(uint32_t programIndex, uint32_t* count) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const auto& programs = catalogue->programs;
  // The index must be tested before the subscript below, which does no range check of its own.
  if (programIndex >= programs.size() || count == nullptr) return E_FAIL;
  *count = static_cast<uint32_t>(programs[programIndex].streams.size());
  return S_OK;
}

HRESULT VELMORA_CALL CVelmoraObj::GetSubtitlingEntry(uint32_t programIndex, uint32_t streamIndex,
                                                     uint32_t entryIndex,
                                                     VelmoraSubtitlingInfo* info) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const ts::PublishedStream* stream = catalogue->StreamAt(programIndex, streamIndex);
  // The order of the tests matters: the stream must be known to exist before its entry list is
  // measured. A stream without subtitling entries has size 0, so even entryIndex 0 is refused.
  if (stream == nullptr || entryIndex >= stream->subtitling.size() || info == nullptr) {
    return E_FAIL;
  }
  // A reference into the catalogue, valid here because the lock is held until the copy is done.
  const ts::SubtitlingEntry& entry = stream->subtitling[entryIndex];
  std::memcpy(info->language, entry.language, sizeof info->language);
  info->subtitlingType = entry.subtitlingType;
  info->compositionPageId = entry.compositionPageId;
  info->ancillaryPageId = entry.ancillaryPageId;
  return S_OK;
}

// Works like GetSubtitlingEntry on the stream's other list. The two lists are indexed separately,
// so entryIndex 0 here and there are unrelated entries of the same stream.
HRESULT VELMORA_CALL CVelmoraObj::GetTeletextEntry(uint32_t programIndex, uint32_t streamIndex,
                                                   uint32_t entryIndex, VelmoraTeletextInfo* info) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const ts::PublishedStream* stream = catalogue->StreamAt(programIndex, streamIndex);
  if (stream == nullptr || entryIndex >= stream->teletext.size() || info == nullptr) {
    return E_FAIL;
  }
  const ts::TeletextEntry& entry = stream->teletext[entryIndex];
  std::memcpy(info->language, entry.language, sizeof info->language);
  info->teletextType = entry.teletextType;
  // Magazine and page are handed over as two separate values, just as the catalogue keeps them.
  info->magazine = entry.magazine;
  info->page = entry.page;
  return S_OK;
}

// The stream type is not tested: S_OK says only that the indices name a catalogued stream, and the
// fields are whatever the catalogue holds for it. A host that needs to know what it asked about
// reads streamType from GetStreamInfo or GetStreamPid.
HRESULT VELMORA_CALL CVelmoraObj::GetVideoInfo(uint32_t programIndex, uint32_t streamIndex,
                                               VelmoraVideoInfo* info) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const ts::PublishedStream* stream = catalogue->StreamAt(programIndex, streamIndex);
  if (stream == nullptr || info == nullptr) return E_FAIL;
  const es::VideoInfo& video = stream->video;
  info->width = video.width;
  info->height = video.height;
  info->aspectX = video.aspectX;
  info->aspectY = video.aspectY;
  info->activeFormat = video.activeFormat;
  info->fieldDurationNum = video.fieldDurationNum;
  info->fieldDurationDen = video.fieldDurationDen;
  info->profile = video.profile;
  info->level = video.level;
  info->bitRate = video.bitRate;
  info->scanType = video.scanType;
  return S_OK;
}

// As with GetVideoInfo, S_OK does not mean that the stream is audio; its audio fields are copied
// unexamined.
HRESULT VELMORA_CALL CVelmoraObj::GetAudioInfo(uint32_t programIndex, uint32_t streamIndex,
                                               VelmoraAudioInfo* info) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const ts::PublishedStream* stream = catalogue->StreamAt(programIndex, streamIndex);
  if (stream == nullptr || info == nullptr) return E_FAIL;
  const es::AudioInfo& audio = stream->audio;
  info->channels = audio.channels;
  info->layer = audio.layer;
  info->version = audio.version;
  info->sampleRate = audio.sampleRate;
  info->bitRate = audio.bitRate;
  return S_OK;
}

HRESULT VELMORA_CALL CVelmoraObj::GetProgramInfo(uint32_t programIndex, uint16_t* programNumber,
                                                 uint16_t* pmtPid) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const auto& programs = catalogue->programs;
  // Both pointers are checked before either is written, so a refused call changes neither
  // variable.
  if (programIndex >= programs.size() || programNumber == nullptr || pmtPid == nullptr) {
    return E_FAIL;
  }
  *programNumber = programs[programIndex].programNumber;
  *pmtPid = programs[programIndex].pmtPid;
  return S_OK;
}

// Gives two of the fields of GetStreamInfo without a record. Neither pointer is optional: a host
// that wants only the PID must still pass a place for the type.
HRESULT VELMORA_CALL CVelmoraObj::GetStreamPid(uint32_t programIndex, uint32_t streamIndex,
                                               uint16_t* pid, uint32_t* streamType) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const ts::PublishedStream* stream = catalogue->StreamAt(programIndex, streamIndex);
  if (stream == nullptr || pid == nullptr || streamType == nullptr) return E_FAIL;
  *pid = stream->pid;
  *streamType = stream->streamType;
  return S_OK;
}

// Services are a list of their own in the catalogue, so this count bounds the index of
// GetServiceInfo and says nothing about programIndex.
HRESULT VELMORA_CALL CVelmoraObj::GetServiceCount(uint32_t* count) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  if (count == nullptr) return E_FAIL;
  *count = static_cast<uint32_t>(catalogue->services.size());
  return S_OK;
}

HRESULT VELMORA_CALL CVelmoraObj::GetServiceInfo(uint32_t serviceIndex, char* providerName,
                                                 char* serviceName, uint16_t* serviceId) {
  platform::CriticalSectionLock hold(lock_);
  const ts::PublishedCatalogue* catalogue = nullptr;
  if (const HRESULT published = Published(catalogue); published != S_OK) return published;
  const auto& services = catalogue->services;
  if (serviceIndex >= services.size() || providerName == nullptr || serviceName == nullptr ||
      serviceId == nullptr) {
    return E_FAIL;
  }
  const ts::ServiceEntry& service = services[serviceIndex];
  // A bare char pointer carries no size, so the catalogue's field sizes decide how much is
  // written. Each of the host's buffers must hold at least that many bytes, however short the name
  // is.
  std::memcpy(providerName, service.providerName, sizeof service.providerName);
  std::memcpy(serviceName, service.serviceName, sizeof service.serviceName);
  *serviceId = service.serviceId;
  return S_OK;
}

// Reads the session's live timings and not the published catalogue, so Published is not asked. The
// index is measured against timings because that list is filled separately from the catalogue.
// Without a selected stream or teletext page the answer is E_FAIL.
HRESULT VELMORA_CALL CVelmoraObj::GetProgramClock(uint32_t programIndex, int64_t* lastPcr) {
  platform::CriticalSectionLock hold(lock_);
  if (!session_->ClocksSelected() || programIndex >= session_->timings().size() ||
      lastPcr == nullptr) {
    return E_FAIL;
  }
  *lastPcr = session_->timings()[programIndex].timeLine.lastPcr();
  return S_OK;
}

}  // namespace velmora::component
