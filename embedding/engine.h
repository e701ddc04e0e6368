// The engine: loads the app image, runs its entries, owns the messenger pair and the plug-in services.
//
// Thread: the UI thread only. The image is loaded once per process (dlopen, never unloaded); every
// engine runs the image's main entry with its own host, messenger pair and plug-in services.
// Lifetime: destroying the engine first deletes the app's root view, then the plug-in services and
// registrars, then the messenger pair; messages and replies still queued are dropped.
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
  // QApplication exists. Returns false (and writes the reason to stderr) when the image cannot be loaded
  // or lacks one of its entries.
  static bool preloadAppImage(const EngineProject& project);

  // view: where the app's root view goes; it may be null (the engine then owns the root itself).
  // The view must outlive the engine or be deleted by its owner; the engine tracks it.
  Engine(const EngineProject& project, EngineView* view);
  ~Engine() override;

  // Loads the image if needed (its early entry runs then, once per process) and schedules its main
  // entry on the event loop. False when the image or one of its entries is missing. Runs once; later
  // calls return the first result.
  bool run();

  // The native end of the messenger: plug-ins and the runner register handlers here.
  BinaryMessenger* messenger();
  // One registrar per name for the engine's lifetime; the engine owns it.
  PluginRegistrar* registrarForPlugin(const std::string& name);
  const PluginServices& services() const;

  // One-shot: runs once the next frame of the root view has been laid out and rendered. Replaces a
  // callback that has not fired yet.
  void setNextFrameCallback(std::function<void()> callback);
  // Re-polishes the root view tree and asks for a frame, so new system fonts take effect.
  void reloadSystemFonts();

 private:
  class Private;
  std::unique_ptr<Private> d;
};

}  // namespace zota::embedding
