// The sections view of a course with 2,000 modules against a 16.7 ms frame: the rows of all 2,000, the
// widgets of those that reach the screen, their layout and paint — what a course page redoes when its
// contents arrive.
// Baseline: the frame. Target: ms_per_build at most 16.7.
#include "app/lernio/screens/course_workspace.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace zota;

QApplication& application() {
  static int argc = 1;
  static char name[] = "course_workspace_benchmark";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

QList<MoodleSection> longCourse(int modules) {
  QList<MoodleSection> sections;
  for (int s = 0; s < 20; ++s) {
    MoodleSection section;
    section.id = s + 1;
    section.section = s;
    section.name = QStringLiteral("Week %1").arg(s + 1);
    section.visible = true;
    section.userVisible = true;
    for (int m = 0; m < modules / 20; ++m) {
      MoodleModule module;
      module.id = 1000 + s * 1000 + m;
      module.name = QStringLiteral("Lecture %1.%2 slides and notes").arg(s + 1).arg(m + 1);
      module.modName = m % 3 == 0 ? QStringLiteral("assign") : QStringLiteral("resource");
      module.visible = true;
      module.userVisible = true;
      if (m % 3 == 0) module.dates = {MoodleModuleDate{QStringLiteral("Due:"), 1790000000 + m, QStringLiteral("duedate")}};
      section.modules.append(module);
    }
    sections.append(section);
  }
  return sections;
}

void settleFrame(QWidget& window) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  benchmark::DoNotOptimize(window.grab());
}

void BM_CourseSectionsViewBuild(benchmark::State& state) {
  application();
  CourseWorkspaceInputs inputs;
  inputs.course.id = 1;
  inputs.course.fullName = QStringLiteral("Long course");
  inputs.sections = longCourse(int(state.range(0)));
  QWidget window;
  window.resize(1280, 800);
  auto* workspace = new CourseWorkspace(inputs, &window);
  workspace->resize(window.size());
  window.show();
  settleFrame(window);
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    workspace->setInputs(inputs);
    settleFrame(window);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  zota::testing::reportWithTarget(state, "ms_per_build", 1000 * seconds / double(state.iterations()), 16.7);
}
BENCHMARK(BM_CourseSectionsViewBuild)->Arg(2000)->ArgName("modules")->Unit(benchmark::kMillisecond);

}  // namespace
