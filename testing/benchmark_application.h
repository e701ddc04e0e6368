#pragma once

// The one Qt application object of a benchmark program that needs an event loop, made on first use.

#include <QCoreApplication>

namespace zota::testing {

inline QCoreApplication& benchmarkCoreApplication() {
  static int argc = 1;
  static char name[] = "benchmark";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

}  // namespace zota::testing
