// Lernio screen tests' frames and screenshots: a few turns of the event loop with the post-frame callbacks,
// and a window's picture saved as the build folder's "screenshots/<name>.png".
#pragma once

#include "app/ui/navigation/post_frame.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace zota::testing {

inline void settleLernioFrames() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    flushPostFrameCallbacks();
  }
}

inline bool saveLernioScreenshot(QWidget& window, const QString& name) {
  settleLernioFrames();
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  return window.grab().save(QDir(shots).filePath(name + QStringLiteral(".png")));
}

}  // namespace zota::testing
