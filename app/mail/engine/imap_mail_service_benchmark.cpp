// A mail service's connection set-up (connect, verify, greeting, LOGIN, CAPABILITY, LIST, then LOGOUT)
// beside the same exchange over a bare QSslSocket on one Dovecot: the ratio shows what our stream,
// libetpan, the worker hand-over and the lanes add. Also an empty job through the lanes and the
// connection's worker. Needs root for Dovecot; skipped otherwise.
// Baseline: the bare QSslSocket exchange. Target: ratio_to_raw at most 1.2.
//
// 2026-12-17, 16 cores shared with other builds (load average 20 to 57), RelWithDebInfo, the two clients
// taking turns (ours / raw, ms): before, 66.9 / 24.7 (2.71x), 59.5 / 27.7 (2.15x), 56.0 / 27.4 (2.04x),
// 48.5 / 24.8 (1.96x). Marks at each step (medians of 1,100 connections, load about 50, us from the start):
// the worker took its first job at 810; TCP was up at 1,130; the new OpenSSL context was ready at 30,250
// (SSL_CTX_set_default_verify_paths read the system's whole authority file, some 140 certificates, every
// time); the handshake was done at 32,840, then greeting 33,340, LOGIN 42,620, CAPABILITY 43,270, LIST
// 44,130, LOGOUT 44,720, and the close came back at 46,690, most of the last 2 ms freeing the context's store.
// Connections now share a client context per set of trusted authorities (mail_tls_stream.cpp), each
// handshake verifying chain and name as before. After, same machine and loads (ours / raw, ms): 26.8 / 25.5
// (1.05x), 28.6 / 27.6 (1.04x), 27.1 / 25.7 (1.06x), 28.2 / 27.2 (1.04x), 24.5 / 25.3 (0.97x), 22.9 / 23.6
// (0.97x). Marked again (load about 55): context ready 30 us after TCP, and the handshake now took 14.5 ms
// against the raw client's 13.5: Dovecot starts an imap-login process for each connection, which the old
// context build had hidden. What is left beside the raw client: the new worker thread's first turn (about
// 1 ms under that load), a hop each way for the connect, LIST and LOGOUT jobs (0.1-0.2 ms each) and the
// close (0.5 ms).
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
  zota::testing::reportWithTarget(state, "ratio_to_raw", totals.ours / totals.baseline, 1.2);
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
