// Registration of the secure-storage plug-in (registrar name "SecureStoragePlugin").
#pragma once

#include "embedding/plugin_registrar.h"

namespace zota::plugins {

// Publishes a KeychainSecureStorage as the SecureStorageService.
void registerSecureStoragePlugin(embedding::PluginRegistrar* registrar);

}  // namespace zota::plugins
