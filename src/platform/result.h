// Result values used inside the library, with the bit patterns of the COM
// HRESULTs they stand for. Kept here so that subsystems below the component
// need no COM header.
#ifndef VELMORA_PLATFORM_RESULT_H
#define VELMORA_PLATFORM_RESULT_H

#include <cstdint>

namespace velmora {

using Result = int32_t;

inline constexpr Result kOk = 0;
inline constexpr Result kFail = static_cast<Result>(0x80004005u);
inline constexpr Result kAbort = static_cast<Result>(0x80004004u);

// Why a network source failed, as the Windows results of the same meaning
// (HRESULT_FROM_WIN32 of the WinHTTP errors; HTTP_E_STATUS_* for a status).
// Winsock errors come as ResultFromWinsock (platform/socket.h).
inline constexpr Result kHttpTimeout = static_cast<Result>(0x80072EE2u);  // no data for too long
inline constexpr Result kHttpConnectionClosed =
    static_cast<Result>(0x80072EFEu);  // closed before the body's end
inline constexpr Result kHttpInvalidResponse =
    static_cast<Result>(0x80072F78u);  // not a response this reader reads
inline constexpr uint32_t kHttpStatusFacility = 0x80190000u;
// A status other than 200: the code in the low 16 bits (HTTP_E_STATUS_NOT_FOUND
// is 0x80190194).
constexpr Result HttpStatusResult(int32_t status) {
  return static_cast<Result>(kHttpStatusFacility | (static_cast<uint32_t>(status) & 0xFFFFu));
}

}  // namespace velmora

#endif
