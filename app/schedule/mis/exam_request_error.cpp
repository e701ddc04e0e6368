/*
 * Builds the exception for a status outside 200 to 299, redirects such as 302 included; the shared
 * status helpers set both flags.
 */
#include "app/schedule/mis/exam_request_error.h"

namespace zota {

std::optional<SchoolWebException> examRequestError(int status, const QString& stage) {
  if (status >= 200 && status <= 299) return std::nullopt;
  return SchoolWebException(QStringLiteral("考试时间%1请求失败（HTTP %2）。").arg(stage, QString::number(status)),
                            isRetryableSchoolStatus(status), isReloginSchoolStatus(status));
}

}  // namespace zota
