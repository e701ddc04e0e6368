// DeviceAuthentication: what the app lock asks of the device's biometric authentication.
//
// The kind of sensor the device has, and one authentication with a reason shown by the system prompt.
// The desktop has neither: the local authentication plug-in is published as unavailable and offers no
// call, so UnavailableDeviceAuthentication answers unavailable at once. Tests give the app lock an
// adapter of their own. UI thread only.
#pragma once

#include "app/base/enum_text.h"

#include <QCoroTask>
#include <QString>

namespace zota {

enum class DeviceBiometricType { touchId, unavailable };
constexpr auto zotaEnumInfo(DeviceBiometricType) {
  return EnumInfo<2>{"DeviceBiometricType", {"touchId", "unavailable"}};
}

// failed: the prompt ran and the user was not recognised, or the platform reported an error.
enum class BiometricAuthenticationResult { success, cancelled, unavailable, failed };
constexpr auto zotaEnumInfo(BiometricAuthenticationResult) {
  return EnumInfo<4>{"BiometricAuthenticationResult", {"success", "cancelled", "unavailable", "failed"}};
}

class DeviceAuthentication {
 public:
  virtual ~DeviceAuthentication() = default;
  virtual QCoro::Task<DeviceBiometricType> biometricType() = 0;
  virtual QCoro::Task<BiometricAuthenticationResult> authenticate(QString reason) = 0;
};

class UnavailableDeviceAuthentication : public DeviceAuthentication {
 public:
  QCoro::Task<DeviceBiometricType> biometricType() override;
  QCoro::Task<BiometricAuthenticationResult> authenticate(QString reason) override;
};

}  // namespace zota
