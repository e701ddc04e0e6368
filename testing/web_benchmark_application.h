// The one Qt application object of a benchmark program that shows web views, made on first use. As in the
// web test main, the engine's sandbox is off only as root, the platform is offscreen unless chosen, and the
// app's URL schemes and shared GL contexts come before the object exists.
#pragma once

#include "app/ui/webengine/web_engine_schemes.h"

#include <QApplication>

#include <unistd.h>

namespace zota::testing {

inline QApplication& webBenchmarkApplication() {
  static int argc = 1;
  static char name[] = "web_benchmark";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    registerWebEngineSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace zota::testing
