// The drag and drop plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class DropService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.drag_drop";
  DropService() : UnavailablePluginService("drag_drop") {}
};

// Registrar name "DropPlugin".
void registerDropPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
