// GoogleTest main for tests that need a Qt application object.
// Uses the offscreen platform unless the caller chose one (ui tests under Xvfb set QT_QPA_PLATFORM=xcb);
// zota_testing_xcb_main is the same main on the X display.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#ifndef ZOTA_TEST_PLATFORM
#define ZOTA_TEST_PLATFORM "offscreen"
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", ZOTA_TEST_PLATFORM);
  // With an X display about, the offscreen platform loads its GL driver (mesa and LLVM) in every test
  // process: a tenth of the whole suite's CPU, for programs that draw with QPainter only.
  if (qEnvironmentVariableIsEmpty("QT_QPA_OFFSCREEN_NO_GLX")) qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
  // Keep every test's files out of the real home folder.
  QTemporaryDir home;
  if (qEnvironmentVariableIsEmpty("ZOTA_KEEP_HOME")) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
  }
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("runtime")));
  }
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
