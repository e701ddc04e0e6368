// The updater plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class PalisorService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.palisor";
  PalisorService() : UnavailablePluginService("palisor") {}
};

// Registrar name "PalisorPluginCApi".
void PalisorPluginCApiRegisterWithRegistrar(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
