// The timetable page's fixtures: a timetable source and page sources held in memory, and a small
// semester week (courses, a TA entry, fixed entries, deadlines, exams) pinned to campus Tuesday
// 2026-03-10 10:00.
#pragma once

#include "app/base/iso_time.h"
#include "app/schedule/model/calendar_day_rule.h"
#include "app/schedule/model/timetable_source.h"
#include "app/schedule/model/timetable_source_test_support.h"
#include "app/schedule/screens/timetable_page_state.h"

#include <QCoroTask>
#include <QDir>

#include <optional>

namespace zota::schedule_screens_test {

// Where the screenshot tests save their pictures: the build folder's "screenshots".
inline QString screenshotFolder() {
  // An unset ZOTA_BUILD_DIR falls back to the process's current directory; mkpath then creates any
  // missing parents, so a test can save straight away.
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(folder);
  return folder;
}

// The weekday numbers in the fixtures below count from this Monday: 1 is 9 March and 7 is 15
// March.
inline const QDate kPageMonday(2026, 3, 9);
// Given in UTC: 02:00Z is 10:00 at UTC+8. The overdue flags in pageDeadlines are written by hand
// to agree with this instant, so move both together.
inline Instant pageNow() { return parseIsoInstant(u"2026-03-10T02:00:00Z"); }

// Wednesday 2026-03-11 is a holiday; Sunday 2026-03-15 holds Friday's classes; classes end with May.
class PageDayRule final : public CalendarDayRule {
 public:
  // The first value is the weekday whose classes the date holds, or nullopt for none; the second
  // is a note to show. The snapshot is ignored, so the answer rests on the date alone. The single
  // dates are tested before the general cases: Sunday 15 March gives 5, not its own 7, while 31
  // May still gives its own weekday and 1 June gives nullopt.
  CalendarDayInfo calendarDayInfo(const TimetableSnapshot*, QDate date) const override {
    if (date == QDate(2026, 3, 11)) return {std::nullopt, QStringLiteral("Mid-term Holiday")};
    if (date == QDate(2026, 3, 15)) return {5, QStringLiteral("补课")};
    if (date > QDate(2026, 5, 31)) return {std::nullopt, QString()};
    return {date.dayOfWeek(), QString()};
  }
};

// The calendar of the page's week.
class PageTimetable final : public schedule_test::MemoryTimetableSource {
 public:
  // The base holds only a pointer to the rule. pageRule is built before this body runs and lives
  // inside this object, so the pointer must not be used after the object is gone.
  PageTimetable() { rule = &pageRule; }
  PageDayRule pageRule;
};

// Tests set the public fields directly and then call notify(); changing a field emits nothing by
// itself.
class PageSources final : public TimetablePageSources {
 public:
  std::optional<QString> account;
  QList<LernioActivityItem> events;
  QList<FixedScheduleEntry> entries;
  // Counts the calls to refreshTimeline(), so a test can check that a refresh was asked for.
  int timelineRefreshes = 0;

  std::optional<QString> accountId() const override { return account; }
  QList<LernioActivityItem> timeline() const override { return events; }
  QList<FixedScheduleEntry> fixedEntries() const override { return entries; }
  // Finishes without waiting for anything; it leaves events as they are and does not emit
  // changed().
  QCoro::Task<void> refreshTimeline() override {
    ++timelineRefreshes;
    co_return;
  }
  void notify() { emit changed(); }
};

// Start and end are minutes after midnight. The labels are derived from them so the two forms
// cannot disagree: 540 gives "9:00" and 650 gives "10:50", with minutes padded to two digits but
// hours not.
inline TimetableCourseMeeting pageMeeting(int weekday, int start, int end, const QString& room) {
  TimetableCourseMeeting meeting;
  meeting.weekday = weekday;
  // weekday must be 1 (Monday) to 7 (Sunday), because weekday - 1 indexes these seven names.
  static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  meeting.dayLabel = QString::fromLatin1(days[weekday - 1]);
  meeting.startLabel = QStringLiteral("%1:%2").arg(start / 60).arg(start % 60, 2, 10, QChar(u'0'));
  meeting.endLabel = QStringLiteral("%1:%2").arg(end / 60).arg(end % 60, 2, 10, QChar(u'0'));
  meeting.startMinutes = start;
  meeting.endMinutes = end;
  meeting.room = room;
  return meeting;
}

inline TimetableCourse pageCourse(const QString& code, const QString& name, const QString& section,
                                  QList<TimetableCourseMeeting> meetings) {
  TimetableCourse course;
  course.code = code;
  course.name = name;
  course.section = section;
  course.category = QStringLiteral("Lecture");
  course.teacher = QStringLiteral("Dr. Chan");
  course.meetings = std::move(meetings);
  return course;
}

inline TimetableSnapshot pageTimetable(bool withExams) {
  TimetableSnapshot snapshot;
  snapshot.selectedSemesterId = QStringLiteral("2025-26-B");
  snapshot.selectedSemesterName = QStringLiteral("2025-26 Semester B");
  // The times are picked around the pinned moment: on Tuesday PH1201 runs 7:30 to 9:20 and is
  // over, while MA2001 starts at exactly 10:00. Wednesday's CS2010 meeting falls on the holiday in
  // PageDayRule, and GE1501 reaches into the evening, 19:00 to 20:50. CS2010 must stay first,
  // since pageEntries takes courses[0].
  snapshot.courses = {
      pageCourse(QStringLiteral("CS2010"), QStringLiteral("Data Structures"), QStringLiteral("L01"),
                 {pageMeeting(1, 540, 650, QStringLiteral("LT-5")), pageMeeting(3, 540, 650, QStringLiteral("LT-5"))}),
      pageCourse(QStringLiteral("MA2001"), QStringLiteral("Linear Algebra"), QStringLiteral("L02"),
                 {pageMeeting(2, 600, 710, QStringLiteral("Y5-204")), pageMeeting(5, 840, 950, QStringLiteral("Y5-204"))}),
      pageCourse(QStringLiteral("GE1501"), QStringLiteral("Chinese Civilisation"), QStringLiteral("C01"),
                 {pageMeeting(4, 1140, 1250, QStringLiteral("AC1-101"))}),
      pageCourse(QStringLiteral("PH1201"), QStringLiteral("Physics Lab"), QStringLiteral("T03"),
                 {pageMeeting(2, 450, 560, QStringLiteral("Lab 3"))}),
  };
  // Without exams, examAvailability keeps its default value and the exam list stays empty. The two
  // entries differ in which optional texts they fill: the second has no course name but carries a
  // note.
  if (withExams) {
    snapshot.examAvailability = ExamTimetableAvailability::available;
    snapshot.exams = {
        ExamTimetableEntry{QStringLiteral("CS2010"), QStringLiteral("Data Structures"), QDate(2026, 3, 12), 570, 690,
                           QStringLiteral("Hall 1"), QStringLiteral("A-17"), {}},
        ExamTimetableEntry{QStringLiteral("MA2001"), {}, QDate(2026, 3, 13), 840, 960, QStringLiteral("Gym"), {},
                           QStringLiteral("Bring a calculator")},
    };
  }
  return snapshot;
}

// The snapshot must hold at least one course, as the TA entry is tied to courses[0]. Its key, code
// and semester are read from the snapshot rather than typed in, so they match whatever timetable
// the test uses. The gym entry sets no kind or course and keeps the defaults.
inline QList<FixedScheduleEntry> pageEntries(const TimetableSnapshot& snapshot) {
  FixedScheduleEntry gym;
  gym.id = QStringLiteral("gym");
  gym.title = QStringLiteral("Badminton");
  gym.location = QStringLiteral("Sports Centre");
  gym.weekday = 3;
  gym.startMinutes = 1080;
  gym.endMinutes = 1170;
  FixedScheduleEntry ta;
  ta.id = QStringLiteral("ta-cs2010");
  ta.kind = FixedScheduleKind::ta;
  ta.title = QStringLiteral("CS2010 tutorial (TA)");
  ta.location = QStringLiteral("MMW-2410");
  ta.weekday = 4;
  ta.startMinutes = 780;
  ta.endMinutes = 840;
  ta.courseKey = courseStableKey(snapshot, snapshot.courses[0]);
  ta.courseCode = snapshot.courses[0].code;
  ta.semesterId = snapshot.selectedSemesterId;
  return {gym, ta};
}

// Due times are UTC: 15:59Z is 23:59 the same day at UTC+8, and the last item falls at noon on
// Sunday. The overdue flag is passed in, not worked out from the due time.
inline QList<LernioActivityItem> pageDeadlines() {
  const auto item = [](const char* name, const char* course, const char* due, bool overdue) {
    LernioActivityItem event;
    event.name = QString::fromUtf8(name);
    event.courseName = QString::fromUtf8(course);
    event.dueAt = parseIsoInstant(QString::fromLatin1(due));
    event.overdue = overdue;
    return event;
  };
  return {item("Lab report 2", "PH1201 Physics Lab", "2026-03-09T15:59:00Z", true),
          item("Assignment 3: AVL trees", "CS2010 Data Structures", "2026-03-12T15:59:00Z", false),
          item("Reading response", "GE1501 Chinese Civilisation", "2026-03-15T04:00:00Z", false)};
}

}  // namespace zota::schedule_screens_test
