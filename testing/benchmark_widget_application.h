#pragma once

// The one widgets application of a benchmark program that shows windows, made on first use: offscreen
// unless a platform is set.

#include <QApplication>

namespace zota::testing {

inline QApplication& benchmarkWidgetApplication() {
  static int argc = 1;
  static char name[] = "benchmark";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace zota::testing
