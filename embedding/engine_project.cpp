#include "embedding/engine_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zota::embedding {
namespace {

// The project is described before the application object exists, when Qt cannot name the
// program's folder yet, so ask the system.
QString programFolder() {
  QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
  if (!executable.isEmpty()) return QFileInfo(executable).absolutePath();
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QDir::currentPath();
}

}  // namespace

EngineProject::EngineProject(const QString& folder) {
  QString base = QDir::isAbsolutePath(folder) ? folder : QDir(programFolder()).filePath(folder);
  folder_ = QDir::cleanPath(base);
}

QString EngineProject::assetsPath() const { return QDir(folder_).filePath(QStringLiteral("assets")); }

QString EngineProject::icuDataPath() const { return QDir(folder_).filePath(QStringLiteral("icudtl.dat")); }

QString EngineProject::appImagePath() const { return QDir(folder_).filePath(QStringLiteral("app.so")); }

}  // namespace zota::embedding
