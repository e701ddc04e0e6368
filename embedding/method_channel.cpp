#include "embedding/method_channel.h"

#include <utility>

namespace zota::embedding {

MethodResult::MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}

MethodResult::~MethodResult() { notImplemented(); }

void MethodResult::success(const EncodableValue& result) {
  if (!reply_) return;
  ByteBuffer bytes;
  try {
    bytes = StandardMethodCodec::encodeSuccess(result);
  } catch (const CodecError& error) {
    bytes = StandardMethodCodec::encodeError({"malformed_result", error.what(), {}});
  }
  std::exchange(reply_, nullptr)(bytes);
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
  if (!reply_) return;
  ByteBuffer bytes;
  try {
    bytes = StandardMethodCodec::encodeError({code, message, details});
  } catch (const CodecError&) {
    // Details nested too deeply to send: the code and message still reach the caller.
    bytes = StandardMethodCodec::encodeError({code, message, {}});
  }
  std::exchange(reply_, nullptr)(bytes);
}

void MethodResult::notImplemented() {
  if (!reply_) return;
  std::exchange(reply_, nullptr)({});
}

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
  if (handlerInstalled_) messenger_->setMessageHandler(name_, nullptr);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, nullptr);
    handlerInstalled_ = false;
    return;
  }
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](const ByteBuffer& message, BinaryReply reply) {
        auto result = std::make_unique<MethodResult>(std::move(reply));
        MethodCall call;
        try {
          call = StandardMethodCodec::decodeCall(message);
        } catch (const CodecError& error) {
          result->error("malformed_call", error.what());
          return;
        }
        handler(call, std::move(result));
      });
  handlerInstalled_ = true;
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::function<void(const MethodReply&)> onReply) {
  ByteBuffer message = StandardMethodCodec::encodeCall({method, arguments});
  messenger_->send(name_, message, [onReply = std::move(onReply)](const ByteBuffer& bytes) {
    if (!onReply) return;
    MethodReply reply;
    try {
      reply = StandardMethodCodec::decodeReply(bytes);
    } catch (const CodecError& error) {
      reply = MethodReply{};
      reply.kind = MethodReply::Kind::error;
      reply.error = {"malformed_reply", error.what(), {}};
    }
    onReply(reply);
  });
}

}  // namespace zota::embedding
