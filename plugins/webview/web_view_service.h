// The embedded web view plug-in's service. Not provided by this desktop build yet: isAvailable() is false
// and every call raises PluginUnavailableError.
#pragma once

#include "plugins/common/unavailable_plugin_service.h"

namespace zota::plugins {

class WebViewService : public UnavailablePluginService {
 public:
  static constexpr const char* serviceId = "zota.webview";
  WebViewService() : UnavailablePluginService("webview") {}
};

// Registrar name "WebViewPlugin".
void registerWebViewPlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
