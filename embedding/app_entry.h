// The contract between the engine and the app image (data/app.so).
//
// The image exports two C entry points:
//   zota_app_early_entry(): called once per process before the QApplication exists (URL schemes,
//     application attributes). It must not create Qt objects that need the application object.
//   zota_app_main(host): called on the UI thread after the engine starts, from the event loop, so every
//     plug-in registered right after the engine was created is already published. The host outlives
//     every use the app makes of it until the engine is destroyed.
#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/plugin_registrar.h"

#include <QString>

#include <string>
#include <vector>

class QObject;
class QWidget;

namespace zota::embedding {

class AppHost {
 public:
  virtual ~AppHost() = default;
  virtual const std::vector<std::string>& entryArguments() const = 0;
  // The app's end of the messenger: send() reaches native handlers, setMessageHandler() receives native sends.
  virtual BinaryMessenger* messenger() = 0;
  virtual const PluginServices& services() const = 0;
  // The assets folder of the project.
  virtual QString assetsPath() const = 0;
  // Makes the widget the root of the view tree; the engine's view takes ownership and fills itself with it.
  virtual void attachRootView(QWidget* root) = 0;
  // An object destroyed together with the host. Work that resumes after an await watches it with a
  // QPointer, since the window (and with it the engine) can close while start-up is still waiting.
  virtual QObject* lifetime() = 0;
};

using AppEarlyEntry = void (*)();
using AppMainEntry = void (*)(AppHost* host);

inline constexpr const char* appEarlyEntrySymbol = "zota_app_early_entry";
inline constexpr const char* appMainEntrySymbol = "zota_app_main";

}  // namespace zota::embedding
