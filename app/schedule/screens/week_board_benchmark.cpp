// The week pages' cost: the board data of three week pages of a full week (12 courses, 40 meetings,
// 30 deadlines) with the academic calendar's day rule against the same loops where every day simply
// holds its own weekday; and one swipe step of the week surface (offset moved, pages laid out and
// painted) against moving three plain holders of the same boards by the same offsets; and the whole page
// at 1280 px over that week with 6 deadlines: one rebuild after new data and one 30 s clock tick, each
// laid out and painted, against one repaint of the same page with nothing changed (a frame is 16.7 ms).
// Run under Xvfb (QT_QPA_PLATFORM=xcb) for the frame figures; offscreen otherwise.
// Targets: the page rebuild and the clock tick each within one frame (ms_per_rebuild, ms_per_tick at most
// 16.7); the board data and the swipe step show beside their plain versions without a target.
#include "app/base/iso_time.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/model/week_board.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/schedule/screens/timetable_page_test_support.h"
#include "app/schedule/screens/week_swipe_surface.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <QScrollArea>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;

QApplication& application() {
  static int argc = 1;
  static char name[] = "week_board_benchmark";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// An ordinary teaching week of the built-in semester, so both day rules place the same meetings.
const QDate kBenchMonday(2026, 11, 9);

TimetableSnapshot fullTimetable() {
  TimetableSnapshot snapshot;
  snapshot.selectedSemesterId = QStringLiteral("2026-27-A");
  snapshot.selectedSemesterName = QStringLiteral("2026-27 Semester 1");
  int meetings = 0;
  for (int c = 0; c < 12; ++c) {
    TimetableCourse course;
    course.code = QStringLiteral("COMP%1").arg(3000 + c);
    course.name = QStringLiteral("Course %1").arg(c);
    course.section = QStringLiteral("L01");
    const int count = c < 4 ? 4 : 3;
    for (int m = 0; m < count; ++m, ++meetings) {
      TimetableCourseMeeting meeting;
      meeting.weekday = 1 + (c + m * 2) % 7;
      meeting.startMinutes = 480 + ((c * 3 + m) % 12) * 60;
      meeting.endMinutes = meeting.startMinutes + 110;
      meeting.room = QStringLiteral("T%1-%2").arg(c % 7).arg(100 + m);
      course.meetings.append(meeting);
    }
    snapshot.courses.append(course);
  }
  Q_ASSERT(meetings == 40);
  return snapshot;
}

QList<LernioActivityItem> fullDeadlines() {
  QList<LernioActivityItem> items;
  for (int i = 0; i < 30; ++i) {
    LernioActivityItem item;
    item.id = i;
    item.name = QStringLiteral("Assignment %1").arg(i);
    item.courseName = QStringLiteral("Course %1").arg(i % 12);
    item.dueAt = campusInstantOf(kBenchMonday.addDays(i % 7), std::chrono::minutes(600 + (i * 37) % 800));
    items.append(item);
  }
  return items;
}

WeekBoardSources benchSources(const TimetableSnapshot& timetable, const CalendarDayRule& rule) {
  return WeekBoardSources{&timetable, {}, fullDeadlines(), &rule, true};
}

void threeWeekPages(benchmark::State& state, const CalendarDayRule& rule) {
  const TimetableSnapshot timetable = fullTimetable();
  const WeekBoardSources sources = benchSources(timetable, rule);
  const AppThemeTokens& tokens = lightAppThemeTokens();
  for (auto _ : state) {
    for (int page = -1; page <= 1; ++page) {
      benchmark::DoNotOptimize(buildWeekBoardData(sources, tokens, kBenchMonday.addDays(7 * page)));
    }
  }
}

void BM_ThreeWeekPagesWithCalendarDayRule(benchmark::State& state) { threeWeekPages(state, academicCalendarDayRule()); }
BENCHMARK(BM_ThreeWeekPagesWithCalendarDayRule);

void BM_ThreeWeekPagesEveryDayItsOwnWeekday(benchmark::State& state) { threeWeekPages(state, ownWeekdayDayRule()); }
BENCHMARK(BM_ThreeWeekPagesEveryDayItsOwnWeekday);

constexpr int kSwipeWidth = 360;
constexpr int kSwipeHeight = 800;

// One board of the full week, as the page builds it.
QWidget* benchBoard(TimetablePageState& pageState, const TimetableSnapshot& timetable, QDate week) {
  WeekBoardContext context;
  context.sources = benchSources(timetable, academicCalendarDayRule());
  context.tokens = lightAppThemeTokens();
  return buildWeekBoard(pageState, context, week, false, true, kSwipeHeight);
}

// Alternating 4 px steps that keep the offset away from rest, so all three pages stay shown.
double swipeStep(int iteration) { return iteration % 2 ? -4.0 : 4.0; }

void BM_SwipeStepOfTheWeekSurface(benchmark::State& state) {
  application();
  const TimetableSnapshot timetable = fullTimetable();
  TimetablePageState pageState([] { return campusInstantOf(kBenchMonday, std::chrono::hours(10)); });
  QWidget window;
  window.resize(kSwipeWidth, kSwipeHeight);
  auto* surface = new WeekSwipeSurface(
      kBenchMonday, [&](QDate week, bool) { return benchBoard(pageState, timetable, week); }, {}, true, {}, &window);
  surface->setGeometry(0, 0, kSwipeWidth, kSwipeHeight);
  window.show();
  QApplication::processEvents();
  surface->onWeekSwipeStart();
  surface->onWeekSwipeUpdate(40);
  int iteration = 0;
  for (auto _ : state) {
    surface->onWeekSwipeUpdate(swipeStep(iteration++));
    window.repaint();
  }
}
BENCHMARK(BM_SwipeStepOfTheWeekSurface);

void BM_SwipeStepOfThreePlainHolders(benchmark::State& state) {
  application();
  const TimetableSnapshot timetable = fullTimetable();
  TimetablePageState pageState([] { return campusInstantOf(kBenchMonday, std::chrono::hours(10)); });
  QWidget window;
  window.resize(kSwipeWidth, kSwipeHeight);
  QWidget* holders[3];
  for (int page = 0; page < 3; ++page) {
    holders[page] = new QWidget(&window);
    QWidget* board = benchBoard(pageState, timetable, kBenchMonday.addDays(7 * (page - 1)));
    board->setParent(holders[page]);
    board->setGeometry(0, 0, kSwipeWidth, kSwipeHeight);
    holders[page]->setGeometry((page - 1) * kSwipeWidth, 0, kSwipeWidth, kSwipeHeight);
  }
  window.show();
  QApplication::processEvents();
  double offset = 40.0 / kSwipeWidth;
  int iteration = 0;
  for (auto _ : state) {
    offset += swipeStep(iteration++) / kSwipeWidth;
    for (int page = 0; page < 3; ++page) {
      holders[page]->move(int(std::lround((page - 1 + offset) * kSwipeWidth)), 0);
    }
    window.repaint();
  }
}
BENCHMARK(BM_SwipeStepOfThreePlainHolders);

constexpr int kPageWidth = 1280;
constexpr int kPageHeight = 900;

// The timetable page over the full week with six of its deadlines, shown in a 1280 px window; its clock
// is moved by hand.
struct FullWeekPage {
  FullWeekPage() {
    timetable.snapshot = fullTimetable();
    timetable.rule = &academicCalendarDayRule();
    auto owned = std::make_unique<schedule_screens_test::PageSources>();
    owned->account = QStringLiteral("student.one");
    owned->events = fullDeadlines().mid(0, 6);
    sources = owned.get();
    TimetablePageInputs inputs;
    inputs.timetable = &timetable;
    inputs.sources = std::move(owned);
    inputs.clock = [this] { return now; };
    window.resize(kPageWidth, kPageHeight);
    page = new TimetablePage(std::move(inputs), &window);
    page->setGeometry(0, 0, kPageWidth, kPageHeight);
    window.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  void frame() {
    QApplication::processEvents();
    window.repaint();
  }

  QApplication& app = application();  // before any widget
  Instant now = campusInstantOf(kBenchMonday, std::chrono::hours(10));
  schedule_test::MemoryTimetableSource timetable;
  schedule_screens_test::PageSources* sources = nullptr;
  QWidget window;
  TimetablePage* page = nullptr;
};

void BM_FullWeekRebuildAt1280(benchmark::State& state) {
  FullWeekPage shown;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    shown.sources->notify();  // a new timeline: the pages are built again
    shown.frame();
  }
  zota::testing::reportWithTarget(state, "ms_per_rebuild", 1000 * clock.secondsPerIteration(state), 16.7);
}
BENCHMARK(BM_FullWeekRebuildAt1280)->Unit(benchmark::kMillisecond);

void BM_ClockTickAt1280(benchmark::State& state) {
  FullWeekPage shown;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    shown.now += std::chrono::seconds(30);
    shown.page->state().refreshNow();
    shown.frame();
  }
  zota::testing::reportWithTarget(state, "ms_per_tick", 1000 * clock.secondsPerIteration(state), 16.7);
}
BENCHMARK(BM_ClockTickAt1280)->Unit(benchmark::kMillisecond);

void BM_RepaintOfTheUnchangedPageAt1280(benchmark::State& state) {
  FullWeekPage shown;
  for (auto _ : state) shown.frame();
}
BENCHMARK(BM_RepaintOfTheUnchangedPageAt1280)->Unit(benchmark::kMillisecond);

}  // namespace
