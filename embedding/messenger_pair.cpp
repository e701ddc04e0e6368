#include "embedding/messenger_pair.h"

#include <QMetaObject>
#include <QPointer>

#include <cstdio>
#include <exception>

namespace zota::embedding {
namespace {

// Shared by every copy of the reply callback handed to a handler; answers empty when the last copy
// goes away unanswered.
class PendingReply {
 public:
  PendingReply(QObject* senderContext, BinaryReply reply) : context_(senderContext), reply_(std::move(reply)) {}
  ~PendingReply() { answer({}); }

  void answer(const ByteBuffer& bytes) {
    if (answered_) return;
    answered_ = true;
    if (!reply_ || !context_) return;
    QMetaObject::invokeMethod(
        context_.data(), [reply = std::move(reply_), bytes] { reply(bytes); }, Qt::QueuedConnection);
  }

 private:
  QPointer<QObject> context_;
  BinaryReply reply_;
  bool answered_ = false;
};

}  // namespace

MessengerPair::MessengerPair() {
  native_.peer_ = &app_;
  app_.peer_ = &native_;
}

void MessengerEndpoint::send(const std::string& channel, const ByteBuffer& message, BinaryReply reply) {
  auto pending = std::make_shared<PendingReply>(context_.get(), std::move(reply));
  MessengerEndpoint* receiver = peer_;
  QMetaObject::invokeMethod(
      receiver->context_.get(),
      [receiver, channel, message, pending]() mutable {
        receiver->deliver(channel, message, [pending](const ByteBuffer& bytes) { pending->answer(bytes); });
      },
      Qt::QueuedConnection);
}

void MessengerEndpoint::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

void MessengerEndpoint::deliver(const std::string& channel, const ByteBuffer& message, BinaryReply reply) {
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) {
    reply({});
    return;
  }
  // A copy, so a handler may replace or remove itself while it runs.
  BinaryMessageHandler handler = it->second;
  try {
    handler(message, std::move(reply));
  } catch (const std::exception& error) {
    // Exceptions must not cross the event loop; the dropped reply answers "not implemented".
    std::fprintf(stderr, "zota: handler of channel %s threw: %s\n", channel.c_str(), error.what());
  } catch (...) {
    std::fprintf(stderr, "zota: handler of channel %s threw\n", channel.c_str());
  }
}

}  // namespace zota::embedding
