// Attachment upload through the bridge in the real engine: a 10 MiB file as 160 calls of 64 KiB against the
// fake portal's workflow page, beside the baseline of 160 empty-script round trips in the same world. The
// ratio is what the pieces cost over the engine's own call overhead.
// Baseline: the empty round trips. Target: ratio_to_empty_calls at most 3.
#include "app/accounts/school_web/school_web_test_support.h"
#include "app/schoolweb/leave/leave_workflow_page_session.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "testing/test_certificate_authority.h"
#include "testing/web_benchmark_application.h"
#include "testing/web_page_load.h"
#include "testing/benchmark_target.h"

#include <QEventLoop>

#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using namespace std::chrono_literals;

constexpr qint64 kFileSize = 10 * 1024 * 1024;

template <typename T>
std::optional<T> runToEnd(QCoro::Task<T> task) {
  std::optional<T> result;
  QEventLoop loop;
  auto wrapper = [&]() -> QCoro::Task<void> {
    T value = co_await std::move(task);
    result = std::move(value);
    loop.quit();
  };
  QCoro::Task<void> running = wrapper();
  if (!result) loop.exec();
  return result;
}

// The workflow page, signed on and loaded once for both benchmarks.
struct Page {
  Page() {
    SchoolSessionController::Services services;
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options());
    controller = std::make_unique<SchoolSessionController>(std::move(services));
    controller->setLoginRecord(zota::testing::kSchoolUser, std::make_shared<const MoodleLoginResult>(), zota::testing::kSchoolPassword);
    campus.portalFake.setLeaveWorkflowScenario({0, 0});
    const std::optional<WebViewPolicy> policy = runToEnd(controller->openSchoolWebPage(OfficialWebTarget::portal));
    if (!policy) return;
    url = QUrl(campus.portalBase() + QStringLiteral("/spa/workflow/static4form/index.html?_rdm=1700000000000"));
    ZotaWebViewParameters parameters;
    parameters.content = WebViewContent{url.toString(), false};
    parameters.policy = std::make_shared<const WebViewPolicy>(*policy);
    parameters.controller = pageController;
    parameters.onPageFinished = [this] { loaded = true; };
    parameters.extraAuthorities = QList<QSslCertificate>{zota::testing::TestCertificateAuthority::shared().certificate()};
    view = std::make_unique<ZotaWebView>(std::move(parameters));
    view->resize(800, 600);
    view->show();
    for (int i = 0; i < 300 && !loaded; ++i) zota::testing::runEventsFor(100);
    zota::testing::runEventsFor(300);
  }

  std::shared_ptr<LeaveWorkflowPageSession> newSession() {
    return LeaveWorkflowPageSession::create(pageController, *controller->currentSchoolSession(), url);
  }

  zota::testing::SchoolCampus campus{zota::testing::SchoolCampus::Hosts::loopback};
  std::unique_ptr<SchoolSessionController> controller;
  std::shared_ptr<WebPageController> pageController = std::make_shared<WebPageController>();
  std::unique_ptr<ZotaWebView> view;
  QUrl url;
  bool loaded = false;
};

Page& page() {
  zota::testing::webBenchmarkApplication();
  static Page* shared = new Page;
  return *shared;
}

double baselineSeconds = 0;

void BM_EmptyScriptRoundTrips(benchmark::State& state) {
  Page& shared = page();
  if (!shared.loaded) {
    state.SkipWithError("workflow page did not load");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int call = 0; call < 160; ++call) runToEnd(evaluatePageScript(shared.pageController, QString()));
  }
  baselineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                    double(state.iterations());
}
BENCHMARK(BM_EmptyScriptRoundTrips)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UploadTenMebibytes(benchmark::State& state) {
  Page& shared = page();
  if (!shared.loaded) {
    state.SkipWithError("workflow page did not load");
    return;
  }
  QByteArray file(kFileSize, '\0');
  for (qint64 i = 0; i < kFileSize; ++i) file[i] = char(i * 13);
  double uploadSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round on a fresh page load, so the page's file list and the bridge's state start empty.
    shared.loaded = false;
    shared.view->reloadContent();
    for (int i = 0; i < 300 && !shared.loaded; ++i) zota::testing::runEventsFor(50);
    const auto session = shared.newSession();
    std::optional<LeaveBridgeReply> form;
    for (int i = 0; i < 50 && !(form && form->form); ++i) form = runToEnd(session->attachForm(5s));
    state.ResumeTiming();
    if (!form || !form->form) {
      state.SkipWithError("no form");
      break;
    }
    auto offset = std::make_shared<qint64>(0);
    const LeaveByteStream stream = [&file, offset]() -> QCoro::Task<std::optional<QByteArray>> {
      if (*offset >= file.size()) co_return std::nullopt;
      QByteArray chunk = file.mid(*offset, 1024 * 1024);
      *offset += chunk.size();
      co_return chunk;
    };
    const auto started = std::chrono::steady_clock::now();
    const std::optional<LeaveBridgeReply> reply =
        runToEnd(session->uploadAttachment(stream, QStringLiteral("large.bin"), kFileSize, form->form->completion.token));
    uploadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!reply || reply->status != u"uploaded") state.SkipWithError("upload not confirmed");
  }
  const double seconds = uploadSeconds / double(state.iterations());
  state.counters["MiB_per_s"] = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  if (baselineSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_empty_calls", seconds / baselineSeconds, 3.0);
}
BENCHMARK(BM_UploadTenMebibytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
