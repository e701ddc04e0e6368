// A mail service's connection set-up (connect, verify, greeting, LOGIN, CAPABILITY, LIST, then LOGOUT)
// beside the same exchange over a bare QSslSocket on one Dovecot: the ratio shows what our stream,
// libetpan, the worker hand-over and the lanes add. Also an empty job through the lanes and the
// connection's worker. Needs root for Dovecot; skipped otherwise.
#include "app/mail/engine/imap_mail_service.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"
#include "testing/raw_imap.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
using zota::testing::secondsSince;
using zota::testing::RawImap;
using zota::testing::TestCertificateAuthority;
using zota::testing::runToEnd;

const MailCredentials& credentials() {
  static const MailCredentials bob = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return bob;
}

MailServerFixture* dovecot() {
  static std::unique_ptr<MailServerFixture> mail = [] {
    std::unique_ptr<MailServerFixture> made;
    if (!MailServerFixture::isAvailable()) return made;
    MailServerFixture::Options options;
    options.specialUseMailboxes = true;
    made = std::make_unique<MailServerFixture>(options);
    made->addUser(credentials().address, credentials().password);
    made->start();
    return made;
  }();
  return mail.get();
}

MailServerSettings settings() {
  MailServerSettings settings;
  settings.imapHost = QStringLiteral("127.0.0.1");
  settings.imapPort = dovecot()->imapsPort();
  settings.extraCaPem = TestCertificateAuthority::shared().certificatePem();
  return settings;
}

// What a connection of ours sends after LOGIN (CAPABILITY, LIST), as the recorder saw it, without LOGOUT:
// the raw client sends the same.
QStringList commandsAfterLogin() {
  auto recorded = std::make_shared<zota::testing::RecordedCommands>();
  MailServerSettings given = settings();
  given.recorder = [recorded](const QString& line) {
    std::lock_guard lock(recorded->mutex);
    recorded->lines << line;
  };
  ImapMailService service(given);
  runToEnd(service.connectOnly(credentials()));
  runToEnd(service.disconnect());
  QStringList commands;
  for (const QString& line : recorded->take())
    if (!line.startsWith(QStringLiteral("LOGIN")) && line != QStringLiteral("LOGOUT")) commands << line;
  return commands;
}

// Ours and the raw client take turns (takeTurns). A turn is a whole connection: TCP, verified TLS, the
// greeting, LOGIN, the commands, LOGOUT and the close. The reported time is ours; raw_ms is the baseline's.
void BM_ConnectionSetUpBesideRaw(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!dovecot()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  const MailServerSettings given = settings();
  const QStringList commands = commandsAfterLogin();
  auto ours = [&] {
    const auto started = std::chrono::steady_clock::now();
    {
      ImapMailService service(given);
      runToEnd(service.connectOnly(credentials()));
      runToEnd(service.disconnect());
    }
    return secondsSince(started);
  };
  auto raw = [&] {
    const auto started = std::chrono::steady_clock::now();
    {
      RawImap client(QStringLiteral("127.0.0.1"), dovecot()->imapsPort(), credentials().address,
                     credentials().password);
      for (const QString& command : commands) client.send(command);
    }
    return secondsSince(started);
  };
  const zota::testing::TurnTotals totals = zota::testing::takeTurns(state, ours, raw);
  const double iterations = double(state.iterations());
  state.counters["ms_per_connection"] = totals.ours / iterations * 1000;
  state.counters["raw_ms"] = totals.baseline / iterations * 1000;
  state.counters["ratio_to_raw"] = totals.ours / totals.baseline;
  state.SetLabel(commands.join(QStringLiteral(" | ")).toStdString());
}
BENCHMARK(BM_ConnectionSetUpBesideRaw)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(4.0);

QCoro::Task<void> emptyWorkerJob(ImapMailService* service) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials());
  ImapClient* client = co_await std::move(connecting);
  // Not polling: stopPolling is a bare round trip through the connection's worker.
  QCoro::Task<void> roundTrip = client->stopPolling();
  co_await std::move(roundTrip);
}

void BM_EmptyJobThroughLanesAndWorker(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!dovecot()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  ImapMailService service(settings());
  runToEnd(service.connectOnly(credentials()));
  ImapMailService* self = &service;
  const std::function<QCoro::Task<void>()> operation = [self] { return emptyWorkerJob(self); };
  for (auto _ : state) runToEnd(service.runSerialized<void>(operation));
  runToEnd(service.disconnect());
}
BENCHMARK(BM_EmptyJobThroughLanesAndWorker)->Unit(benchmark::kMicrosecond);

}  // namespace
