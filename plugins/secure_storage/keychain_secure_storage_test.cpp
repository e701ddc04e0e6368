// Against the real Secret Service (gnome-keyring): the fixture needs scripts/with-test-env.sh; the
// locked-keyring test starts a keyring of its own.
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "testing/own_keyring_session.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace zota::plugins {
namespace {

using zota::testing::runTask;

class KeychainSecureStoragePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
  }
  // A fresh service name per test, so runs never see each other's entries.
  SecureStorageOptions options{QStringLiteral("zota.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces)};
  KeychainSecureStorage storage;
};

TEST_F(KeychainSecureStoragePeer, WritesReadsAndRemoves) {
  EXPECT_EQ(runTask(storage.read(options, "key")), std::nullopt);
  runTask(storage.write(options, "key", "第一"));
  EXPECT_EQ(runTask(storage.read(options, "key")), QString("第一"));
  runTask(storage.write(options, "key", "second"));
  EXPECT_EQ(runTask(storage.read(options, "key")), QString("second"));
  runTask(storage.remove(options, "key"));
  EXPECT_EQ(runTask(storage.read(options, "key")), std::nullopt);
  runTask(storage.remove(options, "key"));  // removing a missing key is fine
}

TEST_F(KeychainSecureStoragePeer, KeepsServicesApartAndEmptyTextsAsValues) {
  SecureStorageOptions other{options.serviceName + ".other"};
  runTask(storage.write(options, "key", ""));
  runTask(storage.write(other, "key", "b"));
  EXPECT_EQ(runTask(storage.read(options, "key")), QString(""));
  EXPECT_EQ(runTask(storage.read(other, "key")), QString("b"));
  runTask(storage.remove(options, "key"));
  runTask(storage.remove(other, "key"));
}

}  // namespace
}  // namespace zota::plugins

namespace zota::plugins {
namespace {

QStringList runProbeWithOwnKeyring(const QStringList& commands) {
  return zota::testing::runWithOwnKeyring(QStringLiteral(ZOTA_SECURE_STORAGE_PROBE), commands, 60000);
}

TEST(KeychainSecureStorageLocked, ALockedKeyringIsAnErrorNeverNoValue) {
  const QStringList outcome =
      runProbeWithOwnKeyring({"write", "secret", "read", "lock", "read", "remove", "write", "other"});
  ASSERT_EQ(outcome.size(), 6) << outcome.join(" | ").toStdString();
  EXPECT_EQ(outcome[0], "ok");
  EXPECT_EQ(outcome[1], "value secret");
  EXPECT_EQ(outcome[2], "ok");
  EXPECT_TRUE(outcome[3].startsWith("error denied")) << outcome[3].toStdString();
  // Removing a locked entry must not report success while the entry stays.
  EXPECT_TRUE(outcome[4].startsWith("error denied")) << outcome[4].toStdString();
  EXPECT_TRUE(outcome[5].startsWith("error ")) << outcome[5].toStdString();
}

}  // namespace
}  // namespace zota::plugins
