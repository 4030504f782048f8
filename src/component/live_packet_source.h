// CLivePacketSource: a UDP or HTTP network source as the packet source of a
// session. Its live source's threads probe the session's parser; once the
// host has selected a stream they queue packet blocks, which NextPacket
// walks packet by packet and NextRun a block's rest at a time.
#ifndef VELMORA_COMPONENT_LIVE_PACKET_SOURCE_H
#define VELMORA_COMPONENT_LIVE_PACKET_SOURCE_H

#include <memory>

#include "component/live_source.h"
#include "component/packet_source.h"

namespace velmora::component {

class CLivePacketSource final : public IPacketSource {
 public:
  // A live source reading from receiver (configured, not started); nullptr
  // when memory is short.
  static std::unique_ptr<CLivePacketSource> Create(std::unique_ptr<net::CReceiver> receiver);
  ~CLivePacketSource() override;

  CLiveSource& live() { return *live_; }

  HRESULT Analyze(ts::CTsParser& parser) override;
  PacketStatus NextPacket(const uint8_t** packet, uint32_t waitMs) override;
  // The rest of the front block, whose packets lie end to end.
  PacketStatus NextRun(PacketRun& run, uint32_t waitMs) override;
  void Advance(int32_t count) override;
  void Rewind() override {}
  int32_t Progress() const override { return 0; }
  void StreamSelected() override { live_->Go(); }
  HRESULT Stop() override;
  HRESULT EndResult() override;
  bool IsLive() const override { return true; }

  // Wakes a retrieval waiting for packets and tells it the source ends;
  // takes no lock, so that Stop can call it before the object's lock.
  void SignalStop() override { live_->SignalStop(); }
  // The parse-and-push thread no longer writes the catalogue.
  bool CatalogueSettled() override { return !started_ || live_->probeDone(); }
  void SetReconnectLimit(uint32_t limitMs) override {
    live_->receiver().SetReconnectLimit(limitMs);
  }

 private:
  CLivePacketSource() = default;

  std::unique_ptr<CLiveSource> live_;
  OwnedPacketBlock* current_ = nullptr;
  int32_t cursor_ = 0;
  bool started_ = false;
  bool endReported_ = false;  // EndResult gave the failure already
};

}  // namespace velmora::component

#endif
