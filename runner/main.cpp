// zota_qx: prepares the process, opens the main window with the engine and runs the event loop
// until the window is closed.
#include "embedding/engine.h"
#include "embedding/engine_project.h"
#include "runner/entry_arguments.h"
#include "runner/main_window.h"
#include "runner/platform/runner_platform.h"
#include "runner/single_instance.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

#include <memory>

using namespace zota;

int main(int argc, char** argv) {
  auto platform = runner::createRunnerPlatform(argc, argv);
  if (!platform->attachParentConsole() && platform->isDebuggerPresent()) platform->openDebugConsole();
  platform->initializeCom();

  const std::vector<std::string> arguments = runner::entryArgumentsFromCommandLine(*platform);
  // A second start on the same user's data hands its arguments to the running copy and ends: two copies
  // would each deliver every reminder.
  runner::SingleInstance instance(runner::SingleInstance::runtimeFolder(), runner::SingleInstance::dataFolder());
  if (!instance.tryLock()) {
    QCoreApplication handOff(argc, argv);
    QStringList handed;
    for (const std::string& argument : arguments) handed.append(QString::fromStdString(argument));
    if (instance.handOver(handed)) return 0;
    std::fprintf(stderr, "zota: another ZOTA.QX runs for this user but did not answer\n");
    return 1;
  }

  embedding::EngineProject project(QStringLiteral("data"));
  project.setEntryArguments(arguments);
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
  QObject::connect(&instance, &runner::SingleInstance::activated, [&window](const QStringList& handed) {
    QWidget* handle = window->handle();
    if (!handle) return;
    if (handle->isMinimized()) handle->showNormal();
    handle->raise();
    handle->activateWindow();
    std::fprintf(stderr, "zota: a second start handed over %lld arguments; window raised\n",
                 static_cast<long long>(handed.size()));
  });
  instance.listen();
  platform->watchTerminationRequests([&window] {
    if (QWidget* handle = window->handle()) handle->close();
  });

  application.exec();

  platform->uninitializeCom();
  window.reset();
  return 0;
}
