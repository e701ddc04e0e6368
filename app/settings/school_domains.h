// The school's two mail-address domains, derived from the build setting of its web domain.
//
// The web domain is ZOTA_SCHOOL_WEB_DOMAIN (trimmed, lower-cased, a trailing dot dropped); the mail domain
// is its "mail." subdomain, where the school's mailboxes live. Computed once per process.
#pragma once

#include <QString>

namespace zota {

QString schoolWebDomain();
QString schoolMailDomain();

}  // namespace zota
