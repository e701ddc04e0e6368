// AppLockService: whether the app is hidden behind the lock screen until the user passes the device's
// biometric authentication.
//
// Starts locked and loading, so the overlay covers the app until load() has read the stored flag
// "ios_biometric_app_protection_enabled" (preferences only; absent means off) and the sensor kind. Then
// locked = enabled; with the lock on, load() starts one unlock attempt and returns without waiting for
// it. On this desktop the device authentication always answers unavailable, so an enabled lock (a flag
// stored elsewhere) stays shut with "Face ID 或 Touch ID 当前不可用。".
//
// A preferences file that cannot be read must not keep the app covered for ever: load() then ends loading
// with the lock off (the app's defaults), notifies, and rethrows the PreferencesError to its caller.
//
// Notifies (changed) on every state change, never once disposed; an authentication that ends after
// disposal changes nothing. Messages are source texts (translated where shown). UI thread only.
#pragma once

#include "app/settings/device_authentication.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class PreferencesStore;

inline constexpr char kAppLockEnabledKey[] = "ios_biometric_app_protection_enabled";

// "验证身份以解锁 ZOTA.QX" in the current app language (the application-wide AppText).
QString appLockReasonText();

class AppLockService : public QObject {
  Q_OBJECT

 public:
  using ReasonTextProvider = std::function<QString()>;

  static inline const QString unavailableMessage = QStringLiteral("Face ID 或 Touch ID 当前不可用。");
  static inline const QString cancelledMessage = QStringLiteral("未完成身份验证。");
  static inline const QString failedMessage = QStringLiteral("身份验证失败，请重试。");

  // authentication null: the desktop's UnavailableDeviceAuthentication.
  explicit AppLockService(PreferencesStore& preferences, std::shared_ptr<DeviceAuthentication> authentication = {},
                          ReasonTextProvider reasonText = appLockReasonText, QObject* parent = nullptr);

  DeviceBiometricType availability() const { return availability_; }
  bool isEnabled() const { return enabled_; }
  bool isLocked() const { return locked_; }
  bool isLoading() const { return loading_; }
  bool isAuthenticating() const { return authenticating_; }
  bool isDisposed() const { return disposed_; }
  const std::optional<QString>& message() const { return message_; }

  // The overlay hides the app: while loading, or while enabled and locked.
  bool isCovered() const { return loading_ || (enabled_ && locked_); }
  // The lock screen shows its progress indicator instead of the unlock button.
  bool isBusy() const { return loading_ || authenticating_; }

  // The start-up load (see above).
  QCoro::Task<void> load();
  // Acts only when loaded, enabled, locked and not authenticating: one attempt; success unlocks and clears
  // the message, anything else keeps the lock and sets the message of the result.
  QCoro::Task<void> authenticateAppUnlock();
  // One attempt (cancelled at once while another runs); authenticating while it runs.
  QCoro::Task<BiometricAuthenticationResult> runAppLockAuthentication();
  // Every lifecycle change but resume: locks again when loaded, enabled and unlocked.
  void lockAppIfEnabled();
  // On resume: an attempt when loaded, enabled and locked.
  QCoro::Task<void> recheckAppLock();

  void dispose() { disposed_ = true; }

 signals:
  void changed();

 private:
  void notify();

  PreferencesStore& preferences_;
  std::shared_ptr<DeviceAuthentication> authentication_;
  ReasonTextProvider reasonText_;
  DeviceBiometricType availability_ = DeviceBiometricType::unavailable;
  bool enabled_ = false;
  bool locked_ = true;
  bool loading_ = true;
  bool authenticating_ = false;
  bool disposed_ = false;
  std::optional<QString> message_;
};

// The root state's start step: service.load().
QCoro::Task<void> loadAppLockSetting(AppLockService& service);

}  // namespace zota
