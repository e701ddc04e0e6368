#include "app/services/grades/client/grade_report_client.h"

#include "app/net/form_encoding.h"

#include <QPointer>

#include <exception>

namespace zota {

namespace {

QUrl gradeReportUrl(const SchoolWebSession& session) {
  return QUrl(session.settings().misBaseUrl + kGradeReportPath);
}

QCoro::Task<SchoolWebResponse> requestGradeReportPage(SchoolWebSession& session) {
  HttpHeaders headers{{"accept", SchoolWebSession::kPageAccept},
                      {"referer", (session.settings().misBaseUrl + QStringLiteral("/mis/usr/index.do")).toUtf8()}};
  return session.sendSchoolWebRequest("GET", gradeReportUrl(session), std::move(headers), std::nullopt,
                                      kGradeReportBodyLimit);
}

QCoro::Task<SchoolWebResponse> selectFullGradeRange(SchoolWebSession& session, const QString& value) {
  const QUrl url = gradeReportUrl(session);
  HttpHeaders headers{{"accept", SchoolWebSession::kPageAccept},
                      {"content-type", "application/x-www-form-urlencoded"},
                      {"referer", url.toEncoded()}};
  const QByteArray form = encodeFormBody({{QStringLiteral("id"), value}, {QStringLiteral("button"), QStringLiteral("Go")}});
  return session.sendSchoolWebRequest("POST", url, std::move(headers), QString::fromLatin1(form), kGradeReportBodyLimit);
}

// The one option of the full range, with a value.
GradeRangeOption fullRangeOption(const QList<GradeRangeOption>& options) {
  const GradeRangeOption* found = nullptr;
  int count = 0;
  for (const GradeRangeOption& option : options) {
    if (!isAllAcademicYearsLabel(option.label)) continue;
    ++count;
    found = &option;
  }
  if (count != 1 || found->value.isEmpty()) throw SchoolWebException(kGradeReportNoFullRangeText);
  return *found;
}

QCoro::Task<GradeReport> fetchGradeReportAttempt(SchoolWebSession& session, QString userId, QString password,
                                                 bool freshSignOn) {
  QPointer<SchoolWebSession> self(&session);
  QCoro::Task<void> signingOn = session.ensureMisSession(password, userId, freshSignOn);
  co_await std::move(signingOn);
  if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);

  QCoro::Task<SchoolWebResponse> reading = requestGradeReportPage(session);
  SchoolWebResponse page = co_await std::move(reading);
  if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);
  checkGradeReportResponse(session, page);

  const GradeRangeOption full = fullRangeOption(parseGradeRangeOptions(HtmlDocument::parse(page.text)));
  if (!full.selected) {
    QCoro::Task<SchoolWebResponse> switching = selectFullGradeRange(session, full.value);
    SchoolWebResponse switched = co_await std::move(switching);
    if (!self) throw SchoolWebException(SchoolWebSession::kSessionChanged);
    checkGradeReportResponse(session, switched);
    page = std::move(switched);
  }

  GradeReport report = readGradeReportPage(page.text);
  if (report.availability == GradeReportAvailability::unavailable || !isFullRangeReport(report)) {
    throw SchoolWebException(kGradeReportInvalidText);
  }
  co_return GradeReport(report);
}

}  // namespace

void checkGradeReportResponse(const SchoolWebSession& session, const SchoolWebResponse& response) {
  const int status = response.statusCode;
  if (status < 200 || status > 299) {
    throw SchoolWebException(QStringLiteral("成绩报告请求失败（HTTP %1）。").arg(status), isRetryableSchoolStatus(status),
                             isReloginSchoolStatus(status));
  }
  if (session.looksLikeSsoLoginPage(response)) throw SchoolWebException(kGradeReportSignedOutText, false, true);
}

GradeReport readGradeReportPage(const QString& html) {
  try {
    return parseGradeReport(HtmlDocument::parse(html));
  } catch (const FormatError&) {
    return GradeReport{};
  }
}

QCoro::Task<GradeReport> fetchGradeReportOverMis(SchoolWebSession& session, QString userId, QString password) {
  QPointer<SchoolWebSession> self(&session);
  for (int attempt = 0;; ++attempt) {
    std::exception_ptr failure;
    bool relogin = false;
    try {
      QCoro::Task<GradeReport> fetching = fetchGradeReportAttempt(session, userId, password, attempt > 0);
      GradeReport report = co_await std::move(fetching);
      co_return GradeReport(report);
    } catch (const SchoolWebException& error) {
      failure = std::current_exception();
      relogin = error.needsRelogin();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!relogin || !self) std::rethrow_exception(failure);
    session.clearSchoolSystemCookies(OfficialWebTarget::mis);
    if (attempt > 0) std::rethrow_exception(failure);
  }
}

}  // namespace zota
