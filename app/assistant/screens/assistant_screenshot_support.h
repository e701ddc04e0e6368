// Where the assistant screens' screenshot tests put their shots: ZOTA_BUILD_DIR/screenshots, and
// ZOTA_SCREENSHOT_COPY_DIR as well when it is set.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>

namespace zota::testing {

inline void saveAssistantShot(const QImage& image, const QString& name) {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
  if (const QString copies = qEnvironmentVariable("ZOTA_SCREENSHOT_COPY_DIR"); !copies.isEmpty()) {
    QDir().mkpath(copies);
    image.save(QDir(copies).filePath(name + QStringLiteral(".png")));
  }
}

}  // namespace zota::testing
