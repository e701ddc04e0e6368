// The program's one main window: hosts the engine's view, registers the plug-ins on its engine and
// on the engines of every window the multi-window plug-in opens, and answers
// "zota/update_environment" (on its own engine only). It becomes visible with the engine's first
// frame.
#pragma once

#include "embedding/engine_project.h"
#include "embedding/method_channel.h"
#include "embedding/view_controller.h"
#include "runner/update_environment_handler.h"
#include "runner/win32_window.h"

#include <memory>

namespace zota::runner {

class MainWindow : public Win32Window {
 public:
  // query: where "systemVersion" comes from; empty means the platform's own.
  MainWindow(RunnerPlatform& platform, const embedding::EngineProject& project, QuerySystemVersion query = {});
  ~MainWindow() override;

  bool handleMessage(QWidget* window, WindowMessage& message) override;

  // Null until the content is created, and after it is destroyed.
  embedding::ViewController* viewController() const { return controller_.get(); }

 protected:
  bool createContent() override;
  void destroyContent() override;

 private:
  // Destroyed in reverse: the channel, then the controller (and its engine), then the project.
  embedding::EngineProject project_;
  std::unique_ptr<embedding::ViewController> controller_;
  std::unique_ptr<embedding::MethodChannel> channel_;
  QuerySystemVersion query_;
};

}  // namespace zota::runner
