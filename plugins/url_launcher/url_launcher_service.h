// The URL launching plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class UrlLauncherService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.url_launcher";
  UrlLauncherService() : UnavailablePluginService("url_launcher") {}
};

// Registrar name "UrlLauncherPlugin".
void registerUrlLauncherPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
