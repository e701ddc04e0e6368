// The time-zone lookup plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class TimezoneService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.timezone";
  TimezoneService() : UnavailablePluginService("timezone") {}
};

// Registrar name "TimezonePlugin".
void registerTimezonePlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
