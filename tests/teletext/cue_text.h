// Helpers of the teletext tests: a cue's text as UTF-8 lines (spans placed
// at their columns, one line per row), and a decoder run over data fields.
#ifndef VELMORA_TESTS_TELETEXT_CUE_TEXT_H
#define VELMORA_TESTS_TELETEXT_CUE_TEXT_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/teletext_writer.h"
#include "teletext/teletext_decoder.h"
#include "utf8_text.h"

namespace velmora::testing {

// Names a table row after its description.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& row) {
  return row.param.description;
}

inline std::string SpanUtf8(const teletext::TeletextText& text, int index) {
  std::string out;
  const teletext::TeletextSpan& span = text.spans[index];
  cli::AppendUtf16AsUtf8(out, text.text + span.offset, span.length);
  return out;
}

// Rows joined with '\n'; spans of a row separated by the spaces between
// their columns (one cell per UTF-16 unit).
inline std::string CueText(const teletext::TeletextText& text) {
  std::string out;
  int row = -1, column = 0;
  for (int i = 0; i < text.spanCount; ++i) {
    const teletext::TeletextSpan& span = text.spans[i];
    if (span.row != row) {
      if (row >= 0) out.push_back('\n');
      row = span.row;
    } else {
      for (; column < span.column; ++column) out.push_back(' ');
    }
    out += SpanUtf8(text, i);
    column = span.column + span.length;
  }
  return out;
}

struct DecodedCue {
  int64_t startMs;
  int64_t endMs;
  int page;  // magazine * 0x100 + page: 0x888
  std::string text;
};

// Feeds every field to a fresh decoder, flushes at endMs and collects the cues.
inline std::vector<DecodedCue> DecodeFields(const std::vector<TtxField>& fields, int64_t endMs,
                                            teletext::CTeletextDecoder* given = nullptr) {
  auto owned = std::make_unique<teletext::CTeletextDecoder>();
  teletext::CTeletextDecoder& decoder = given ? *given : *owned;
  std::vector<DecodedCue> cues;
  teletext::TeletextCue cue;
  const auto drain = [&] {
    while (decoder.NextCue(cue)) {
      cues.push_back({cue.startMs, cue.endMs, cue.magazine * 0x100 + cue.page, CueText(cue.text)});
    }
  };
  for (const TtxField& field : fields) {
    decoder.Feed(field.field.data(), static_cast<int32_t>(field.field.size()), field.timeMs,
                 field.timeMs * 90, true);
    drain();
  }
  decoder.Flush(endMs);
  drain();
  return cues;
}

}  // namespace velmora::testing

#endif
