/*
 * Sends "begin" and "end" through one shared invoke, which sends the method name and suspends the
 * caller until a reply opens a latch.
 */
#include "app/services/campus_card/screen_brightness_channel.h"

#include "app/base/async_latch.h"
#include "embedding/method_channel.h"

#include <QPointer>

namespace zota {

ScreenBrightnessChannel::ScreenBrightnessChannel(embedding::BinaryMessenger* messenger, bool enabled, QObject* parent)
    : QObject(parent) {
  if (enabled && messenger) channel_ = std::make_unique<embedding::MethodChannel>(messenger, kEcardBrightnessChannel);
}

// Defined here because the unique_ptr needs the complete MethodChannel, which the header only
// declares.
ScreenBrightnessChannel::~ScreenBrightnessChannel() = default;

QCoro::Task<void> ScreenBrightnessChannel::begin() { return invoke("begin"); }
QCoro::Task<void> ScreenBrightnessChannel::end() { return invoke("end"); }

QCoro::Task<void> ScreenBrightnessChannel::invoke(const char* method) {
  if (!channel_) co_return;
  // Shared by the reply callback and the waiting coroutine, so it lives until both are done with
  // it.
  auto replied = std::make_shared<detail::AsyncLatch>();
  // The reply (true or false, an error, or "not implemented") only tells that the request was heard.
  channel_->invokeMethod(method, embedding::EncodableValue(), [replied](const embedding::MethodReply&) { replied->open(); });
  co_await replied->wait();
}

}  // namespace zota

#include "moc_screen_brightness_channel.cpp"
