#include "runner/main_window.h"

#include "plugins/multi_window/multi_window_service.h"
#include "runner/platform/runner_platform.h"
#include "runner/plugin_registration.h"

#include <QEvent>

namespace zota::runner {

MainWindow::MainWindow(RunnerPlatform& platform, const embedding::EngineProject& project, QuerySystemVersion query)
    : Win32Window(platform), project_(project), query_(std::move(query)) {
  if (!query_) query_ = [&platform] { return platform.querySystemVersion(); };
}

MainWindow::~MainWindow() {
  channel_.reset();
  controller_.reset();
}

bool MainWindow::handleMessage(QWidget* window, WindowMessage& message) {
  if (controller_ && message.event && controller_->handleTopLevelWindowEvent(message.event)) return true;
  if (message.kind == WindowMessage::Kind::fontChange && controller_ && controller_->engine()) {
    controller_->engine()->reloadSystemFonts();
  }
  return Win32Window::handleMessage(window, message);
}

bool MainWindow::createContent() {
  if (!Win32Window::createContent()) return false;
  QWidget* window = handle();
  if (!window) return false;
  const QSize clientSize = (QSizeF(window->size()) * window->devicePixelRatioF()).toSize();
  channel_.reset();
  controller_ = std::make_unique<embedding::ViewController>(clientSize, project_);
  embedding::Engine* engine = controller_->engine();
  if (!engine || !controller_->view()) return false;

  registerAllPlugins(engine);

  channel_ = std::make_unique<embedding::MethodChannel>(engine->messenger(), updateEnvironmentChannelName);
  channel_->setMethodCallHandler(UpdateEnvironmentHandler(query_));

  // Further windows get the plug-ins but not the update-environment channel.
  if (auto windows = engine->services().get<plugins::MultiWindowService>()) {
    windows->setWindowCreatedHook([](embedding::ViewController* controller) {
      if (controller && controller->engine()) registerAllPlugins(controller->engine());
    });
  }

  attachContentView(controller_->view());
  engine->setNextFrameCallback([this] { showNormal(); });
  controller_->forceRedraw();
  return true;
}

void MainWindow::destroyContent() {
  channel_.reset();
  controller_.reset();
}

}  // namespace zota::runner
