// A mail service's connection set-up (connect, verify, greeting, LOGIN, CAPABILITY, LIST, then LOGOUT)
// beside the same exchange over a bare QSslSocket on one Dovecot: the ratio shows what our stream,
// libetpan, the worker hand-over and the lanes add. Also an empty job through the lanes and the
// connection's worker. Needs root for Dovecot; skipped otherwise.
#include "app/mail/engine/imap_mail_service.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"

#include <QSslSocket>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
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

double rawSecondsPerLogin = 0;

QByteArray readUntil(QSslSocket& socket, const QByteArray& prefix) {
  QByteArray all;
  for (;;) {
    while (!socket.canReadLine())
      if (!socket.waitForReadyRead(5000)) throw std::runtime_error("raw IMAP: no reply");
    const QByteArray line = socket.readLine();
    all += line;
    if (line.startsWith(prefix)) return all;
  }
}

void BM_RawSslSocketLoginAndList(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!dovecot()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.addCaCertificates(QSslCertificate::fromData(TestCertificateAuthority::shared().certificatePem()));
  const QByteArray login = "a1 LOGIN \"" + credentials().address.toUtf8() + "\" \"" + credentials().password.toUtf8() + "\"\r\n";
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    QSslSocket socket;
    socket.setSslConfiguration(configuration);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), dovecot()->imapsPort());
    if (!socket.waitForEncrypted(5000)) {
      state.SkipWithError("raw TLS failed");
      return;
    }
    readUntil(socket, "* OK");
    socket.write(login);
    readUntil(socket, "a1 ");
    socket.write("a2 CAPABILITY\r\n");
    readUntil(socket, "a2 ");
    socket.write("a3 LIST \"\" \"*\"\r\n");
    readUntil(socket, "a3 ");
    socket.write("a4 LOGOUT\r\n");
    readUntil(socket, "a4 ");
  }
  rawSecondsPerLogin =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(state.iterations());
}
BENCHMARK(BM_RawSslSocketLoginAndList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EnsureConnectedThenDisconnect(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!dovecot()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  const MailServerSettings given = settings();
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ImapMailService service(given);
    runToEnd(service.connectOnly(credentials()));
    runToEnd(service.disconnect());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(state.iterations());
  if (rawSecondsPerLogin > 0) state.counters["ratio_to_raw"] = seconds / rawSecondsPerLogin;
}
BENCHMARK(BM_EnsureConnectedThenDisconnect)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
