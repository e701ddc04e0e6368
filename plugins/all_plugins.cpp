/*
 * Holds the one table that pairs each plug-in's registrar name with its registration function. A
 * caller walks the span, makes a registrar under each name and passes it to the function beside
 * it.
 */
#include "plugins/all_plugins.h"

#include "plugins/drag_drop/drop_service.h"
#include "plugins/file_selector/file_selector_plugin.h"
#include "plugins/geolocation/geolocation_service.h"
#include "plugins/local_auth/local_auth_service.h"
#include "plugins/multi_window/multi_window_service.h"
#include "plugins/palisor/palisor_service.h"
#include "plugins/screen_info/screen_info_service.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/timezone/timezone_service.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/vector_animation/vector_animation_service.h"
#include "plugins/webview/web_view_service.h"
#include "plugins/window_manager/window_manager_service.h"

namespace zota::plugins {

// The order of the entries is part of the contract: callers register in this order, and the test
// compares the whole list of names.
std::span<const PluginEntry> allPlugins() {
  // Static storage keeps the returned span valid after the function ends; a local array would
  // leave it dangling.
  static constexpr PluginEntry entries[] = {
      {"DropPlugin", registerDropPlugin},
      {"MultiWindowPlugin", registerMultiWindowPlugin},
      {"PalisorPluginCApi", PalisorPluginCApiRegisterWithRegistrar},
      {"FileSelectorPlugin", registerFileSelectorPlugin},
      {"WebViewPlugin", registerWebViewPlugin},
      {"SecureStoragePlugin", registerSecureStoragePlugin},
      {"TimezonePlugin", registerTimezonePlugin},
      {"GeolocationPlugin", registerGeolocationPlugin},
      {"LocalAuthPlugin", registerLocalAuthPlugin},
      {"VectorAnimationPlugin", registerVectorAnimationPlugin},
      {"ScreenInfoPlugin", registerScreenInfoPlugin},
      {"UrlLauncherPlugin", registerUrlLauncherPlugin},
      {"WindowManagerPlugin", registerWindowManagerPlugin},
  };
  // The span takes its length from the array, so a new entry needs no count changed here.
  return entries;
}

}  // namespace zota::plugins
