/*
 * Translates POSIX error codes to the Winsock numbers declared in socket.h, so that callers of the
 * POSIX backend see one set of errors. Both functions keep 0 as success and give every other code
 * a nonzero answer, and the getaddrinfo mapping hands system errors on to the errno mapping.
 */
#include <netdb.h>

#include <cerrno>

#include "platform/posix_errors.h"
#include "platform/socket.h"

namespace velmora::platform {

int32_t WinsockFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case EINTR:
      return kWsaeInterrupted;
    case EBADF:
      return kWsaeBadHandle;
    case EACCES:
    case EPERM:
      return kWsaeAccess;
    case EFAULT:
      return kWsaeFault;
    case EINVAL:
      return kWsaeInvalidArgument;
    case EMFILE:
    case ENFILE:
      return kWsaeTooManyOpen;
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ, since equal case labels in one switch are an
    // error.
    case EWOULDBLOCK:
#endif
    case EAGAIN:
      return kWsaeWouldBlock;
    case EINPROGRESS:
      return kWsaeInProgress;
    case ENOTSOCK:
      return kWsaeNotSocket;
    case EMSGSIZE:
      return kWsaeMessageSize;
    case ENOPROTOOPT:
      return kWsaeProtocolOption;
    case EOPNOTSUPP:
      return kWsaeNotSupported;
    case EAFNOSUPPORT:
      return kWsaeAddressFamily;
    case EADDRINUSE:
      return kWsaeAddressInUse;
    case EADDRNOTAVAIL:
      return kWsaeAddressNotAvailable;
    case ENETDOWN:
      return kWsaeNetworkDown;
    case ENETUNREACH:
      return kWsaeNetworkUnreachable;
    case ECONNABORTED:
      return kWsaeConnectionAborted;
    // Writing to a connection the peer has closed gives EPIPE, reported here like a reset.
    case EPIPE:
    case ECONNRESET:
      return kWsaeConnectionReset;
    case ENOBUFS:
    case ENOMEM:
      return kWsaeNoBuffers;
    case ENOTCONN:
      return kWsaeNotConnected;
    case ETIMEDOUT:
      return kWsaeTimedOut;
    case ECONNREFUSED:
      return kWsaeConnectionRefused;
    case EHOSTUNREACH:
      return kWsaeHostUnreachable;
    default:
      // An unlisted errno still has to read as a failure, at the price of losing which one it was.
      return kWsaeInvalidArgument;
  }
}

int32_t WinsockFromAddrinfo(int status, int systemError) {
  switch (status) {
    case 0:
      return 0;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_SERVICE:
      return kWsaHostNotFound;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_FAIL:
      return kWsaNoRecovery;
    case EAI_FAMILY:
      return kWsaeAddressFamily;
    case EAI_MEMORY:
      return kWsaeNoBuffers;
    case EAI_SYSTEM:
      // The status only says that errno holds the cause, so the caller must have saved errno
      // before other calls change it.
      return WinsockFromErrno(systemError);
    default:
      return kWsaNoRecovery;
  }
}

}  // namespace velmora::platform
