// The error of a failed exam timetable request: "考试时间<stage>请求失败（HTTP <status>）。", where the stage
// is "入口" for the MIS landing page and "页面" for the exam timetable page. Retryable for 408, 429 and
// 500 and above; a new login is needed for 401 and 403. None for a status from 200 to 299.
#pragma once

#include "app/accounts/school_web/school_web_exception.h"

#include <QString>

#include <optional>

namespace zota {

std::optional<SchoolWebException> examRequestError(int status, const QString& stage);

}  // namespace zota
