/*
 * Checks the work folder and the temporary folders against the real file system, with POSIX modes
 * and symbolic links. The first test spoils the folder in two ways and expects a refusal each
 * time; the second keeps a file outside the deleted tree as the witness that no link was followed.
 */
#include "app/base/private_work_folder.h"

#include "app/base/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace zota {
namespace {

// The permission bits of the entry itself: lstat does not follow a link. If it fails, the test is
// marked failed and the zeroed struct gives mode 0.
mode_t modeOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode & 0777;
}

TEST(PrivateWorkFolderTest, IsAPrivateFolderBelowTheCacheLocation) {
  const QString work = privateWorkFolder();
  ASSERT_FALSE(work.isEmpty());
  EXPECT_TRUE(work.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
  EXPECT_EQ(modeOf(work), 0700u);
  EXPECT_EQ(privateWorkFolder(), work);
  // Opened to others, or replaced by a link, it is refused rather than used.
  ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0755), 0);
  EXPECT_EQ(privateWorkFolder(), QString());
  ASSERT_TRUE(QDir(work).removeRecursively());
  QTemporaryDir elsewhere;
  // The target is itself a private folder of this user, so the refusal must come from the link and
  // not from the mode behind it.
  ASSERT_TRUE(QFile::link(elsewhere.path(), work));
  EXPECT_EQ(privateWorkFolder(), QString());
  QFile::remove(work);
  // With the link gone the name is free, and the folder is made anew.
  EXPECT_EQ(privateWorkFolder(), work);
}

TEST(PrivateWorkFolderTest, TemporaryFoldersAreNewAndPrivateAndGoWithoutFollowingLinks) {
  QTemporaryDir parent;
  const QString a = createTemporaryFolder(parent.path(), "zota-desktop-download-");
  const QString b = createTemporaryFolder(parent.path(), "zota-desktop-download-");
  EXPECT_NE(a, b);
  EXPECT_TRUE(QFileInfo(a).fileName().startsWith("zota-desktop-download-"));
  // The six characters are the random suffix that replaces "XXXXXX".
  EXPECT_EQ(QFileInfo(a).fileName().size(), QString("zota-desktop-download-").size() + 6);
  EXPECT_EQ(modeOf(a), 0700u);
  // A missing parent is an error; it is not created.
  EXPECT_THROW(createTemporaryFolder(parent.filePath("missing"), "x-"), FileError);

  QTemporaryDir outside;
  QFile kept(outside.filePath("kept.txt"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.close();
  ASSERT_TRUE(QFile::link(outside.path(), QDir(a).filePath("link")));
  removeFolderTree(a);
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_TRUE(QFileInfo::exists(outside.filePath("kept.txt")));
  // A link in place of the folder goes; its target stays.
  ASSERT_TRUE(QFile::link(outside.path(), parent.filePath("alias")));
  removeFolderTree(parent.filePath("alias"));
  EXPECT_FALSE(QFileInfo(parent.filePath("alias")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(outside.filePath("kept.txt")));
  removeFolderTree(QString());
}

}  // namespace
}  // namespace zota
