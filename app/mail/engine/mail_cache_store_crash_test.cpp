// A cache writer killed (SIGKILL) at each step of each of its atomic writes: every file it touched still
// opens, old or new, and nothing half-written reads as a record.
#include "app/mail/engine/mail_cache_store.h"
#include "testing/coroutine_runner.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

const QByteArray kKeyHex = QByteArray(32, '\x3c').toHex();
const QString kAccount = QStringLiteral("alice@mail.test");

QStringList runProbe(const QStringList& commands, QProcess::ExitStatus* exitStatus = nullptr) {
  QProcess probe;
  probe.start(QStringLiteral(ZOTA_MAIL_CACHE_PROBE), commands);
  EXPECT_TRUE(probe.waitForFinished(60000));
  if (exitStatus) *exitStatus = probe.exitStatus();
  return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(MailCacheStoreCrashTest, AWriterKilledAtAnyStepLeavesEveryFileReadable) {
  // Storing the new page over the old one writes records 1, 2 and 3 and the index, in that order: the NTH
  // time a write reaches a step is the NTH file.
  for (int write = 1; write <= 4; ++write) {
    for (int step = 0; step <= 3; ++step) {
      QTemporaryDir folder;
      ASSERT_EQ(runProbe({"fixed-key", folder.path(), kKeyHex, "store-page", kAccount, "7", "old", "1", "2"}),
                (QStringList{"ok", "ok"}));
      QProcess::ExitStatus status = QProcess::NormalExit;
      runProbe({"fixed-key", folder.path(), kKeyHex, "kill-at", QString::number(step), QString::number(write),
                "store-page", kAccount, "7", "new", "1", "2", "3"},
               &status);
      ASSERT_EQ(status, QProcess::CrashExit) << write << "/" << step;

      const DataKey key(QByteArray::fromHex(kKeyHex));
      MailCacheStore cache(folder.path(), [key]() -> QCoro::Task<DataKey> { co_return key; },
                           []() { return std::pair{QStringLiteral("imap.test"), QStringLiteral("smtp.test")}; });
      // The three records and the index are written and flushed together, then renamed in order (the index
      // last, once the records it names are in place), then their folders are flushed. How many are new when
      // the writer dies: none before the first rename, one more with each rename, all four at the flushes.
      const int done = step < 2 ? 0 : step == 2 ? write : 4;
      for (int uid = 1; uid <= 2; ++uid) {
        const auto summary = runTask(cache.readCachedSummary(kAccount, {MailFolder::inbox, uid, 7}));
        ASSERT_TRUE(summary) << write << "/" << step << " uid " << uid;
        EXPECT_EQ(summary->subject, done >= uid ? "new" : "old") << write << "/" << step << " uid " << uid;
      }
      const auto page = runTask(cache.readCachedFirstPage(kAccount, MailFolder::inbox, false));
      ASSERT_TRUE(page) << write << "/" << step;
      EXPECT_EQ(page->summaries.size(), done >= 4 ? 3 : 2) << write << "/" << step;
      // Leftover temporary files never read as records, and the next write goes through.
      QDirIterator it(cache.rootFolder(), {"*.tmp"}, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(cache.rootFolder().size() + 1);
        EXPECT_FALSE(runTask(cache.readCacheRecord(relative))) << relative.toStdString();
      }
      runTask(cache.storeLoadedPage(kAccount, [] {
        MailPage next;
        next.uidValidity = 7;
        MailMessageSummary summary;
        summary.uid = 9;
        summary.uidValidity = 7;
        next.summaries = {summary};
        return next;
      }(), false, false));
      EXPECT_EQ(runTask(cache.readCachedFirstPage(kAccount, MailFolder::inbox, false))->summaries.size(), 1);
    }
  }
}

}  // namespace
}  // namespace zota
