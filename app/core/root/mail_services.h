// The process's mail services: the one mail cache under the app's folder, sealed under a data key of the
// process's account stores, and the factory every mail owner makes its own service from (the build's mail
// hosts). Made on first use from the first call's key store, which must live for the process (the
// process's account stores do); never destroyed, so services still closing after a window has gone finish
// their cache writes. UI thread only.
#pragma once

#include "app/mail/engine/mail_service_factory.h"

namespace zota {

class DataKeyStore;

MailServiceFactory& processMailServices(DataKeyStore& keys);

}  // namespace zota
