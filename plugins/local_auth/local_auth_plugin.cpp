/*
 * Publishes a new LocalAuthService through the registrar on each call.
 */
#include "plugins/local_auth/local_auth_service.h"

namespace zota::plugins {

void registerLocalAuthPlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<LocalAuthService>(registrar); }

}  // namespace zota::plugins
