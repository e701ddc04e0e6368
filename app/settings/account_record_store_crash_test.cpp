// A writer killed (SIGKILL) at each step of a record write: the record stays readable, old or new.
#include "app/settings/account_record_store.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

const QByteArray kKeyHex = QByteArray(32, '\x5a').toHex();

QStringList runProbe(const QStringList& commands, QProcess::ExitStatus* exitStatus = nullptr) {
  QProcess probe;
  probe.start(QStringLiteral(ZOTA_SETTINGS_STORE_PROBE), commands);
  EXPECT_TRUE(probe.waitForFinished(60000));
  if (exitStatus) *exitStatus = probe.exitStatus();
  return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(AccountRecordStoreCrashTest, AWriterKilledAtAnyStepLeavesAReadableRecord) {
  const struct {
    int step;  // AtomicWriteStep
    int expected;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}};
  for (const auto& crash : cases) {
    QTemporaryDir folder;
    const QString big = QString(100000, QLatin1Char('x'));
    ASSERT_EQ(runProbe({"fixed-key", folder.path(), kKeyHex, "write", "alice", "habits",
                        QStringLiteral("{\"n\":1,\"pad\":\"%1\"}").arg(big)}),
              (QStringList{"ok", "ok"}));
    QProcess::ExitStatus status = QProcess::NormalExit;
    runProbe({"fixed-key", folder.path(), kKeyHex, "kill-at", QString::number(crash.step), "write", "alice", "habits",
              QStringLiteral("{\"n\":2,\"pad\":\"%1\"}").arg(big)},
             &status);
    EXPECT_EQ(status, QProcess::CrashExit) << crash.step;

    const DataKey key(QByteArray::fromHex(kKeyHex));
    AccountRecordStore store(folder.path(), [key]() -> QCoro::Task<DataKey> { co_return key; });
    const auto record = runTask(store.readAccountRecord("alice", "habits"));
    ASSERT_TRUE(record) << crash.step;
    EXPECT_EQ(record->at("n"), crash.expected) << crash.step;
    // A temporary file left by the crash does not stand in the way of the next write.
    runTask(store.writeAccountRecord("alice", "habits", Json{{"n", 3}}));
    EXPECT_EQ(runTask(store.readAccountRecord("alice", "habits"))->at("n"), 3);
    EXPECT_FALSE(QFile::exists(store.recordPath(accountRecordFileName(u"alice", u"habits")) + ".tmp"));
  }
}

}  // namespace
}  // namespace zota
