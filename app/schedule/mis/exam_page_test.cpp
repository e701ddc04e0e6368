// The exam timetable page reader over a fixture page, its time and header rules as tables, and the error
// of a failed exam request.
#include "app/schedule/mis/exam_page.h"
#include "app/schedule/mis/exam_request_error.h"
#include "app/schedule/mis/mis_test_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

ExamTimetableEntry exam(const char* code, const char* name, QDate date, int start, int end, const char* room,
                        const char* seat, const char* remark) {
  return {QString::fromUtf8(code), QString::fromUtf8(name), date, start, end, QString::fromUtf8(room),
          QString::fromUtf8(seat), QString::fromUtf8(remark)};
}

TEST(ExamPageTest, ReadsTheFixturePage) {
  const ExamTimetableResult result = parseExamTimetablePage(misFixture("exam_page.html"));
  EXPECT_EQ(result.availability, ExamTimetableAvailability::available);
  // In start order. The title row above the header is passed over; the second table's copy of COMP3001
  // (other case and blanks, with a remark) takes the first one's place; the reversed time, the PM hour
  // 13, the row with neither code nor name, the short row and the date with a trailing dot are no exams.
  const QList<ExamTimetableEntry> expected{
      exam("COMP3500", "Machine Learning", QDate(2026, 5, 8), 870, 990, "Y5-302", "7", "Open book"),
      exam("GE1001", "Chinese & Culture", QDate(2026, 5, 9), 840, 960, "LT-1", "3", ""),
      exam("comp3001", "DATA STRUCTURES", QDate(2026, 5, 12), 570, 690, "hall a", "12", "Bring ID"),
      exam("COMP4001", "Compilers", QDate(2026, 5, 14), 540, 720, "Hall D", "9", ""),
      exam("", "Academic Writing", QDate(2026, 5, 15), 0, 60, "Online", "", ""),
  };
  EXPECT_EQ(result.exams, expected);
}

TEST(ExamPageTest, PagesWithoutAnExamTableAreEmpty) {
  for (const char16_t* html : {u"", u"<p>No exams</p>", u"<table><tr><th>Course Code</th><th>Exam Date</th></tr></table>",
                               u"<table><tr><th>Course Code</th><th>Exam Date</th><th>Exam Time</th></tr></table>",
                               u"<table><tr><th>Venue</th><th>Date</th><th>Time</th></tr>"
                               u"<tr><td>A</td><td>2026-01-01</td><td>9:00 - 10:00</td></tr></table>"}) {
    const ExamTimetableResult result = parseExamTimetablePage(html);
    EXPECT_EQ(result.availability, ExamTimetableAvailability::empty);
    EXPECT_TRUE(result.exams.isEmpty());
  }
}

TEST(ExamPageTest, OnlyTheFirstHeaderRowCounts) {
  // A second header-like row is a data row (it does not read as an exam); the rows after it still count.
  const ExamTimetableResult result = parseExamTimetablePage(
      u"<table><tr><th>Date</th><th>Time</th><th>Module Name</th></tr>"
      u"<tr><td>Date</td><td>Time</td><td>Module Name</td></tr>"
      u"<tr><td>2026-01-05</td><td>9:00 - 10:00</td><td>Optics</td></tr></table>");
  ASSERT_EQ(result.exams.size(), 1);
  EXPECT_EQ(result.exams[0].courseName, u"Optics");
}

TEST(ExamPageTest, FindsColumnsByHeaderWords) {
  struct Case {
    QStringList headers;
    ExamTableColumns columns;
  };
  const Case cases[] = {
      {{"Course Code", "Course Title", "Exam Date", "Exam Time", "Venue", "Seat No.", "Remarks"}, {0, 1, 2, 3, 4, 5, 6}},
      {{"MODULE CODE", "Module Name", "Date", "Time", "Room", "Seat", "Note"}, {0, 1, 2, 3, 4, 5, 6}},
      {{"课程代码", "课程名称", "考试日期", "考试时间", "考场", "座位", "备注"}, {0, 1, 2, 3, 4, 5, 6}},
      // "^date$" is a whole header only; one header may serve several columns.
      {{"Exam Date and Time", "Date of exam", "Course code / name"},
       {2, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(findExamColumns(c.headers), c.columns) << c.headers.join(u'|').toStdString();
}

TEST(ExamPageTest, ReadsTimeRanges) {
  using Range = std::optional<std::pair<int, int>>;
  const std::pair<const char16_t*, Range> cases[] = {
      {u"2:30 PM - 4:30 PM", std::pair{870, 990}},
      {u"12:00 am to 1:00 am", std::pair{0, 60}},
      {u"11:30 AM – 12:30 PM", std::pair{690, 750}},
      {u" 09:00—11:00 ", std::pair{540, 660}},
      {u"9:00 pm TO 11:59 pm", std::pair{1260, 1439}},
      {u"14:00 – 13:00", std::nullopt},  // end before start
      {u"9:00 - 9:00", std::nullopt},
      {u"13:00 PM - 14:00", std::nullopt},  // a 12-hour suffix on hour 13
      {u"0:30 AM - 1:00 AM", std::nullopt},
      {u"24:00 - 25:00", std::nullopt},
      {u"9:60 - 10:00", std::nullopt},
      {u"9:00", std::nullopt},
      {u"9:00 ~ 10:00", std::nullopt},
      {u"9.00 - 10.00", std::nullopt},
  };
  for (const auto& [text, range] : cases) {
    EXPECT_EQ(parseExamTimeRange(text), range) << QString::fromUtf16(text).toStdString();
  }
}

TEST(ExamPageTest, RowsNeedADateATimeAndACodeOrName) {
  const ExamTableColumns columns{0, 1, 2, 3, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(parseExamRow({"", "Optics", "2026-01-05", "9:00 - 10:00"}, columns).has_value());
  EXPECT_TRUE(parseExamRow({"PHYS1", "", "2026-01-05", "9:00 - 10:00"}, columns).has_value());
  EXPECT_FALSE(parseExamRow({"", "", "2026-01-05", "9:00 - 10:00"}, columns).has_value());
  EXPECT_FALSE(parseExamRow({"PHYS1", "Optics", "2026-02-30", "9:00 - 10:00"}, columns).has_value());
  EXPECT_FALSE(parseExamRow({"PHYS1", "Optics", "2026-01-05", "TBA"}, columns).has_value());
  EXPECT_FALSE(parseExamRow({"PHYS1", "Optics"}, columns).has_value());
}

TEST(ExamPageTest, RequestErrors) {
  struct Case {
    int status;
    const char* stage;
    const char* message;  // null: no error
    bool retryable;
    bool relogin;
  };
  const Case cases[] = {
      {200, "入口", nullptr, false, false},
      {204, "页面", nullptr, false, false},
      {401, "入口", "考试时间入口请求失败（HTTP 401）。", false, true},
      {403, "页面", "考试时间页面请求失败（HTTP 403）。", false, true},
      {408, "页面", "考试时间页面请求失败（HTTP 408）。", true, false},
      {429, "入口", "考试时间入口请求失败（HTTP 429）。", true, false},
      {503, "页面", "考试时间页面请求失败（HTTP 503）。", true, false},
      {503, "入口", "考试时间入口请求失败（HTTP 503）。", true, false},
      {404, "页面", "考试时间页面请求失败（HTTP 404）。", false, false},
      {302, "入口", "考试时间入口请求失败（HTTP 302）。", false, false},
  };
  for (const Case& c : cases) {
    const std::optional<SchoolWebException> error = examRequestError(c.status, QString::fromUtf8(c.stage));
    ASSERT_EQ(error.has_value(), c.message != nullptr) << c.status;
    if (!error) continue;
    EXPECT_EQ(error->text(), QString::fromUtf8(c.message));
    EXPECT_EQ(error->retryable(), c.retryable) << c.status;
    EXPECT_EQ(error->needsRelogin(), c.relogin) << c.status;
  }
}

}  // namespace
}  // namespace zota
