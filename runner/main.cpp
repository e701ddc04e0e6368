// zota_qx: prepares the process, opens the main window with the engine and runs the event loop
// until the window is closed.
#include "embedding/engine.h"
#include "embedding/engine_project.h"
#include "runner/entry_arguments.h"
#include "runner/main_window.h"
#include "runner/platform/runner_platform.h"

#include <QApplication>

#include <memory>

using namespace zota;

int main(int argc, char** argv) {
  auto platform = runner::createRunnerPlatform(argc, argv);
  if (!platform->attachParentConsole() && platform->isDebuggerPresent()) platform->openDebugConsole();
  platform->initializeCom();

  embedding::EngineProject project(QStringLiteral("data"));
  project.setEntryArguments(runner::entryArgumentsFromCommandLine(*platform));
  // The app's early entry must run before the application object exists. A missing image is
  // reported here and again when the window's engine cannot start, which ends the program with 1.
  embedding::Engine::preloadAppImage(project);

  QApplication application(argc, argv);
  // Only the main window's destruction ends the loop.
  application.setQuitOnLastWindowClosed(false);

  auto window = std::make_unique<runner::MainWindow>(*platform, project);
  if (!window->createWindow(QStringLiteral("ZOTA.QX"), QPoint(10, 10), QSize(1280, 800))) {
    window.reset();
    return 1;
  }
  window->setQuitWhenDestroyed(true);
  platform->watchTerminationRequests([&window] {
    if (QWidget* handle = window->handle()) handle->close();
  });

  application.exec();

  platform->uninitializeCom();
  window.reset();
  return 0;
}
