// A new key to its loaded document: the mail view (document build, new holder, off-the-record profile,
// page and web view, load through the mail scheme) beside a bare web view loading the same bytes from a
// scheme handler on a profile made once. The ratio is what a fresh view per key costs.
// Baseline: the bare web view. Target: ratio_to_bare_view at most 1.3.
#include "app/mail/screens/reader/mail_content_view.h"
#include "app/mail/screens/reader/mail_document.h"
#include "app/ui/webengine/web_engine_schemes.h"
#include "testing/web_benchmark_application.h"
#include "testing/web_page_load.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

namespace {

using namespace zota;

QString mailOf(int serial) {
  QString html = QStringLiteral("<style>td{color:#333;background:#fff}</style><table>");
  for (int k = 0; k < 200; ++k) html += QStringLiteral("<tr><td>第 %1 行 row %2</td></tr>").arg(k).arg(serial);
  return html + QStringLiteral("</table>");
}

class BareHandler : public QWebEngineUrlSchemeHandler {
 public:
  QByteArray document;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* buffer = new QBuffer(job);
    buffer->setData(document);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html", buffer);
  }
};

double bareSeconds = 0;

void BM_BareViewLoad(benchmark::State& state) {
  testing::webBenchmarkApplication();
  QWebEngineProfile profile;
  BareHandler handler;
  profile.installUrlSchemeHandler(mailDocumentScheme, &handler);
  int serial = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    handler.document = buildMailDocument(mailOf(++serial), true, false).toUtf8();
    auto page = std::make_unique<QWebEnginePage>(&profile);
    auto view = std::make_unique<QWebEngineView>();
    view->setPage(page.get());
    view->resize(800, 600);
    view->show();
    view->setUrl(QUrl(QStringLiteral("zota-mail:/%1").arg(serial)));
    if (!testing::waitForLoadFinished(page.get())) state.SkipWithError("bare load timed out");
    view.reset();
    page.reset();
  }
  bareSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                double(state.iterations());
}
BENCHMARK(BM_BareViewLoad)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_MailViewNewKey(benchmark::State& state) {
  testing::webBenchmarkApplication();
  MailContentView view({QStringLiteral("https://mail.campus.test/"), {}});
  view.resize(800, 600);
  view.show();
  int serial = 0;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    view.setContent(mailOf(++serial), false);
    if (!testing::waitForLoadFinished(view.holder()->page())) state.SkipWithError("mail view load timed out");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                         double(state.iterations());
  if (bareSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_bare_view", seconds / bareSeconds, 1.3);
}
BENCHMARK(BM_MailViewNewKey)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
