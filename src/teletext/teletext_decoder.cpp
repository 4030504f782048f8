/*
 * Turns the subtitle pages of a teletext stream into timed cues. Feed passes each packet to
 * assembly_, which calls back OnPageComplete when a page ends; the text shown then extends, ends
 * or opens a cue in open_. Ended cues move through End into a ring queue that NextCue empties. The
 * callback has no time of its own for the field, so Feed must set the now values before it hands
 * over packets.
 */
#include "teletext/teletext_decoder.h"

#include "teletext/page_presentation.h"
#include "teletext/pes_data_field.h"

namespace velmora::teletext {
// assembly_ keeps a reference to counters_, which is why Reset assigns new values to the same
// object.
CTeletextDecoder::CTeletextDecoder() : assembly_(counters_) {}

bool CTeletextDecoder::Announce(uint8_t magazine, uint8_t page, uint8_t type,
                                const char* language) {
  if (magazine < 1 || magazine > kMagazines) return false;
  TeletextPageInfo* info = AddPage(magazine, page);
  if (!info) return false;
  info->origin |= kAnnounced;
  info->announcedType = type;
  int i = 0;
  // Copies at most three letters, which leaves i at 3 or less for the terminator; a null language
  // gives an empty string.
  for (; language && i < 3 && language[i] != '\0'; ++i) info->language[i] = language[i];
  info->language[i] = '\0';
  return true;
}

void CTeletextDecoder::Feed(const uint8_t* field, int32_t size, int64_t timeMs, int64_t pts,
                            bool hasPts) {
  ++counters_.dataFields;
  // Runs even for a field that is empty or not teletext, so cues time out while no pages arrive.
  ExpireBefore(timeMs);
  nowMs_ = timeMs;
  nowPts_ = pts;
  nowHasPts_ = hasPts;
  if (!field || size <= 0) return;
  CDataFieldReader reader(field, size);
  if (!reader.IsTeletext()) {
    ++counters_.notTeletext;
    return;
  }
  TeletextPacket packet;
  while (reader.Next(packet)) assembly_.Take(packet, timeMs, *this);
  counters_.malformedUnits += static_cast<uint32_t>(reader.Malformed());
}

void CTeletextDecoder::Flush(int64_t endMs) {
  // Cues already timed out end at their own limit first; the rest end at endMs.
  ExpireBefore(endMs);
  for (OpenCueSlot& slot : open_) {
    if (slot.used) End(slot, endMs);
  }
}

void CTeletextDecoder::Reset() {
  counters_ = TeletextCounters{};
  assembly_.Reset();
  pageCount_ = 0;
  for (OpenCueSlot& slot : open_) slot.used = false;
  queueHead_ = 0;
  queued_ = 0;
  nowMs_ = 0;
}

// Reset clears the page count but not the entries, so putting the count back restores the list
// with its languages and origins. Only the cue totals start again.
void CTeletextDecoder::Restart() {
  const int32_t pages = pageCount_;
  Reset();
  pageCount_ = pages;
  for (int32_t i = 0; i < pageCount_; ++i) pages_[i].cues = 0;
}

// The answer tells the assembly whether to keep the page as the base for its next transmission, so
// it is true for subtitle pages even when no cue results.
bool CTeletextDecoder::OnPageComplete(const TeletextPage& page, bool erased, int64_t headerMs) {
  TeletextPageInfo* info = FindPage(page.magazine, page.number);
  if (page.control.subtitle && !info) {
    info = AddPage(page.magazine, page.number);
    if (!info) ++counters_.pagesNotListed;
  }
  // Only pages marked as subtitles give cues: a descriptor may announce an
  // index page as the subtitles (as on Danish channels), whose text is no cue.
  if (!page.control.subtitle) return false;

  const int16_t designated =
      page.designation >= 0 ? page.designation : assembly_.MagazineDesignation(page.magazine);
  PresentationSets sets;
  sets.first = PageCharacterSet(designated, page.control.option, assembly_.DefaultGroup());
  sets.second = page.secondDesignation >= 0
                    ? SetsOfDesignation(static_cast<uint8_t>(page.secondDesignation))
                    : sets.first;
  const uint8_t code =
      PageDesignationCode(designated, page.control.option, assembly_.DefaultGroup());
  if (info) {
    if (page.control.subtitle && !(info->origin & kFound)) {
      info->origin |= kFound;
      info->subtitle = true;
      info->firstFoundMs = nowMs_;
    }
    info->designation = code;
  }

  // A page with display inhibited counts as empty, which ends its open cue below.
  if (page.control.inhibitDisplay) {
    scratch_.Clear();
  } else if (!PresentPage(page, sets, /*boxedOnly=*/true, scratch_)) {
    ++counters_.cuesTruncated;
  }
  OpenCueSlot* slot = FindOpen(page.magazine, page.number);
  if (slot && SameText(slot->cue.text, scratch_)) {
    slot->lastSeenMs = nowMs_;  // the same text again: one cue
    return true;
  }
  // An erasing header removed the old text when it arrived; otherwise the old text stood until
  // this page was complete. With the header at 1000 and completion at 1400, the cue ends at 1000
  // or at 1400.
  if (slot) End(*slot, erased ? headerMs : nowMs_);
  if (scratch_.Empty()) return true;

  OpenCueSlot* free = nullptr;
  for (OpenCueSlot& candidate : open_) {
    if (!candidate.used) {
      free = &candidate;
      break;
    }
    // With no slot free, this settles on the cue that started first.
    if (!free || candidate.cue.startMs < free->cue.startMs) free = &candidate;
  }
  if (free->used) End(*free, nowMs_);  // more pages shown at once than kept: the oldest ends
  free->used = true;
  free->lastSeenMs = nowMs_;
  TeletextCue& cue = free->cue;
  cue.magazine = page.magazine;
  cue.page = page.number;
  cue.subcode = page.subcode;
  cue.startMs = nowMs_;
  cue.endMs = -1;
  cue.pts = nowPts_;
  cue.hasPts = nowHasPts_;
  cue.designation = code;
  cue.text = scratch_;
  // Counted on opening, so a cue that End later drops is still included.
  if (info) ++info->cues;
  return true;
}

// The slot is freed in every case, even when the cue is too short or the queue is full. A full
// queue loses the new cue and keeps the older ones.
void CTeletextDecoder::End(OpenCueSlot& slot, int64_t endMs) {
  slot.used = false;
  if (endMs <= slot.cue.startMs) return;  // erased as it was shown: never seen
  if (queued_ >= kMaxQueuedCues) {
    ++counters_.cuesDropped;
    return;
  }
  // Wraps round: with the head at the last place and one cue queued, the next goes to place 0.
  TeletextCue& queuedCue = queue_[(queueHead_ + queued_) % kMaxQueuedCues];
  queuedCue = slot.cue;
  queuedCue.endMs = endMs;
  ++queued_;
}

void CTeletextDecoder::ExpireBefore(int64_t timeMs) {
  for (OpenCueSlot& slot : open_) {
    // The cue ends at its limit, not at the time of the call. Last seen at 1000 with a time-out of
    // 5000, it stays open at 6000, and at 6001 it ends as of 6000.
    if (slot.used && timeMs - slot.lastSeenMs > timeOutMs_) End(slot, slot.lastSeenMs + timeOutMs_);
  }
}

bool CTeletextDecoder::NextCue(TeletextCue& cue) {
  if (queued_ == 0) return false;
  cue = queue_[queueHead_];
  queueHead_ = (queueHead_ + 1) % kMaxQueuedCues;
  --queued_;
  return true;
}

int32_t CTeletextDecoder::OpenCues() const {
  int32_t count = 0;
  for (const OpenCueSlot& slot : open_) count += slot.used ? 1 : 0;
  return count;
}

// index counts only the slots in use, in slot order and not by start time. The pointer refers to
// the slot itself, whose content changes when the slot is used again.
const TeletextCue* CTeletextDecoder::OpenCue(int32_t index) const {
  for (const OpenCueSlot& slot : open_) {
    if (!slot.used) continue;
    if (index-- == 0) return &slot.cue;
  }
  return nullptr;
}

const TeletextPageInfo* CTeletextDecoder::Page(int32_t index) const {
  return index >= 0 && index < pageCount_ ? &pages_[index] : nullptr;
}

TeletextPageInfo* CTeletextDecoder::FindPage(uint8_t magazine, uint8_t page) {
  for (int32_t i = 0; i < pageCount_; ++i) {
    if (pages_[i].magazine == magazine && pages_[i].page == page) return &pages_[i];
  }
  return nullptr;
}

// An existing entry is returned as it is, so a page both announced and found shares one entry.
// Null means the table is full.
TeletextPageInfo* CTeletextDecoder::AddPage(uint8_t magazine, uint8_t page) {
  if (TeletextPageInfo* found = FindPage(magazine, page)) return found;
  if (pageCount_ >= kMaxPages) return nullptr;
  TeletextPageInfo& info = pages_[pageCount_++];
  info = TeletextPageInfo{};
  info.magazine = magazine;
  info.page = page;
  info.designation = -1;
  info.firstFoundMs = -1;
  return &info;
}

// The subcode is not compared, so subpages of one page replace each other's cue and a page has at
// most one open.
CTeletextDecoder::OpenCueSlot* CTeletextDecoder::FindOpen(uint8_t magazine, uint8_t page) {
  for (OpenCueSlot& slot : open_) {
    if (slot.used && slot.cue.magazine == magazine && slot.cue.page == page) return &slot;
  }
  return nullptr;
}

}  // namespace velmora::teletext
