// The timetable page reader over a fixture page of the MIS layout, and its line rules as tables.
#include "app/schedule/mis/timetable_page.h"
#include "app/schedule/mis/mis_test_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

TimetableCourseMeeting meeting(int weekday, const char* day, const char* start, const char* end, int startMinutes,
                               int endMinutes, const char* room) {
  return {weekday, QString::fromLatin1(day), QString::fromLatin1(start), QString::fromLatin1(end), startMinutes,
          endMinutes, QString::fromUtf8(room)};
}

TEST(TimetablePageTest, ReadsTheFixturePage) {
  const TimetableSnapshot snapshot = parseTimetablePage(misFixture("timetable_page.html"));

  EXPECT_EQ(snapshot.profile, (TimetableProfile{"2230012345", "CHAN Tai Man", "BSc Computer Science", "3"}));
  // The option without a value and the one without a name are not offered.
  EXPECT_EQ(snapshot.semesters, (QList<TimetableSemesterOption>{{"2025-26-A", "2025-26 Semester A", false},
                                                                {"2025-26-B", "2025-26 Semester B", true}}));
  EXPECT_EQ(snapshot.selectedSemesterId, u"2025-26-B");
  EXPECT_EQ(snapshot.selectedSemesterName, u"2025-26 Semester B");
  EXPECT_EQ(snapshot.examAvailability, ExamTimetableAvailability::unavailable);
  EXPECT_TRUE(snapshot.exams.isEmpty());

  // The header row, the 7-cell row, the row without a th and the other table's row are not courses.
  ASSERT_EQ(snapshot.courses.size(), 3);
  const TimetableCourse& first = snapshot.courses[0];
  EXPECT_EQ(first.section, u"L01");
  EXPECT_EQ(first.category, u"Major Required");
  EXPECT_EQ(first.code, u"COMP3001");
  EXPECT_EQ(first.name, u"Data Structures");
  EXPECT_EQ(first.teacher, u"WONG Ka Ho; LEE Mei");
  // The reversed Friday line is dropped; its room line stays in rooms.
  EXPECT_EQ(first.meetings, (QList<TimetableCourseMeeting>{meeting(1, "Mon", "9:00", "9:50", 540, 590, "Y5-302"),
                                                           meeting(4, "Thu", "14:00", "15:50", 840, 950, "LT-1")}));
  EXPECT_EQ(first.rooms, (QStringList{"Y5-302", "LT-1", "LT-9"}));
  EXPECT_EQ(first.units, u"3");
  EXPECT_EQ(first.remark, u"");

  // Ten cells: the first eight count. "mon" is not a day label; rooms go by line position, so the lines
  // after the first have no room.
  const TimetableCourse& second = snapshot.courses[1];
  EXPECT_EQ(second.section, u"T02");
  EXPECT_EQ(second.meetings, (QList<TimetableCourseMeeting>{meeting(3, "Wed", "10:00", "11:50", 600, 710, ""),
                                                            meeting(6, "Sat", "8:30", "9:20", 510, 560, "")}));
  EXPECT_EQ(second.rooms, QStringList{"B4-201"});
  EXPECT_EQ(second.remark, u"Block week");

  // A newline in the cell's text separates lines as a <br> does.
  const TimetableCourse& third = snapshot.courses[2];
  EXPECT_EQ(third.code, u"");
  EXPECT_EQ(third.name, u"Chinese & Culture");
  EXPECT_EQ(third.teacher, u"");
  EXPECT_EQ(third.meetings, (QList<TimetableCourseMeeting>{meeting(7, "Sun", "19:00", "21:50", 1140, 1310, "Online"),
                                                           meeting(2, "Tue", "12:00", "12:50", 720, 770, "")}));
}

TEST(TimetablePageTest, ChoosesTheSemester) {
  struct Case {
    const char* options;
    const char* id;
    const char* name;
  };
  const Case cases[] = {
      {"<option value=a>A<option value=b>B", "a", "A"},                    // none selected: the first
      {"<option value=a>A<option value=b selected>B", "b", "B"},           // the selected one
      {"<option value=a selected>A<option value=b selected>B", "a", "A"},  // the first selected
      {"<option value='' selected>Pick<option value=b>B", "b", "B"},       // an empty id is not offered
      {"<option value=a selected>  <option value=b>B", "b", "B"},          // nor an empty name
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const QString html = QStringLiteral("<select id=semesterList>%1</select>").arg(QString::fromLatin1(c.options));
    const TimetableSnapshot snapshot = parseTimetablePage(html);
    EXPECT_EQ(snapshot.selectedSemesterId, QString::fromLatin1(c.id)) << c.options;
    EXPECT_EQ(snapshot.selectedSemesterName, QString::fromLatin1(c.name)) << c.options;
  }
  // Options of another list are not semesters.
  EXPECT_TRUE(parseTimetablePage(u"<select id=other><option value=a>A</select>").semesters.isEmpty());
}

TEST(TimetablePageTest, ReadsMeetingLines) {
  struct Case {
    const char* line;
    std::optional<TimetableCourseMeeting> meeting;
  };
  const Case cases[] = {
      {"Thu 14:00 - 15:50", meeting(4, "Thu", "14:00", "15:50", 840, 950, "R")},
      {"Mon 9:00 - 9:50", meeting(1, "Mon", "9:00", "9:50", 540, 590, "R")},
      {"Sun 7:05-8:00", meeting(7, "Sun", "7:05", "8:00", 425, 480, "R")},
      {"Fri 11:00 - 10:00", std::nullopt},  // end before start
      {"Fri 10:00 - 10:00", std::nullopt},  // no length
      {"mon 9:00 - 9:50", std::nullopt},    // letter case as the page writes it
      {"MON 9:00 - 9:50", std::nullopt},
      {"Mon 9:00 - 9:50 (odd weeks)", std::nullopt},
      {"Mon 900 - 950", std::nullopt},
      {"Mon 9:00 - 123:50", std::nullopt},
      {"Xyz 9:00 - 9:50", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseMeetingLine(QString::fromLatin1(c.line), QStringLiteral("R")), c.meeting) << c.line;
  }
}

TEST(TimetablePageTest, ClockLabelsAndWeekdays) {
  const std::pair<const char*, int> clocks[] = {{"9:05", 545}, {"14:00", 840}, {"0:00", 0}, {"7:xx", 420},
                                                {"x:30", 30},  {"9", 0},       {"1:2:3", 0}, {"", 0}};
  for (const auto& [label, minutes] : clocks) EXPECT_EQ(parseClockLabel(QString::fromLatin1(label)), minutes) << label;
  const std::pair<const char*, int> days[] = {{"Mon", 1}, {"Tue", 2}, {"Wed", 3}, {"Thu", 4}, {"Fri", 5},
                                              {"Sat", 6}, {"Sun", 7}, {"sun", 1}, {"", 1}};
  for (const auto& [label, day] : days) EXPECT_EQ(weekdayNumberOf(QString::fromLatin1(label)), day) << label;
}

TEST(TimetablePageTest, CellLinesSplitAtEveryLineBreakForm) {
  const std::pair<const char16_t*, QStringList> cases[] = {
      {u"<td>A<br>B<BR/>C<br />D<Br\t/>E</td>", {"A", "B", "C", "D", "E"}},
      {u"<td> A&nbsp;&nbsp;B <br><br> <b>C</b>&amp;D </td>", {"A B", "C&D"}},
      {u"<td>A\nB</td>", {"A", "B"}},
      {u"<td><span>A<br>B</span></td>", {"A", "B"}},
      {u"<td>&lt;br&gt;</td>", {"<br>"}},  // an escaped tag is text, not a break
      {u"<td> </td>", {}},
  };
  for (const auto& [html, lines] : cases) {
    const HtmlDocument document = HtmlDocument::parse(QStringLiteral("<table><tr>%1</tr></table>").arg(html));
    const HtmlNode* cell = document.root().querySelector(HtmlSelector(u"td"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cellLines(*cell), lines) << QString::fromUtf16(html).toStdString();
  }
}

TEST(TimetablePageTest, PagesWithoutTheLayoutGiveAnEmptySnapshot) {
  for (const char16_t* html : {u"", u"<html>", u"<table class=tablestyle-2><tr><th>x</th></tr></table>",
                               u"\u0000\u00ff<<<>>>"}) {
    const TimetableSnapshot snapshot = parseTimetablePage(html);
    EXPECT_TRUE(snapshot.courses.isEmpty());
    EXPECT_TRUE(snapshot.semesters.isEmpty());
    EXPECT_EQ(snapshot.profile, TimetableProfile{});
  }
}

TEST(TimetablePageTest, HostilePagesEnd) {
  // Nesting 10,000 deep in 5 MB, and one cell of 2,000 meeting lines: both must simply end (their speed
  // is the benchmark's business).
  QString deep;
  for (int i = 0; i < 10000; ++i) deep += QStringLiteral("<div class=studentid><table class=tablestyle-2><tr><th>");
  deep += QString(5 * 1024 * 1024 - deep.size(), u'x');
  EXPECT_TRUE(parseTimetablePage(deep).courses.isEmpty());

  QString lines;
  for (int i = 0; i < 2000; ++i) lines += QStringLiteral("Mon %1:00 - %1:50<br>").arg(i % 24);
  const QString page =
      QStringLiteral("<table class=tablestyle-2><tr><th>L</th><td>c</td><td>C</td><td>N</td><td>T</td><td>%1</td>"
                     "<td>R</td><td>3</td><td></td></tr></table>")
          .arg(lines);
  const TimetableSnapshot snapshot = parseTimetablePage(page);
  ASSERT_EQ(snapshot.courses.size(), 1);
  EXPECT_EQ(snapshot.courses[0].meetings.size(), 2000);
}

}  // namespace
}  // namespace zota
