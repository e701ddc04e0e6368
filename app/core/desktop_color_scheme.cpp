/*
 * Keeps a light or dark value in step with the desktop portal over the session bus. One
 * asynchronous read supplies the starting value and a signal subscription supplies later ones.
 * Both paths unwrap the variant, map the number to a brightness and end in the same setter, which
 * notifies listeners. An answer that can't be used leaves the current brightness alone.
 */
#include "app/core/desktop_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace zota {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

// The portal answers a variant, which older portals wrap in a second one.
std::optional<uint> unsignedOf(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
  // A signed integer is accepted as well; any other type gives no value, and callers then change
  // nothing.
  if (value.typeId() != QMetaType::UInt && value.typeId() != QMetaType::Int) return std::nullopt;
  return value.toUInt();
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(QObject* parent) : QObject(parent) {}

AppBrightness DesktopColorScheme::brightnessForColorScheme(uint colorScheme) {
  return colorScheme == 1 ? AppBrightness::dark : AppBrightness::light;
}

void DesktopColorScheme::setBrightness(AppBrightness brightness) {
  // The read and the signal may deliver the same value, so listeners hear only of real changes.
  if (brightness == brightness_) return;
  brightness_ = brightness;
  emit changed();
}

void DesktopColorScheme::watchPortal() {
  if (watching_) return;
  // Set before the bus check, so a call made without a session bus is not repeated by later calls.
  watching_ = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribing before the read leaves no gap in which a change could be missed. The slot is
  // matched by its signature text at run time, so it must stay in step with the declaration.
  bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
  call << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(colorSchemeKey);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    // Comes first so the early return below frees the watcher too; it is deferred because the
    // watcher is still emitting this signal.
    finished->deleteLater();
    const QDBusMessage reply = finished->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    if (const std::optional<uint> scheme = unsignedOf(reply.arguments().constFirst())) {
      setBrightness(brightnessForColorScheme(*scheme));
    }
  });
}

void DesktopColorScheme::onSettingChanged(const QString& settingNamespace, const QString& key,
                                          const QDBusVariant& value) {
  // The signal reports other settings as well, so both namespace and key must match.
  if (settingNamespace != QLatin1String(appearanceNamespace) || key != QLatin1String(colorSchemeKey)) return;
  if (const std::optional<uint> scheme = unsignedOf(value.variant())) setBrightness(brightnessForColorScheme(*scheme));
}

}  // namespace zota
