// CReceiver: buffers, buffer accounting and the receive thread's life cycle.
#include "net/receiver.h"

#include <new>

#include "net/http_request.h"
#include "platform/debug_output.h"

namespace velmora::net {

struct CReceiver::Buffers {
  uint8_t receive[kPoolSize][kReceiveBufferSize];
  int32_t datagramEnds[kPoolSize][kMaxDatagramsPerBlock];
  uint8_t dechunk[kDechunkBufferSize];
  uint8_t discard[kReceiveBufferSize];
};

CReceiver::CReceiver()
    : buffers_(new (std::nothrow) Buffers),
      decoder_(buffers_ != nullptr ? buffers_->dechunk : nullptr) {
  platform::DebugLine("Receiver constructor called.\n");
  if (buffers_ == nullptr) return;
  for (int32_t i = 0; i < kPoolSize; ++i) {
    receiveBlocks_[i] = PacketBlock{buffers_->receive[i], 0, i, 0, buffers_->datagramEnds[i], 0};
  }
  receiveAt_ = buffers_->receive[0];
}

CReceiver::~CReceiver() {
  StopReceiving();
  CloseSocket();
  completionPort_.Close();
  if (networkStarted_) platform::NetworkCleanup();
  rawQueue_.Clear();
  delete buffers_;
}

void CReceiver::SetMulticastSource(uint32_t groupAddress, uint32_t interfaceAddress,
                                   int32_t interfaceIndex, uint16_t portNetworkOrder) {
  groupAddress_ = groupAddress;
  interfaceAddress_ = interfaceAddress;
  interfaceIndex_ = interfaceIndex;
  port_ = portNetworkOrder;
}

Result CReceiver::SetHttpRequest(const std::string& host, const std::string& service,
                                 const std::string& authorization, const std::string& path,
                                 const std::string& query) {
  std::string request;
  const Result built = BuildHttpRequest(host, authorization, path, query, request);
  if (built != kOk) return built;
  host_ = host;
  service_ = service;
  requestText_.swap(request);
  useHttp_ = true;
  return kOk;
}

Result CReceiver::SocketInit() {
  if (!Valid()) return kFail;
  Result result = kOk;
  if (!socket_.Valid() && !networkStarted_) {
    platform::DebugLine("Socket Init called\n");
    const int32_t started = platform::NetworkStartup();
    platform::DebugLine("WsaStartup initialized.\n");
    if (started != 0) return kFail;
    networkStarted_ = true;
  }
  if (useHttp_) return result;
  return CreateUdpSocket();
}

void CReceiver::ReceiveThreadBody(void* self) {
  auto* receiver = static_cast<CReceiver*>(self);
  if (!receiver->useHttp_) {
    receiver->UdpReceiveLoop();
    return;
  }
  if (receiver->CreateHttpSocket() != kOk) {
    receiver->finished_.store(true, std::memory_order_release);
    return;
  }
  receiver->HttpReceiveLoop();
}

bool CReceiver::StartReceiving() {
  platform::CriticalSectionLock hold(stopLock_);
  if (receiveThread_.Running()) return true;
  stopRequested_.store(false, std::memory_order_release);
  finished_.store(false, std::memory_order_release);
  platform::DebugLine("Receiving..");
  if (!receiveThread_.Start(&ReceiveThreadBody, this, platform::ThreadPriority::TimeCritical)) {
    return false;
  }
  platform::DebugLine("Thread started.\n");
  return true;
}

void CReceiver::StopReceiving() {
  platform::CriticalSectionLock hold(stopLock_);
  stopRequested_.store(true, std::memory_order_release);
  completionPort_.PostStop();
  if (receiveThread_.Running() && !receiveThread_.Wait(8000)) {
    platform::DebugLine("Receive thread did not stop.\n");
  }
  if (!receiveThread_.Running()) {
    // The loop is gone: the accounting starts afresh for a later start.
    fill_ = 0;
    currentSlot_ = 0;
  }
}

bool CReceiver::TakeGap(const PacketBlock& block) {
  // The slot's flag is written before its block is queued and read while it
  // is: the queue's lock orders the two.
  const bool gap = gapBefore_[block.slot];
  gapBefore_[block.slot] = false;
  return gap;
}

void CReceiver::CloseSocket() {
  platform::CriticalSectionLock hold(socketLock_);
  socket_.Close();
}

void CReceiver::PointDescriptor() {
  receiveAt_ = currentSlot_ < 0 ? buffers_->discard : buffers_->receive[currentSlot_] + fill_;
}

void CReceiver::Finish(const char* line) {
  completionPort_.Close();
  CloseSocket();
  platform::DebugLine(line);
  finished_.store(true, std::memory_order_release);
}

Result CReceiver::OnReceived(int32_t bytes, bool chunked) {
  if (currentSlot_ < 0) {
    // The bytes landed in the discard buffer: no buffer was free.
    const int32_t slot = rawQueue_.FreeSlot();
    lostReceives_.fetch_add(1, std::memory_order_relaxed);
    if (slot < 0) return kFail;
    currentSlot_ = slot;
    fill_ = 0;
    PointDescriptor();
    return kOk;
  }
  bool full = false;
  if (!useHttp_) {
    // Each UDP receive is one datagram: its end is kept with the block.
    PacketBlock& block = receiveBlocks_[currentSlot_];
    if (fill_ == 0) block.datagramCount = 0;
    if (bytes > 0 && block.datagramCount < kMaxDatagramsPerBlock) {
      buffers_->datagramEnds[currentSlot_][block.datagramCount++] = fill_ + bytes;
    }
    full = block.datagramCount >= kMaxDatagramsPerBlock;
  }
  if (bytes > 0) fill_ += bytes;
  if (fill_ >= kReceiveLength || full) {
    const Result handed = Flush(chunked);
    if (handed != kOk) return handed;
  }
  PointDescriptor();
  return kOk;
}

bool CReceiver::WaitForFreeBuffer() {
  while (currentSlot_ < 0) {
    if (stopRequested_.load(std::memory_order_acquire)) return false;
    const int32_t slot = rawQueue_.FreeSlot();
    if (slot >= 0) {
      currentSlot_ = slot;
      fill_ = 0;
      PointDescriptor();
      return true;
    }
    platform::Event nap(/*manualReset=*/false, /*initiallySignalled=*/false);
    nap.Wait(1);
  }
  return true;
}

Result CReceiver::Flush(bool chunked) {
  if (currentSlot_ < 0 || fill_ <= 0) return kOk;
  PacketBlock& block = receiveBlocks_[currentSlot_];
  block.length = fill_;
  bool ended = false;
  if (chunked) {
    const int32_t verdict = decoder_.DechunkBlock(block);
    dechunkVerdict_ = verdict;
    ended = verdict == DechunkEnded || verdict == DechunkMalformed;
  }
  // The data before the end of a chunked body still reach the host.
  if (block.length > block.offset) {
    gapBefore_[block.slot] = pendingGap_;
    pendingGap_ = false;
    queuedBytes_.fetch_add(block.length - block.offset, std::memory_order_relaxed);
    currentSlot_ = rawQueue_.Push(&block);
  } else {
    block.offset = 0;
  }
  fill_ = 0;
  PointDescriptor();
  return ended ? kAbort : kOk;
}

}  // namespace velmora::net
