/*
 * Asks a native wallet over a method channel whether passes can be added. The channel is created
 * only when the constructor gets both the enabling flag and a messenger; without it the question
 * ends as false before any call.
 */
#include "app/services/campus_card/wallet_pass_service.h"

#include "app/base/async_latch.h"
#include "embedding/method_channel.h"

#include <QPointer>

namespace zota {

WalletPassService::WalletPassService(embedding::BinaryMessenger* messenger, bool nativeEnabled, QObject* parent)
    : QObject(parent) {
  if (nativeEnabled && messenger) channel_ = std::make_unique<embedding::MethodChannel>(messenger, kEcardWalletChannel);
}

WalletPassService::~WalletPassService() = default;

QCoro::Task<bool> WalletPassService::isAvailable() {
  if (!channel_) co_return false;
  auto replied = std::make_shared<detail::AsyncLatch>();
  auto available = std::make_shared<bool>(false);
  // The callback holds shared copies of the latch and the result, so both outlive the coroutine
  // frame if needed; an error reply or a non-boolean value leaves the preset false.
  channel_->invokeMethod("isAvailable", embedding::EncodableValue(), [replied, available](const embedding::MethodReply& reply) {
    if (reply.kind == embedding::MethodReply::Kind::success) {
      if (const bool* value = std::get_if<bool>(&reply.result)) *available = *value;
    }
    replied->open();
  });
  co_await replied->wait();
  co_return *available;
}

void WalletPassService::cancel() {
  ++generation_;
  busy_ = false;
}

}  // namespace zota

#include "moc_wallet_pass_service.cpp"
