#include "plugins/webview/web_view_service.h"

namespace zota::plugins {

void registerWebViewPlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<WebViewService>(registrar); }

}  // namespace zota::plugins
