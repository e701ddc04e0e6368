/*
 * Publishes a new DropService through the registrar on each call.
 */
#include "plugins/drag_drop/drop_service.h"

namespace zota::plugins {

void registerDropPlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<DropService>(registrar); }

}  // namespace zota::plugins
