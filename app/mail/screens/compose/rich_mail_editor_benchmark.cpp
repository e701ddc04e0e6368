// The mail body editor from creation to "editorReady" and one snapshot round trip, each beside a bare web
// view doing the same with the same compiled-in page (a profile made once, no bridge, no guards). The
// ratios are what the locked-down view and its message bridge cost.
#include "app/mail/screens/compose/rich_mail_editor.h"
#include "app/ui/webengine/web_engine_page.h"
#include "app/ui/webengine/web_engine_schemes.h"
#include "testing/web_page_load.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using namespace zota;

QApplication& editorBenchmarkApplication() {
  static int argc = 1;
  static char name[] = "rich_mail_editor_benchmark";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    registerWebEngineSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return *app;
}

template <typename Predicate>
bool spinUntil(Predicate predicate, int timeoutMs = 20000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (predicate()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (!predicate()) loop.exec();
  return predicate();
}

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
  editorBenchmarkApplication();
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
  editorBenchmarkApplication();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    MailEditorController controller(sampleBody());
    QWidget window;
    window.resize(800, 600);
    RichMailEditorOptions options;
    options.controller = &controller;
    auto* editor = new RichMailEditor(std::move(options), &window);
    editor->resize(800, 600);
    window.show();
    if (!spinUntil([&] { return controller.isReady(); })) state.SkipWithError("editor never ready");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                         double(state.iterations());
  if (bareReadySeconds > 0) state.counters["ratio_to_bare_view"] = seconds / bareReadySeconds;
}
BENCHMARK(BM_EditorCreatedToReady)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_BareViewSnapshotScript(benchmark::State& state) {
  editorBenchmarkApplication();
  QWebEngineProfile profile;
  QWebEnginePage page(&profile);
  QWebEngineView view;
  view.setPage(&page);
  view.resize(800, 600);
  view.show();
  view.setUrl(QUrl(QString::fromLatin1(kMailEditorPageUrl)));
  if (!testing::waitForLoadFinished(&page)) state.SkipWithError("bare load timed out");
  bool filled = false;
  page.runJavaScript(editorCommandScript(QStringLiteral("setContent"), Json(utf8Of(sampleBody().html))),
                     QWebEngineScript::MainWorld, [&](const QVariant&) { filled = true; });
  spinUntil([&] { return filled; });
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bool done = false;
    page.runJavaScript(editorSnapshotScript(), QWebEngineScript::MainWorld, [&](const QVariant&) { done = true; });
    if (!spinUntil([&] { return done; })) state.SkipWithError("bare snapshot timed out");
  }
  bareSnapshotSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                        double(state.iterations());
}
BENCHMARK(BM_BareViewSnapshotScript)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_EditorSnapshotRoundTrip(benchmark::State& state) {
  editorBenchmarkApplication();
  MailEditorController controller(sampleBody());
  QWidget window;
  window.resize(800, 600);
  RichMailEditorOptions options;
  options.controller = &controller;
  auto* editor = new RichMailEditor(std::move(options), &window);
  editor->resize(800, 600);
  window.show();
  if (!spinUntil([&] { return controller.isReady(); })) state.SkipWithError("editor never ready");
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bool done = false;
    [](MailEditorController* source, bool* finished) -> QCoro::Task<void> {
      QCoro::Task<MailEditorSnapshot> reading = readEditorSnapshot(source);
      const MailEditorSnapshot snapshot = co_await std::move(reading);
      benchmark::DoNotOptimize(snapshot.html.size());
      *finished = true;
    }(&controller, &done);
    if (!spinUntil([&] { return done; })) state.SkipWithError("snapshot timed out");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                         double(state.iterations());
  if (bareSnapshotSeconds > 0) state.counters["ratio_to_bare_view"] = seconds / bareSnapshotSeconds;
}
BENCHMARK(BM_EditorSnapshotRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
