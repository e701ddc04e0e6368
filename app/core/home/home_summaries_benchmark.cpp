// What the home screen's summaries cost on every build (each session notification and every 30 s):
// finding the next class of a 12-course timetable with 40 meetings under a semester day rule (term dates,
// holidays, make-up days), beside the same scan that reads QDate::dayOfWeek and asks no rule; and one whole
// rebuild of the home tab, to set beside a 16.7 ms frame.
// Target: the home tab rebuild within one frame (ms_per_rebuild at most 16.7); the next-class scans show
// beside the plain scan without a target.
//
// 2026-12-17, 8 cores, load average 5, RelWithDebInfo:
//   next class within the term         8.8 µs   plain dayOfWeek scan 4.1 µs
//   next class after the term's end   123 µs    plain scan 4.1 µs (every meeting asks the rule day by day and finds none)
//   home tab rebuild at 1280 / 600 px  6.2 / 4.6 ms, inside a 16.7 ms frame
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/core/home/home_dashboard.h"
#include "app/core/home/home_summaries.h"
#include "app/schedule/model/timetable_source.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using namespace zota;
using namespace std::chrono_literals;

class SemesterRule : public CalendarDayRule {
 public:
  SemesterRule() {
    for (int i = 0; i < 7; ++i) holidays.insert(QDate(2026, 4, 4).addDays(i));  // a holiday week
    holidays.insert(QDate(2026, 5, 1));
    makeUpDays.insert(QDate(2026, 4, 26), 5);
  }
  CalendarDayInfo calendarDayInfo(const TimetableSnapshot*, QDate date) const override {
    if (date < first || date > last || holidays.contains(date)) return {};
    if (const auto it = makeUpDays.constFind(date); it != makeUpDays.constEnd()) return {it.value(), {}};
    return {date.dayOfWeek(), {}};
  }
  QDate first{2026, 3, 2};
  QDate last{2026, 6, 26};
  QSet<QDate> holidays;
  QHash<QDate, int> makeUpDays;
};

TimetableSnapshot semesterTimetable() {
  TimetableSnapshot timetable;
  int meetings = 0;
  for (int c = 0; c < 12; ++c) {
    TimetableCourse course;
    course.code = QStringLiteral("COMP%1").arg(1000 + c);
    course.name = QStringLiteral("课程 %1").arg(c);
    const int count = c < 4 ? 4 : 3;  // 4 × 4 + 8 × 3 = 40
    for (int m = 0; m < count; ++m, ++meetings) {
      TimetableCourseMeeting meeting;
      meeting.weekday = 1 + (c + m * 2) % 5;
      meeting.startMinutes = 8 * 60 + (meetings % 6) * 100;
      meeting.endMinutes = meeting.startMinutes + 90;
      meeting.room = QStringLiteral("B-%1").arg(200 + meetings);
      course.meetings << meeting;
    }
    timetable.courses << course;
  }
  return timetable;
}

// The same walk as findNextCourse with the date's own weekday and no rule.
std::optional<Instant> scanOnDayOfWeek(const TimetableSnapshot& timetable, Instant now) {
  const QDate today = campusDateOf(now);
  std::optional<Instant> best;
  for (const TimetableCourse& course : timetable.courses) {
    for (const TimetableCourseMeeting& meeting : course.meetings) {
      for (int round = 0, from = 0; round < 2; ++round) {
        std::optional<QDate> date;
        for (int j = 0; j < 371 && !date; ++j) {
          if (today.addDays(from + j).dayOfWeek() == meeting.weekday) date = today.addDays(from + j);
        }
        if (!date) break;
        const Instant end = campusInstantOf(*date, std::chrono::minutes(meeting.endMinutes));
        if (now >= end && round == 0) {
          from = int(today.daysTo(*date)) + 1;
          continue;
        }
        const Instant start = campusInstantOf(*date, std::chrono::minutes(meeting.startMinutes));
        if (!best || start < *best) best = start;
        break;
      }
    }
  }
  return best;
}

const Instant kMidTerm = campusInstantOf(QDate(2026, 4, 1), 13h);
const Instant kAfterTerm = campusInstantOf(QDate(2026, 7, 10), 13h);

void BM_FindNextCourse(benchmark::State& state) {
  const TimetableSnapshot timetable = semesterTimetable();
  const SemesterRule rule;
  const Instant now = state.range(0) == 0 ? kMidTerm : kAfterTerm;
  for (auto _ : state) benchmark::DoNotOptimize(findNextCourse(&timetable, now, rule));
}
BENCHMARK(BM_FindNextCourse)->Arg(0)->Arg(1)->ArgNames({"after_term"})->Unit(benchmark::kMicrosecond);

void BM_ScanOnDayOfWeek(benchmark::State& state) {
  const TimetableSnapshot timetable = semesterTimetable();
  const Instant now = state.range(0) == 0 ? kMidTerm : kAfterTerm;
  for (auto _ : state) benchmark::DoNotOptimize(scanOnDayOfWeek(timetable, now));
}
BENCHMARK(BM_ScanOnDayOfWeek)->Arg(0)->Arg(1)->ArgNames({"after_term"})->Unit(benchmark::kMicrosecond);

QApplication& application() {
  static int argc = 1;
  static char name[] = "home_summaries_benchmark";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class BenchTimetable : public TimetableSource {
 public:
  TimetableSnapshot snapshot = semesterTimetable();
  SemesterRule rule;
  const TimetableSnapshot* timetable() const override { return &snapshot; }
  bool isTimetableLoading() const override { return false; }
  std::optional<QString> timetableErrorText() const override { return std::nullopt; }
  QCoro::Task<void> reloadTimetable() override { co_return; }
  const CalendarDayRule& dayRule() const override { return rule; }
};

void BM_HomeBuild(benchmark::State& state) {
  application();
  QTemporaryDir folder;
  PreferencesStore preferences(folder.filePath("preferences.json"));
  // Not an https address: the service stays offline and every tile of the default layout shows.
  HomeCardsService cards(preferences, HomeCardsService::Options{.backEndBaseUrl = QStringLiteral("http://offline")});
  BenchTimetable timetable;
  FakeClock clock;
  clock.setNow(kMidTerm);
  HomeDashboardOptions options;
  options.cards = &cards;
  options.clock = &clock;
  options.sleeper = &clock;
  options.timetable = &timetable;
  options.selectLernio = [] {};
  options.tilePages[HomeServiceCard::gradeReport] = [] { return new QWidget; };
  options.tilePages[HomeServiceCard::checkIn] = [] { return new QWidget; };
  HomeDashboard home(options);
  home.resize(int(state.range(0)), 900);
  home.show();
  QEventLoop loop;
  QTimer::singleShot(200, &loop, &QEventLoop::quit);
  loop.exec();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    home.rebuild();
    // The frame: the new body laid out and painted, the old one gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    benchmark::DoNotOptimize(home.grab());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  zota::testing::reportWithTarget(state, "ms_per_rebuild", 1000 * seconds / double(state.iterations()), 16.7);
}
BENCHMARK(BM_HomeBuild)->Arg(1280)->Arg(600)->ArgNames({"width"})->Unit(benchmark::kMillisecond);

}  // namespace
