/*
 * Keeps two cached values, brightness and reduced motion, in step with the desktop portal.
 * watchPortal subscribes to SettingChanged and then sends one asynchronous Read per key; answers
 * and signals both end in apply, which unwraps the value and picks the setter by key. A value that
 * is not an integer, or an unknown key, leaves the state alone. The setters emit changed only when
 * the stored value differs, so a repeated answer is silent.
 */
#include "app/core/root/desktop_settings.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <optional>

namespace zota {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
constexpr const char* reducedMotionKey = "reduced-motion";

// The portal answers a variant, which older portals wrap in a second one.
std::optional<uint> unsignedOf(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
  // Checked first because toUInt gives 0 for what it cannot convert, and 0 would pass for a real
  // answer and turn dark back to light.
  if (value.typeId() != QMetaType::UInt && value.typeId() != QMetaType::Int) return std::nullopt;
  return value.toUInt();
}

}  // namespace

DesktopSettings::DesktopSettings(QObject* parent) : QObject(parent) {}

AppBrightness DesktopSettings::brightnessForColorScheme(uint colorScheme) {
  return colorScheme == 1 ? AppBrightness::dark : AppBrightness::light;
}

bool DesktopSettings::reducedMotionForValue(uint value) { return value == 1; }

void DesktopSettings::setBrightness(AppBrightness brightness) {
  if (brightness == brightness_) return;
  // Stored before the signal, so a slot that reads brightness() gets the new value.
  brightness_ = brightness;
  emit changed();
}

void DesktopSettings::setReducedMotion(bool reduced) {
  if (reduced == reducedMotion_) return;
  reducedMotion_ = reduced;
  emit changed();
}

void DesktopSettings::watchPortal(QDBusConnection bus) {
  if (watching_) return;
  watching_ = true;
  if (!bus.isConnected()) return;
  // QtDBus finds the slot's parameter types by name: an unregistered QDBusVariant makes the connect fail.
  qRegisterMetaType<QDBusVariant>();
  // Subscribed before the reads are sent, so a change made while they are pending still arrives.
  bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  for (const char* key : {colorSchemeKey, reducedMotionKey}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    call << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(key);
    // Owned by the settings: destroying them drops a read still pending along with its watcher.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QString name = QString::fromLatin1(key);
    // A portal without the key answers an error: the default stays.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, name](QDBusPendingCallWatcher* finished) {
      finished->deleteLater();
      const QDBusMessage reply = finished->reply();
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
      apply(name, reply.arguments().constFirst());
    });
  }
}

void DesktopSettings::onSettingChanged(const QString& settingNamespace, const QString& key,
                                       const QDBusVariant& value) {
  // The subscription does not filter by namespace, so other settings' changes arrive here too, and
  // apply looks at the key alone.
  if (settingNamespace != QLatin1String(appearanceNamespace)) return;
  apply(key, value.variant());
}

void DesktopSettings::apply(const QString& key, const QVariant& value) {
  const std::optional<uint> number = unsignedOf(value);
  if (!number) return;
  if (key == QLatin1String(colorSchemeKey)) setBrightness(brightnessForColorScheme(*number));
  else if (key == QLatin1String(reducedMotionKey)) setReducedMotion(reducedMotionForValue(*number));
}

}  // namespace zota

#include "moc_desktop_settings.cpp"
