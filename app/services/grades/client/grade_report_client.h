// Reading the grade report page of MIS over the school web session, for the whole range of academic years.
//
// fetchGradeReportOverMis runs inside one operation of the session's queue: it signs on to MIS, reads the
// report page and, when the page shows another range, switches it to "all academic years" with the
// page's own form. A needs-re-login failure drops the MIS cookies and flag and tries once more with a
// fresh MIS sign-in. Every failure is a SchoolWebException; the texts are the ones the grades screen
// receives (it shows one text of its own for all of them). UI thread only.
#pragma once

#include "app/accounts/school_web/school_web_session.h"
#include "app/services/grades/client/grade_report.h"

#include <QCoroTask>
#include <QString>

namespace zota {

inline const QString kGradeReportPath = QStringLiteral("/mis/student/ssm/gradepublish/webReport.do");
inline constexpr qint64 kGradeReportBodyLimit = 2 * 1024 * 1024;

inline const QString kGradeReportNoFullRangeText = QStringLiteral("成绩报告缺少完整学年范围。");
inline const QString kGradeReportInvalidText = QStringLiteral("成绩报告范围或格式无效，请稍后重试。");
inline const QString kGradeReportSignedOutText = QStringLiteral("成绩报告登录状态已失效，请稍后重试。");

// Inside an operation of the session.
QCoro::Task<GradeReport> fetchGradeReportOverMis(SchoolWebSession& session, QString userId, QString password);

// A failed HTTP status (retryable for 408, 429 and 5xx, re-login for 401 and 403), or the SSO login page
// in place of the report (re-login).
void checkGradeReportResponse(const SchoolWebSession& session, const SchoolWebResponse& response);

// The page read into a report; a page that does not parse is an unavailable report without options.
GradeReport readGradeReportPage(const QString& html);

}  // namespace zota
