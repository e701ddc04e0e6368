// The mail body editor from creation to "editorReady" and one snapshot round trip, each beside a bare web
// view doing the same with the same compiled-in page (a profile made once, no bridge, no guards). The
// ratios are what the locked-down view and its message bridge cost.
// Baseline: a bare web view doing the same. Target: ratio_to_bare_view at most 1.5 for both cases.
#include "app/mail/screens/compose/rich_mail_editor.h"
#include "app/ui/webengine/web_engine_page.h"
#include "testing/web_benchmark_application.h"
#include "testing/web_page_load.h"
#include "testing/benchmark_target.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <benchmark/benchmark.h>


namespace {

using namespace zota;

// Runs the event loop until `finished` quits it (or the time-out); whether it finished.
template <typename Start>
bool runUntilQuit(Start start, int timeoutMs = 20000) {
  QEventLoop loop;
  bool finished = false;
  const auto quit = [&] {
    finished = true;
    loop.quit();
  };
  start(quit);
  if (finished) return true;
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return finished;
}

// An editor in its own window, waited for until its page announced itself.
struct ReadyEditor {
  explicit ReadyEditor(const MailEditorSnapshot& body) : controller(body) {
    window.resize(800, 600);
    RichMailEditorOptions options;
    options.controller = &controller;
    auto* editor = new RichMailEditor(std::move(options), &window);
    editor->resize(800, 600);
    QMetaObject::Connection announced;
    ready = runUntilQuit([&](auto quit) {
      announced = QObject::connect(&controller, &MailEditorController::changed, &window, [this, quit] {
        if (controller.isReady()) quit();
      });
      window.show();
    });
    QObject::disconnect(announced);
  }
  MailEditorController controller;
  QWidget window;
  bool ready = false;
};

const MailEditorSnapshot& sampleBody() {
  static const MailEditorSnapshot body = [] {
    QString html;
    for (int k = 0; k < 60; ++k) html += QStringLiteral("<p>第 %1 段：实验报告的讨论部分 <b>粗体</b> 与 <i>斜体</i>。</p>").arg(k);
    return MailEditorSnapshot{html, Json{{"type", "doc"}}, {}};
  }();
  return body;
}

double bareReadySeconds = 0;
double bareSnapshotSeconds = 0;

void BM_BareViewLoadsEditorPage(benchmark::State& state) {
  testing::webBenchmarkApplication();
  QWebEngineProfile profile;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto page = std::make_unique<QWebEnginePage>(&profile);
    auto view = std::make_unique<QWebEngineView>();
    view->setPage(page.get());
    view->resize(800, 600);
    view->show();
    view->setUrl(QUrl(QString::fromLatin1(kMailEditorPageUrl)));
    if (!testing::waitForLoadFinished(page.get())) state.SkipWithError("bare load timed out");
    view.reset();
    page.reset();
  }
  bareReadySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                     double(state.iterations());
}
BENCHMARK(BM_BareViewLoadsEditorPage)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_EditorCreatedToReady(benchmark::State& state) {
  testing::webBenchmarkApplication();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ReadyEditor editor(sampleBody());
    if (!editor.ready) state.SkipWithError("editor never ready");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                         double(state.iterations());
  if (bareReadySeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_bare_view", seconds / bareReadySeconds, 1.5);
}
BENCHMARK(BM_EditorCreatedToReady)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_BareViewSnapshotScript(benchmark::State& state) {
  testing::webBenchmarkApplication();
  QWebEngineProfile profile;
  QWebEnginePage page(&profile);
  QWebEngineView view;
  view.setPage(&page);
  view.resize(800, 600);
  view.show();
  view.setUrl(QUrl(QString::fromLatin1(kMailEditorPageUrl)));
  if (!testing::waitForLoadFinished(&page)) state.SkipWithError("bare load timed out");
  runUntilQuit([&](auto quit) {
    page.runJavaScript(editorCommandScript(QStringLiteral("setContent"), Json(utf8Of(sampleBody().html))),
                       QWebEngineScript::MainWorld, [quit](const QVariant&) { quit(); });
  });
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const bool done = runUntilQuit([&](auto quit) {
      page.runJavaScript(editorSnapshotScript(), QWebEngineScript::MainWorld, [quit](const QVariant&) { quit(); });
    });
    if (!done) state.SkipWithError("bare snapshot timed out");
  }
  bareSnapshotSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                        double(state.iterations());
}
BENCHMARK(BM_BareViewSnapshotScript)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_EditorSnapshotRoundTrip(benchmark::State& state) {
  testing::webBenchmarkApplication();
  ReadyEditor editor(sampleBody());
  if (!editor.ready) state.SkipWithError("editor never ready");
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const bool done = runUntilQuit([&](auto quit) {
      [](MailEditorController* source, std::function<void()> finished) -> QCoro::Task<void> {
        QCoro::Task<MailEditorSnapshot> reading = readEditorSnapshot(source);
        const MailEditorSnapshot snapshot = co_await std::move(reading);
        benchmark::DoNotOptimize(snapshot.html.size());
        finished();
      }(&editor.controller, quit);
    });
    if (!done) state.SkipWithError("snapshot timed out");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                         double(state.iterations());
  if (bareSnapshotSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_bare_view", seconds / bareSnapshotSeconds, 1.5);
}
BENCHMARK(BM_EditorSnapshotRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
