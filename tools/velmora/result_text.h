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

// A network source's failure as the library gives it: a Winsock error
// (HRESULT_FROM_WIN32), a WinHTTP error or an HTTP status (HTTP_E_STATUS_*).
bool IsSourceFailure(HRESULT result);
// Such a failure in words ("HTTP 404 Not Found", "connection refused",
// "cannot resolve HOST"); host names the server where that helps.
std::string DescribeSourceFailure(HRESULT result, const std::string& host);

}  // namespace velmora::cli

#endif
