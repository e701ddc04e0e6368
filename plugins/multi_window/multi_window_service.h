// The multi-window plug-in's service: further top-level windows, each with its own engine running the
// app image. The runner installs the window-created hook, which registers the plug-ins on every new
// window's engine before that engine runs the app.
//
// Ownership: the service owns the windows it created; they end with it (and so with the engine
// that published it). A window's own multi-window service inherits the hook, so windows opened from
// further windows reach it too.
#pragma once

#include "embedding/plugin_registrar.h"
#include "embedding/view_controller.h"

#include <QSize>

#include <functional>
#include <memory>
#include <vector>

namespace zota::plugins {

class MultiWindowService {
 public:
  static constexpr const char* serviceId = "zota.multi_window";
  using WindowCreatedHook = std::function<void(embedding::ViewController*)>;

  MultiWindowService();
  ~MultiWindowService();

  void setWindowCreatedHook(WindowCreatedHook hook);

  // Creates a window for project (size in logical pixels), calls the hook with its controller, and
  // shows the window once its first frame is ready. Null, without calling the hook, when its engine
  // cannot be created.
  embedding::ViewController* createWindow(const embedding::EngineProject& project, QSize size = QSize(800, 600));
  int windowCount() const;

 private:
  WindowCreatedHook hook_;
  std::vector<std::unique_ptr<embedding::ViewController>> windows_;
};

// Registrar name "MultiWindowPlugin".
void registerMultiWindowPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
