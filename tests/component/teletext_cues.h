// Teletext cues read through IVelmora4: retrieval driven with
// GetNextSubtitle, the cues taken with GetTeletextCue, their text as UTF-8
// lines (spans placed at their columns, one line per row).
#ifndef VELMORA_TESTS_COMPONENT_TELETEXT_CUES_H
#define VELMORA_TESTS_COMPONENT_TELETEXT_CUES_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "utf8_text.h"
#include "velmora/velmora.h"

namespace velmora::testing {

struct ComCue {
  uint32_t pid;
  int page;
  int64_t startMs;
  int64_t endMs;
  int64_t pts;
  std::string text;
  VelmoraTeletextSpan firstSpan;
};

inline std::string ComCueText(const VelmoraTeletextCue& cue) {
  std::string out;
  int row = -1, column = 0;
  for (uint32_t i = 0; i < cue.spanCount; ++i) {
    const VelmoraTeletextSpan& span = cue.spans[i];
    if (span.row != row) {
      if (row >= 0) out.push_back('\n');
      row = span.row;
    } else {
      for (; column < span.column; ++column) out.push_back(' ');
    }
    cli::AppendUtf16AsUtf8(out, cue.text + span.offset, span.length);
    column = span.column + span.length;
  }
  return out;
}

// Takes every cue waiting.
inline void TakeCues(IVelmora4* object, std::vector<ComCue>& cues) {
  auto cue = std::make_unique<VelmoraTeletextCue>();
  while (object->GetTeletextCue(cue.get()) == S_OK) {
    cues.push_back(
        {cue->pid, cue->page, cue->startMs, cue->endMs, cue->pts, ComCueText(*cue), cue->spans[0]});
  }
}

// Reads the source to its end (or maxCalls answers), taking the cues as
// GetNextSubtitle announces them.
inline std::vector<ComCue> ReadCuesToEnd(IVelmora4* object, int maxCalls = 1000000) {
  std::vector<ComCue> cues;
  for (int calls = 0; calls < maxCalls; ++calls) {
    uint32_t pid = 0;
    int64_t timeMs = 0, pts = 0, clock = 0;
    uint8_t timeout = 0;
    uint8_t* canvas = nullptr;
    int32_t width = 0, height = 0, progress = 0;
    const HRESULT result = object->GetNextSubtitle(&pid, 0, 0, &timeMs, &pts, &clock, &timeout,
                                                   &canvas, &width, &height, &progress);
    if (result == E_VELMORA_TIMEOUT) continue;
    if (result < 0) break;
    if (result == VELMORA_TELETEXT_CUE) {
      EXPECT_EQ(canvas, nullptr);
      const size_t before = cues.size();
      TakeCues(object, cues);
      EXPECT_GT(cues.size(), before) << "announced without a cue";
      if (cues.size() > before) {
        EXPECT_EQ(cues[before].pid, pid);
        EXPECT_EQ(cues[before].startMs, timeMs);
      }
    }
  }
  TakeCues(object, cues);
  return cues;
}

}  // namespace velmora::testing

#endif
