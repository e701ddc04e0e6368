#include "plugins/window_manager/window_manager_service.h"

namespace zota::plugins {

void registerWindowManagerPlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<WindowManagerService>(registrar); }

}  // namespace zota::plugins
