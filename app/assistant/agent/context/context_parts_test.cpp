#include "app/assistant/agent/context/context_parts.h"

#include "app/base/errors.h"
#include "app/schedule/model/schedule_model_test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace zota {
namespace {

using schedule_test::at;
using schedule_test::course;
using schedule_test::meeting;
using schedule_test::plainEntry;

// Campus dates with no classes (holidays) or another weekday's classes (make-up days).
class PartsDayRule final : public CalendarDayRule {
 public:
  std::map<QDate, std::optional<int>> overrides;
  CalendarDayInfo calendarDayInfo(const TimetableSnapshot*, QDate date) const override {
    const auto found = overrides.find(date);
    return {found == overrides.end() ? std::optional<int>(date.dayOfWeek()) : found->second, {}};
  }
};

TimetableSnapshot partsTimetable() {
  TimetableSnapshot timetable;
  timetable.selectedSemesterId = "2025-2";
  timetable.selectedSemesterName = QStringLiteral("2025-2026 第二学期");
  timetable.profile.programme = " CS ";
  timetable.profile.year = "2";
  TimetableCourse algorithms = course("COMP2001", QStringLiteral("算法  设计"), {meeting(1, 600, 720, "A101")});
  algorithms.teacher = QStringLiteral("张三；李四/王五、赵六\n");
  timetable.courses = {algorithms, course("MATH1001", {}, {meeting(5, 480, 570, "B2")})};
  return timetable;
}

AssistantLocalData partsData(const TimetableSnapshot* timetable, const char* now) {
  AssistantLocalData data;
  data.timetable = timetable;
  data.now = at(now);
  return data;
}

TEST(ContextPartsTest, NextMeetingsFollowTheClockAndTheCalendar) {
  const TimetableSnapshot timetable = partsTimetable();
  PartsDayRule rule;
  struct Row {
    const char* name;
    const char* now;  // Monday 2026-03-02 is campus 10:00-12:00 for the first course
    std::map<QDate, std::optional<int>> overrides;
    const char* expected;
  };
  const Row rows[] = {
      {"during the meeting: today's", "2026-03-02T03:00:00Z", {}, "2026-03-02T02:00:00Z"},
      {"after it ended: next Monday", "2026-03-02T04:30:00Z", {}, "2026-03-09T02:00:00Z"},
      {"a holiday Monday moves a week on", "2026-03-01T00:00:00Z", {{QDate(2026, 3, 2), std::nullopt}},
       "2026-03-09T02:00:00Z"},
      {"a make-up Saturday running Monday's classes", "2026-03-03T00:00:00Z", {{QDate(2026, 3, 7), 1}},
       "2026-03-07T02:00:00Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rule.overrides = row.overrides;
    AssistantLocalData data = partsData(&timetable, row.now);
    data.dayRule = &rule;
    const QList<AssistantSnapshotTermCourse> courses = buildTermCourses(data);
    ASSERT_EQ(courses.size(), 2);
    EXPECT_EQ(courses[0].nextStartsAt, at(row.expected));
    EXPECT_EQ(courses[0].nextRoom, "A101");
    EXPECT_EQ(courses[1].name, "MATH1001");  // the code stands in for an empty name
  }
  // Seen at 12:30 the next Monday meeting is still inside the 7-day schedule window.
  AssistantLocalData data = partsData(&timetable, "2026-03-02T04:30:00Z");
  const QList<AssistantSnapshotScheduleItem> schedule = buildSchedule(data);
  ASSERT_EQ(schedule.size(), 2);
  EXPECT_EQ(schedule[0].courseName, "MATH1001");
  EXPECT_EQ(schedule[0].startsAt, at("2026-03-06T00:00:00Z"));
  EXPECT_EQ(schedule[1].courseName, QStringLiteral("算法 设计"));
  EXPECT_EQ(schedule[1].startsAt, at("2026-03-09T02:00:00Z"));
  EXPECT_EQ(schedule[1].endsAt, at("2026-03-09T04:00:00Z"));
}

TEST(ContextPartsTest, ScheduleTakesFixedEntriesAndKeepsTheFortyEarliest) {
  const TimetableSnapshot timetable = partsTimetable();
  AssistantLocalData data = partsData(&timetable, "2026-03-02T04:30:00Z");  // Monday 12:30 campus
  FixedScheduleEntry blank = plainEntry("e1", 2, 540, 600);
  blank.title = "  ";
  blank.location = QStringLiteral(" 图书馆\n三楼 ");
  FixedScheduleEntry unlinked = plainEntry("t1", 3, 540, 600);
  unlinked.kind = FixedScheduleKind::ta;  // no course of the timetable carries its key
  FixedScheduleEntry linked = schedule_test::taEntry(timetable, timetable.courses[0], 4);
  data.fixedEntries = {blank, unlinked, linked};
  const QList<AssistantSnapshotScheduleItem> schedule = buildSchedule(data);
  ASSERT_EQ(schedule.size(), 4);
  EXPECT_EQ(schedule[0].courseId, "schedule:e1");
  EXPECT_EQ(schedule[0].courseName, QStringLiteral("日程：日程"));
  EXPECT_EQ(schedule[0].room, QStringLiteral("图书馆 三楼"));
  EXPECT_EQ(schedule[0].startsAt, at("2026-03-03T01:00:00Z"));
  EXPECT_EQ(schedule[1].courseId, "ta:ta-1");
  EXPECT_EQ(schedule[1].courseName, QStringLiteral("TA：算法  设计").replace("  ", " "));

  QList<LernioActivityItem> timeline;
  for (int i = 0; i < 45; ++i) {
    LernioActivityItem item = schedule_test::timelineItem("t" + QString::number(i), "c", at("2026-03-03T00:00:00Z"), false);
    item.id = i;
    item.dueAt = *item.dueAt + std::chrono::minutes(45 - i);  // the later ones are due first
    timeline.push_back(item);
  }
  data.timeline = timeline;
  const QList<AssistantSnapshotDeadline> deadlines = buildDeadlines(data);
  ASSERT_EQ(deadlines.size(), 40);
  EXPECT_EQ(deadlines.front().itemId, 44);
  EXPECT_EQ(deadlines.back().itemId, 5);
}

TEST(ContextPartsTest, DeadlinesKeepAnHourOfThePastAndReadTheirIds) {
  AssistantLocalData data = partsData(nullptr, "2026-03-02T04:00:00Z");
  LernioActivityItem recent = schedule_test::timelineItem(QStringLiteral(" 实验\n报告 "), "Physics", at("2026-03-02T03:01:00Z"), true);
  recent.id = 7;
  recent.courseId = 12;
  recent.instance = 0;
  recent.moduleName = "assign";
  recent.actionUrl = " https://lernio.zota.edu.cn/mod/assign/view.php?id= 88 &action=editsubmission ";
  LernioActivityItem old = schedule_test::timelineItem("old", "Physics", at("2026-03-02T02:59:00Z"), true);
  LernioActivityItem undated = schedule_test::timelineItem("undated", "Physics", std::nullopt, false);
  LernioActivityItem badUrl = schedule_test::timelineItem("bad", "Physics", at("2026-03-05T00:00:00Z"), false);
  badUrl.actionUrl = "https://lernio.zota.edu.cn/mod/quiz/view.php?id=x1";
  badUrl.instance = 3;
  data.timeline = {badUrl, old, recent, undated};
  const QList<AssistantSnapshotDeadline> deadlines = buildDeadlines(data);
  ASSERT_EQ(deadlines.size(), 2);
  EXPECT_EQ(deadlines[0], (AssistantSnapshotDeadline{7, QStringLiteral("实验 报告"), "Physics", "assign",
                                                     at("2026-03-02T03:01:00Z"), 12, 88, std::nullopt}));
  EXPECT_EQ(deadlines[1].courseModuleId, std::nullopt);
  EXPECT_EQ(deadlines[1].instanceId, 3);
  EXPECT_EQ(deadlines[1].courseId, std::nullopt);
}

TEST(ContextPartsTest, CoursesComeFromTheEnrolmentElseTheTimetable) {
  const TimetableSnapshot timetable = partsTimetable();
  AssistantLocalData data = partsData(&timetable, "2026-03-02T00:00:00Z");
  const QList<AssistantSnapshotCourse> fromTimetable = buildCourses(data);
  ASSERT_EQ(fromTimetable.size(), 2);
  EXPECT_EQ(fromTimetable[0].courseId, std::nullopt);
  EXPECT_EQ(fromTimetable[0].teachers, (QStringList{QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                                                    QStringLiteral("赵六")}));

  MoodleCourse enrolled;
  enrolled.id = 42;
  enrolled.fullName = QStringLiteral("Algorithms 算法设计");
  enrolled.shortName = "comp-2001 (S1)";  // the code in another case and with punctuation
  data.enrolledCourses = {enrolled};
  const QList<AssistantSnapshotCourse> fromEnrolment = buildCourses(data);
  ASSERT_EQ(fromEnrolment.size(), 1);
  EXPECT_EQ(fromEnrolment[0], (AssistantSnapshotCourse{42, QStringLiteral("Algorithms 算法设计"), {}}));
  EXPECT_EQ(courseIdForTimetableCourse(data, timetable.courses[0]), "42");
  EXPECT_EQ(courseIdForTimetableCourse(data, timetable.courses[1]), "");
  EXPECT_EQ(buildTermCourses(data)[0].courseId, 42);
}

TEST(ContextPartsTest, CourseMatching) {
  struct Row {
    const char* name;
    TimetableCourse course;
    const char16_t* fullName;
    const char16_t* shortName;
    bool expected;
  };
  const Row rows[] = {
      {"the code in the short name", course("COMP2001", "x"), u"Algorithms", u"comp 2001", true},
      {"no code and no name", course("", ""), u"Algorithms", u"a", false},
      {"the name in the full name", course("", QStringLiteral("算法设计")), u"高级算法设计（上）", u"", true},
      {"the full name inside the name", course("", "Linear Algebra II"), u"Linear Algebra", u"", true},
      {"no match", course("PHYS1", "Physics"), u"Chemistry", u"CHEM1", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(coursesMatch(row.course, QString::fromUtf16(row.fullName), QString::fromUtf16(row.shortName)), row.expected)
        << row.name;
  }
  EXPECT_EQ(normalizeCourseText(QStringLiteral("Comp-2001 算法·Ⅱ ✓")), QStringLiteral("comp2001算法"));
}

TEST(ContextPartsTest, ProfileTermAndExamsWithAndWithoutATimetable) {
  const TimetableSnapshot timetable = [] {
    TimetableSnapshot t = partsTimetable();
    t.examAvailability = ExamTimetableAvailability::available;
    ExamTimetableEntry exam;
    exam.courseCode = "COMP2001";
    exam.courseName = QStringLiteral("算法");
    exam.date = QDate(2026, 6, 20);
    exam.startMinutes = 540;
    exam.endMinutes = 660;
    exam.room = "Hall";
    t.exams = QList<ExamTimetableEntry>(45, exam);
    return t;
  }();
  AssistantLocalData data = partsData(&timetable, "2026-03-02T00:00:00Z");
  EXPECT_EQ(buildAcademicProfile(data), (AssistantAcademicProfile{"CS", {}, "2"}));
  data.portalDepartment = QStringLiteral(" 计算机学院 ");
  EXPECT_EQ(buildAcademicProfile(data), (AssistantAcademicProfile{"CS", QStringLiteral("计算机学院"), "2"}));
  EXPECT_EQ(buildTerm(data), (AssistantSnapshotTerm{QStringLiteral("2025-2026 第二学期"), data.now}));
  const AssistantSnapshotExamTimetable exams = buildExamTimetable(data);
  EXPECT_EQ(exams.availability, "available");
  ASSERT_EQ(exams.entries.size(), 40);
  EXPECT_EQ(exams.entries[0].startsAt, at("2026-06-20T01:00:00Z"));
  EXPECT_EQ(exams.entries[0].endsAt, at("2026-06-20T03:00:00Z"));

  const AssistantLocalData none = partsData(nullptr, "2026-03-02T00:00:00Z");
  EXPECT_EQ(buildAcademicProfile(none), std::nullopt);
  EXPECT_EQ(buildTerm(none), std::nullopt);
  EXPECT_TRUE(buildCourses(none).isEmpty());
  EXPECT_TRUE(buildTermCourses(none).isEmpty());
  EXPECT_TRUE(buildSchedule(none).isEmpty());
  EXPECT_EQ(buildExamTimetable(none), (AssistantSnapshotExamTimetable{{}, {}, "unavailable", {}}));
}

TEST(ContextPartsTest, TaCoursesFailForAnyEntryWithActiveWeeks) {
  AssistantLocalData data = partsData(nullptr, "2026-03-02T00:00:00Z");
  FixedScheduleEntry single = plainEntry("s1", 3, 600, 660);
  single.repeatType = TaCourseRepeatType::singleWeek;
  single.weekStart = QDate(2026, 3, 4);  // a Wednesday: written as its week's Monday
  single.kind = FixedScheduleKind::ta;
  single.courseKey = "k1";
  single.revision = 3;
  data.fixedEntries = {single};
  data.fixedRevision = 9;
  for (const bool version2 : {false, true}) {
    data.fixedScheduleVersion2 = version2;
    const QList<AssistantSnapshotFixedScheduleEntry> courses = buildTaCourses(data);
    ASSERT_EQ(courses.size(), 1);
    EXPECT_EQ(courses[0], (AssistantSnapshotFixedScheduleEntry{version2 ? "ta" : "", version2 ? "k1" : "", "s1", {}, {}, 3,
                                                               600, 660, "singleWeek", at("2026-03-01T16:00:00Z"), 3, 9}));
  }
  FixedScheduleEntry weekly = plainEntry("w1", 1, 600, 660);
  weekly.activeWeekStarts = QList<QDate>{QDate(2026, 3, 2)};
  data.fixedEntries = {single, weekly};
  try {
    buildTaCourses(data);
    ADD_FAILURE() << "active weeks must refuse";
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), QString::fromUtf16(kTaCoursesActiveWeeksText));
  }
  // The schedule part still shows the entry with active weeks in its week (the TA entry has no timetable
  // course to link to, so it is left out).
  data.now = at("2026-03-01T16:00:00Z");  // Monday 00:00 campus
  const QList<AssistantSnapshotScheduleItem> schedule = buildSchedule(data);
  ASSERT_EQ(schedule.size(), 1);
  EXPECT_EQ(schedule[0].courseId, "schedule:w1");
  EXPECT_EQ(schedule[0].startsAt, at("2026-03-02T02:00:00Z"));
}

}  // namespace
}  // namespace zota
