// The MIS requests of the timetable and the exam timetable, each meant to run as one operation of the
// account's SchoolWebSession (the caller queues it): the session's own sign-on to MIS, the page request,
// and the page readers of this folder.
//
// Failures are SchoolWebException with the flags the caller's retry rule reads (retryable, re-login),
// or the transport and time-out errors of the session. A page that is the SSO's login page clears the
// session's MIS flag before anything else, so the next operation signs on afresh.
#pragma once

#include "app/accounts/school_web/school_web_session.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QCoroTask>
#include <QString>

namespace zota {

inline const QString kTimetablePagePath = QStringLiteral("/mis/student/tts/timetable_min.do");
inline const QString kMisLandingPath = QStringLiteral("/mis/usr/index.do");
inline const QString kMisSignedOutText = QStringLiteral("MIS 登录状态已失效，请稍后重试。");
inline const QString kMisExamSignedOutText = QStringLiteral("MIS 考试时间登录状态已失效，请稍后重试。");
inline const QString kTimetableParseFailedText = QStringLiteral("MIS 课表解析失败，请稍后重试。");

// GET of the timetable page as MIS's own page asks for it; "课表请求失败（HTTP <status>）。" outside 2xx
// (retryable for 408, 429 and 5xx, re-login for 401 and 403).
QCoro::Task<SchoolWebResponse> requestTimetablePage(SchoolWebSession& session);

// Signs on to MIS (forced once after a re-login failure or a login page) and reads the timetable page;
// a page without any course section is a retryable failure.
QCoro::Task<TimetableSnapshot> fetchTimetable(SchoolWebSession& session, QString password, QString user);

// The landing page, its exam timetable link (trusted MIS links only) and the exam page, in at most two
// attempts, the second one signing on afresh. No link on the landing page: `unavailable`.
QCoro::Task<ExamTimetableResult> fetchExamTimetable(SchoolWebSession& session, QString password, QString userId);

}  // namespace zota
