// One dashboard build with 500 timeline events against a 16.7 ms frame: filtering, ordering and headings
// of all 500, the card widgets of the rows that reach the screen, their list, layout and paint — what the
// Lernio tab redoes on every change.
// Baseline: the frame. Target: ms_per_build at most 16.7.
#include "app/lernio/screens/lernio_page.h"

#include "app/base/iso_time.h"
#include "app/ui/kit/pull_refresh_list.h"

#include "testing/benchmark_widget_application.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace zota;

QApplication& application() { return testing::benchmarkWidgetApplication(); }

QList<LernioActivityItem> manyEvents(Instant now, int count) {
  QList<LernioActivityItem> events;
  for (int i = 0; i < count; ++i) {
    LernioActivityItem item;
    item.id = 1000 + i;
    item.name = QStringLiteral("Assignment %1").arg(i);
    item.typeText = QStringLiteral("Assignment");
    item.moduleName = QStringLiteral("assign");
    item.courseName = QStringLiteral("Course %1").arg(i % 12);
    // Every tenth undated; the rest from two days ago over the next four months.
    if (i % 10 != 0) item.dueAt = now + std::chrono::hours(6 * i - 48);
    item.overdue = item.dueAt && *item.dueAt < now;
    events.append(item);
  }
  return events;
}

void BM_DashboardBuild(benchmark::State& state) {
  application();
  const Instant now = campusInstantOf(QDate(2026, 11, 30), std::chrono::hours(10));
  const QList<LernioActivityItem> events = manyEvents(now, int(state.range(0)));
  QWidget window;
  window.resize(1040, 800);
  auto* list = new PullRefreshList(QStringLiteral("bench-list"), QMargins(16, 8, 16, 16),
                                   []() -> QCoro::Task<void> { co_return; }, &window);
  list->resize(window.size());
  window.show();
  const TimelineSortMode mode = state.range(1) ? TimelineSortMode::byCourses : TimelineSortMode::byDates;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const QList<TimelineRow> rows = buildTimelineRows(events, TimelineDateFilter::all, mode, now, AppText::chinese());
    feedTimelineRows(*list, rows, now, [](LernioActivityItem) {}, false);
    // The frame: the new rows laid out and painted (and more fed while they fall short), the old ones gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    benchmark::DoNotOptimize(window.grab());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  zota::testing::reportWithTarget(state, "ms_per_build", 1000 * seconds / double(state.iterations()), 16.7);
}
BENCHMARK(BM_DashboardBuild)->Args({500, 0})->Args({500, 1})->ArgNames({"events", "by_course"})->Unit(benchmark::kMillisecond);

}  // namespace
