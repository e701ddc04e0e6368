// The desktop's settings that Qt 6.4 does not read: the light or dark preference, which the "system"
// theme mode follows, and the request for reduced motion, which turns the app's animations off.
//
// Read from the desktop portal ("org.freedesktop.appearance" "color-scheme" and "reduced-motion") without
// blocking start-up, and followed through the portal's SettingChanged signal. Until an answer says
// otherwise, and without a portal or a key it lacks, the scheme is light and motion is not reduced.
// Tests set the values directly or watch a bus of their own. UI thread only.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

namespace zota {

class DesktopSettings : public QObject {
  Q_OBJECT

 public:
  explicit DesktopSettings(QObject* parent = nullptr);

  AppBrightness brightness() const { return brightness_; }
  bool reducedMotion() const { return reducedMotion_; }
  // Starts the portal reads and the change subscription once.
  void watchPortal(QDBusConnection bus = QDBusConnection::sessionBus());
  void setBrightness(AppBrightness brightness);
  void setReducedMotion(bool reduced);

  // The portal's value: 1 prefers dark; 0 (no preference), 2 (prefers light) and others give light.
  static AppBrightness brightnessForColorScheme(uint colorScheme);
  // The portal's value: 1 asks for reduced motion; 0 (no preference) and others do not.
  static bool reducedMotionForValue(uint value);

 signals:
  void changed();

 private slots:
  void onSettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

 private:
  void apply(const QString& key, const QVariant& value);

  AppBrightness brightness_ = AppBrightness::light;
  bool reducedMotion_ = false;
  bool watching_ = false;
};

}  // namespace zota
