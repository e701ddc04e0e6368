#include "testing/campus/fake_mis.h"

#include "app/base/clock.h"
#include "app/base/iso_time.h"

#include "testing/campus/route_set_helpers.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUrlQuery>

#include <stdexcept>

namespace zota::testing::campus {

namespace {

const QString kReportGet = QStringLiteral("GET ") + kMisGradeReportPath;
const QString kReportPost = QStringLiteral("POST ") + kMisGradeReportPath;

QByteArray escaped(const std::string& text) { return htmlEscaped(text); }
QByteArray escaped(const MisJson& text) { return text.is_string() ? htmlEscaped(text.get<std::string>()) : QByteArray(); }

// A form field of an "application/x-www-form-urlencoded" body, "+" read as a space.
QString formField(const QByteArray& body, const QString& name) {
  QByteArray spaced = body;
  spaced.replace('+', ' ');
  return QUrlQuery(QString::fromUtf8(spaced)).queryItemValue(name, QUrl::FullyDecoded);
}

// A line of the report spanning the table.
QByteArray lineRow(const QByteArray& text, int columns) {
  return "<tr><td colspan=\"" + QByteArray::number(columns) + "\" class=\"line\">" + text + "</td></tr>\n";
}

QByteArray totalsRow(const char* label, const MisJson& totals, bool score) {
  QByteArray row = "<tr class=\"total\"><td colspan=\"3\">" + QByteArray(label) + "</td>";
  for (const MisJson& value : totals) row += "<td>" + escaped(value) + "</td>";
  row += score ? "<td></td><td></td><td></td></tr>\n" : "<td></td><td></td></tr>\n";
  return row;
}

const QByteArray kSignOnPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>统一身份认证</title></head><body>"
    "<form method=\"post\" action=\"/auth/pwd/tencent/login\"><input name=\"userName\">"
    "<input type=\"password\" name=\"password\"><button>登录 login</button></form></body></html>";

QByteArray joinedLines(const MisJson& lines) {
  QByteArray joined;
  for (const MisJson& line : lines) {
    if (!joined.isEmpty()) joined += "<br>";
    joined += escaped(line);
  }
  return joined;
}

const QByteArray kPageHead = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";

}  // namespace

MisPageFault MisPageFault::timetableWithoutSections() {
  return page(kPageHead + "课表 - ZOTA MIS</title></head><body><h1>ZOTA MIS</h1><p>暂无课表数据。</p></body></html>");
}

MisPageFault MisPageFault::examPageWithoutTables() {
  return page(kPageHead + "考试时间表 - ZOTA MIS</title></head><body><h1>ZOTA MIS</h1><p>考试安排尚未公布。</p></body></html>");
}

QString FakeMis::defaultDemoDataFolder() { return QStringLiteral(ZOTA_CAMPUS_DEMO_DATA_DIR "/mis"); }

FakeMis::FakeMis(FakeSingleSignOn& sso, QString appId, QString demoDataFolder)
    : sso_(sso),
      appId_(std::move(appId)),
      landingPage_("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>ZOTA MIS</title></head>"
                   "<body><h1>ZOTA MIS</h1><a href=\"/mis/student/tts/timetable_min.do\">课表</a>"
                   "<a href=\"/mis/student/ssm/gradepublish/webReport.do\">成绩报告</a>"
                   "<a href=\"/mis/student/es/examSchedule.do\">Exam Timetable 考试时间表</a></body></html>"),
      grades_(readJsonFile(QDir(demoDataFolder).filePath(QStringLiteral("grade_reports.json")))),
      timetables_(readJsonFile(QDir(demoDataFolder).filePath(QStringLiteral("timetables.json")))) {}

void FakeMis::setTimetableStudent(const QString& userName, const MisJson& student) {
  timetables_["students"][userName.toStdString()] = student;
}

MisJson FakeMis::timetableStudent(const QString& userName) const {
  return timetables_.value("students", MisJson::object()).value(userName.toStdString(), MisJson::object());
}

void FakeMis::addTimetableFault(MisPageFault fault, int times) {
  for (int i = 0; i < times; ++i) timetableFaults_.push_back(fault);
}

void FakeMis::clearFaults() {
  gradeFaults_.clear();
  timetableFaults_.clear();
  examFaults_.clear();
  landingFaults_.clear();
  timetableStatus_.reset();
}

void FakeMis::addExamFault(MisPageFault fault, int times) {
  for (int i = 0; i < times; ++i) examFaults_.push_back(fault);
}

FakeResponse FakeMis::answerScripted(std::deque<MisPageFault>& faults, QByteArray page) {
  if (faults.empty()) return FakeResponse::html(page);
  const MisPageFault fault = faults.front();
  faults.pop_front();
  switch (fault.kind) {
    case MisPageFault::Kind::status:
      return FakeResponse::text(fault.status, QByteArray());
    case MisPageFault::Kind::ssoLoginPage:
      return FakeResponse::html(kSignOnPage);
    case MisPageFault::Kind::rawPage:
      return FakeResponse::html(fault.body);
    case MisPageFault::Kind::stall: {
      FakeResponse late = FakeResponse::html(page);
      late.headersDelay = fault.delay;
      return late;
    }
    case MisPageFault::Kind::keepRange:
      break;
  }
  return FakeResponse::html(page);
}

QByteArray FakeMis::timetablePage(const QString& userName) const {
  const MisJson student = timetableStudent(userName);
  const MisJson profile = student.value("profile", MisJson::object());
  QByteArray page = kPageHead + "课表 - ZOTA MIS</title></head>\n<body>\n<div class=\"profile\">\n";
  page += "<p class=\"studentid\">Student ID 学号: <span>" + userName.toHtmlEscaped().toUtf8() + "</span></p>\n";
  page += "<p class=\"name\">Name 姓名: <span>" + escaped(profile.value("name", MisJson())) + "</span></p>\n";
  page += "<p class=\"programme\">Programme 专业: <span>" + escaped(profile.value("programme", MisJson())) + "</span></p>\n";
  page += "<p class=\"year\">Year 年级: <span>" + escaped(profile.value("year", MisJson())) + "</span></p>\n</div>\n";
  page += "<form><select id=\"semesterList\" name=\"semester\">\n";
  for (const MisJson& semester : timetables_.value("semesters", MisJson::array())) {
    page += "<option value=\"" + escaped(semester.value("value", MisJson())) + "\"";
    if (semester.value("selected", false)) page += " selected";
    page += ">" + escaped(semester.value("label", MisJson())) + "</option>\n";
  }
  page += "</select></form>\n<table class=\"tablestyle-2 timetable\">\n<tr><th>Section</th><th>Category</th><th>Code</th>"
          "<th>Name</th><th>Teacher</th><th>Time</th><th>Room</th><th>Units</th><th>Remark</th></tr>\n";
  for (const MisJson& course : student.value("courses", MisJson::array())) {
    MisJson times = MisJson::array();
    MisJson rooms = MisJson::array();
    for (const MisJson& meeting : course.value("meetings", MisJson::array())) {
      times.push_back(meeting.value("time", MisJson()));
      rooms.push_back(meeting.value("room", MisJson()));
    }
    page += "<tr><th>" + escaped(course.value("section", MisJson())) + "</th><td>" +
            escaped(course.value("category", MisJson())) + "</td><td>" + escaped(course.value("code", MisJson())) +
            "</td><td>" + escaped(course.value("name", MisJson())) + "</td><td>" +
            joinedLines(course.value("teachers", MisJson::array())) + "</td><td>" + joinedLines(times) + "</td><td>" +
            joinedLines(rooms) + "</td><td>" + escaped(course.value("units", MisJson())) + "</td><td>" +
            escaped(course.value("remark", MisJson())) + "</td></tr>\n";
  }
  page += "</table>\n</body></html>\n";
  return page;
}

QByteArray FakeMis::examPage(const QString& userName) const {
  const MisJson student = timetableStudent(userName);
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  QByteArray page = kPageHead + "Examination Timetable - ZOTA MIS</title></head>\n<body>\n"
                    "<table class=\"examTable\">\n<tr><th>Course Code</th><th>Course Title</th><th>Exam Date</th>"
                    "<th>Exam Time</th><th>Venue</th><th>Seat No.</th><th>Remarks</th></tr>\n";
  for (const MisJson& exam : student.value("exams", MisJson::array())) {
    const QDate date = campusDateOf(systemClock().now()).addDays(exam.value("inDays", 0));
    const QString format = QString::fromStdString(exam.value("format", std::string("yyyy-MM-dd")));
    page += "<tr><td>" + escaped(exam.value("code", MisJson())) + "</td><td>" + escaped(exam.value("name", MisJson())) +
            "</td><td>" + english.toString(date, format).toUtf8() + "</td><td>" + escaped(exam.value("time", MisJson())) +
            "</td><td>" + escaped(exam.value("venue", MisJson())) + "</td><td>" + escaped(exam.value("seat", MisJson())) +
            "</td><td>" + escaped(exam.value("remark", MisJson())) + "</td></tr>\n";
  }
  page += "</table>\n</body></html>\n";
  return page;
}

int FakeMis::requestCount(const QString& path) const {
  const auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

void FakeMis::setGradeStudent(const QString& userName, const MisJson& student) {
  grades_["students"][userName.toStdString()] = student;
}

MisJson FakeMis::gradeStudent(const QString& userName) const {
  return grades_.value("students", MisJson::object()).value(userName.toStdString(), MisJson::object());
}

void FakeMis::addGradeFault(MisGradeFault fault, int times) {
  for (int i = 0; i < times; ++i) gradeFaults_.push_back(fault);
}

void FakeMis::mount(FakeHttpsServer& server, const QUrl& ssoBaseUrl) {
  ssoBaseUrl_ = ssoBaseUrl;
  auto toSso = [this] {
    return FakeResponse::redirect(302, ssoBaseUrl_.toEncoded() + "/auth/sso/ssoLogin?service=" + appId_.toUtf8());
  };
  auto sessionOf = [this](const FakeHttpRequest& request) -> std::optional<QString> {
    if (requestCookie(request, QStringLiteral("CAMPUS_TGC"))) campusCookieSeen_ = true;
    const std::optional<QString> session = requestCookie(request, QStringLiteral("MIS_SESSION"));
    if (!session || !sessions_.count(*session)) return std::nullopt;
    return session;
  };
  server.route("GET", QStringLiteral("/mis/usr/index.do")).handle([this, toSso, sessionOf](const FakeHttpRequest& request) {
    ++counts_[QStringLiteral("/mis/usr/index.do")];
    if (!sessionOf(request)) return toSso();
    if (!landingFaults_.empty() && landingFaults_.front().first-- == 0) {
      std::deque<MisPageFault> once{landingFaults_.front().second};
      landingFaults_.pop_front();
      return answerScripted(once, landingPage_);
    }
    return FakeResponse::html(landingPage_);
  });
  server.route("GET", QStringLiteral("/mis/sso/callback")).handle([this, toSso](const FakeHttpRequest& request) {
    ++counts_[QStringLiteral("/mis/sso/callback")];
    if (requestCookie(request, QStringLiteral("CAMPUS_TGC"))) campusCookieSeen_ = true;
    const std::optional<QString> user = sso_.redeemTicket(request.queryItem(QStringLiteral("ticket")), appId_);
    if (!user) return toSso();
    const QString session = QStringLiteral("mis-%1").arg(++serial_);
    sessions_[session] = *user;
    return FakeResponse::redirect(302, "/mis/usr/index.do")
        .withHeader("Set-Cookie", "MIS_SESSION=" + session.toUtf8() + "; Path=/mis; Secure; HttpOnly");
  });
  server.route("GET", kMisTimetablePath).handle([this, toSso, sessionOf](const FakeHttpRequest& request) {
    ++counts_[kMisTimetablePath];
    timetableRequests_.append(request);
    const std::optional<QString> session = sessionOf(request);
    if (!session) return toSso();
    if (timetableStatus_) return FakeResponse::text(*timetableStatus_, QByteArray());
    return answerScripted(timetableFaults_, timetablePage(sessions_[*session]));
  });
  server.route("GET", kMisExamPath).handle([this, toSso, sessionOf](const FakeHttpRequest& request) {
    ++counts_[kMisExamPath];
    examRequests_.append(request);
    const std::optional<QString> session = sessionOf(request);
    if (!session) return toSso();
    return answerScripted(examFaults_, examPage(sessions_[*session]));
  });
  for (const QByteArray method : {QByteArray("GET"), QByteArray("POST")}) {
    server.route(method, kMisGradeReportPath).handle([this, toSso, sessionOf](const FakeHttpRequest& request) {
      ++counts_[QString::fromLatin1(request.method) + u' ' + kMisGradeReportPath];
      const std::optional<QString> session = sessionOf(request);
      if (!session) return toSso();
      return answerGradeReport(request, *session);
    });
  }
}

FakeResponse FakeMis::answerGradeReport(const FakeHttpRequest& request, const QString& session) {
  const QString user = sessions_[session];
  if (!sessionRange_.count(session)) {
    sessionRange_[session] = QString::fromStdString(grades_.value("initialRange", std::string()));
  }
  std::optional<MisGradeFault> fault;
  if (!gradeFaults_.empty()) {
    fault = gradeFaults_.front();
    gradeFaults_.pop_front();
  }
  if (fault && fault->kind == MisGradeFault::Kind::status) return FakeResponse::text(fault->status, QByteArray());
  if (fault && fault->kind == MisGradeFault::Kind::ssoLoginPage) return FakeResponse::html(kSignOnPage);
  if (fault && fault->kind == MisGradeFault::Kind::rawPage) return FakeResponse::html(fault->body);

  const bool keepRange = fault && fault->kind == MisGradeFault::Kind::keepRange;
  if (request.method == "POST" && !keepRange) {
    if (formField(request.body, QStringLiteral("button")) != u"Go") return FakeResponse::text(400, "bad form");
    const QString wanted = formField(request.body, QStringLiteral("id"));
    bool known = false;
    for (const MisJson& range : grades_["ranges"]) known = known || QString::fromStdString(range.value("value", "")) == wanted;
    if (!known || wanted.isEmpty()) return FakeResponse::text(400, "unknown range");
    sessionRange_[session] = wanted;
  }
  return FakeResponse::html(gradeReportPage(user, sessionRange_[session]));
}

QByteArray FakeMis::gradeReportPage(const QString& userName, const QString& rangeValue) const {
  QByteArray page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>成绩报告 - ZOTA MIS</title></head>\n<body>\n"
      "<div class=\"banner\">ZOTA MIS · 学生成绩报告</div>\n"
      "<form method=\"post\" action=\"/mis/student/ssm/gradepublish/webReport.do\">\n"
      "<label for=\"range\">Academic Year 学年</label>\n<select name=\"id\" id=\"range\">\n";
  for (const MisJson& range : grades_.value("ranges", MisJson::array())) {
    const QString value = QString::fromStdString(range.value("value", std::string()));
    page += "<option";
    if (range.contains("value")) page += " value=\"" + escaped(range["value"]) + "\"";
    if (!value.isEmpty() && value == rangeValue) page += " selected=\"selected\"";
    page += ">" + escaped(range.value("label", std::string())) + "</option>\n";
  }
  page += "</select>\n<input type=\"submit\" name=\"button\" value=\"Go\">\n</form>\n";
  page += gradeTable(userName, rangeValue);
  page += "<p class=\"note\">本报告仅供参考，以教务处盖章成绩单为准。</p>\n</body></html>\n";
  return page;
}

QByteArray FakeMis::gradeTable(const QString& userName, const QString& rangeValue) const {
  if (const auto raw = rawTables_.find(rangeValue); raw != rawTables_.end()) return raw->second;
  const MisJson students = grades_.value("students", MisJson::object());
  const MisJson student = students.value(userName.toStdString(), MisJson::object());
  const bool score = student.value("score", false);
  const int columns = score ? 9 : 8;

  QByteArray table = "<table class=\"grade-report\" border=\"1\" cellspacing=\"0\">\n";
  // The student block: a table of its own inside the report's first row.
  table += "<tr><td colspan=\"" + QByteArray::number(columns) + "\"><table class=\"student\"><tr><td>Name 姓名</td><td>" +
           escaped(student.value("name", std::string())) + "</td><td>Student No. 学号</td><td>" + userName.toUtf8() +
           "</td></tr><tr><td>Programme 专业</td><td colspan=\"3\">" +
           escaped(student.value("programme", std::string())) + "</td></tr></table></td></tr>\n";
  table += "<tr><th colspan=\"2\">Course Code</th><th>Course Title</th><th>Unit Attempted</th><th>Unit Gained</th>"
           "<th>Grade</th><th>Grade Point</th>";
  if (score) table += "<th>Score</th>";
  table += "<th>Remarks Code</th></tr>\n";

  bool any = false;
  for (const MisJson& semester : student.value("semesters", MisJson::array())) {
    if (rangeValue != u"ALL" && QString::fromStdString(semester.value("year", std::string())) != rangeValue) continue;
    any = true;
    table += lineRow(escaped(semester.value("label", MisJson())), columns);
    for (const MisJson& course : semester.value("courses", MisJson::array())) {
      table += "<tr>";
      for (std::size_t i = 0; i < course.size(); ++i) {
        if (i == 7 && !score) continue;
        table += "<td>" + escaped(course[i]) + "</td>";
      }
      table += "</tr>\n";
    }
    table += totalsRow("Semester Total:", semester.value("totals", MisJson::array()), score);
    table += lineRow("Semester GPA = " + escaped(semester.value("gpa", MisJson())), columns);
    if (semester.value("deansList", false)) table += lineRow("Dean&#39;s List", columns);
    const MisJson cumulative = semester.value("cumulative", MisJson::object());
    if (cumulative.contains("totals")) table += totalsRow("Cumulative Total:", cumulative["totals"], score);
    if (cumulative.contains("gpa")) table += lineRow("Cumulative GPA = " + escaped(cumulative["gpa"]), columns);
    table += "<tr><td colspan=\"" + QByteArray::number(columns) + "\">&nbsp;</td></tr>\n";
  }
  if (!any) table += lineRow("No records found.", columns);
  table += "</table>\n";
  return table;
}

}  // namespace zota::testing::campus
