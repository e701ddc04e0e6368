#include "app/mail/access/mail_credentials.h"

#include "app/settings/school_domains.h"

namespace zota {

MailCredentials mailCredentialsFor(QStringView accountId, const QString& password) {
  QStringView userName = accountId.trimmed();
  if (const qsizetype at = userName.indexOf(u'@'); at >= 0) userName = userName.left(at);
  const QString name = userName.toString();
  return MailCredentials{name, name + u'@' + schoolMailDomain(), password};
}

}  // namespace zota
