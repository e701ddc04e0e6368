// The data keys and sealed records against the real Secret Service (gnome-keyring).
// Needs scripts/with-test-env.sh; the locked-keyring test starts a keyring of its own.
#include "app/settings/account_record_store.h"
#include "testing/own_keyring_session.h"
#include "app/settings/data_key_store.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "testing/coroutine_runner.h"
#include "testing/test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <set>

namespace zota {
namespace {

using testing::runTask;

// Works on the real keyring, so each test takes names from freshName() and TearDown removes what
// was stored under them.
class DataKeyStorePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running; TearDown then finds no names and does not
    // touch the keyring.
    if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
  }
  void TearDown() override {
    for (const QString& name : names) runTask(SecureStore(storage, SecureStoreOptionSet::installation).remove(name));
  }
  // The name is noted before any key is stored under it, so a test that stops halfway is still
  // cleaned up. The random part keeps parallel and earlier runs apart.
  QString freshName() {
    names << QStringLiteral("zota.test-key.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return names.last();
  }
  plugins::KeychainSecureStorage storage;
  QTemporaryDir folder;
  QStringList names;
};

TEST_F(DataKeyStorePeer, CreatesOneKeyAndFindsItAgainInANewProcess) {
  const QString name = freshName();
  DataKeyStore keys(storage, folder.path());
  const DataKey first = runTask(keys.loadDataKey(name, "Invalid test key"));
  const auto stored = runTask(SecureStore(storage, SecureStoreOptionSet::installation).read(name));
  ASSERT_TRUE(stored);
  // 32 bytes in base64 take 11 groups of 4 characters, padding included: 44.
  EXPECT_EQ(stored->size(), 44);
  EXPECT_EQ(decodeStoredKey(*stored), first.bytes());
  // A second store starts with an empty memo of its own, so its key has to come from secure
  // storage, as it would in a new process.
  DataKeyStore again(storage, folder.path());
  EXPECT_EQ(runTask(again.loadDataKey(name, "Invalid test key")).bytes(), first.bytes());
}

TEST_F(DataKeyStorePeer, ProcessesStartingTogetherShareOneKey) {
  const QString name = freshName();
  std::vector<std::unique_ptr<QProcess>> probes;
  // All six are started before the first is waited for, so that their loads can overlap. They
  // share the folder, and with it the lock file that decides who creates the key.
  for (int i = 0; i < 6; ++i) {
    auto probe = std::make_unique<QProcess>();
    probe->start(QStringLiteral(ZOTA_SETTINGS_STORE_PROBE), {"keychain", folder.path(), "load-key", name});
    probes.push_back(std::move(probe));
  }
  std::set<QString> keys;
  for (auto& probe : probes) {
    ASSERT_TRUE(probe->waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(probe->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // One line answers "keychain" and the second carries the key.
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    ASSERT_TRUE(lines[1].startsWith("key ")) << lines[1].toStdString();
    keys.insert(lines[1]);
  }
  EXPECT_EQ(keys.size(), 1u);
  const auto stored = runTask(SecureStore(storage, SecureStoreOptionSet::installation).read(name));
  ASSERT_TRUE(stored);
  // Agreement among the probes is not enough: the key they printed must also be the one left in
  // storage, or a later start would load another.
  EXPECT_EQ("key " + *stored, *keys.begin());
}

TEST_F(DataKeyStorePeer, SealedRecordsUnderTheRealKey) {
  DataKeyStore keys(storage, folder.path());
  const QString name = freshName();
  // The record store asks for its key through this callback, which refers to keys; keys is
  // declared first and so outlives it.
  AccountRecordStore store(folder.path(), [&keys, name]() { return keys.loadDataKey(name, "Invalid test key"); });
  runTask(store.writeAccountRecord("alice", "habits", Json{{"values", Json::object()}}));
  // Read under another letter case than it was written: both spellings must lead to the same
  // record.
  EXPECT_EQ(*runTask(store.readAccountRecord("ALICE", "habits")), (Json{{"values", Json::object()}}));
  const QString path = store.recordPath(accountRecordFileName(u"alice", u"habits"));
  QByteArray bytes = testing::fileContents(path);
  // Flips one bit and keeps the length, so the damage must be found by authentication and not by a
  // size check.
  bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
  file.close();
  try {
    runTask(store.readAccountRecord("alice", "habits"));
    ADD_FAILURE() << "tampered record opened";
  } catch (const AccountSyncReadException& error) {
    EXPECT_EQ(error.error(), AccountSyncReadError::authentication);
  }
  // A failed read must leave the damaged file exactly as it was, neither deleted nor rewritten.
  EXPECT_EQ(testing::fileContents(path), bytes);
}

QStringList runProbeWithOwnKeyring(const QStringList& commands) {
  return zota::testing::runWithOwnKeyring(QStringLiteral(ZOTA_SETTINGS_STORE_PROBE), commands, 90000);
}

TEST(DataKeyStoreLockedKeyring, ALockedKeyringLeavesEverySealedFileReadableAfterItIsUnlocked) {
  QTemporaryDir folder;
  const QString records = folder.filePath("records");
  // One process: records written, keyring locked, a fresh process-like store (a new key store is made by
  // "keychain") fails to get the key without creating one, then the keyring is unlocked.
  const QStringList outcome = runProbeWithOwnKeyring({
      "keychain", records, "write", "alice", "habits", "{\"n\":1}", "write", "bob", "radar-preferences", "{\"n\":2}",
      "lock",
      "keychain", records, "read", "alice", "habits", "write", "carol", "habits", "{\"n\":3}",
      "unlock", "probe-password",
      "read", "alice", "habits", "read", "bob", "radar-preferences", "read", "carol", "habits",
  });
  // One entry for each command, grouped by line as the script above. While the keyring is locked,
  // alice's read and carol's write both fail. After unlocking, the old values open, so their key
  // was not replaced, and "none" for carol shows that the refused write left no record.
  const QStringList expected{"ok", "ok", "ok", "ok",
                             "ok", "error AccountSyncReadException(keyUnavailable)", "error ",
                             "ok",
                             "value {\"n\":1}", "value {\"n\":2}", "none"};
  // Fatal on purpose, since the loop below indexes outcome by the length of expected.
  ASSERT_EQ(outcome.size(), expected.size()) << outcome.join(" | ").toStdString();
  for (int i = 0; i < expected.size(); ++i) {
    // Only the start is compared, so "error " accepts any error text for the refused write.
    EXPECT_TRUE(outcome[i].startsWith(expected[i])) << i << ": " << outcome[i].toStdString();
  }
}

}  // namespace
}  // namespace zota
