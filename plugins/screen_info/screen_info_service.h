// The screen information plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class ScreenInfoService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.screen_info";
  ScreenInfoService() : UnavailablePluginService("screen_info") {}
};

// Registrar name "ScreenInfoPlugin".
void registerScreenInfoPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
