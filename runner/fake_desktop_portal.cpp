// A stand-in for the desktop portal's Settings interface on the session bus, for the runner's ui
// tests: serves "org.freedesktop.appearance" "color-scheme" with the value given as the first
// argument, and on each stdin line "set N" changes it and emits SettingChanged. Prints "ready" once
// the bus name is taken. Answers as older portals do, with the value wrapped in a second variant.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* path = "/org/freedesktop/portal/desktop";
constexpr const char* interface = "org.freedesktop.portal.Settings";

class Settings : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  explicit Settings(uint scheme) : scheme_(scheme) {}

  void change(uint scheme) {
    scheme_ = scheme;
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, "SettingChanged");
    signal << QString("org.freedesktop.appearance") << QString("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    QDBusConnection::sessionBus().send(signal);
  }

 public Q_SLOTS:
  QDBusVariant Read(const QString& settingNamespace, const QString& key) {
    if (settingNamespace != "org.freedesktop.appearance" || key != "color-scheme") {
      sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
  }

 private:
  uint scheme_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  Settings settings(argc > 1 ? std::stoul(argv[1]) : 0);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(path, &settings, QDBusConnection::ExportAllSlots) ||
      !bus.registerService("org.freedesktop.portal.Desktop")) {
    std::fprintf(stderr, "fake portal: %s\n", qPrintable(bus.lastError().message()));
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    std::string line;
    if (!std::getline(std::cin, line)) {
      QCoreApplication::quit();
      return;
    }
    if (line.rfind("set ", 0) == 0) settings.change(static_cast<uint>(std::stoul(line.substr(4))));
  });
  return QCoreApplication::exec();
}

#include "fake_desktop_portal.moc"
