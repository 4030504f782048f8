#include "result_text.h"

#include <cstdio>

namespace velmora::cli {

std::string DescribeResult(HRESULT result) {
  switch (result) {
    case S_OK:
      return "S_OK: success";
    case E_VELMORA_NOSYNC:
      return "E_VELMORA_NOSYNC: no transport packet sync found (not an MPEG-2 transport stream?)";
    case E_VELMORA_INCOMPLETE:
      return "E_VELMORA_INCOMPLETE: the analysis ended before every table and stream was found";
    case E_VELMORA_TIMEOUT:
      return "E_VELMORA_TIMEOUT: no data arrived in time";
    case E_FAIL:
      return "E_FAIL: the operation failed";
    case E_NOTIMPL:
      return "E_NOTIMPL: the library does not implement this operation";
    case E_OUTOFMEMORY:
      return "E_OUTOFMEMORY: out of memory";
    case E_INVALIDARG:
      return "E_INVALIDARG: invalid argument";
    case E_POINTER:
      return "E_POINTER: invalid pointer";
    case E_NOINTERFACE:
      return "E_NOINTERFACE: the object does not offer the interface";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "CLASS_E_CLASSNOTAVAILABLE: the library does not provide the class";
    default:
      break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "unknown result 0x%08X", static_cast<unsigned>(result));
  return text;
}

}  // namespace velmora::cli
