// Child process of the settings stores' crash and peer tests. Runs commands in order and prints one
// line per command:
//   keychain FOLDER          record store in FOLDER with the record key from the real secure storage
//   fixed-key FOLDER HEX     record store in FOLDER with a fixed key (no secure storage)
//   kill-at STEP             SIGKILL this process at an atomic-write step (0 written, 1 synced, 2 renamed)
//   write ACCOUNT NAME JSON  -> "ok" | "error TEXT"
//   read ACCOUNT NAME        -> "value JSON" | "none" | "error AccountSyncReadException(kind)" | "error TEXT"
//   load-key NAME            data key NAME from the real secure storage -> "key BASE64" | "error TEXT"
//   lock | unlock PASSWORD   the default keyring, through the Secret Service -> "ok" | "error TEXT"
#include "app/base/atomic_file.h"
#include "app/base/json_helpers.h"
#include "app/settings/account_record_store.h"
#include "app/settings/data_key_store.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "testing/probe_commands.h"

#include <QCoreApplication>

#include <csignal>
#include <memory>

using namespace zota;

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  plugins::KeychainSecureStorage storage;
  std::unique_ptr<DataKeyStore> keys;
  std::unique_ptr<AccountRecordStore> records;
  auto handle = [&](const QString& command, testing::ProbeArguments& arguments) -> QCoro::Task<std::optional<QString>> {
    std::optional<QString> outcome;
    try {
      if (command == "keychain") {
        const QString folder = arguments.next();
        keys = std::make_unique<DataKeyStore>(storage, folder);
        records = std::make_unique<AccountRecordStore>(folder, AccountRecordStore::dataKeyProvider(*keys));
        outcome = "ok";
      } else if (command == "fixed-key") {
        const QString folder = arguments.next();
        const DataKey key(QByteArray::fromHex(arguments.next().toLatin1()));
        records = std::make_unique<AccountRecordStore>(folder, [key]() -> QCoro::Task<DataKey> { co_return key; });
        outcome = "ok";
      } else if (command == "kill-at") {
        const int step = arguments.next().toInt();
        setAtomicWriteStepHookForTesting([step](AtomicWriteStep reached) {
          if (int(reached) == step) ::raise(SIGKILL);
        });
        outcome = "ok";
      } else if (command == "write") {
        const QString account = arguments.next();
        const QString name = arguments.next();
        const QByteArray text = arguments.next().toUtf8();
        const Json record = parseJson(text);
        co_await records->writeAccountRecord(account, name, record);
        outcome = "ok";
      } else if (command == "read") {
        const QString account = arguments.next();
        const QString name = arguments.next();
        const std::optional<Json> value = co_await records->readAccountRecord(account, name);
        outcome = value ? "value " + QString::fromUtf8(toJsonBytes(*value)) : QStringLiteral("none");
      } else if (command == "load-key") {
        if (!keys) throw StateError(QStringLiteral("no keychain folder given"));
        const QString name = arguments.next();
        const QString invalidText = QStringLiteral("Invalid test key");
        const DataKey key = co_await keys->loadDataKey(name, invalidText);
        outcome = "key " + encodeStoredKey(key);
      }
    } catch (const AccountSyncReadException& error) {
      outcome = "error " + error.toString();
    } catch (const Error& error) {
      outcome = "error " + error.text();
    } catch (const std::exception& error) {
      outcome = QStringLiteral("error ") + QString::fromUtf8(error.what());
    }
    co_return outcome;
  };
  return testing::runProbeCommands(application, handle);
}
