#include "plugins/url_launcher/url_launcher_service.h"

namespace zota::plugins {

void registerUrlLauncherPlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<UrlLauncherService>(registrar); }

}  // namespace zota::plugins
