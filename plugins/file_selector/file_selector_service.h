// The file selection plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class FileSelectorService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.file_selector";
  FileSelectorService() : UnavailablePluginService("file_selector") {}
};

// Registrar name "FileSelectorPlugin".
void registerFileSelectorPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
