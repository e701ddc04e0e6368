// buildWidgetSnapshot on a full term's load (12 courses with 40 meetings, 50 fixed entries, 100 deadlines)
// beside the bare 28-day loop over the same meetings with QDate::dayOfWeek as the day rule: the ratio
// shows what colours, the day rule, the fixed entries, the deadlines and the sort add to the loop itself.
// Baseline: the bare meeting loop. Target: ratio_to_bare_loop at most 5.
#include "app/base/iso_time.h"
#include "app/schedule/model/course_colors.h"
#include "app/schedule/model/widget_snapshot.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using namespace std::chrono;

const Instant kNow = parseIsoInstant(u"2026-03-10T04:00:00Z");

TimetableSnapshot termTimetable() {
  TimetableSnapshot timetable;
  timetable.selectedSemesterId = QStringLiteral("2025-26 Sem B");
  for (int c = 0; c < 12; ++c) {
    TimetableCourse course;
    course.code = QStringLiteral("COMP%1").arg(1000 + c);
    course.name = QStringLiteral("Course %1").arg(c);
    course.section = QStringLiteral("L0%1").arg(c % 3);
    course.teacher = QStringLiteral("Teacher %1").arg(c);
    const int meetings = c < 4 ? 4 : 3;  // 4*4 + 8*3 = 40
    for (int m = 0; m < meetings; ++m) {
      TimetableCourseMeeting meeting;
      meeting.weekday = 1 + (c + m) % 5;
      meeting.startMinutes = 8 * 60 + 60 * ((c + 2 * m) % 9);
      meeting.endMinutes = meeting.startMinutes + 50;
      meeting.room = QStringLiteral("Y%1-%2").arg(c).arg(m);
      course.meetings.append(meeting);
    }
    timetable.courses.append(course);
  }
  return timetable;
}

QList<FixedScheduleEntry> fixedEntries(const TimetableSnapshot& timetable) {
  QList<FixedScheduleEntry> entries;
  const QDate monday = campusWeekStart(kNow);
  for (int i = 0; i < 50; ++i) {
    FixedScheduleEntry entry;
    entry.id = QStringLiteral("entry-%1").arg(i);
    entry.title = QStringLiteral("Entry %1").arg(i);
    entry.weekday = 1 + i % 7;
    entry.startMinutes = 7 * 60 + 30 * (i % 20);
    entry.endMinutes = entry.startMinutes + 45;
    if (i % 5 == 0) {
      entry.kind = FixedScheduleKind::ta;
      const TimetableCourse& course = timetable.courses[i % 12];
      entry.courseKey = courseStableKey(timetable, course);
      entry.courseCode = course.code;
      entry.semesterId = timetable.selectedSemesterId;
    } else if (i % 5 == 1) {
      entry.repeatType = TaCourseRepeatType::singleWeek;
      entry.weekStart = monday.addDays(7 * (i % 4));
    } else if (i % 5 == 2) {
      entry.activeWeekStarts = QList<QDate>{monday, monday.addDays(14)};
    }
    entries.append(entry);
  }
  return entries;
}

QList<LernioActivityItem> deadlines() {
  QList<LernioActivityItem> candidates;
  for (int i = 0; i < 100; ++i) {
    LernioActivityItem item;
    item.name = QStringLiteral("Assignment %1").arg(i);
    item.courseName = QStringLiteral("Course %1").arg(i % 12);
    item.dueAt = kNow + hours(i * 7 % 300) - hours(20);
    item.overdue = i % 9 == 0;
    candidates.append(item);
  }
  return candidates;
}

void BM_BuildWidgetSnapshot(benchmark::State& state) {
  const TimetableSnapshot timetable = termTimetable();
  const QList<FixedScheduleEntry> entries = fixedEntries(timetable);
  const QList<LernioActivityItem> candidates = deadlines();
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(buildWidgetSnapshot(kNow, entries, candidates, &timetable));
  zota::testing::reportRatioToBaseline(state, "ratio_to_bare_loop", clock.secondsPerIteration(state), "bare_meeting_loop", 5.0);
}

// The colour share of a pass: the same 62 keys for both themes.
void BM_AssignCourseColors(benchmark::State& state) {
  QStringList courseKeys;
  QStringList entryKeys;
  for (int i = 0; i < 12; ++i) courseKeys << QStringLiteral("COMP%1").arg(1000 + i);
  for (int i = 0; i < 50; ++i) entryKeys << QStringLiteral("ta:entry-%1").arg(i);
  for (auto _ : state) {
    benchmark::DoNotOptimize(assignCourseColors(courseKeys, entryKeys, lightAppThemeTokens()));
    benchmark::DoNotOptimize(assignCourseColors(courseKeys, entryKeys, darkAppThemeTokens()));
  }
}
BENCHMARK(BM_AssignCourseColors)->Unit(benchmark::kMicrosecond);

// The same 28 days of meetings, the weekday straight from QDate, items with times only.
void BM_BareMeetingLoop(benchmark::State& state) {
  const TimetableSnapshot timetable = termTimetable();
  const QDate weekStart = campusWeekStart(kNow);
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QList<WidgetCourseItem> items;
    for (int day = 0; day < WidgetSnapshot::kDays; ++day) {
      const QDate date = weekStart.addDays(day);
      const int weekday = date.dayOfWeek();
      const Instant midnight = campusInstantOf(date, microseconds(0));
      for (const TimetableCourse& course : timetable.courses) {
        for (const TimetableCourseMeeting& meeting : course.meetings) {
          if (meeting.weekday != weekday) continue;
          WidgetCourseItem item;
          item.title = course.name;
          item.startsAt = midnight + minutes(meeting.startMinutes);
          item.endsAt = midnight + minutes(meeting.endMinutes);
          items.append(item);
        }
      }
    }
    benchmark::DoNotOptimize(items);
  }
  zota::testing::baselineSeconds()["bare_meeting_loop"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_BareMeetingLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildWidgetSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
