// The local authentication plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class LocalAuthService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.local_auth";
  LocalAuthService() : UnavailablePluginService("local_auth") {}
};

// Registrar name "LocalAuthPlugin".
void registerLocalAuthPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
