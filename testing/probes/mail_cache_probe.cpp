// Child process of the mail cache's crash and keyring tests. Runs commands in order and prints one line
// per command:
//   fixed-key FOLDER HEX              cache in FOLDER with a fixed data key
//   keychain FOLDER                   cache in FOLDER with its data key from the real secure storage (a new
//                                     key store: the key is loaded afresh)
//   kill-at STEP NTH                  SIGKILL this process at the NTH time an atomic write reaches STEP
//                                     (0 written, 1 synced, 2 renamed, 3 folder synced)
//   store-page ACCOUNT VALIDITY SUBJECT UID...   a first inbox page of these uids -> "ok"
//   read-page ACCOUNT                 -> "page UID,UID,..." | "none"
//   lock | unlock PASSWORD            the default keyring, through the Secret Service
#include "app/base/atomic_file.h"
#include "app/mail/engine/mail_cache_store.h"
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
  std::unique_ptr<MailCacheStore> cache;
  const MailCacheStore::HostNames hosts = []() { return std::pair{QStringLiteral("imap.test"), QStringLiteral("smtp.test")}; };
  auto handle = [&](const QString& command, testing::ProbeArguments& arguments) -> QCoro::Task<std::optional<QString>> {
    QString outcome = QStringLiteral("ok");
    if (command == "fixed-key") {
      const QString folder = arguments.next();
      const DataKey key(QByteArray::fromHex(arguments.next().toLatin1()));
      cache = std::make_unique<MailCacheStore>(folder, [key]() -> QCoro::Task<DataKey> { co_return key; }, hosts);
    } else if (command == "keychain") {
      const QString folder = arguments.next();
      cache.reset();
      keys = std::make_unique<DataKeyStore>(storage, folder);
      cache = std::make_unique<MailCacheStore>(folder, MailCacheStore::dataKeyProvider(*keys), hosts);
    } else if (command == "kill-at") {
      const int step = arguments.next().toInt();
      const int nth = arguments.next().toInt();
      auto reached = std::make_shared<int>(0);
      setAtomicWriteStepHookForTesting([step, nth, reached](AtomicWriteStep at) {
        if (int(at) == step && ++*reached == nth) ::raise(SIGKILL);
      });
    } else if (command == "store-page") {
      MailPage page;
      page.accountAddress = arguments.next();
      page.uidValidity = arguments.next().toLongLong();
      const QString subject = arguments.next();
      while (!arguments.peek().isEmpty() && arguments.peek()[0].isDigit()) {
        MailMessageSummary summary;
        summary.uid = arguments.next().toLongLong();
        summary.subject = subject;
        summary.uidValidity = page.uidValidity;
        page.summaries.append(summary);
      }
      page.totalCount = page.summaries.size();
      co_await cache->storeLoadedPage(page.accountAddress, page, false, false);
    } else if (command == "read-page") {
      const QString account = arguments.next();
      const std::optional<MailPage> page = co_await cache->readCachedFirstPage(account, MailFolder::inbox, false);
      if (page) {
        QStringList uids;
        for (const MailMessageSummary& summary : page->summaries) uids << QString::number(summary.uid);
        outcome = "page " + uids.join(u',');
      } else {
        outcome = QStringLiteral("none");
      }
    } else {
      co_return std::nullopt;
    }
    co_return outcome;
  };
  return testing::runProbeCommands(application, handle);
}
