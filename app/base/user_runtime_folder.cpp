#include "app/base/user_runtime_folder.h"

#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zota {

#ifdef Q_OS_WIN

bool ensurePrivateFolder(const QString& path) { return QDir().mkpath(path); }

QString userRuntimeFolder() { return QDir::toNativeSeparators(QDir::tempPath()); }

#else

namespace {

bool isPrivateFolder(const QByteArray& path) {
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

bool ensurePrivateFolder(const QString& path) {
  if (!path.startsWith(QLatin1Char('/'))) return false;
  const QByteArray native = QFile::encodeName(path);
  // mkdir never follows a link at the last component: an existing link makes it fail with EEXIST and
  // the check below refuses it.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  return isPrivateFolder(native);
}

QString userRuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.startsWith(QLatin1Char('/')) && isPrivateFolder(QFile::encodeName(runtime))) {
    return QDir::cleanPath(runtime);
  }
  const QString own = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/zota-qx-") + QString::number(::geteuid());
  return ensurePrivateFolder(own) ? own : QString();
}

#endif

}  // namespace zota
