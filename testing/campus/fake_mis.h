// FakeMis: the school's MIS as a route set for a FakeHttpsServer, shared by the tests and the sandbox.
//
// - GET "/mis/usr/index.do": with a MIS session cookie "MIS_SESSION" (path "/mis") the landing page, whose
//   text contains "ZOTA MIS"; without one a 302 to the SSO's "/auth/sso/ssoLogin?service=<appId>".
// - GET "/mis/sso/callback?ticket=...": redeems the ticket at the SSO, starts a session and answers 302 to
//   "/mis/usr/index.do"; a bad ticket goes back to the SSO.
// - GET "/mis/student/ssm/gradepublish/webReport.do": the student's grade report page for the session's
//   academic-year range (a new session starts on the data's "initialRange"): a form with the range
//   selector "select[name=id]" and a "Go" button, and the grade table, one block per semester (heading,
//   course rows, semester totals, semester GPA, Dean's List, cumulative totals and GPA), as the school
//   prints it. POST to the same path with the form fields "id" and "button" = "Go" switches the session's
//   range and answers the page; an unknown range answers 400. Without a session: the 302 to the SSO.
// - GET "/mis/student/tts/timetable_min.do": the session's timetable page (profile, semester list, one
//   table row per course section, as MIS prints it); GET "/mis/student/es/examSchedule.do" the exam
//   timetable page (one table), linked from the landing page as "Exam Timetable". Both only with a session
//   (else the 302 to the SSO); their requests' headers are kept (timetableRequests, examRequests).
// The campus-wide SSO cookie, when the browser sends one, is recorded (campusCookieSeen).
//
// Timetable data: the demo "mis/timetables.json": the semester options and per student the profile, the
// course sections (teacher lines, meetings with their rooms) and the exams, whose dates count from today
// ("inDays") and are printed in the exam's own "format", so the demo's exams always lie ahead.
// Grade data: the demo "mis/grade_reports.json" of the data folder: the range options, the initial range
// and per student the semesters (label, year, courses as the nine cells, totals, GPA, Dean's List, the
// cumulative figures after it) or none ("No records found."); the range "ALL" shows every semester, any
// other range those of its year. Tests replace the options, a student's data or a range's whole table, and
// script faults. Nothing here depends on a test framework. UI thread only; the fake must outlive the
// routes it mounted.
#pragma once

#include "testing/campus/fake_single_sign_on.h"
#include "testing/fake_https_server.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <optional>
#include <map>

namespace zota::testing::campus {

using MisJson = nlohmann::ordered_json;

inline const QString kMisGradeReportPath = QStringLiteral("/mis/student/ssm/gradepublish/webReport.do");
inline const QString kMisTimetablePath = QStringLiteral("/mis/student/tts/timetable_min.do");
inline const QString kMisExamPath = QStringLiteral("/mis/student/es/examSchedule.do");

// One scripted answer of a MIS page, used once, in the order added.
struct MisPageFault {
  enum class Kind {
    status,        // an empty answer with `status`
    ssoLoginPage,  // 200 with the school sign-on page (on the MIS host)
    keepRange,     // a grade report POST that does not switch the range: the page of the range before
    rawPage,       // 200 with `body` as it stands
    stall,         // the page as usual, after `delay` (past a client's request time-out)
  };
  Kind kind = Kind::status;
  int status = 0;
  QByteArray body;
  std::chrono::milliseconds delay{0};

  static MisPageFault httpStatus(int code) { return {Kind::status, code, {}, {}}; }
  static MisPageFault of(Kind kind) { return {kind, 0, {}, {}}; }
  static MisPageFault page(QByteArray html) { return {Kind::rawPage, 200, std::move(html), {}}; }
  static MisPageFault stalled(std::chrono::milliseconds wait) { return {Kind::stall, 200, {}, wait}; }
  // A signed-in timetable page that lists no course section.
  static MisPageFault timetableWithoutSections();
  // An exam page without any table.
  static MisPageFault examPageWithoutTables();
};
using MisGradeFault = MisPageFault;

class FakeMis {
 public:
  // The demo data of the source tree (testing/campus/demo_data/mis).
  static QString defaultDemoDataFolder();

  // Throws std::runtime_error when the data file does not read.
  FakeMis(FakeSingleSignOn& sso, QString appId, QString demoDataFolder = defaultDemoDataFolder());

  void mount(FakeHttpsServer& server, const QUrl& ssoBaseUrl);
  // The landing page's HTML for a signed-in session.
  void setLandingPage(QByteArray html) { landingPage_ = std::move(html); }
  void expireSessions() { sessions_.clear(); }

  // --- Grade report ---
  // The selector's options, each {"value", "label"}; a missing "value" gives an option without one.
  void setGradeRanges(const MisJson& ranges) { grades_["ranges"] = ranges; }
  void setInitialGradeRange(const QString& value) { grades_["initialRange"] = value.toStdString(); }
  // A student's data as in the demo file ({"score", "semesters"}).
  void setGradeStudent(const QString& userName, const MisJson& student);
  MisJson gradeStudent(const QString& userName) const;
  // The whole table of one range for every student, in place of the rendered one.
  void setGradeTableHtml(const QString& rangeValue, QByteArray tableHtml) { rawTables_[rangeValue] = std::move(tableHtml); }
  void addGradeFault(MisGradeFault fault, int times = 1);
  // The page a session of that student sees for the range (for benchmarks and sandbox checks).
  QByteArray gradeReportPage(const QString& userName, const QString& rangeValue) const;

  // --- Timetable and exams ---
  // A student's data as in the demo file ({"profile", "courses", "exams"}).
  void setTimetableStudent(const QString& userName, const MisJson& student);
  MisJson timetableStudent(const QString& userName) const;
  void addTimetableFault(MisPageFault fault, int times = 1);
  void addExamFault(MisPageFault fault, int times = 1);
  // Forgets every scripted answer not used yet (grade report, timetable, exam and landing page).
  void clearFaults();
  // The landing page request after `skip` more landing requests answers the fault instead.
  void addLandingFault(MisPageFault fault, int skip = 0) { landingFaults_.push_back({skip, std::move(fault)}); }
  // Every timetable page request answers this status from now on (none: the scripted or usual answer).
  void setTimetableStatus(std::optional<int> status) { timetableStatus_ = status; }
  // The pages a session of that student sees (for benchmarks and sandbox checks).
  QByteArray timetablePage(const QString& userName) const;
  QByteArray examPage(const QString& userName) const;
  // The requests of each page as they arrived (headers included).
  const QList<FakeHttpRequest>& timetableRequests() const { return timetableRequests_; }
  const QList<FakeHttpRequest>& examRequests() const { return examRequests_; }

  // GET and POST of the report are counted as "GET <path>" and "POST <path>"; other paths by path.
  int requestCount(const QString& path) const;
  bool campusCookieSeen() const { return campusCookieSeen_; }

 private:
  FakeResponse answerGradeReport(const FakeHttpRequest& request, const QString& session);
  QByteArray gradeTable(const QString& userName, const QString& rangeValue) const;
  FakeResponse answerScripted(std::deque<MisPageFault>& faults, QByteArray page);

  FakeSingleSignOn& sso_;
  QString appId_;
  QUrl ssoBaseUrl_;
  QByteArray landingPage_;
  std::map<QString, QString> sessions_;      // session → user
  std::map<QString, QString> sessionRange_;  // session → range value
  std::map<QString, int> counts_;
  MisJson grades_;
  std::map<QString, QByteArray> rawTables_;
  std::deque<MisGradeFault> gradeFaults_;
  MisJson timetables_;
  std::deque<MisPageFault> timetableFaults_;
  std::optional<int> timetableStatus_;
  std::deque<std::pair<int, MisPageFault>> landingFaults_;  // (landing requests still to pass, fault)
  std::deque<MisPageFault> examFaults_;
  QList<FakeHttpRequest> timetableRequests_;
  QList<FakeHttpRequest> examRequests_;
  bool campusCookieSeen_ = false;
  int serial_ = 0;
};

}  // namespace zota::testing::campus
