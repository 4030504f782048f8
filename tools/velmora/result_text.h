// Words for the results the library answers, so that no bare number reaches
// the user.
#ifndef VELMORA_TOOLS_RESULT_TEXT_H
#define VELMORA_TOOLS_RESULT_TEXT_H

#include <string>

#include "velmora/velmora.h"

namespace velmora::cli {

// For example "E_VELMORA_NOSYNC: no transport packet sync found (not an MPEG-2
// transport stream?)"; unknown codes keep their hexadecimal value.
std::string DescribeResult(HRESULT result);

}  // namespace velmora::cli

#endif
