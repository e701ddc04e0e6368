// The school credential store against the real Secret Service (the gnome-keyring that
// scripts/with-test-env.sh starts). The records' keys are fixed, so this program alone touches them.
#include "app/accounts/session/school_credential_store.h"

#include "plugins/secure_storage/keychain_secure_storage.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

const QStringList kKeys{SchoolCredentialStore::primaryKey, SchoolCredentialStore::legacyUserNameKey,
                        SchoolCredentialStore::legacyPasswordKey, SchoolCredentialStore::logoutTombstoneKey};

// Each test starts and ends with the four keys removed, since the entries in the real service
// outlive the process.
class SchoolCredentialStorePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
    clearAll();
  }
  void TearDown() override {
    // TearDown runs even when SetUp has skipped the test, so the condition is repeated to keep a
    // run outside the test environment from deleting real records.
    if (qEnvironmentVariable("ZOTA_TEST_ENV") == "1") clearAll();
  }
  void clearAll() {
    for (const QString& key : kKeys) runTask(raw.remove(key));
  }
  // Looks at the four known keys only; an entry under another key would go unnoticed.
  std::map<QString, QString> stored() {
    std::map<QString, QString> entries;
    for (const QString& key : kKeys) {
      if (const std::optional<QString> value = runTask(raw.read(key))) entries[key] = *value;
    }
    return entries;
  }

  // Must be declared before raw and store, which are built on it. raw uses the same option set as
  // the store, so it sees the same records without the store's logic in between.
  plugins::KeychainSecureStorage storage;
  SecureStore raw{storage, SecureStoreOptionSet::credential};
  SchoolCredentialStore store{storage};
};

TEST_F(SchoolCredentialStorePeer, SaveReadSignOutAndSaveAgain) {
  EXPECT_EQ(runTask(store.readCredentials()), std::nullopt);
  const SchoolCredentials alice{"2023010001", QString::fromUtf8(" 密码 with spaces "), {std::nullopt, true, false}};
  runTask(store.saveCredentials(alice));
  // Compares the exact text, so member order counts as well: username, password, mail. The spaces
  // around the password must survive.
  EXPECT_EQ(stored(), (std::map<QString, QString>{
                          {SchoolCredentialStore::primaryKey,
                           QString::fromUtf8(R"({"username":"2023010001","password":" 密码 with spaces ",)"
                                             R"("mail":{"skipped":true,"needs_password":false}})")}}));
  EXPECT_EQ(runTask(store.readCredentials()), alice);

  runTask(store.signOutCredentials());
  EXPECT_EQ(stored(), (std::map<QString, QString>{{SchoolCredentialStore::logoutTombstoneKey, "true"}}));
  EXPECT_EQ(runTask(store.readCredentials()), std::nullopt);

  const SchoolCredentials bob{"2023010002", "pw", {}};
  // Without lifting the tombstone, this save would look successful and the following read would
  // delete the new record.
  runTask(store.saveCredentials(bob));
  EXPECT_EQ(runTask(store.readCredentials()), bob);
  EXPECT_EQ(stored().count(SchoolCredentialStore::logoutTombstoneKey), 0u);
}

TEST_F(SchoolCredentialStorePeer, LegacyPairIsMigratedAndLeftoversUnderATombstoneAreCleared) {
  // The padded user name shows the trimming: " 2019000007 " is migrated as "2019000007".
  runTask(raw.write(SchoolCredentialStore::legacyUserNameKey, " 2019000007 "));
  runTask(raw.write(SchoolCredentialStore::legacyPasswordKey, "old pass"));
  EXPECT_EQ(runTask(store.readCredentials()), (SchoolCredentials{"2019000007", "old pass", {}}));
  EXPECT_EQ(stored(), (std::map<QString, QString>{
                          {SchoolCredentialStore::primaryKey, R"({"username":"2019000007","password":"old pass"})"}}));

  // A sign-out that left records behind: the next read removes them and returns nothing.
  runTask(raw.write(SchoolCredentialStore::logoutTombstoneKey, "true"));
  // A user name alone would raise legacy_credential_record_corrupt on a normal read. Here the
  // tombstone is checked first, so it is simply deleted.
  runTask(raw.write(SchoolCredentialStore::legacyUserNameKey, "2019000007"));
  EXPECT_EQ(runTask(store.readCredentials()), std::nullopt);
  EXPECT_EQ(stored(), (std::map<QString, QString>{{SchoolCredentialStore::logoutTombstoneKey, "true"}}));
}

TEST_F(SchoolCredentialStorePeer, ACorruptPrimaryRecordFailsEveryReadUntilReplaced) {
  // The text breaks off inside the password string, so it is not valid JSON, and a message that
  // quoted it would contain "secret".
  runTask(raw.write(SchoolCredentialStore::primaryKey, R"({"username":"u","password":"secret)"));
  // The second pass shows that a failed read neither deletes nor repairs the record.
  for (int i = 0; i < 2; ++i) {
    try {
      runTask(store.readCredentials());
      ADD_FAILURE() << "read a corrupt record";
    } catch (const CredentialStoreException& error) {
      EXPECT_EQ(error.code(), "credential_record_corrupt");
      EXPECT_FALSE(error.text().contains("secret"));
    }
  }
  // A save overwrites the primary key without parsing what is there, which makes it a way out of
  // the corrupt state.
  runTask(store.saveCredentials({"u", "p", {}}));
  EXPECT_EQ(runTask(store.readCredentials()), (SchoolCredentials{"u", "p", {}}));
}

}  // namespace
}  // namespace zota
