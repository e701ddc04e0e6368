#include "app/settings/device_authentication.h"

namespace zota {

QCoro::Task<DeviceBiometricType> UnavailableDeviceAuthentication::biometricType() {
  co_return DeviceBiometricType::unavailable;
}

QCoro::Task<BiometricAuthenticationResult> UnavailableDeviceAuthentication::authenticate(QString) {
  co_return BiometricAuthenticationResult::unavailable;
}

}  // namespace zota
