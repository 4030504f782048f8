// CTeletextDecoder: EBU teletext PES data fields in, subtitle cues out.
//
// Fed each PES data field of one teletext PID with its time on the
// program's time line (ms). A cue starts when a subtitle page (C6 set) has
// been received whole and is shown; it ends
// when the page is erased (C4, at its header's time), replaced by other
// text, sent empty or with C10, when the time-out passes after its last
// transmission, or at Flush. The same text sent again continues its cue.
// Every subtitle page found in the data is listed beside those announced.
//
// Everything lives in fixed tables inside the object: create it once per
// PID; Feed allocates nothing.
#ifndef VELMORA_TELETEXT_TELETEXT_DECODER_H
#define VELMORA_TELETEXT_TELETEXT_DECODER_H

#include <cstdint>

#include "teletext/page_assembly.h"
#include "teletext/teletext_counters.h"
#include "teletext/teletext_text.h"

namespace velmora::teletext {

struct TeletextCue {
  uint8_t magazine;  // 1-8
  uint8_t page;      // 0x00-0xFF: page 0x88 of magazine 8 is "888"
  uint16_t subcode;
  int64_t startMs;
  int64_t endMs;
  int64_t pts;  // of the data field that completed the page
  bool hasPts;
  uint8_t designation;  // 7-bit character set code in effect (Table 32)
  TeletextText text;
};

// Where a listed page comes from.
enum PageOrigin : uint8_t { kAnnounced = 1, kFound = 2 };

struct TeletextPageInfo {
  uint8_t magazine;
  uint8_t page;
  uint8_t origin;         // PageOrigin bits
  uint8_t announcedType;  // teletext_type of the descriptor (2 subtitle, 5 hearing impaired), 0
                          // when none
  char language[4];       // ISO 639-2 of the descriptor, "" when none
  bool subtitle;          // C6 met in the data
  int16_t designation;    // last character set code met, -1 before any
  int64_t firstFoundMs;   // -1 when not found in the data
  uint32_t cues;
};

class CTeletextDecoder final : private IPageSink {
 public:
  static constexpr int kMaxQueuedCues = 16;
  static constexpr int kMaxOpenCues = 8;
  static constexpr int kMaxPages = 64;
  static constexpr int64_t kDefaultTimeOutMs = 30000;

  CTeletextDecoder();

  void SetTimeOutMs(int64_t timeOutMs) {
    timeOutMs_ = timeOutMs > 0 ? timeOutMs : kDefaultTimeOutMs;
  }
  // Designation group for pages that name none (Table 32 codes group*8+option).
  void SetDefaultGroup(uint8_t group) { assembly_.SetDefaultGroup(group); }
  // A page named by the teletext descriptor, listed beside those found.
  // False when the page table is full.
  bool Announce(uint8_t magazine, uint8_t page, uint8_t type, const char* language);

  // One PES data field (from data_identifier on).
  void Feed(const uint8_t* field, int32_t size, int64_t timeMs, int64_t pts, bool hasPts);
  // The end of the source: every open cue ends by endMs.
  void Flush(int64_t endMs);
  // Forgets pages, cues and counters (a new source).
  void Reset();
  // The same source read again from its start: forgets cues, counters and
  // what was being assembled, keeps the page table with its cue counts at 0.
  void Restart();

  // Cues that have ended, oldest first.
  bool NextCue(TeletextCue& cue);
  int32_t QueuedCues() const { return queued_; }
  // Cues shown now (no end yet; endMs is -1).
  int32_t OpenCues() const;
  const TeletextCue* OpenCue(int32_t index) const;

  int32_t PageCount() const { return pageCount_; }
  const TeletextPageInfo* Page(int32_t index) const;
  const TeletextCounters& Counters() const { return counters_; }

 private:
  struct OpenCueSlot {
    bool used = false;
    int64_t lastSeenMs = 0;
    TeletextCue cue;
  };

  bool OnPageComplete(const TeletextPage& page, bool erased, int64_t headerMs) override;
  TeletextPageInfo* FindPage(uint8_t magazine, uint8_t page);
  TeletextPageInfo* AddPage(uint8_t magazine, uint8_t page);
  OpenCueSlot* FindOpen(uint8_t magazine, uint8_t page);
  void End(OpenCueSlot& slot, int64_t endMs);
  void ExpireBefore(int64_t timeMs);

  TeletextCounters counters_;
  CPageAssembly assembly_;
  int64_t timeOutMs_ = kDefaultTimeOutMs;
  int64_t nowMs_ = 0;
  int64_t nowPts_ = 0;
  bool nowHasPts_ = false;
  TeletextPageInfo pages_[kMaxPages];
  int32_t pageCount_ = 0;
  OpenCueSlot open_[kMaxOpenCues];
  TeletextCue queue_[kMaxQueuedCues];
  int32_t queueHead_ = 0;
  int32_t queued_ = 0;
  TeletextText scratch_;
};

}  // namespace velmora::teletext

#endif
