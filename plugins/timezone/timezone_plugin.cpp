#include "plugins/timezone/timezone_service.h"

namespace zota::plugins {

void registerTimezonePlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<TimezoneService>(registrar); }

}  // namespace zota::plugins
