// The geolocation plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class GeolocationService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.geolocation";
  GeolocationService() : UnavailablePluginService("geolocation") {}
};

// Registrar name "GeolocationPlugin".
void registerGeolocationPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
