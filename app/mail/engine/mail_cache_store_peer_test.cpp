// The mail cache under its real data key in the real Secret Service (gnome-keyring of
// scripts/with-test-env.sh).
#include "app/mail/engine/mail_cache_store.h"
#include "app/net/secure_store.h"
#include "app/settings/data_key_store.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "testing/coroutine_runner.h"
#include "testing/own_keyring_session.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

const QString kAccount = QStringLiteral("alice@mail.example.edu");

// The total follows the number of UIDs, so pages of different lengths also differ in their total.
// Page number and size keep their defaults, and readCachedFirstPage finds the entry under those.
MailPage pageOf(QList<qint64> uids) {
  MailPage page;
  page.uidValidity = 7;
  page.totalCount = uids.size();
  for (qint64 uid : uids) {
    MailMessageSummary summary;
    summary.uid = uid;
    summary.subject = QStringLiteral("subject");
    summary.uidValidity = 7;
    page.summaries.append(summary);
  }
  return page;
}

// Works on the session's keyring, which outlives a test: the key entry is removed before and after
// each one, so a test starts without a key and leaves none behind.
class MailCacheStorePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
    removeKey();
  }
  // TearDown runs even after SetUp has skipped, so the environment is checked again; otherwise a
  // skipped test would still reach for the keyring.
  void TearDown() override {
    if (qEnvironmentVariable("ZOTA_TEST_ENV") == "1") removeKey();
  }
  void removeKey() { runTask(SecureStore(storage, SecureStoreOptionSet::installation).remove(MailCacheStore::keyName)); }
  std::unique_ptr<MailCacheStore> makeStore(DataKeyStore& keys) {
    return std::make_unique<MailCacheStore>(
        folder.path(), MailCacheStore::dataKeyProvider(keys),
        []() { return std::pair{QStringLiteral("imap.example.edu"), QStringLiteral("smtp.example.edu")}; });
  }
  // No page and a page without summaries both come out as an empty list.
  std::vector<qint64> firstPageUids(MailCacheStore& store) {
    std::vector<qint64> uids;
    if (const auto page = runTask(store.readCachedFirstPage(kAccount, MailFolder::inbox, false))) {
      for (const auto& summary : page->summaries) uids.push_back(summary.uid);
    }
    return uids;
  }

  plugins::KeychainSecureStorage storage;
  QTemporaryDir folder;
};

TEST_F(MailCacheStorePeer, PagesSealedUnderTheStoredKeyOpenInALaterProcess) {
  {
    // The scope ends both stores before the second pair is made, so the later read has to fetch
    // the key from the keyring and the page from the files.
    DataKeyStore keys(storage, folder.path());
    auto store = makeStore(keys);
    runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}), false, false));
  }
  const auto stored = runTask(SecureStore(storage, SecureStoreOptionSet::installation).read(MailCacheStore::keyName));
  ASSERT_TRUE(stored);
  EXPECT_EQ(decodeStoredKey(*stored).size(), kDataKeyLength);
  DataKeyStore keys(storage, folder.path());
  auto store = makeStore(keys);
  EXPECT_EQ(firstPageUids(*store), (std::vector<qint64>{2, 1}));
}

TEST_F(MailCacheStorePeer, ALostKeyMadeAnewHidesOldFilesUntilWritesReplaceThem) {
  const QString index = folder.path() + "/mail-cache-v1/" + MailCacheStore::indexPath(kAccount, MailFolder::inbox);
  {
    DataKeyStore keys(storage, folder.path());
    auto store = makeStore(keys);
    runTask(store->storeLoadedPage(kAccount, pageOf({2, 1}), false, false));
  }
  // Plays a lost keyring entry. The key store made next finds none and makes another key, under
  // which the old index and records do not open.
  removeKey();
  DataKeyStore keys(storage, folder.path());
  auto store = makeStore(keys);
  EXPECT_TRUE(firstPageUids(*store).empty());
  EXPECT_FALSE(runTask(store->readCachedSummary(kAccount, {MailFolder::inbox, 1, 7})));
  EXPECT_TRUE(QFile::exists(index));  // unreadable, but left alone
  runTask(store->storeLoadedPage(kAccount, pageOf({3}), false, false));
  EXPECT_EQ(firstPageUids(*store), std::vector<qint64>{3});
}

TEST_F(MailCacheStorePeer, AStoredKeyOfAnotherLengthIsRefusedAndNothingIsCached) {
  // The encoded key is cut to 20 characters and no longer decodes to 32 bytes, so the provider
  // raises and the write is dropped before even the root folder is made.
  runTask(SecureStore(storage, SecureStoreOptionSet::installation)
              .write(MailCacheStore::keyName, encodeStoredKey(DataKey(QByteArray(32, 'a'))).left(20)));
  DataKeyStore keys(storage, folder.path());
  auto store = makeStore(keys);
  runTask(store->storeLoadedPage(kAccount, pageOf({1}), false, false));
  EXPECT_FALSE(QFile::exists(folder.path() + "/mail-cache-v1"));
  // The refused value is kept, not replaced by a new key.
  EXPECT_EQ(runTask(SecureStore(storage, SecureStoreOptionSet::installation).read(MailCacheStore::keyName))->size(), 20);
}

TEST(MailCacheStoreLockedKeyring, OperationsAreSilentWhileTheKeyringIsLockedAndWorkOnceItOpens) {
  QTemporaryDir folder;
  const QStringList outcome = testing::runWithOwnKeyring(
      QStringLiteral(ZOTA_MAIL_CACHE_PROBE),
      {"keychain", folder.path(), "store-page", kAccount, "7", "old", "2", "1", "lock",
       // A fresh key store, as after a restart: the key cannot be loaded, nothing is written or read.
       "keychain", folder.path(), "read-page", kAccount, "store-page", kAccount, "7", "new", "3",
       "unlock", "probe-password", "read-page", kAccount, "store-page", kAccount, "7", "new", "3", "read-page",
       kAccount},
      90000);
  // One answer per command. The sixth is the store under the lock: it says ok although it wrote
  // nothing, which the read after the unlock proves by giving 2,1 and not 3. Only the store after
  // that puts page 3 in place.
  EXPECT_EQ(outcome, (QStringList{"ok", "ok", "ok", "ok", "none", "ok", "ok", "page 2,1", "ok", "page 3"}));
}

}  // namespace
}  // namespace zota
