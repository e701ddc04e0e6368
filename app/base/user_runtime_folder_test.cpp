#include "app/base/user_runtime_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zota {
namespace {

// Sets an environment value for the scope of a test and puts the old one back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

QByteArray native(const QString& path) { return QFile::encodeName(path); }

TEST(UserRuntimeFolderTest, APrivateRuntimeFolderIsUsedAsItIs) {
  QTemporaryDir scratch;
  const QString runtime = scratch.filePath("runtime");
  ASSERT_EQ(::mkdir(native(runtime).constData(), 0700), 0);
  ScopedEnvironment xdg("XDG_RUNTIME_DIR", native(runtime));
  EXPECT_EQ(userRuntimeFolder(), runtime);
}

TEST(UserRuntimeFolderTest, WithoutAUsableRuntimeFolderAPrivateFolderIsMadeInTheTemporaryFolder) {
  QTemporaryDir scratch;
  const QString open = scratch.filePath("open");
  ASSERT_EQ(::mkdir(native(open).constData(), 0700), 0);
  ASSERT_EQ(::chmod(native(open).constData(), 0755), 0);
  const QString temp = scratch.filePath("tmp");
  ASSERT_TRUE(QDir().mkpath(temp));
  ScopedEnvironment tmpdir("TMPDIR", native(temp));
  const QString expected = temp + "/zota-qx-" + QString::number(::geteuid());
  for (const QByteArray& runtime : {QByteArray(), native(open), QByteArray("relative/run")}) {
    ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(userRuntimeFolder(), expected) << runtime.constData();
  }
  struct stat info {};
  ASSERT_EQ(::lstat(native(expected).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UserRuntimeFolderTest, AFolderTakenOverOrOpenToOthersIsRefusedAndNotRepaired) {
  QTemporaryDir scratch;
  const QString target = scratch.filePath("elsewhere");
  ASSERT_EQ(::mkdir(native(target).constData(), 0700), 0);
  const QString link = scratch.filePath("link");
  ASSERT_EQ(::symlink(native(target).constData(), native(link).constData()), 0);
  EXPECT_FALSE(ensurePrivateFolder(link));

  const QString open = scratch.filePath("open");
  ASSERT_EQ(::mkdir(native(open).constData(), 0700), 0);
  ASSERT_EQ(::chmod(native(open).constData(), 0777), 0);
  EXPECT_FALSE(ensurePrivateFolder(open));
  struct stat info {};
  ASSERT_EQ(::lstat(native(open).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u);

  // The same refusal through the fallback: a link squatting the folder's name gives no folder at all.
  const QString temp = scratch.filePath("tmp");
  ASSERT_TRUE(QDir().mkpath(temp));
  ASSERT_EQ(::symlink(native(target).constData(),
                      native(temp + "/zota-qx-" + QString::number(::geteuid())).constData()),
            0);
  ScopedEnvironment tmpdir("TMPDIR", native(temp));
  ScopedEnvironment xdg("XDG_RUNTIME_DIR", QByteArray());
  EXPECT_EQ(userRuntimeFolder(), QString());
  EXPECT_TRUE(ensurePrivateFolder(scratch.filePath("fresh")));
  EXPECT_FALSE(ensurePrivateFolder(QStringLiteral("relative")));
}

}  // namespace
}  // namespace zota
