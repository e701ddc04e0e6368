#include "plugins/file_selector/file_selector_service.h"

namespace zota::plugins {

void registerFileSelectorPlugin(embedding::PluginRegistrar* registrar) { publishUnavailableService<FileSelectorService>(registrar); }

}  // namespace zota::plugins
