// The school's mail-address domain, derived from its web domain (schoolWebDomain in app/base/url_rules.h):
// the "mail." subdomain, where the school's mailboxes live. Computed once per process.
#pragma once

#include <QString>

namespace zota {

QString schoolMailDomain();

}  // namespace zota
