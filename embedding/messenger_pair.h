// The two connected ends of an engine's messenger: what one end sends reaches the handlers of the
// other. Every delivery and every reply goes through the event loop of the thread that made the pair.
//
// Exactly one reply per message: a reply callback that a handler drops without calling answers empty
// ("not implemented"), and calls after the first are ignored. Messages and replies still queued when
// the pair is destroyed are dropped.
#pragma once

#include "embedding/binary_messenger.h"

#include <QObject>

#include <map>
#include <memory>

namespace zota::embedding {

class MessengerEndpoint final : public BinaryMessenger {
 public:
  void send(const std::string& channel, const ByteBuffer& message, BinaryReply reply) override;
  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

 private:
  friend class MessengerPair;
  MessengerEndpoint() = default;
  void deliver(const std::string& channel, const ByteBuffer& message, BinaryReply reply);

  MessengerEndpoint* peer_ = nullptr;
  // Context of queued deliveries; deleting it drops everything still queued for this end.
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
  std::map<std::string, BinaryMessageHandler> handlers_;
};

class MessengerPair {
 public:
  MessengerPair();
  MessengerPair(const MessengerPair&) = delete;
  MessengerPair& operator=(const MessengerPair&) = delete;

  BinaryMessenger* nativeEnd() { return &native_; }
  BinaryMessenger* appEnd() { return &app_; }

 private:
  MessengerEndpoint native_;
  MessengerEndpoint app_;
};

}  // namespace zota::embedding
