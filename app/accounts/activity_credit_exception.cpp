#include "app/accounts/activity_credit_exception.h"

namespace zota {

ActivityCreditException::ActivityCreditException(Kind kind)
    : Error(QStringLiteral("ActivityCreditException(") + kindName(kind) + u')'), kind_(kind) {}

QString ActivityCreditException::kindName(Kind kind) {
  switch (kind) {
    case Kind::authentication:
      return QStringLiteral("authentication");
    case Kind::permission:
      return QStringLiteral("permission");
    case Kind::network:
      return QStringLiteral("network");
    case Kind::invalidData:
      return QStringLiteral("invalidData");
    case Kind::sessionChanged:
      return QStringLiteral("sessionChanged");
  }
  return QString();
}

}  // namespace zota
