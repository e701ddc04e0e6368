/*
 * Turns a failure value into its fixed name and builds the exception's text from that name, while
 * the value itself is kept for callers to branch on.
 */
#include "app/services/checkin/client/qvs_checkin_exception.h"

namespace zota {

QString qvsCheckinFailureName(QvsCheckinFailure failure) {
  switch (failure) {
    case QvsCheckinFailure::authentication:
      return QStringLiteral("authentication");
    case QvsCheckinFailure::permission:
      return QStringLiteral("permission");
    case QvsCheckinFailure::network:
      return QStringLiteral("network");
    case QvsCheckinFailure::invalidData:
      return QStringLiteral("invalidData");
    case QvsCheckinFailure::sessionChanged:
      return QStringLiteral("sessionChanged");
  }
  // Reached only by a value outside the enumerators; the exception text is then
  // "QvsCheckinException()".
  return QString();
}

QvsCheckinException::QvsCheckinException(QvsCheckinFailure failure)
    : Error(QStringLiteral("QvsCheckinException(") + qvsCheckinFailureName(failure) + u')'), failure_(failure) {}

}  // namespace zota
