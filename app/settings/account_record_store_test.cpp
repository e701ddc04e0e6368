#include "app/settings/account_record_store.h"

#include "app/base/atomic_file.h"
#include "app/base/sha256.h"
#include "app/base/url_rules.h"
#include "app/settings/data_key_store.h"
#include "app/settings/school_domains.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/coroutine_runner.h"
#include "testing/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

AccountSyncReadError readErrorOf(AccountRecordStore& store, const QString& account, const QString& name) {
  try {
    runTask(store.readAccountRecord(account, name));
  } catch (const AccountSyncReadException& error) {
    return error.error();
  }
  ADD_FAILURE() << "read succeeded";
  return AccountSyncReadError::unavailable;
}

// Counts what reaches the store behind it.
class CountingSecureStorage final : public plugins::SecureStorageService {
 public:
  explicit CountingSecureStorage(plugins::SecureStorageService& inner) : inner_(inner) {}
  QCoro::Task<std::optional<QString>> read(plugins::SecureStorageOptions options, QString key) override {
    ++reads;
    return inner_.read(std::move(options), std::move(key));
  }
  QCoro::Task<void> write(plugins::SecureStorageOptions options, QString key, QString value) override {
    ++writes;
    return inner_.write(std::move(options), std::move(key), std::move(value));
  }
  QCoro::Task<void> remove(plugins::SecureStorageOptions options, QString key) override {
    ++removes;
    return inner_.remove(std::move(options), std::move(key));
  }
  int reads = 0;
  int writes = 0;
  int removes = 0;

 private:
  plugins::SecureStorageService& inner_;
};

class AccountRecordStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  plugins::InMemorySecureStorage secrets;
  DataKeyStore keys{secrets, folder.path()};
  AccountRecordStore store{folder.path(), AccountRecordStore::dataKeyProvider(keys)};
  const plugins::SecureStorageOptions options = SecureStore::platformOptions(SecureStoreOptionSet::installation);

  QString pathOf(const QString& account, const QString& name) {
    return store.recordPath(accountRecordFileName(account, name));
  }
  std::optional<QString> storedKey() {
    auto it = secrets.entries().find({options.serviceName, AccountRecordStore::recordKeyName});
    if (it == secrets.entries().end()) return std::nullopt;
    return it->second;
  }
};

TEST(AccountRecordNamesTest, OwnerKeyAndFileName) {
  const QString mail = QStringLiteral("@") + schoolMailDomain();
  const QString web = QStringLiteral("@") + schoolWebDomain();
  const struct {
    QString account;
    QString ownerKey;
  } cases[] = {
      {"  S1234567 ", "s1234567"},
      {"S1234567" + mail.toUpper(), "s1234567"},
      {"s1234567" + web, "s1234567"},
      {"s1234567" + mail + mail, "s1234567" + mail},  // one suffix at most
      {"s1234567@other.example", "s1234567@other.example"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(schoolAccountLocalPart(c.account), c.ownerKey) << c.account.toStdString();

  EXPECT_EQ(schoolMailDomain(), "mail." + schoolWebDomain());
  const QString name = accountRecordFileName(u" Alice ", u"habits");
  EXPECT_EQ(name, sha256Hex(QByteArray("alice\0habits", 12)));
  EXPECT_EQ(name, accountRecordFileName(QString("ALICE" + mail), u"habits"));
  EXPECT_NE(name, accountRecordFileName(u"alice", u"habits2"));
  EXPECT_EQ(AccountSyncReadException(AccountSyncReadError::keyUnavailable).toString(),
            "AccountSyncReadException(keyUnavailable)");
  EXPECT_EQ(AccountSyncReadException(AccountSyncReadError::authentication).text(),
            "本机同步记录无法解密，原数据已保留。");
}

TEST_F(AccountRecordStoreTest, WritesSealedFilesAndReadsThemBack) {
  const Json record = {{"values", {{"a", 1}}}, {"text", "中文"}};
  runTask(store.writeAccountRecord("Alice", "habits", record));
  const QString fileName = accountRecordFileName(u"alice", u"habits");
  const QString path = folder.path() + "/account-sync-v1/" + fileName + ".bin";
  const QByteArray bytes = testing::fileContents(path);
  ASSERT_EQ(bytes.size(), toJsonBytes(record).size() + 28);
  ASSERT_TRUE(storedKey());
  const DataKey key(QByteArray::fromBase64(storedKey()->toLatin1()));
  EXPECT_EQ(openRecord(bytes, fileName.toLatin1(), key), toJsonBytes(record));
  EXPECT_FALSE(QFile::exists(path + ".tmp"));

  const auto read = runTask(store.readAccountRecord(" ALICE ", "habits"));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, record);
  EXPECT_EQ(runTask(store.readAccountRecord("alice", "other")), std::nullopt);
  // Another store with the same key reads it as well.
  AccountRecordStore second(folder.path(), AccountRecordStore::dataKeyProvider(keys));
  EXPECT_EQ(*runTask(second.readAccountRecord("alice", "habits")), record);
}

TEST_F(AccountRecordStoreTest, AReadWithoutWaitingSeesTheQueuedWrites) {
  auto first = store.writeAccountRecord("alice", "habits", Json{{"n", 1}});
  auto second = store.writeAccountRecord("alice", "habits", Json{{"n", 2}});
  const auto read = runTask(store.readAccountRecord("alice", "habits"));
  EXPECT_EQ(*read, (Json{{"n", 2}}));
  runTask(std::move(first));
  runTask(std::move(second));
}

TEST_F(AccountRecordStoreTest, ReadsAndWritesWaitingWhenTheStoreGoesFailAndTouchNothingOfIt) {
  auto gone = std::make_unique<AccountRecordStore>(folder.path(), AccountRecordStore::dataKeyProvider(keys));
  auto first = gone->writeAccountRecord("alice", "habits", Json{{"n", 1}});  // waits for its key
  auto second = gone->writeAccountRecord("alice", "habits", Json{{"n", 2}});  // waits for the first
  auto read = gone->readAccountRecord("alice", "habits");                     // waits for the second
  gone.reset();
  EXPECT_THROW(runTask(std::move(first)), StateError);
  EXPECT_THROW(runTask(std::move(second)), StateError);
  EXPECT_THROW(runTask(std::move(read)), StateError);
  EXPECT_FALSE(QFile::exists(pathOf("alice", "habits")));
}

TEST_F(AccountRecordStoreTest, ASecondWriteLandsEvenWhenTheFirstFails) {
  secrets.setLocked(true);
  auto first = store.writeAccountRecord("alice", "habits", Json{{"n", 1}});
  bool firstFailed = false;
  auto observe = [&]() -> QCoro::Task<void> {
    try {
      co_await std::move(first);
    } catch (const plugins::SecureStorageError&) {
      firstFailed = true;
    }
    secrets.setLocked(false);
  };
  auto watcher = observe();
  auto second = store.writeAccountRecord("alice", "habits", Json{{"n", 2}});
  runTask(std::move(second));
  EXPECT_TRUE(firstFailed);
  EXPECT_EQ(*runTask(store.readAccountRecord("alice", "habits")), (Json{{"n", 2}}));
}

TEST_F(AccountRecordStoreTest, StaleWritesFailAndLeaveTheFileAlone) {
  runTask(store.writeAccountRecord("alice", "habits", Json{{"n", 1}}));
  const QByteArray before = testing::fileContents(pathOf("alice", "habits"));
  EXPECT_THROW(store.writeAccountRecord("alice", "habits", Json{{"n", 2}}, [] { return false; }), StateError);

  bool current = true;
  auto blocker = store.writeAccountRecord("alice", "habits", Json{{"n", 3}});
  auto stale = store.writeAccountRecord("alice", "habits", Json{{"n", 4}}, [&] { return current; });
  current = false;  // turns false while it waits behind the first write
  runTask(std::move(blocker));
  try {
    runTask(std::move(stale));
    ADD_FAILURE() << "stale write succeeded";
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), "Stale account write");
  }
  EXPECT_EQ(*runTask(store.readAccountRecord("alice", "habits")), (Json{{"n", 3}}));
  EXPECT_NE(testing::fileContents(pathOf("alice", "habits")), before);
}

TEST_F(AccountRecordStoreTest, SizeLimitsOfWritesAndReads) {
  // {"x":"..."} is 8 bytes around the text.
  const auto recordOfSize = [](qsizetype size) { return Json{{"x", std::string(size_t(size - 8), 'a')}}; };
  runTask(store.writeAccountRecord("alice", "big", recordOfSize(kAccountRecordWriteLimit)));
  EXPECT_EQ(runTask(store.readAccountRecord("alice", "big"))->at("x").get<std::string>().size(),
            size_t(kAccountRecordWriteLimit - 8));
  try {
    (void)store.writeAccountRecord("alice", "big", recordOfSize(kAccountRecordWriteLimit + 1));
    ADD_FAILURE() << "oversize write queued";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.text(), "Sync record too large");
  }
  EXPECT_THROW((void)store.writeAccountRecord("alice", "list", Json::array()), FormatError);

  // A sealed file of exactly 8 MiB is read; one byte more is refused without being touched.
  const QString fileName = accountRecordFileName(u"alice", u"huge");
  const DataKey key = runTask(store.accountRecordKey());
  const QByteArray exact = sealRecord(toJsonBytes(recordOfSize(kAccountRecordReadLimit - 28)), fileName.toLatin1(), key);
  ASSERT_EQ(exact.size(), kAccountRecordReadLimit);
  testing::writeTestFile(pathOf("alice", "huge"), exact);
  EXPECT_TRUE(runTask(store.readAccountRecord("alice", "huge")));
  testing::writeTestFile(pathOf("alice", "huge"), exact + ' ');
  EXPECT_EQ(readErrorOf(store, "alice", "huge"), AccountSyncReadError::invalidRecord);
  EXPECT_EQ(testing::fileContents(pathOf("alice", "huge")).size(), kAccountRecordReadLimit + 1);
}

TEST_F(AccountRecordStoreTest, DamagedOrForeignFilesAreRefusedAndLeftInPlace) {
  runTask(store.writeAccountRecord("alice", "habits", Json{{"n", 1}}));
  runTask(store.writeAccountRecord("alice", "radar-preferences", Json{{"n", 2}}));
  const QString path = pathOf("alice", "habits");
  const QByteArray good = testing::fileContents(path);
  const QString fileName = accountRecordFileName(u"alice", u"habits");
  const DataKey key = runTask(store.accountRecordKey());
  const auto flipped = [&](qsizetype position) {
    QByteArray bytes = good;
    bytes[position] = char(bytes[position] ^ 0x01);
    return bytes;
  };
  const struct {
    const char* what;
    QByteArray bytes;
    AccountSyncReadError expected;
  } cases[] = {
      {"nonce changed", flipped(3), AccountSyncReadError::authentication},
      {"cipher text changed", flipped(14), AccountSyncReadError::authentication},
      {"tag changed", flipped(good.size() - 1), AccountSyncReadError::authentication},
      {"moved from another record", testing::fileContents(pathOf("alice", "radar-preferences")),
       AccountSyncReadError::authentication},
      {"other key", sealRecord("{\"n\":1}", fileName.toLatin1(), DataKey(QByteArray(32, 'o'))),
       AccountSyncReadError::authentication},
      {"27 bytes", good.first(27), AccountSyncReadError::invalidRecord},
      {"truncated", good.chopped(5), AccountSyncReadError::authentication},
      {"empty", QByteArray(), AccountSyncReadError::invalidRecord},
      {"sealed list", sealRecord("[1,2]", fileName.toLatin1(), key), AccountSyncReadError::invalidRecord},
      {"sealed non-JSON", sealRecord("{n:1}", fileName.toLatin1(), key), AccountSyncReadError::invalidRecord},
      {"sealed bad UTF-8", sealRecord("{\"n\":\"\xff\"}", fileName.toLatin1(), key),
       AccountSyncReadError::invalidRecord},
  };
  for (const auto& c : cases) {
    testing::writeTestFile(path, c.bytes);
    EXPECT_EQ(readErrorOf(store, "alice", "habits"), c.expected) << c.what;
    EXPECT_EQ(testing::fileContents(path), c.bytes) << c.what;
  }
  // A folder where the file should be is a file-system failure.
  QFile::remove(path);
  QDir().mkpath(path);
  EXPECT_EQ(readErrorOf(store, "alice", "habits"), AccountSyncReadError::unavailable);
  EXPECT_THROW(runTask(store.writeAccountRecord("alice", "habits", Json{{"n", 5}})), FileError);
}

TEST_F(AccountRecordStoreTest, KeyRules) {
  // First use creates and stores a 44-character key, once, however many callers share the first use.
  auto a = store.writeAccountRecord("alice", "one", Json{{"n", 1}});
  auto b = store.writeAccountRecord("bob", "one", Json{{"n", 2}});
  auto c = store.readAccountRecord("carol", "one");
  runTask(std::move(a));
  runTask(std::move(b));
  EXPECT_EQ(runTask(std::move(c)), std::nullopt);
  ASSERT_TRUE(storedKey());
  EXPECT_EQ(storedKey()->size(), 44);
  const QString first = *storedKey();
  EXPECT_TRUE(keys.isLoaded(AccountRecordStore::recordKeyName));
  // Later uses do not go to secure storage again.
  secrets.setUnavailable(true);
  EXPECT_TRUE(runTask(store.readAccountRecord("alice", "one")));
  secrets.setUnavailable(false);
  EXPECT_EQ(*storedKey(), first);
}

TEST_F(AccountRecordStoreTest, ALockedOrFailingKeyringPassesItsErrorOnAndCreatesNothing) {
  runTask(store.writeAccountRecord("alice", "one", Json{{"n", 1}}));  // a file exists, so reads need the key
  const QString saved = *storedKey();

  plugins::InMemorySecureStorage fresh;
  fresh.setLocked(true);
  DataKeyStore freshKeys(fresh, folder.path());
  AccountRecordStore other(folder.path(), AccountRecordStore::dataKeyProvider(freshKeys));
  EXPECT_EQ(readErrorOf(other, "alice", "one"), AccountSyncReadError::keyUnavailable);
  EXPECT_THROW(runTask(other.writeAccountRecord("alice", "two", Json::object())), plugins::SecureStorageError);
  fresh.setLocked(false);
  fresh.setUnavailable(true);
  EXPECT_EQ(readErrorOf(other, "alice", "one"), AccountSyncReadError::keyUnavailable);
  EXPECT_TRUE(fresh.entries().empty());
  fresh.setUnavailable(false);
  // The failed loads were forgotten; with the key restored the record opens.
  runTask(fresh.write(options, AccountRecordStore::recordKeyName, saved));
  EXPECT_EQ(*runTask(other.readAccountRecord("alice", "one")), (Json{{"n", 1}}));
  EXPECT_FALSE(QFile::exists(pathOf("alice", "two")));
}

TEST_F(AccountRecordStoreTest, AStoredKeyOfTheWrongLengthIsNeverReplaced) {
  for (int length : {31, 33, 16}) {
    plugins::InMemorySecureStorage bad;
    const QString stored = QString::fromLatin1(QByteArray(length, 'q').toBase64());
    runTask(bad.write(options, AccountRecordStore::recordKeyName, stored));
    CountingSecureStorage counting(bad);
    DataKeyStore badKeys(counting, folder.path());
    AccountRecordStore other(folder.path(), AccountRecordStore::dataKeyProvider(badKeys));
    runTask(store.writeAccountRecord("alice", "one", Json{{"n", 1}}));
    EXPECT_EQ(readErrorOf(other, "alice", "one"), AccountSyncReadError::keyUnavailable) << length;
    try {
      runTask(other.writeAccountRecord("alice", "one", Json::object()));
      ADD_FAILURE() << "write with a bad key succeeded";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), "Invalid sync key");
    }
    EXPECT_EQ(counting.reads, 2) << "each failed load was forgotten";
    EXPECT_EQ(counting.writes + counting.removes, 0) << "the stored value is never replaced";
  }
  // A value that is not base64 at all.
  plugins::InMemorySecureStorage garbage;
  runTask(garbage.write(options, AccountRecordStore::recordKeyName, "not base64!"));
  DataKeyStore garbageKeys(garbage, folder.path());
  EXPECT_THROW(runTask(garbageKeys.loadDataKey(AccountRecordStore::recordKeyName, "Invalid sync key")), FormatError);
}

TEST_F(AccountRecordStoreTest, AReadAfterTheKeyWasRemovedFailsAuthenticationAndKeepsTheFile) {
  runTask(store.writeAccountRecord("alice", "one", Json{{"n", 1}}));
  const QByteArray bytes = testing::fileContents(pathOf("alice", "one"));
  runTask(secrets.remove(options, AccountRecordStore::recordKeyName));
  DataKeyStore newKeys(secrets, folder.path());
  AccountRecordStore other(folder.path(), AccountRecordStore::dataKeyProvider(newKeys));
  EXPECT_EQ(readErrorOf(other, "alice", "one"), AccountSyncReadError::authentication);
  EXPECT_TRUE(storedKey());  // that read created a new key
  EXPECT_EQ(testing::fileContents(pathOf("alice", "one")), bytes);
}

// A store that goes (sign-out, quit) while the keyring still answers its load: the load ends with an
// error and touches nothing of it.
TEST_F(AccountRecordStoreTest, AKeyLoadWaitingWhenItsStoreGoesTouchesNothingOfIt) {
  auto gone = std::make_unique<DataKeyStore>(secrets, folder.path());
  QCoro::Task<DataKey> loading = gone->loadDataKey(AccountRecordStore::recordKeyName, "Invalid sync key");
  QCoro::Task<DataKey> joining = gone->loadDataKey(AccountRecordStore::recordKeyName, "Invalid sync key");
  ASSERT_FALSE(loading.isReady()) << "the load waits for the keyring";
  gone.reset();
  EXPECT_THROW(runTask(std::move(loading)), StateError);
  EXPECT_THROW(runTask(std::move(joining)), StateError);
  EXPECT_FALSE(storedKey()) << "a gone store creates no key";
  runTask(store.writeAccountRecord("alice", "one", Json{{"n", 1}}));
  EXPECT_EQ(*runTask(store.readAccountRecord("alice", "one")), (Json{{"n", 1}}));
}

}  // namespace
}  // namespace zota
