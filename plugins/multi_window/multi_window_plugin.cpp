/*
 * Creates further app windows, each with its own engine, and keeps them alive in the service. A
 * hook set beforehand runs on each new window and is handed on to that window's own service, so
 * windows opened from there get it too.
 */
#include "plugins/multi_window/multi_window_service.h"

namespace zota::plugins {

MultiWindowService::MultiWindowService() = default;

MultiWindowService::~MultiWindowService() = default;

void MultiWindowService::setWindowCreatedHook(WindowCreatedHook hook) { hook_ = std::move(hook); }

// The service owns the window; the returned pointer is only borrowed.
embedding::ViewController* MultiWindowService::createWindow(const embedding::EngineProject& project, QSize size) {
  auto controller = std::make_unique<embedding::ViewController>(size, project);
  // A half-built controller is destroyed here, before the hook runs or the window is counted.
  if (!controller->engine() || !controller->view()) return nullptr;
  embedding::ViewController* window = controller.get();
  // Before the engine's queued start reaches the app: plug-ins registered here are seen by it.
  if (hook_) hook_(window);
  if (auto child = window->engine()->services().get<MultiWindowService>()) child->setWindowCreatedHook(hook_);
  // The guarded pointer turns null if the view is gone before its first frame.
  QPointer<embedding::EngineView> view = window->view();
  window->engine()->setNextFrameCallback([view] {
    if (view) view->show();
  });
  // Asked for after the callback is set, so that this frame can show the view.
  window->forceRedraw();
  windows_.push_back(std::move(controller));
  return window;
}

int MultiWindowService::windowCount() const { return static_cast<int>(windows_.size()); }

void registerMultiWindowPlugin(embedding::PluginRegistrar* registrar) {
  registrar->publish<MultiWindowService>(std::make_shared<MultiWindowService>());
}

}  // namespace zota::plugins
