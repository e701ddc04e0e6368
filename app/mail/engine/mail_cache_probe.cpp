// Child process of the mail cache's crash test. Runs commands in order and prints one line per command:
//   fixed-key FOLDER HEX              cache in FOLDER with a fixed data key
//   kill-at STEP NTH                  SIGKILL this process at the NTH time an atomic write reaches STEP
//                                     (0 written, 1 synced, 2 renamed, 3 folder synced)
//   store-page ACCOUNT VALIDITY SUBJECT UID...   a first inbox page of these uids -> "ok"
#include "app/base/atomic_file.h"
#include "app/mail/engine/mail_cache_store.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace zota;

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::unique_ptr<MailCacheStore> cache;
  bool finished = false;
  auto run = [&]() -> QCoro::Task<void> {
    QStringList commands = QCoreApplication::arguments().mid(1);
    auto next = [&] { return commands.isEmpty() ? QString() : commands.takeFirst(); };
    while (!commands.isEmpty()) {
      const QString command = next();
      QString outcome = QStringLiteral("ok");
      if (command == "fixed-key") {
        const QString folder = next();
        const DataKey key(QByteArray::fromHex(next().toLatin1()));
        cache = std::make_unique<MailCacheStore>(
            folder, [key]() -> QCoro::Task<DataKey> { co_return key; },
            []() { return std::pair{QStringLiteral("imap.test"), QStringLiteral("smtp.test")}; });
      } else if (command == "kill-at") {
        const int step = next().toInt();
        const int nth = next().toInt();
        auto reached = std::make_shared<int>(0);
        setAtomicWriteStepHookForTesting([step, nth, reached](AtomicWriteStep at) {
          if (int(at) == step && ++*reached == nth) ::raise(SIGKILL);
        });
      } else if (command == "store-page") {
        MailPage page;
        page.accountAddress = next();
        page.uidValidity = next().toLongLong();
        const QString subject = next();
        while (!commands.isEmpty()) {
          MailMessageSummary summary;
          summary.uid = next().toLongLong();
          summary.subject = subject;
          summary.uidValidity = page.uidValidity;
          page.summaries.append(summary);
        }
        page.totalCount = page.summaries.size();
        co_await cache->storeLoadedPage(page.accountAddress, page, false, false);
      } else {
        outcome = "bad command " + command;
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
