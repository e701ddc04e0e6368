// The main of test programs that show web views: the app's URL schemes and shared GL contexts must be set
// before the application object exists, so these programs cannot use the shared Qt test main.
#include "app/ui/webengine/web_engine_schemes.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char** argv) {
  // The engine's sandbox cannot run as root; tests are the only place it is ever switched off.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  zota::registerWebEngineSchemes();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
