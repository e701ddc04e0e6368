// The folder of the app's own assets: "data/assets" beside the program, where the build copies assets/.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace zota {

inline QString defaultAppAssetsFolder() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
}

}  // namespace zota
