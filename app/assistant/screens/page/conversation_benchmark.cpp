// One frame of a streamed reply: the turn in flight gets a new step, the view follows the controller and
// the window is laid out and painted, in a conversation of 200 messages beside one of a single message.
// Retained bubbles keep the long conversation's frame close to the short one's.
// Target: ms_per_frame at most 16.7 with 1 and with 200 messages.
#include "app/assistant/screens/assistant_page.h"
#include "app/assistant/screens/markdown/formula_renderer.h"
#include "app/assistant/screens/page/conversation_view.h"

#include "app/assistant/service/assistant_controller_test_support.h"
#include "testing/school_session_test_support.h"
#include "testing/benchmark_target.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace zota {
namespace {

QApplication& widgetApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zota_assistant_conversation_benchmark";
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

class StreamingController : public AssistantController {
 public:
  using AssistantController::AssistantController;
  void step(const QString& conversationId, int n) {
    AssistantPendingTurn turn{QStringLiteral("r1"), QStringLiteral("bob"), conversationId};
    turn.progressSteps = {AssistantProgressStep{QStringLiteral("读取课表")},
                          AssistantProgressStep{QStringLiteral("第 %1 步").arg(n), false, false}};
    pendingTurns_.insert(conversationId, turn);
    notifyIfAlive();
  }
};

void BM_StreamedFrame(benchmark::State& state) {
  widgetApplication();
  // Formulas stay text here: the frame is about the list, not the web engine.
  FormulaRenderer::setEngineFactory([](QObject*) { return std::unique_ptr<FormulaEngine>(); });
  BenchSession session;
  session.setSession(true, QStringLiteral("Bob"));
  testing::OfflineAssistant offline;
  StreamingController controller(offline.services(&session));
  const Instant now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  QStringList contents;
  for (int i = 0; i < state.range(0); ++i)
    contents.append(i % 2 ? QStringLiteral("**要点**：先算 $\\det(A - \\lambda I)$，再求特征向量。\n\n| a | b |\n|---|---|\n| 1 | 2 |")
                          : QStringLiteral("特征值怎么求？"));
  controller.applyRemoteHistory({testing::generalConversation(QStringLiteral("c"), QStringLiteral("复习"), contents, now)});
  controller.selectConversation(QStringLiteral("c"));
  AssistantPage::Links links;
  links.controller = &controller;
  AssistantPage page(std::move(links));
  page.resize(1280, 800);
  page.show();
  QCoreApplication::processEvents();
  // The turn's start changes every bubble's offers (no edit or regenerate while sending); the frames
  // measured are the ones after it, while the reply streams.
  int n = 0;
  controller.step(QStringLiteral("c"), ++n);
  QCoreApplication::processEvents();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    controller.step(QStringLiteral("c"), ++n);
    page.repaint();
    QCoreApplication::processEvents();
  }
  controller.disposeAssistantController();
  zota::testing::reportWithTarget(state, "ms_per_frame", 1000 * clock.secondsPerIteration(state), 16.7);
}
BENCHMARK(BM_StreamedFrame)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zota
