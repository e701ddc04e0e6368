// A mailbox reload on a 10,000-message inbox in Dovecot: from the call to the first rows shown (the cached
// first page) and to the server's rows, beside the engine's bare first-page fetch on the same warm
// connection. Each reload is a new page state over the same service and cache, as when the user comes
// back to the mail tab. Between turns the cache's writes and the reload's counts are let finish. Needs root
// for Dovecot.
//
// 2026-12-17, 16 cores shared with other builds (load 20 to 35), RelWithDebInfo, three repetitions, means:
//   engine's first page (loadFolderPageForList)   8.80 ms
//   reload to the cached rows                     4.05 ms  (0.46x the bare fetch)
//   reload to the server's rows                   9.81 ms  (1.11x the bare fetch)
// The cached rows show before the server has answered; the server's rows cost about 1 ms more than the
// engine's own fetch (the cache read ahead of it and the page state's rebuilds).
// Baseline: the engine's first page. Targets: ratio_to_engine_fetch at most 0.6 to the cached rows and 1.2
// to the server's.
#include "app/mail/screens/mailbox/mailbox_page_state.h"

#include "app/mail/access/mail_access_controller.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::runToEnd;

constexpr int kMessages = 10'000;

const MailCredentials& bob() {
  static const MailCredentials credentials = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return credentials;
}

class QuietHost : public MailboxPageHost {
 public:
  void showToast(const QString&, ZotaToastKind) override {}
  void showMessengerText(const QString&) override {}
  QCoro::Task<bool> ask(MailboxQuestion) override { co_return false; }
  int windowWidth() const override { return 600; }
  void notifySelectionMode(bool) override {}
};

struct Mailbox {
  Mailbox() {
    testing::ensureBenchmarkApplication();
    if (!MailServerFixture::isAvailable()) return;
    MailServerFixture::Options options;
    options.specialUseMailboxes = true;
    server = std::make_unique<MailServerFixture>(options);
    server->addUser(bob().address, bob().password);
    server->start();
    for (int n = 1; n <= kMessages; ++n)
      server->saveMessage(bob().address, QStringLiteral("INBOX"),
                          "From: Teacher <teacher@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: note " +
                              QByteArray::number(n) + "\r\nMessage-ID: <bench" + QByteArray::number(n) +
                              "@zota.edu.cn>\r\n\r\nbody " + QByteArray::number(n) + "\r\n");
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
    // Warm: the connection is up and the cache holds the first page.
    runToEnd(loadFolderPageForList(*service, bob(), std::nullopt, MailFolder::inbox, 1));
  }
  ~Mailbox() {
    if (service) runToEnd(service->disconnect());
  }
  // Page stores run behind the pages they came with, and the counts behind a reload: both end before the
  // next turn, outside the timed part.
  void settle() {
    runToEnd(loadFolderCounts(*service, bob()));
    runToEnd(cache->waitUntilIdle());
  }

  QTemporaryDir folder;
  std::unique_ptr<MailServerFixture> server;
  std::unique_ptr<MailCacheStore> cache;
  std::unique_ptr<MailServiceFactory> factory;
  std::unique_ptr<ImapMailService> service;
  std::unique_ptr<MailAccessController> access;
};

Mailbox& mailbox() {
  static Mailbox shared;
  return shared;
}

void BM_EngineFirstPage(benchmark::State& state) {
  Mailbox& box = mailbox();
  if (!box.server) return state.SkipWithError("Dovecot needs root");
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MailPage page = runToEnd(loadFolderPageForList(*box.service, bob(), std::nullopt, MailFolder::inbox, 1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    benchmark::DoNotOptimize(page);
    box.settle();
  }
  testing::baselineSeconds()["engine_first_page"] = total / double(state.iterations());
}
BENCHMARK(BM_EngineFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime();

// Which moment of a reload is timed: the first rows (from the cache) or the server's.
enum class Until { cachedRows, serverRows };

void BM_MailboxReload(benchmark::State& state) {
  Mailbox& box = mailbox();
  if (!box.server) return state.SkipWithError("Dovecot needs root");
  const Until until = Until(state.range(0));
  QuietHost host;
  double total = 0;
  for (auto _ : state) {
    MailboxPageState page(MailboxPageInputs{box.service.get(), box.access.get(), nullptr, nullptr, &host});
    QEventLoop loop;
    std::chrono::steady_clock::time_point shown{};
    QObject::connect(&page, &ScreenState::changed, &loop, [&] {
      if (!page.page() || shown != std::chrono::steady_clock::time_point{}) return;
      shown = std::chrono::steady_clock::now();
      if (until == Until::cachedRows) loop.quit();
    });
    QObject::connect(&page, &ScreenState::changed, &loop, [&] {
      if (until == Until::serverRows && !page.loading()) loop.quit();
    });
    const auto start = std::chrono::steady_clock::now();
    QCoro::Task<void> reloading = page.reloadFolder();
    loop.exec();
    const auto end = until == Until::cachedRows ? shown : std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    // Let the reload end before the page goes, so the next one starts on an idle connection.
    if (page.loading()) {
      QEventLoop rest;
      QObject::connect(&page, &ScreenState::changed, &rest, [&] {
        if (!page.loading()) rest.quit();
      });
      rest.exec();
    }
    page.dispose();
    box.settle();
  }
  testing::reportRatioToBaseline(state, "ratio_to_engine_fetch", total / double(state.iterations()),
                                 "engine_first_page", until == Until::cachedRows ? 0.6 : 1.2);
}
BENCHMARK(BM_MailboxReload)->Arg(int(Until::cachedRows))->Arg(int(Until::serverRows))
    ->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace zota
