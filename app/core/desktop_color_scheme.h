// The desktop's light or dark preference, which the "system" theme mode follows.
//
// Read from the desktop portal ("org.freedesktop.appearance" "color-scheme") without blocking start-up,
// and followed through the portal's SettingChanged signal; light until an answer says dark, and light
// when there is no portal. Tests set the value directly. UI thread only.
#pragma once

#include "app/ui/app_theme_tokens.h"

#include <QDBusVariant>
#include <QObject>

namespace zota {

class DesktopColorScheme : public QObject {
  Q_OBJECT

 public:
  explicit DesktopColorScheme(QObject* parent = nullptr);

  AppBrightness brightness() const { return brightness_; }
  // Starts the portal read and the change subscription once.
  void watchPortal();
  void setBrightness(AppBrightness brightness);

  // The portal's value: 1 prefers dark; 0 (no preference), 2 (prefers light) and others give light.
  static AppBrightness brightnessForColorScheme(uint colorScheme);

 signals:
  void changed();

 private slots:
  void onSettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

 private:
  AppBrightness brightness_ = AppBrightness::light;
  bool watching_ = false;
};

}  // namespace zota
