// The window management plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class WindowManagerService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.window_manager";
  WindowManagerService() : UnavailablePluginService("window_manager") {}
};

// Registrar name "WindowManagerPlugin".
void registerWindowManagerPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
