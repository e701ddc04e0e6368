#include "app/schedule/mis/mis_timetable_client.h"

#include "app/schedule/mis/exam_page.h"
#include "app/schedule/mis/exam_request_error.h"
#include "app/schedule/mis/mis_links.h"
#include "app/schedule/mis/timetable_page.h"

#include <QPointer>

#include <exception>
#include <optional>

namespace zota {

namespace {

QByteArray misUrlText(const SchoolWebSession& session, const QString& path) {
  return (session.settings().misBaseUrl + path).toUtf8();
}

void requireOpen(const QPointer<SchoolWebSession>& session) {
  if (!session) throw SchoolWebException(SchoolWebSession::kSessionChanged);
}

// What one exam attempt ended with: a result, or a reason to sign on afresh and try once more.
struct ExamAttempt {
  std::optional<ExamTimetableResult> result;
  std::optional<SchoolWebException> retryWith;  // raised as it stands when no attempt is left
};

// A login page or a status that asks for a new login ends the attempt with the MIS flag cleared; any other
// failing status is raised at once. True when the answer may be read.
bool acceptExamAnswer(SchoolWebSession& session, const SchoolWebResponse& answer, const QString& signedOutText,
                      const QString& stage, ExamAttempt& attempt) {
  std::optional<SchoolWebException> error;
  if (session.looksLikeSsoLoginPage(answer)) {
    error.emplace(signedOutText, true, true);
  } else {
    error = examRequestError(answer.statusCode, stage);
    if (!error) return true;
    if (!error->needsRelogin()) throw *error;
  }
  session.setMisSessionFlag(false);
  attempt.retryWith = std::move(error);
  return false;
}

QCoro::Task<ExamAttempt> examAttempt(SchoolWebSession& session, QString password, QString userId, bool force) {
  QPointer<SchoolWebSession> self(&session);
  QCoro::Task<void> signingOn = session.ensureMisSession(password, userId, force);
  co_await std::move(signingOn);
  requireOpen(self);

  ExamAttempt attempt;
  HttpHeaders landingHeaders{{"accept", SchoolWebSession::kPageAccept}};
  QCoro::Task<SchoolWebResponse> opening =
      session.sendSchoolWebRequest("GET", QUrl(QString::fromUtf8(misUrlText(session, kMisLandingPath))), landingHeaders);
  const SchoolWebResponse landing = co_await std::move(opening);
  requireOpen(self);
  if (!acceptExamAnswer(session, landing, kMisSignedOutText, QStringLiteral("入口"), attempt)) co_return attempt;

  const std::optional<QUrl> link = findExamTimetableLink(landing.text, landing.url, session.settings().misBaseUrl);
  if (!link) {
    attempt.result = ExamTimetableResult{ExamTimetableAvailability::unavailable, {}};
    co_return attempt;
  }
  HttpHeaders pageHeaders{{"X-Requested-With", "XMLHttpRequest"},
                          {"referer", landing.url.toEncoded()},
                          {"accept", SchoolWebSession::kPageAccept}};
  QCoro::Task<SchoolWebResponse> reading = session.sendSchoolWebRequest("GET", *link, pageHeaders);
  const SchoolWebResponse page = co_await std::move(reading);
  requireOpen(self);
  if (!acceptExamAnswer(session, page, kMisExamSignedOutText, QStringLiteral("页面"), attempt)) co_return attempt;
  attempt.result = parseExamTimetablePage(page.text);
  co_return attempt;
}

}  // namespace

QCoro::Task<SchoolWebResponse> requestTimetablePage(SchoolWebSession& session) {
  QPointer<SchoolWebSession> self(&session);
  HttpHeaders headers{{"X-Requested-With", "XMLHttpRequest"},
                      {"referer", misUrlText(session, kMisLandingPath)},
                      {"accept", "*/*"}};
  QCoro::Task<SchoolWebResponse> sending =
      session.sendSchoolWebRequest("GET", QUrl(QString::fromUtf8(misUrlText(session, kTimetablePagePath))), headers);
  SchoolWebResponse response = co_await std::move(sending);
  requireOpen(self);
  const int status = response.statusCode;
  if (status < 200 || status > 299) {
    throw SchoolWebException(QStringLiteral("课表请求失败（HTTP %1）。").arg(status), isRetryableSchoolStatus(status),
                             isReloginSchoolStatus(status));
  }
  co_return response;
}

QCoro::Task<TimetableSnapshot> fetchTimetable(SchoolWebSession& session, QString password, QString user) {
  QPointer<SchoolWebSession> self(&session);
  bool force = false;
  bool reloggedAfterFailure = false;
  bool reloggedAfterLoginPage = false;
  for (;;) {
    QCoro::Task<void> signingOn = session.ensureMisSession(password, user, force);
    co_await std::move(signingOn);
    requireOpen(self);

    std::optional<SchoolWebResponse> page;
    std::exception_ptr failure;
    bool relogin = false;
    try {
      QCoro::Task<SchoolWebResponse> requesting = requestTimetablePage(session);
      SchoolWebResponse answer = co_await std::move(requesting);
      page.emplace(std::move(answer));
    } catch (const SchoolWebException& error) {
      failure = std::current_exception();
      relogin = error.needsRelogin();
    }
    requireOpen(self);
    if (failure) {
      if (!relogin || reloggedAfterFailure) std::rethrow_exception(failure);
      reloggedAfterFailure = true;
      session.setMisSessionFlag(false);
      force = true;
      continue;
    }
    if (session.looksLikeSsoLoginPage(*page)) {
      session.setMisSessionFlag(false);
      if (reloggedAfterLoginPage) throw SchoolWebException(kMisSignedOutText, true, true);
      reloggedAfterLoginPage = true;
      force = true;
      continue;
    }
    TimetableSnapshot snapshot = parseTimetablePage(page->text);
    if (snapshot.courses.isEmpty()) throw SchoolWebException(kTimetableParseFailedText, true, false);
    co_return snapshot;
  }
}

QCoro::Task<ExamTimetableResult> fetchExamTimetable(SchoolWebSession& session, QString password, QString userId) {
  for (int attemptIndex = 0;; ++attemptIndex) {
    QCoro::Task<ExamAttempt> running = examAttempt(session, password, userId, attemptIndex > 0);
    ExamAttempt attempt = co_await std::move(running);
    if (attempt.result) co_return ExamTimetableResult(*attempt.result);
    if (attemptIndex > 0) throw *attempt.retryWith;
  }
}

}  // namespace zota
