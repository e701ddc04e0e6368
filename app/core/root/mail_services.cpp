/*
 * Two function-local statics build the cache, then the factory that takes it; later calls ignore
 * their argument and return the same factory.
 */
#include "app/core/root/mail_services.h"

#include "app/base/application_support_folder.h"
#include "app/mail/engine/mail_cache_store.h"

namespace zota {

MailServiceFactory& processMailServices(DataKeyStore& keys) {
  static auto* cache = new MailCacheStore(applicationSupportFolder(), MailCacheStore::dataKeyProvider(keys));
  static auto* factory = new MailServiceFactory(MailServerSettings{}, cache);
  return *factory;
}

}  // namespace zota
