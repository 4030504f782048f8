// errno and getaddrinfo codes as Winsock error numbers (POSIX backend only).
#ifndef VELMORA_PLATFORM_POSIX_ERRORS_H
#define VELMORA_PLATFORM_POSIX_ERRORS_H

#include <cstdint>

namespace velmora::platform {

int32_t WinsockFromErrno(int error);
// status: a getaddrinfo result; systemError: errno for EAI_SYSTEM.
int32_t WinsockFromAddrinfo(int status, int systemError);

}  // namespace velmora::platform

#endif
