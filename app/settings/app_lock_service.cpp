#include "app/settings/app_lock_service.h"

#include "app/base/preferences_store.h"
#include "app/ui/text/app_text_scope.h"

#include <QPointer>

#include <exception>

namespace zota {

QString appLockReasonText() {
  return translateAppText(appTextOf(nullptr), QStringLiteral("验证身份以解锁 ZOTA.QX"));
}

AppLockService::AppLockService(PreferencesStore& preferences, std::shared_ptr<DeviceAuthentication> authentication,
                               ReasonTextProvider reasonText, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      authentication_(authentication ? std::move(authentication)
                                     : std::make_shared<UnavailableDeviceAuthentication>()),
      reasonText_(reasonText ? std::move(reasonText) : ReasonTextProvider(appLockReasonText)) {}

void AppLockService::notify() {
  if (!disposed_) emit changed();
}

QCoro::Task<void> AppLockService::load() {
  QPointer<AppLockService> self(this);
  auto authentication = authentication_;
  DeviceBiometricType kind = DeviceBiometricType::unavailable;
  try {
    auto query = authentication->biometricType();
    kind = co_await std::move(query);
  } catch (...) {
    // A sensor that cannot be asked is no sensor.
  }
  if (!self || disposed_) co_return;
  bool enabled = false;
  std::exception_ptr readError;
  try {
    // A flag of another type was never written by us: off, like a missing one.
    enabled = missingIfOtherType([&] { return preferences_.readBool(QString::fromLatin1(kAppLockEnabledKey)); })
                  .value_or(false);
  } catch (...) {
    readError = std::current_exception();
  }
  availability_ = kind;
  enabled_ = enabled;
  locked_ = enabled;
  loading_ = false;
  message_.reset();
  notify();
  if (readError) std::rethrow_exception(readError);
  if (enabled_) {
    // Runs on its own: a real prompt may wait for the user far longer than the start-up should.
    authenticateAppUnlock();
  }
}

QCoro::Task<void> AppLockService::authenticateAppUnlock() {
  if (disposed_ || loading_ || !enabled_ || !locked_ || authenticating_) co_return;
  QPointer<AppLockService> self(this);
  auto attempt = runAppLockAuthentication();
  const BiometricAuthenticationResult result = co_await std::move(attempt);
  if (!self || disposed_) co_return;
  switch (result) {
    case BiometricAuthenticationResult::success:
      locked_ = false;
      message_.reset();
      break;
    case BiometricAuthenticationResult::cancelled: message_ = cancelledMessage; break;
    case BiometricAuthenticationResult::unavailable: message_ = unavailableMessage; break;
    case BiometricAuthenticationResult::failed: message_ = failedMessage; break;
  }
  notify();
}

QCoro::Task<BiometricAuthenticationResult> AppLockService::runAppLockAuthentication() {
  if (authenticating_) co_return BiometricAuthenticationResult::cancelled;
  QPointer<AppLockService> self(this);
  authenticating_ = true;
  message_.reset();
  notify();
  // Held in this frame: the adapter outlives the service when the service goes away mid-prompt.
  auto authentication = authentication_;
  BiometricAuthenticationResult result = BiometricAuthenticationResult::failed;
  try {
    auto prompt = authentication->authenticate(reasonText_());
    result = co_await std::move(prompt);
  } catch (...) {
    // A platform error is a failed attempt; it must not leave the lock screen busy.
    result = BiometricAuthenticationResult::failed;
  }
  if (self && !disposed_) {
    authenticating_ = false;
    notify();
  }
  co_return result;
}

void AppLockService::lockAppIfEnabled() {
  if (disposed_ || loading_ || !enabled_ || locked_) return;
  locked_ = true;
  message_.reset();
  notify();
}

QCoro::Task<void> AppLockService::recheckAppLock() {
  if (disposed_ || loading_ || !enabled_ || !locked_) co_return;
  auto attempt = authenticateAppUnlock();
  co_await std::move(attempt);
}

QCoro::Task<void> loadAppLockSetting(AppLockService& service) { return service.load(); }

}  // namespace zota

#include "moc_app_lock_service.cpp"
