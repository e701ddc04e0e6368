#include "plugins/secure_storage/secure_storage_plugin.h"

#include "plugins/secure_storage/keychain_secure_storage.h"

namespace zota::plugins {

void registerSecureStoragePlugin(embedding::PluginRegistrar* registrar) {
  registrar->publish<SecureStorageService>(std::make_shared<KeychainSecureStorage>());
}

}  // namespace zota::plugins
