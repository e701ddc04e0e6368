#include "app/mail/screens/reader/mail_attachment_files.h"

#include "app/base/atomic_file.h"
#include "app/base/secure_random.h"
#include "app/lernio/course_pack/course_archive_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zota {

namespace {

quint32 randomBelow2To32() {
  const QByteArray bytes = secureRandomBytes(4);
  quint32 value = 0;
  std::memcpy(&value, bytes.constData(), sizeof value);
  return value;
}

// A name nobody holds yet, taken with O_EXCL: a planted file or link at it fails the download instead
// of being written through.
QString reservePartialFile(const QString& folder) {
  const QString path = folder + QStringLiteral("/.%1.%2.partial").arg(nowMicroseconds()).arg(randomBelow2To32());
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
  if (fd < 0) {
    throw FileError(QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  }
  ::close(fd);
  return path;
}

bool somethingAt(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

}  // namespace

QString MailAttachmentFiles::attachmentFolder() {
  const QString folder = archiveWorkFolder();
  static bool mended = false;
  if (!mended) {
    mended = true;
    removeStalePartialFiles(folder, systemClock().now());
  }
  return folder;
}

bool MailAttachmentFiles::fileExists(const QString& path) {
  // A link at the final name is not our download: only a regular file counts.
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void MailAttachmentFiles::writeFileAtomically(const QByteArray& bytes, const QString& path) {
  const QString partial = reservePartialFile(QFileInfo(path).absolutePath());
  try {
    replaceFileAtomically(path, bytes, partial);
  } catch (const FileError&) {
    const bool finishedElsewhere = fileExists(path);
    if (somethingAt(partial)) ::unlink(QFile::encodeName(partial).constData());
    if (!finishedElsewhere) throw;
  }
  if (somethingAt(partial)) ::unlink(QFile::encodeName(partial).constData());
}

MailAttachmentFiles& deviceAttachmentFiles() {
  static MailAttachmentFiles files;
  return files;
}

void removeStalePartialFiles(const QString& folder, Instant now) {
  const QDir dir(folder);
  const auto entries = dir.entryInfoList({QStringLiteral(".*.partial")}, QDir::Files | QDir::Hidden | QDir::System);
  const Instant cutoff = now - std::chrono::hours(24);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    const Instant modified = fromEpochMilliseconds(entry.lastModified().toMSecsSinceEpoch());
    if (modified < cutoff) QFile::remove(entry.absoluteFilePath());
  }
}

}  // namespace zota
