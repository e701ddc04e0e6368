// Test doubles for the app lock: a device authentication whose answer the test chooses and can hold back.
#pragma once

#include "app/base/async_latch.h"
#include "app/settings/device_authentication.h"

#include <memory>
#include <stdexcept>

namespace zota::testing {

class ScriptedDeviceAuthentication : public DeviceAuthentication {
 public:
  BiometricAuthenticationResult answer = BiometricAuthenticationResult::unavailable;
  bool throws = false;
  int attempts = 0;
  QString lastReason;
  // While set and closed, authenticate() waits for it.
  std::shared_ptr<detail::AsyncLatch> hold;

  QCoro::Task<DeviceBiometricType> biometricType() override { co_return DeviceBiometricType::unavailable; }
  QCoro::Task<BiometricAuthenticationResult> authenticate(QString reason) override {
    ++attempts;
    lastReason = reason;
    if (auto latch = hold) co_await latch->wait();
    if (throws) throw std::runtime_error("sensor error");
    co_return answer;
  }
};

}  // namespace zota::testing
