// calendarDayInfo is asked for every day a screen draws: a year of days through the built-in semester's
// rules, beside the bare weekday of the same days (the ratio is the cost of the calendar).
#include "app/schedule/calendar/calendar_days.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zota;

TimetableSnapshot benchmarkTimetable() {
  TimetableSnapshot timetable;
  timetable.selectedSemesterId = QStringLiteral("2026-27-1");
  timetable.selectedSemesterName = QStringLiteral("AY2026-27 Semester 1");
  return timetable;
}

void BM_CalendarDayInfoForAYear(benchmark::State& state) {
  const TimetableSnapshot timetable = benchmarkTimetable();
  const QDate first(2026, 8, 1);
  for (auto _ : state) {
    int classDays = 0;
    for (int day = 0; day < 365; ++day) classDays += calendarDayInfo(&timetable, first.addDays(day)).classWeekday ? 1 : 0;
    benchmark::DoNotOptimize(classDays);
  }
  state.SetItemsProcessed(state.iterations() * 365);
}
BENCHMARK(BM_CalendarDayInfoForAYear);

void BM_OwnWeekdayForAYear(benchmark::State& state) {
  const QDate first(2026, 8, 1);
  for (auto _ : state) {
    int weekdays = 0;
    for (int day = 0; day < 365; ++day) weekdays += first.addDays(day).dayOfWeek();
    benchmark::DoNotOptimize(weekdays);
  }
  state.SetItemsProcessed(state.iterations() * 365);
}
BENCHMARK(BM_OwnWeekdayForAYear);

}  // namespace
