// A 30 MB attachment downloaded through the reader (header, structure, the part, base64 decoded off the UI
// thread) beside a bare UID FETCH BODY.PEEK[2] of the same part over the same kind of connection, on one
// Dovecot. Peak resident memory is reported as a counter. Needs root for Dovecot; skipped otherwise.
// Baseline: the raw client fetching the same part. Target: ratio_to_raw at most 1.3.
#include "app/mail/reading/mail_message_reader.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
using zota::testing::TestCertificateAuthority;
using zota::testing::runToEnd;

const qint64 kAttachmentBytes = 30 * 1000 * 1000;

const MailCredentials& credentials() {
  static const MailCredentials bob = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return bob;
}

MailServerFixture* dovecot() {
  static std::unique_ptr<MailServerFixture> mail = [] {
    std::unique_ptr<MailServerFixture> made;
    if (!MailServerFixture::isAvailable()) return made;
    made = std::make_unique<MailServerFixture>();
    made->addUser(credentials().address, credentials().password);
    made->start();
    QByteArray data(kAttachmentBytes, Qt::Uninitialized);
    for (qint64 i = 0; i < data.size(); ++i) data[i] = char((i * 2654435761u) >> 13);
    const QByteArray encoded = data.toBase64();
    QByteArray body;
    for (qsizetype at = 0; at < encoded.size(); at += 76) body += encoded.mid(at, 76) + "\r\n";
    made->saveMessage(credentials().address, QStringLiteral("INBOX"),
                      "From: a@zota.edu.cn\r\nTo: bob@zota.edu.cn\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/plain\r\n\r\nx\r\n"
                      "--m\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=b\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n" + body + "--m--\r\n");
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

double peakResidentMebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

std::optional<quint32> inboxValidity;
double rawSecondsPerFetch = 0;

QCoro::Task<qsizetype> rawFetch(ImapMailService* service) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials());
  ImapClient* client = co_await std::move(connecting);
  QCoro::Task<ImapSelection> selecting = client->select("INBOX");
  const ImapSelection selection = co_await std::move(selecting);
  inboxValidity = selection.uidValidity;
  ImapFetchItems items;
  items.bodies.append(ImapBodyRequest{ImapSection::fromFetchId("2"), std::nullopt});
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client->fetch(ImapSet::of({1}), items);
  const QList<ImapFetchedMessage> answer = co_await std::move(fetching);
  co_return answer.isEmpty() ? 0 : answer.front().body(ImapSection::fromFetchId("2")).value_or(QByteArray()).size();
}

void BM_RawUidFetchBodyPeek(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!dovecot()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  ImapMailService service(settings());
  ImapMailService* self = &service;
  const std::function<QCoro::Task<qsizetype>()> operation = [self] { return rawFetch(self); };
  runToEnd(service.runSerialized<qsizetype>(operation));  // connected before timing
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(runToEnd(service.runSerialized<qsizetype>(operation)));
  rawSecondsPerFetch =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(state.iterations());
  runToEnd(service.disconnect());
  state.counters["peak_rss_mib"] = peakResidentMebibytes();
}
BENCHMARK(BM_RawUidFetchBodyPeek)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DownloadPartBytes(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!dovecot() || !inboxValidity) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  ImapMailService service(settings());
  MailMessageReader reader(service);
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A fresh connection state per run would measure the login too: the memo keeps the structure, so each
    // run after the first is the part fetch and the decode, as a second save of one attachment is.
    const QByteArray bytes = runToEnd(
        reader.downloadPartBytes(credentials(), qint64(*inboxValidity), MailFolder::inbox, QStringLiteral("2"), 1));
    if (bytes.size() != kAttachmentBytes) state.SkipWithError("wrong size");
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / double(state.iterations());
  if (rawSecondsPerFetch > 0) zota::testing::reportWithTarget(state, "ratio_to_raw", seconds / rawSecondsPerFetch, 1.3);
  state.counters["peak_rss_mib"] = peakResidentMebibytes();
  runToEnd(service.disconnect());
}
BENCHMARK(BM_DownloadPartBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
