// Named byte channels between the app image and the native side (runner and plug-ins).
// Thread: every call and every handler runs on the UI thread. Delivery is always asynchronous:
// send() returns before the handler runs, and the reply callback runs later on the event loop.
#pragma once

#include "embedding/standard_codec.h"

#include <functional>
#include <string>

namespace zota::embedding {

// Called exactly once per message; an empty buffer answers "no handler / not implemented".
using BinaryReply = std::function<void(const ByteBuffer& reply)>;
using BinaryMessageHandler = std::function<void(const ByteBuffer& message, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // Sends to the handler registered under the channel name; with none, the reply is empty.
  virtual void send(const std::string& channel, const ByteBuffer& message, BinaryReply reply) = 0;
  // Replaces the channel's handler; an empty function removes it.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace zota::embedding
