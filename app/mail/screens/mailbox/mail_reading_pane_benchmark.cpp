// A tap on a 300 KB HTML mail in the desktop workspace to the loaded document in the reading pane (the
// page state's load through the engine, the pane built, the mail document made and loaded), beside the
// engine's fetchMessageDetail of the same kind of mail followed by a bare web view loading the same
// document bytes from a scheme handler. Each turn opens a mail not read before, so neither side reads a
// memo. Needs root for Dovecot; offscreen.
// Baseline: fetchMessageDetail followed by the bare web view's load. Target: ratio_to_fetch_and_bare_view at
// most 1.2 (the pane may add a fifth to what the engine and the web view must do anyway).
//
// 2026-12-18, 16 cores shared with other builds (load 17 to 24), RelWithDebInfo, 15 turns each, means:
//   fetchMessageDetail alone                        142 ms
//   fetchMessageDetail + bare web view load         686 / 887 ms (two runs)
//   tap to the pane's loaded document               754 / 921 ms (ratio 1.10 / 1.04)
// The web engine's load of the 300 KB document is most of it; the pane adds a few per cent.
#include "app/mail/access/mail_access_controller.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/mail/screens/mailbox/mailbox_page_state.h"
#include "app/mail/screens/reader/mail_content_view.h"
#include "app/mail/screens/reader/mail_document.h"
#include "app/mail/screens/reader/mail_reading_pane.h"
#include "app/ui/webengine/web_engine_schemes.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"
#include "testing/wait_until.h"
#include "testing/web_benchmark_application.h"
#include "testing/web_page_load.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <chrono>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::runToEnd;

constexpr int kTurns = 15;

const MailCredentials& bob() {
  static const MailCredentials credentials = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return credentials;
}

// About 300 KB of a newsletter's HTML: styled rows of mixed Chinese and Latin text.
QByteArray newsletter(int serial) {
  QByteArray html = "<html><head><style>td{color:#333;padding:4px}h2{color:#06c}</style></head><body>";
  int row = 0;
  while (html.size() < 300 * 1024) {
    html += "<h2>通知 " + QByteArray::number(row) + "</h2><table><tr><td>第 " + QByteArray::number(row) +
            " 条：本周实验室开放时间调整，请同学们留意 schedule " + QByteArray::number(serial) +
            "</td><td><a href=\"https://www.zota.edu.cn/n/" + QByteArray::number(row) + "\">详情</a></td></tr></table>";
    ++row;
  }
  return html + "</body></html>";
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

struct Mailbox {
  Mailbox() {
    testing::webBenchmarkApplication();
    if (!MailServerFixture::isAvailable()) return;
    MailServerFixture::Options options;
    options.specialUseMailboxes = true;
    server = std::make_unique<MailServerFixture>(options);
    server->addUser(bob().address, bob().password);
    server->start();
    for (int n = 1; n <= 3 * kTurns + 2; ++n) {
      server->saveMessage(bob().address, QStringLiteral("INBOX"),
                          "From: Teacher <teacher@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: newsletter " +
                              QByteArray::number(n) + "\r\nMessage-ID: <paper" + QByteArray::number(n) +
                              "@zota.edu.cn>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0800\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n\r\n" + newsletter(n) + "\r\n");
    }
    cache = std::make_unique<MailCacheStore>(folder.path(),
                                             []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); });
    factory = std::make_unique<MailServiceFactory>(testing::loopbackMailSettings(server->imapsPort()), cache.get());
    service = factory->create();
    const MailServerSettings settings = factory->settings();
    access = std::make_unique<MailAccessController>(
        [settings](MailCredentials credentials) { return verifyMailCredentials(credentials, settings); });
    access->startMailAccount(QStringLiteral("bob"), [](MailPasswordState) -> QCoro::Task<void> { co_return; },
                             bob().password, {});
    runToEnd(access->ensureMailAccess(true));
  }
  ~Mailbox() {
    if (service) runToEnd(service->disconnect());
  }
  // The next mail nobody opened yet: the oldest for the engine, the newest (on the list's first page) for
  // the pane.
  qint64 nextOldUid() { return ++oldest; }
  qint64 nextNewUid() { return newest--; }

  QTemporaryDir folder;
  std::unique_ptr<MailServerFixture> server;
  std::unique_ptr<MailCacheStore> cache;
  std::unique_ptr<MailServiceFactory> factory;
  std::unique_ptr<ImapMailService> service;
  std::unique_ptr<MailAccessController> access;
  qint64 oldest = 0;
  qint64 newest = 3 * kTurns + 2;
};

// Made on first use and torn down by main while the web engine still runs: its disconnect turns the event
// loop, which from the exit handlers would run the deferred deletes of web views after the engine is gone.
std::unique_ptr<Mailbox>& sharedMailbox() {
  static std::unique_ptr<Mailbox> shared;
  return shared;
}

Mailbox& mailbox() {
  std::unique_ptr<Mailbox>& shared = sharedMailbox();
  if (!shared) shared = std::make_unique<Mailbox>();
  return *shared;
}

double bareMs = 0;

// The engine's part alone, for where the time goes.
void BM_FetchDetailAlone(benchmark::State& state) {
  Mailbox& box = mailbox();
  if (!box.server) return state.SkipWithError("Dovecot needs root");
  MailMessageReader reader(*box.service);
  const std::optional<qint64> validity = box.server->uidValidity(bob().address, QStringLiteral("INBOX"));
  for (auto _ : state) {
    const qint64 uid = box.nextOldUid();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(runToEnd(reader.fetchMessageDetail(bob(), validity, MailFolder::inbox, uid)));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_FetchDetailAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTurns);

void BM_FetchDetailAndBareViewLoad(benchmark::State& state) {
  Mailbox& box = mailbox();
  if (!box.server) return state.SkipWithError("Dovecot needs root");
  MailMessageReader reader(*box.service);
  const std::optional<qint64> validity = box.server->uidValidity(bob().address, QStringLiteral("INBOX"));
  QWebEngineProfile profile;
  BareHandler handler;
  profile.installUrlSchemeHandler(mailDocumentScheme, &handler);
  QWebEnginePage page(&profile);
  QWebEngineView view;
  view.setPage(&page);
  view.resize(1000, 800);
  view.show();
  double total = 0;
  for (auto _ : state) {
    const qint64 uid = box.nextOldUid();
    const auto start = std::chrono::steady_clock::now();
    const MailMessageDetail detail =
        runToEnd(reader.fetchMessageDetail(bob(), validity, MailFolder::inbox, uid));
    handler.document = buildMailDocument(detail.htmlBody.value_or(QString()), false, false).toUtf8();
    view.setUrl(QUrl(QStringLiteral("zota-mail:/bare-%1").arg(uid)));
    if (!testing::waitForLoadFinished(&page)) state.SkipWithError("bare load timed out");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  bareMs = 1000 * total / double(state.iterations());
}
BENCHMARK(BM_FetchDetailAndBareViewLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTurns);

void BM_TapToPaneDocument(benchmark::State& state) {
  Mailbox& box = mailbox();
  if (!box.server) return state.SkipWithError("Dovecot needs root");
  MailboxPageOptions options;
  options.mailService = box.service.get();
  options.access = box.access.get();
  MailboxPage page(options);
  page.resize(1400, 900);
  page.show();
  MailboxPageState& mail = page.state();
  if (!testing::waitUntil([&] { return mail.page() && !mail.loading() && mail.page()->summaries.size() >= kTurns; },
                          std::chrono::seconds(30)))
    return state.SkipWithError("the inbox did not load");
  const QList<MailMessageSummary> rows = mail.page()->summaries;
  double total = 0;
  for (auto _ : state) {
    const qint64 uid = box.nextNewUid();
    const auto row = std::find_if(rows.begin(), rows.end(), [uid](const MailMessageSummary& s) { return s.uid == uid; });
    if (row == rows.end()) return state.SkipWithError("row missing");
    // The document of this mail: caught as soon as the pane has its view, whichever view that is.
    QEventLoop loop;
    QMetaObject::Connection loaded;
    const auto watch = [&] {
      if (loaded || !mail.paneDetail() || mail.paneDetail()->uid != uid) return;
      auto* pane = page.findChild<MailReadingPane*>();
      MailContentView* content = pane ? pane->contentView() : nullptr;
      if (!content) return;
      loaded = QObject::connect(content->holder()->page(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    };
    const QMetaObject::Connection changes = QObject::connect(&mail, &ScreenState::changed, &loop, watch);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    const auto start = std::chrono::steady_clock::now();
    QCoro::Task<void> opening = mail.openMessage(*row);
    watch();
    loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QObject::disconnect(changes);
    if (!loaded) state.SkipWithError("the pane showed no document");
    QObject::disconnect(loaded);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double paneMs = 1000 * total / double(state.iterations());
  if (bareMs > 0) testing::reportWithTarget(state, "ratio_to_fetch_and_bare_view", paneMs / bareMs, 1.2);
}
BENCHMARK(BM_TapToPaneDocument)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTurns);

}  // namespace
}  // namespace zota

int main(int argc, char** argv) {
  zota::testing::webBenchmarkApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  zota::sharedMailbox().reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  benchmark::Shutdown();
  return 0;
}
