// A named channel of method calls over a BinaryMessenger with the standard method codec.
// The messenger must outlive the channel. Every call gets exactly one reply, always asynchronously.
#pragma once

#include "embedding/binary_messenger.h"

#include <functional>
#include <memory>
#include <string>

namespace zota::embedding {

// The answer to one call. Exactly one of the three operations takes effect; later ones are ignored.
// Destroying a result that never answered sends "not implemented", so a caller is never left waiting.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const EncodableValue& result = {});
  void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue& details = {});
  void notImplemented();
  bool hasReplied() const { return !reply_; }

 private:
  BinaryReply reply_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger* messenger, std::string name);
  // Removes the handler it installed (a channel that never installed one leaves the messenger alone).
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }
  // Installs the handler; a message that does not decode as a call answers with the error "malformed_call".
  void setMethodCallHandler(MethodCallHandler handler);
  // Calls the other side; the callback receives the decoded reply (an undecodable reply counts as an
  // error reply with the code "malformed_reply"). Raises CodecError at once when the arguments cannot be
  // encoded (nested deeper than the codec allows).
  void invokeMethod(const std::string& method, const EncodableValue& arguments,
                    std::function<void(const MethodReply&)> onReply);

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  bool handlerInstalled_ = false;
};

}  // namespace zota::embedding
