// Opening the assistant panel's page to its first painted frame with a full sidebar (36 conversations of
// 6 messages) beside opening an empty page, in an offscreen window. The page's counter gives the ratio.
// Baseline: the empty page. Target: ratio_to_empty_page at most 2.
#include "app/assistant/screens/assistant_page.h"

#include "app/assistant/service/assistant_controller_test_support.h"
#include "testing/school_session_test_support.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <benchmark/benchmark.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

QApplication& widgetApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zota_assistant_screens_benchmark";
  static char* argv[] = {name, nullptr};
  // Never destroyed: the web engine the screens link tears its GL context down in a routine that must
  // not run after the thread storage of a static's destruction.
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

class BenchSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

struct FullSidebar {
  FullSidebar() {
    widgetApplication();
    session.setSession(true, QStringLiteral("Bob"));
    controller = std::make_unique<AssistantController>(offline.services(&session));
    const Instant now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    QList<AssistantConversation> list;
    const QStringList contents(6, QStringLiteral("这一周要交高等数学习题和物理实验报告，记得周五前提交。"));
    for (int i = 0; i < 36; ++i)
      list.append(testing::generalConversation(QStringLiteral("c%1").arg(i),
                                               QStringLiteral("第 %1 周的复习安排与作业提醒").arg(i + 1), contents,
                                               now - std::chrono::hours(i + 1)));
    controller->applyRemoteHistory(list);
    controller->selectConversation(QStringLiteral("c0"));
  }
  ~FullSidebar() { controller->disposeAssistantController(); }

  BenchSession session;
  testing::OfflineAssistant offline;
  std::unique_ptr<AssistantController> controller;
};

FullSidebar& fullSidebar() {
  static FullSidebar sidebar;
  return sidebar;
}

// The time of one opening, in nanoseconds.
template <typename Make>
qint64 openOnce(Make make) {
  QElapsedTimer timer;
  timer.start();
  std::unique_ptr<QWidget> page = make();
  page->resize(1280, 800);
  page->show();
  page->repaint();
  QCoreApplication::processEvents();
  const qint64 elapsed = timer.nsecsElapsed();
  page.reset();
  QCoreApplication::processEvents();
  return elapsed;
}

std::unique_ptr<QWidget> emptyPage() {
  auto page = std::make_unique<QWidget>();
  new QLabel(QStringLiteral("Kiwo"), page.get());
  return page;
}

std::unique_ptr<QWidget> assistantPage() {
  AssistantPage::Links links;
  links.controller = fullSidebar().controller.get();
  return std::make_unique<AssistantPage>(std::move(links));
}

void BM_OpenEmptyPage(benchmark::State& state) {
  widgetApplication();
  for (auto _ : state) benchmark::DoNotOptimize(openOnce(emptyPage));
}
BENCHMARK(BM_OpenEmptyPage)->Unit(benchmark::kMicrosecond);

void BM_OpenAssistantPageWith36Conversations(benchmark::State& state) {
  fullSidebar();
  qint64 pageTotal = 0;
  qint64 emptyTotal = 0;
  for (auto _ : state) {
    pageTotal += openOnce(assistantPage);
    state.PauseTiming();
    emptyTotal += openOnce(emptyPage);
    state.ResumeTiming();
  }
  zota::testing::reportWithTarget(state, "ratio_to_empty_page", emptyTotal > 0 ? static_cast<double>(pageTotal) / static_cast<double>(emptyTotal) : 0, 2.0);
}
BENCHMARK(BM_OpenAssistantPageWith36Conversations)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zota
