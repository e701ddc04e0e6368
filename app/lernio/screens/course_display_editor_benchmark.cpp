// The "管理课程" editor with 500 enrolled courses against a 16.7 ms frame: opening it (rows built, laid out
// and painted), and one move (what a drag's drop or "上移" redoes) followed by a paint.
// Baseline: the frame. Target: ms_per_open and ms_per_move at most 16.7 ms (one frame at 60 Hz).
// Where an open goes (callgrind, instructions per open, setup and first open left out): about 120 M before,
// 76 M now. Before: building the 18-30 rows in reach 74 % (each row's own style sheet set and polished,
// a fifth; the style sheet inherited as a row joins the viewport), the search for rows in reach asking the
// place of all 500 items three times (18 %), label size hints and theme look-ups by property name. The rows
// now paint their own background and the search stops past the reach. What is left: making and showing the
// rows in reach (setItemWidget, inheritStyle), the first paint, the theme scope look-ups (QObject::property).
// Side by side on 2 cores, load about 21: before 37.8 / 47.6 ms, now 23.2 / 19.1 ms an open.
// Third round (perf, 4,000 samples a second with call stacks, the timed open only, 2 cores at load 14-20):
// making rows for the reach, which was the screen and a screen either side (about 20 rows for 9 shown),
// 55 % of an open, of which putting each row into the list 27 % (each row and its labels took the list's
// own style sheet as a style of their own and were polished under it, 18 %) and making the rows 16 % (two
// labels a row, each parsing a style sheet of its own); the 500 items with their estimated heights 8 %.
// Now the reach is the screen and a quarter screen either side (what a wheel step brings in; a scroll
// makes the rows it brings into reach before they are painted), the list has no style sheet (its items
// draw nothing under the rows, through a delegate), the "已隐藏" label is made for a row only once its
// course is hidden, and the rows' menu icons come from the kept raster. Side by side on 2 cores (load
// 19-21): 19.6 / 20.2 / 28.2 -> 10.2 / 12.4 / 14.1 ms an open, 5.6-6.3 -> 3.1-4.6 ms a move. What is
// left: showing the rows (their layouts and the row filter that fills the reach on show) about 36 % of
// the open, the first paint 24 % (the rows' rounded outlines, the names' text shaping), the list's item
// layout for 500 rows 8 %.
#include "app/lernio/screens/course_display_editor.h"

#include "app/base/preferences_store.h"
#include "app/settings/course_display_preference_store.h"

#include "testing/benchmark_target.h"
#include "testing/benchmark_widget_application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace zota;

constexpr double kFrameMs = 16.7;

QApplication& application() { return testing::benchmarkWidgetApplication(); }

QList<MoodleCourse> manyCourses(int count) {
  QList<MoodleCourse> courses;
  for (int i = 0; i < count; ++i) {
    MoodleCourse course;
    course.id = 1000 + i;
    course.fullName = QStringLiteral("Course number %1 with a longer full name").arg(i);
    if (i % 3) course.shortName = QStringLiteral("C%1").arg(i);
    courses.append(course);
  }
  return courses;
}

struct EditorBench {
  EditorBench() {
    store.bindCourseDisplayOwner(QStringLiteral("alice"));
    window.resize(620, 620);
    window.show();
  }
  void frame() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    benchmark::DoNotOptimize(window.grab());
  }
  QApplication& app = application();  // before any widget
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  CourseDisplayPreferenceStore store{preferences};
  QWidget window;
};

void BM_CourseDisplayEditorOpen(benchmark::State& state) {
  EditorBench bench;
  const QList<MoodleCourse> courses = manyCourses(int(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto* editor = new CourseDisplayEditor(bench.store, courses, systemSleeper(), &bench.window);
    editor->resize(bench.window.size());
    editor->show();
    bench.frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.PauseTiming();
    delete editor;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  zota::testing::reportWithTarget(state, "ms_per_open", 1000 * seconds / double(state.iterations()), kFrameMs);
}
BENCHMARK(BM_CourseDisplayEditorOpen)->Arg(500)->ArgName("courses")->Unit(benchmark::kMillisecond);

void BM_CourseDisplayEditorMove(benchmark::State& state) {
  EditorBench bench;
  auto* editor = new CourseDisplayEditor(bench.store, manyCourses(int(state.range(0))), systemSleeper(), &bench.window);
  editor->resize(bench.window.size());
  editor->show();
  bench.frame();
  int step = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int from = step % 2 == 0 ? 0 : 1;
    editor->moveCourse(from, 1 - from);
    ++step;
    bench.frame();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  zota::testing::reportWithTarget(state, "ms_per_move", 1000 * seconds / double(state.iterations()), kFrameMs);
}
BENCHMARK(BM_CourseDisplayEditorMove)->Arg(500)->ArgName("courses")->Unit(benchmark::kMillisecond);

}  // namespace
