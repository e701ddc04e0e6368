// The sealed photo cache: what opens, what gives nothing, and the one key.
#include "app/accounts/school_web/private_portrait_cache.h"

#include "app/base/account_id.h"
#include "app/settings/data_key_store.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

const QString kUser = QStringLiteral("2023010001");
const QString kIcon = QStringLiteral("/messager/usericon/a.jpg");

class PrivatePortraitCacheTest : public ::testing::Test {
 protected:
  QTemporaryDir home;
  plugins::InMemorySecureStorage secrets;
  DataKeyStore keys{secrets, home.path()};
  PrivatePortraitCache cache{keys, home.path() + QStringLiteral("/private-portrait-v1")};

  std::optional<QByteArray> read(const QString& user = kUser, const QString& icon = kIcon) {
    return runTask(cache.readCachedPortrait(user, icon));
  }
  void store(const QByteArray& bytes, const QString& user = kUser, const QString& icon = kIcon) {
    runTask(cache.cacheStudentPhoto(user, icon, bytes));
  }
  QByteArray fileBytes(const QString& user = kUser) {
    QFile file(cache.fileFor(user));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void writeFile(const QString& user, const QByteArray& bytes) {
    QFile file(cache.fileFor(user));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
};

TEST_F(PrivatePortraitCacheTest, APhotoOpensOnlyForItsAccountAndLink) {
  EXPECT_FALSE(read());  // nothing stored yet
  store("jpeg bytes");
  EXPECT_EQ(read(), QByteArray("jpeg bytes"));
  EXPECT_EQ(read(QStringLiteral(" 2023010001 ").toUpper()), QByteArray("jpeg bytes"));  // the same account
  EXPECT_FALSE(read(kUser, QStringLiteral("/messager/usericon/b.jpg")));              // the portal's link changed
  EXPECT_EQ(QFileInfo(cache.fileFor(kUser)).fileName(), accountDigest(kUser) + QStringLiteral(".bin"));
  EXPECT_EQ(fileBytes().size(), 10 + 28);
  EXPECT_FALSE(QFile::exists(cache.fileFor(kUser) + QStringLiteral(".tmp")));

  // Another account's file put in this account's place does not open.
  store("other photo", QStringLiteral("2023010002"));
  writeFile(kUser, fileBytes(QStringLiteral("2023010002")));
  EXPECT_FALSE(read());

  runTask(cache.deletePrivatePortrait(QStringLiteral("2023010002")));
  EXPECT_FALSE(QFile::exists(cache.fileFor(QStringLiteral("2023010002"))));
  runTask(cache.deletePrivatePortrait(QStringLiteral("nobody")));  // nothing to delete is no error
}

TEST_F(PrivatePortraitCacheTest, DamagedFilesGiveNoPhotoAndNoError) {
  store("jpeg bytes");
  QByteArray tampered = fileBytes();
  tampered[14] = char(tampered[14] ^ 1);
  for (const QByteArray& bytes : {tampered, QByteArray("short"), QByteArray()}) {
    writeFile(kUser, bytes);
    EXPECT_FALSE(read());
  }
  writeFile(kUser, QByteArray(PrivatePortraitCache::kMaxFileBytes + 1, 'x'));
  EXPECT_FALSE(read());
}

TEST_F(PrivatePortraitCacheTest, SizeBoundsAndTheKey) {
  store(QByteArray());
  EXPECT_FALSE(QFile::exists(cache.fileFor(kUser)));
  const QByteArray largest(PrivatePortraitCache::kMaxPhotoBytes, 'p');
  store(largest);
  EXPECT_EQ(read(), largest);
  EXPECT_EQ(fileBytes().size(), PrivatePortraitCache::kMaxPhotoBytes + 28);
  store(QByteArray(PrivatePortraitCache::kMaxPhotoBytes + 1, 'q'));
  EXPECT_EQ(read(), largest);  // one byte more is not stored

  // A second store (another process) on the same secure storage and lock folder finds the same key.
  DataKeyStore otherKeys(secrets, home.path());
  PrivatePortraitCache other(otherKeys, cache.folder());
  EXPECT_EQ(runTask(other.readCachedPortrait(kUser, kIcon)), largest);
  EXPECT_EQ(secrets.entries().size(), 1u);

  // A stored key of the wrong length: no photo, and the key is not replaced.
  plugins::InMemorySecureStorage broken;
  runTask(broken.write(SecureStore::platformOptions(SecureStoreOptionSet::installation), PrivatePortraitCache::kKeyName,
                       QStringLiteral("c2hvcnQ=")));
  DataKeyStore brokenKeys(broken, home.path());
  PrivatePortraitCache brokenCache(brokenKeys, cache.folder());
  EXPECT_FALSE(runTask(brokenCache.readCachedPortrait(kUser, kIcon)));
  runTask(brokenCache.cacheStudentPhoto(kUser, kIcon, "new"));
  EXPECT_EQ(read(), largest);
  EXPECT_EQ(broken.entries().begin()->second, QStringLiteral("c2hvcnQ="));
}

}  // namespace
}  // namespace zota
