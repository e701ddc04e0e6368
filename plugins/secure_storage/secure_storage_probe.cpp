// Runs secure-storage commands against the real store and prints one line per command, so tests
// can drive it in environments they set up (no session bus, a locked keyring):
//   read            -> "none", "value TEXT" or "error KIND MESSAGE"
//   write TEXT      -> "ok" or "error KIND MESSAGE"
//   remove          -> "ok" or "error KIND MESSAGE"
//   lock            -> locks the default keyring through the Secret Service; "ok" or "error"
#include "plugins/secure_storage/keychain_secure_storage.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <cstdio>

namespace {

using namespace zota::plugins;

QString describe(const SecureStorageError& error) {
  static const char* kinds[] = {"unavailable", "denied", "other"};
  return QStringLiteral("error %1 %2").arg(kinds[int(error.kind())], error.message());
}

QString lockDefaultKeyring() {
  auto bus = QDBusConnection::sessionBus();
  auto service = [](const QString& method) {
    return QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                          "org.freedesktop.Secret.Service", method);
  };
  QDBusMessage readAlias = service("ReadAlias");
  readAlias << QStringLiteral("default");
  QDBusReply<QDBusObjectPath> collection = bus.call(readAlias);
  if (!collection.isValid()) return QStringLiteral("error ") + collection.error().message();
  QDBusMessage lock = service("Lock");
  lock << QVariant::fromValue(QList<QDBusObjectPath>{collection.value()});
  QDBusMessage reply = bus.call(lock);
  return reply.type() == QDBusMessage::ErrorMessage ? QStringLiteral("error ") + reply.errorMessage()
                                                    : QStringLiteral("ok");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  KeychainSecureStorage storage;
  const SecureStorageOptions options{QStringLiteral("zota-secure-storage-probe")};
  const QString key = QStringLiteral("key");
  bool finished = false;
  auto run = [&]() -> QCoro::Task<void> {
    QStringList commands = QCoreApplication::arguments().mid(1);
    while (!commands.isEmpty()) {
      const QString command = commands.takeFirst();
      QString outcome;
      try {
        if (command == "read") {
          auto value = co_await storage.read(options, key);
          outcome = value ? QStringLiteral("value ") + *value : QStringLiteral("none");
        } else if (command == "write" && !commands.isEmpty()) {
          co_await storage.write(options, key, commands.takeFirst());
          outcome = QStringLiteral("ok");
        } else if (command == "remove") {
          co_await storage.remove(options, key);
          outcome = QStringLiteral("ok");
        } else if (command == "lock") {
          outcome = lockDefaultKeyring();
        } else {
          outcome = QStringLiteral("bad command ") + command;
        }
      } catch (const SecureStorageError& error) {
        outcome = describe(error);
      }
      std::printf("%s\n", outcome.toUtf8().constData());
      std::fflush(stdout);
    }
    finished = true;
    QCoreApplication::quit();
  };
  auto task = run();
  if (!finished) application.exec();
  return 0;
}
