// calendarDayInfo is asked for every day a screen draws: a year of days through the built-in semester's
// rules, beside the bare weekday of the same days (the ratio is the cost of the calendar).
// Baseline: the bare weekday. Target: ratio_to_own_weekday at most 20 (a year of days stays far inside a
// frame either way; this keeps the rules from growing).
#include "app/schedule/calendar/calendar_days.h"
#include "testing/benchmark_target.h"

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
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    int classDays = 0;
    for (int day = 0; day < 365; ++day) classDays += calendarDayInfo(&timetable, first.addDays(day)).classWeekday ? 1 : 0;
    benchmark::DoNotOptimize(classDays);
  }
  state.SetItemsProcessed(state.iterations() * 365);
  zota::testing::reportRatioToBaseline(state, "ratio_to_own_weekday", clock.secondsPerIteration(state), "own_weekday", 20.0);
}

void BM_OwnWeekdayForAYear(benchmark::State& state) {
  const QDate first(2026, 8, 1);
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    int weekdays = 0;
    for (int day = 0; day < 365; ++day) weekdays += first.addDays(day).dayOfWeek();
    benchmark::DoNotOptimize(weekdays);
  }
  state.SetItemsProcessed(state.iterations() * 365);
  zota::testing::baselineSeconds()["own_weekday"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_OwnWeekdayForAYear);
BENCHMARK(BM_CalendarDayInfoForAYear);

}  // namespace
