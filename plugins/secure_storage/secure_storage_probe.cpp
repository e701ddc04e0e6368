// Runs secure-storage commands against the real store and prints one line per command, so tests
// can drive it in environments they set up (no session bus, a locked keyring):
//   read            -> "none", "value TEXT" or "error KIND MESSAGE"
//   write TEXT      -> "ok" or "error KIND MESSAGE"
//   remove          -> "ok" or "error KIND MESSAGE"
//   lock            -> locks the default keyring through the Secret Service; "ok" or "error REASON"
#include "plugins/secure_storage/keychain_secure_storage.h"

#include "testing/probe_commands.h"

#include <QCoreApplication>

namespace {

using namespace zota::plugins;

QString describe(const SecureStorageError& error) {
  static const char* kinds[] = {"unavailable", "denied", "other"};
  return QStringLiteral("error %1 %2").arg(kinds[int(error.kind())], error.message());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  KeychainSecureStorage storage;
  const SecureStorageOptions options{QStringLiteral("zota-secure-storage-probe")};
  const QString key = QStringLiteral("key");
  auto handle = [&](const QString& command, zota::testing::ProbeArguments& arguments)
      -> QCoro::Task<std::optional<QString>> {
    std::optional<QString> outcome;
    try {
      if (command == "read") {
        auto value = co_await storage.read(options, key);
        outcome = value ? QStringLiteral("value ") + *value : QStringLiteral("none");
      } else if (command == "write" && !arguments.atEnd()) {
        co_await storage.write(options, key, arguments.next());
        outcome = QStringLiteral("ok");
      } else if (command == "remove") {
        co_await storage.remove(options, key);
        outcome = QStringLiteral("ok");
      }
    } catch (const SecureStorageError& error) {
      outcome = describe(error);
    }
    co_return outcome;
  };
  return zota::testing::runProbeCommands(application, handle);
}
