#include "plugins/palisor/palisor_service.h"

namespace zota::plugins {

void PalisorPluginCApiRegisterWithRegistrar(embedding::PluginRegistrar* registrar) { publishUnavailableService<PalisorService>(registrar); }

}  // namespace zota::plugins
