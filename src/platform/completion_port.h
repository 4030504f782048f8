// A completion port for one socket with one operation outstanding at a time
// and a stop signal: on Windows an I/O completion port with overlapped
// WSARecv/WSASend; elsewhere poll over the socket and an eventfd, which
// performs the posted operation when the socket is ready.
//
// One thread posts, waits and closes (Close also after that thread ended).
// PostStop may come from any thread at any time; a stop posted to a closed
// port is dropped.
#ifndef VELMORA_PLATFORM_COMPLETION_PORT_H
#define VELMORA_PLATFORM_COMPLETION_PORT_H

#include <cstdint>

#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/socket.h"

namespace velmora::platform {

enum class Completion {
  Received,  // bytes received (0: a TCP peer closed, or an empty datagram)
  Sent,      // bytes sent
  Stopped,   // PostStop
  Failed,    // the operation failed; error holds the Winsock number
  TimedOut,  // nothing completed within the time limit; the operation stays posted
};

class CompletionPort {
 public:
  CompletionPort();
  ~CompletionPort();
  CompletionPort(const CompletionPort&) = delete;
  CompletionPort& operator=(const CompletionPort&) = delete;

  // Makes the port and attaches the socket (which must outlive the port's
  // use). 0 or a Winsock error; -1 when the port itself cannot be made.
  // Windows: the port releases at most portConcurrency threads at once (0:
  // one per processor); attachConcurrency is passed with the socket, which
  // Windows ignores for an existing port. Both change nothing for the one
  // thread that waits here; the POSIX backend has no such values.
  int32_t Open(Socket& socket, uint32_t portConcurrency = 0, uint32_t attachConcurrency = 1);
  bool IsOpen() const;
  // Ends any outstanding operation (the socket should already be closed or
  // about to be; the buffer of the operation is not touched afterwards).
  void Close();

  // Posts the one outstanding operation. 0 when it is under way; a Winsock
  // error (never kWsaIoPending) when it could not be posted.
  int32_t PostReceive(uint8_t* buffer, int32_t length);
  int32_t PostSend(const uint8_t* bytes, int32_t length);
  void PostStop();
  // Takes back the outstanding operation. Received when it had completed
  // meanwhile (bytes are then valid), else Stopped; the buffer is free after.
  Completion Cancel(int32_t& bytes);

  // Waits at most timeoutMs (kInfinite: for ever) for a completion.
  Completion Wait(uint32_t timeoutMs, int32_t& bytes, int32_t& error);

  struct Impl;  // defined by the backend

 private:
  Impl* impl_ = nullptr;
  CriticalSection lock_;
};

}  // namespace velmora::platform

#endif
