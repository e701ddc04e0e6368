/*
 * Makes and removes the folders in which the app keeps its working files. The three functions
 * report failure differently: privateWorkFolder returns an empty string, also when
 * ensurePrivateFolder refuses the folder; createTemporaryFolder throws FileError; removeFolderTree
 * says nothing.
 */
#include "app/base/private_work_folder.h"

#include "app/base/atomic_file.h"
#include "app/base/user_runtime_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <cstdlib>
#include <sys/stat.h>
#endif

namespace zota {

QString privateWorkFolder() {
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty() || !QDir().mkpath(cache)) return QString();
  const QString work = QDir::cleanPath(cache) + QStringLiteral("/work");
  return ensurePrivateFolder(work) ? QDir::toNativeSeparators(work) : QString();
}

QString createTemporaryFolder(const QString& parent, const QString& prefix) {
  const QString base = QDir(parent).filePath(prefix);
#ifdef Q_OS_WIN
  QTemporaryDir folder(base + QStringLiteral("XXXXXX"));
  if (!folder.isValid()) throw FileError(QStringLiteral("Cannot create a folder in %1: %2").arg(parent, folder.errorString()));
  // Otherwise the destructor would delete the folder on return, and the caller would get the path
  // of nothing.
  folder.setAutoRemove(false);
  return QDir::toNativeSeparators(folder.path());
#else
  QByteArray pattern = QFile::encodeName(base) + "XXXXXX";
  // mkdtemp replaces the six X in the buffer itself, so afterwards `pattern` holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw FileError(QStringLiteral("Cannot create a folder in %1: %2").arg(parent, QString::fromLocal8Bit(std::strerror(errno))));
  }
  return QFile::decodeName(pattern);
#endif
}

void removeFolderTree(const QString& path) {
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  // A link in place of the folder goes, its target stays.
  if (info.isSymLink()) {
    QFile::remove(path);
    return;
  }
  // isDir() follows links, so the link test has to come first.
  if (info.isDir()) QDir(path).removeRecursively();
}

}  // namespace zota
