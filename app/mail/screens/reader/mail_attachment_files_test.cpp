#include "app/mail/screens/reader/mail_attachment_files.h"

#include "app/base/atomic_file.h"
#include "app/lernio/course_pack/course_archive_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace zota {
namespace {

QByteArray attachmentFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

QStringList attachmentFolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(MailAttachmentFilesTest, WritesLandWholeAndLeaveNoPartialFile) {
  QTemporaryDir scratch;
  const QString folder = archiveWorkFolder(scratch.path());
  MailAttachmentFiles files;
  const QString path = folder + QStringLiteral("/key_report.pdf");
  EXPECT_FALSE(files.fileExists(path));
  files.writeFileAtomically("first", path);
  EXPECT_TRUE(files.fileExists(path));
  // A second download of the same part (another page) replaces it whole.
  files.writeFileAtomically("second", path);
  EXPECT_EQ(attachmentFileBytes(path), "second");
  EXPECT_EQ(attachmentFolderEntries(folder), QStringList{QStringLiteral("key_report.pdf")});
  EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST(MailAttachmentFilesTest, APlantedLinkIsNeverWrittenThrough) {
  QTemporaryDir scratch;
  const QString folder = archiveWorkFolder(scratch.path());
  const QString outside = scratch.path() + QStringLiteral("/outside.txt");
  {
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("personal");
  }
  const QString path = folder + QStringLiteral("/key_a.txt");
  ASSERT_TRUE(QFile::link(outside, path));
  MailAttachmentFiles files;
  EXPECT_FALSE(files.fileExists(path));  // a link is no finished download
  files.writeFileAtomically("attachment", path);
  EXPECT_EQ(attachmentFileBytes(outside), "personal");
  EXPECT_FALSE(QFileInfo(path).isSymLink());
  EXPECT_EQ(attachmentFileBytes(path), "attachment");

  // The attachment folder itself a link: refused, nothing made through it.
  QTemporaryDir other;
  QTemporaryDir work;
  ASSERT_TRUE(QFile::link(other.path(), work.path() + QStringLiteral("/zota-mail-attachments")));
  EXPECT_THROW(archiveWorkFolder(work.path()), StateError);
  EXPECT_TRUE(attachmentFolderEntries(other.path()).isEmpty());
}

TEST(MailAttachmentFilesTest, AFailedWriteLeavesNothingBehind) {
  QTemporaryDir scratch;
  const QString folder = archiveWorkFolder(scratch.path());
  MailAttachmentFiles files;
  // A folder at the final name: the rename fails and no file stands there, so the error stands.
  const QString path = folder + QStringLiteral("/key_b.txt");
  ASSERT_TRUE(QDir().mkdir(path));
  EXPECT_THROW(files.writeFileAtomically("bytes", path), FileError);
  EXPECT_EQ(attachmentFolderEntries(folder), QStringList());
}

TEST(MailAttachmentFilesTest, OnlyStalePartialFilesAreMended) {
  QTemporaryDir scratch;
  const QString folder = archiveWorkFolder(scratch.path());
  const auto make = [&](const QString& name, qint64 ageSeconds) {
    QFile file(folder + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const time_t when = time(nullptr) - ageSeconds;
    const utimbuf times{when, when};
    ASSERT_EQ(::utime(QFile::encodeName(file.fileName()).constData(), &times), 0);
  };
  make(QStringLiteral(".1.2.partial"), 2 * 86400);
  make(QStringLiteral(".3.4.partial"), 3600);
  make(QStringLiteral("key_old.pdf"), 5 * 86400);
  removeStalePartialFiles(folder, systemClock().now());
  EXPECT_EQ(attachmentFolderEntries(folder), (QStringList{QStringLiteral(".3.4.partial"), QStringLiteral("key_old.pdf")}));
}

}  // namespace
}  // namespace zota
