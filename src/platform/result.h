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

}  // namespace velmora

#endif
