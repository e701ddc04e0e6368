/*
 * Publishes a new GeolocationService through the registrar on each call.
 */
#include "plugins/geolocation/geolocation_service.h"

namespace zota::plugins {

void registerGeolocationPlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<GeolocationService>(registrar); }

}  // namespace zota::plugins
