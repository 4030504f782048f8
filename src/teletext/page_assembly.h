// Teletext pages assembled from their packets (ETSI EN 300 706, 7.2 and
// 9.3), per magazine: a page header starts a page and ends the one in
// reception in its own magazine (parallel mode) or in every magazine when
// either header has C11 set (serial mode); the page's own header sent
// again without C4 restarts it unshown (once; a third time ends it). Rows are kept across
// transmissions of the same page and subpage until a header with C4 erases
// them. Fixed tables; no allocation after construction.
#ifndef VELMORA_TELETEXT_PAGE_ASSEMBLY_H
#define VELMORA_TELETEXT_PAGE_ASSEMBLY_H

#include <cstdint>

#include "teletext/enhancement.h"
#include "teletext/pes_data_field.h"
#include "teletext/teletext_counters.h"
#include "teletext/teletext_page.h"

namespace velmora::teletext {

inline constexpr int kMagazines = 8;
inline constexpr int kKeptPages = 16;

// Told of every page whose transmission ended, and asked whether to keep
// it for the updates of its next transmissions.
class IPageSink {
 public:
  // headerMs is the time given with the packet of the page's header.
  virtual bool OnPageComplete(const TeletextPage& page, bool erased, int64_t headerMs) = 0;

 protected:
  ~IPageSink() = default;
};

class CPageAssembly {
 public:
  explicit CPageAssembly(TeletextCounters& counters) : counters_(counters) {}

  // Group of designation codes assumed when neither X/28 nor M/29 names one
  // (0: Latin with the Western European options).
  void SetDefaultGroup(uint8_t group) { defaultGroup_ = static_cast<uint8_t>(group & 0x0F); }
  uint8_t DefaultGroup() const { return defaultGroup_; }

  // timeMs: the time of the data field the packet came in.
  void Take(const TeletextPacket& packet, int64_t timeMs, IPageSink& sink);
  // Ends every page in reception (the end of the source).
  void CompleteAll(IPageSink& sink);
  void Reset();

  // The designation code of M/29/0 (before M/29/4) of a magazine, -1 when none.
  int16_t MagazineDesignation(uint8_t magazine) const;

 private:
  struct Reception {
    TeletextPage page;
    EnhancementState enhancement;
    bool active = false;
    bool erased = false;
    int64_t headerMs = 0;
    uint8_t restarts = 0;  // by its own header since the page last ended
  };
  struct Kept {
    TeletextPage page;
    uint32_t lastUse = 0;
    bool used = false;
  };
  struct MagazineDesignations {
    Designations zero;
    Designations four;
  };

  void TakeHeader(uint8_t magazine, const uint8_t* data, int64_t timeMs, IPageSink& sink);
  void TakeRow(Reception& reception, int row, const uint8_t* data);
  void Complete(Reception& reception, IPageSink& sink);
  const TeletextPage* FindKept(uint8_t magazine, uint8_t number, uint16_t subcode) const;
  void Keep(const TeletextPage& page);

  TeletextCounters& counters_;
  Reception magazines_[kMagazines];
  MagazineDesignations designations_[kMagazines];
  Kept kept_[kKeptPages];
  uint32_t useClock_ = 0;
  uint8_t defaultGroup_ = 0;
};

// Decoded page header fields (EN 300 706, 9.3.1): page number 0x00-0xFF,
// subcode and control bits; false when a Hamming byte is beyond repair.
bool ReadPageHeader(const uint8_t* data, uint8_t& number, uint16_t& subcode, PageControl& control,
                    TeletextCounters& counters);

}  // namespace velmora::teletext

#endif
