#include "plugins/screen_info/screen_info_service.h"

namespace zota::plugins {

void registerScreenInfoPlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<ScreenInfoService>(registrar); }

}  // namespace zota::plugins
