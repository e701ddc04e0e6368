// The engine: loads the app image, runs its entries, owns the messenger pair and the plug-in services.
#pragma once

#include "embedding/app_entry.h"
#include "embedding/engine_project.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace zota::embedding {

class EngineView;

class Engine : public QObject {
  Q_OBJECT
 public:
  // Loads data/app.so of the project once per process and calls its early entry. Call before the
  // QApplication exists. Returns false (and writes the reason to stderr) when the image cannot be loaded.
  static bool preloadAppImage(const EngineProject& project);

  Engine(const EngineProject& project, EngineView* view);
  ~Engine() override;

  // Loads the image if needed and schedules its main entry on the event loop. False when the image
  // or one of its entries is missing.
  bool run();

  // The native end of the messenger: plug-ins and the runner register handlers here.
  BinaryMessenger* messenger();
  PluginRegistrar* registrarForPlugin(const std::string& name);
  const PluginServices& services() const;

  // One-shot: runs once the next frame of the root view has been laid out and rendered.
  void setNextFrameCallback(std::function<void()> callback);
  void reloadSystemFonts();

 private:
  class Private;
  std::unique_ptr<Private> d;
  friend class EngineView;
};

}  // namespace zota::embedding
