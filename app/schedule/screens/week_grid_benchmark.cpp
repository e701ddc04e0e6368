// The week grid's paint cost: one paint of a full week's grid (body layers, blocks, markers) against
// painting the same number of plain rectangles; and one scroll tick of the page (scroll, repaint) with
// a three-day holiday block in the grid against the same week without it. Run under Xvfb
// (QT_QPA_PLATFORM=xcb) for the frame figures; offscreen otherwise.
// Target: a scroll tick within one frame (ms_per_tick at most 16.7), with the holiday block and without; the
// grid paint shows beside its plain rectangles without a target.
#include "app/base/iso_time.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/schedule/screens/week_grid.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;

QApplication& gridApplication() {
  static int argc = 1;
  static char name[] = "week_grid_benchmark";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

const QDate kGridBenchMonday(2026, 11, 9);

class BenchHolidayRule final : public CalendarDayRule {
 public:
  bool holidays = false;
  CalendarDayInfo calendarDayInfo(const TimetableSnapshot*, QDate date) const override {
    if (holidays && date >= kGridBenchMonday.addDays(2) && date <= kGridBenchMonday.addDays(4)) {
      return {std::nullopt, QStringLiteral("Holiday")};
    }
    return {date.dayOfWeek(), QString()};
  }
};

struct BenchWeek {
  explicit BenchWeek(bool holidays) : state([] { return campusInstantOf(kGridBenchMonday.addDays(1), std::chrono::hours(10)); }) {
    rule.holidays = holidays;
    timetable.selectedSemesterId = QStringLiteral("bench");
    for (int c = 0; c < 12; ++c) {
      TimetableCourse course;
      course.code = QStringLiteral("COMP%1").arg(3000 + c);
      course.name = QStringLiteral("Course number %1 with a longer name").arg(c);
      for (int m = 0; m < 3; ++m) {
        TimetableCourseMeeting meeting;
        meeting.weekday = 1 + (c + m * 2) % 7;
        meeting.startMinutes = 480 + ((c * 3 + m) % 12) * 60;
        meeting.endMinutes = meeting.startMinutes + 110;
        meeting.startLabel = QStringLiteral("%1:00").arg(meeting.startMinutes / 60);
        meeting.endLabel = QStringLiteral("%1:50").arg(meeting.endMinutes / 60);
        meeting.room = QStringLiteral("T%1-%2").arg(c % 7).arg(100 + m);
        course.meetings.append(meeting);
      }
      timetable.courses.append(course);
    }
    QList<LernioActivityItem> deadlines;
    for (int i = 0; i < 20; ++i) {
      LernioActivityItem item;
      item.id = i + 1;
      item.name = QStringLiteral("Deadline %1").arg(i);
      item.dueAt = campusInstantOf(kGridBenchMonday.addDays(i % 7), std::chrono::minutes(600 + i * 37));
      deadlines.append(item);
    }
    context.sources = {&timetable, {}, deadlines, &rule, true};
    context.tokens = lightAppThemeTokens();
    context.appText = AppText::chinese();
    board = buildWeekBoardData(context.sources, context.tokens, kGridBenchMonday);
  }
  QWidget* build() { return buildWeekGrid(board, state, context, 1280, 900, true, false, {}); }
  BenchHolidayRule rule;
  TimetableSnapshot timetable;
  TimetablePageState state;
  WeekBoardContext context;
  WeekBoardData board;
};

int paintedPieces(QWidget* grid) {
  auto* body = grid->findChild<WeekGridBody*>(QStringLiteral("schedule-grid-time-axis"));
  return int(body->layers().size() + body->findChildren<QWidget*>().size());
}

void BM_WeekGridPaint(benchmark::State& run) {
  gridApplication();
  BenchWeek week(false);
  std::unique_ptr<QWidget> grid(week.build());
  grid->resize(1280, grid->sizeHint().height());
  grid->show();
  QApplication::processEvents();
  QPixmap target(grid->size());
  for (auto _ : run) {
    grid->render(&target);
    benchmark::DoNotOptimize(target.cacheKey());
  }
  run.counters["pieces"] = paintedPieces(grid.get());
}
BENCHMARK(BM_WeekGridPaint)->Unit(benchmark::kMicrosecond);

// The baseline: the same pieces (layer rectangles and child widget rectangles, same places and sizes)
// as plain translucent fills, on a pixmap of the same size.
void BM_PlainRectanglesPaint(benchmark::State& run) {
  gridApplication();
  BenchWeek week(false);
  std::unique_ptr<QWidget> grid(week.build());
  grid->resize(1280, grid->sizeHint().height());
  auto* body = grid->findChild<WeekGridBody*>(QStringLiteral("schedule-grid-time-axis"));
  QList<QRectF> rects;
  for (const WeekGridLayer& layer : body->layers()) rects.append(layer.rect);
  for (QWidget* child : body->findChildren<QWidget*>()) rects.append(QRectF(child->mapTo(body, QPoint(0, 0)), child->size()));
  QPixmap target(grid->size());
  for (auto _ : run) {
    QPainter painter(&target);
    for (int i = 0; i < rects.size(); ++i) painter.fillRect(rects[i], QColor(i % 255, 120, 200, 40));
    painter.end();
    benchmark::DoNotOptimize(target.cacheKey());
  }
  run.counters["pieces"] = int(rects.size());
}
BENCHMARK(BM_PlainRectanglesPaint)->Unit(benchmark::kMicrosecond);

// One tick: the page scrolls by 8 px and its viewport repaints.
void scrollTick(benchmark::State& run, bool holidays) {
  gridApplication();
  BenchWeek week(holidays);
  QScrollArea page;
  page.setObjectName(QStringLiteral("schedule-scroll-view"));
  page.setWidgetResizable(true);
  page.resize(1280, 500);
  page.setWidget(week.build());
  page.show();
  QApplication::processEvents();
  QScrollBar* bar = page.verticalScrollBar();
  int step = 8;
  const zota::testing::LoopClock clock;
  for (auto _ : run) {
    if (bar->value() + step > bar->maximum() || bar->value() + step < 0) step = -step;
    bar->setValue(bar->value() + step);
    page.viewport()->repaint();
  }
  run.counters["holidayBlocks"] = int(page.findChildren<HolidayBlock*>().size());
  zota::testing::reportWithTarget(run, "ms_per_tick", 1000 * clock.secondsPerIteration(run), 16.7);
}
void BM_ScrollTickWithHolidayBlock(benchmark::State& run) { scrollTick(run, true); }
void BM_ScrollTickWithoutHolidayBlock(benchmark::State& run) { scrollTick(run, false); }
BENCHMARK(BM_ScrollTickWithHolidayBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollTickWithoutHolidayBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
