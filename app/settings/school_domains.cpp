#include "app/settings/school_domains.h"

#include "app/base/url_rules.h"

namespace zota {

QString schoolMailDomain() {
  static const QString domain = QStringLiteral("mail.") + schoolWebDomain();
  return domain;
}

}  // namespace zota
