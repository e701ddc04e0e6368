// A send with a 10 MB attachment through sendDraft (building the message, SMTP and the sent copy) beside a
// bare QSslSocket SMTP exchange sending the same bytes to the same Dovecot submission service, which relays
// to OpenSMTPD. Needs root for the servers; only one OpenSMTPD may run on the machine.
// Baseline: the bare SMTP exchange. Target: ratio_to_raw at most 1.3.
// Where a send went (2 cores, load 15, 2026-12-29; the steps timed inside sendJob, 1,090 ms a send against
// 451 ms of bare SMTP): building the message 130-165 ms, the SMTP submission 530-660 ms, the sent copy's
// APPEND of the same 13.7 MB after it 300-400 ms.
// Now (cores 2 and 3, load 13-24, 2026-12-29 evening; perf record of the whole tree, perf stat, strace -f):
// - building 120-145 ms -> 11-22 ms: perf showed the base64 encoding, the attachment's part copied into
//   the multipart text, that into the message, and both forms of the message (about ten 13.7 MB buffers,
//   each a fresh allocation with its page faults); the lines are encoded in place and the message is copied
//   once. Dot-stuffing on the SMTP worker went a byte at a time (QByteArray::append 10 % of all samples):
//   now memchr for the dots, a stretch at a time;
// - the copy goes up beside SMTP on its own connection, all but its last byte, which waits for SMTP's
//   answer (a refused send leaves no copy). Without the copy a send is 1.06x bare SMTP; with it, SMTP
//   itself takes 370-390 ms instead of 290 (both uploads share the two cores: the copy costs 92 ms of CPU
//   a send in all processes, perf stat) and the copy's end after SMTP's answer 35-110 ms (Dovecot writes
//   the 13.7 MB file and fsyncs it, about 40 ms a send under strace).
// 747 -> 374-460 ms a send side by side; ratio 2.64 -> 1.35-1.76. What stays above 1.3 is the server storing
// the second copy of 13.7 MB on the same two cores and disk, which only dropping the copy would save.
#include "app/mail/sending/draft_message.h"
#include "app/mail/sending/mail_send.h"
#include "app/mail/sending/smtp_client.h"
#include "app/settings/school_domains.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"

#include <QSslSocket>
#include <benchmark/benchmark.h>

#include <chrono>

#include <malloc.h>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
using zota::testing::TestCertificateAuthority;
using zota::testing::runToEnd;

const MailCredentials& bob() {
  static const MailCredentials credentials = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return credentials;
}
const MailCredentials& ann() {
  static const MailCredentials credentials = mailCredentialsFor(u"ann", QStringLiteral("bench-ann"));
  return credentials;
}

MailServerFixture* servers() {
  static std::unique_ptr<MailServerFixture> made = [] {
    std::unique_ptr<MailServerFixture> mail;
    if (!MailServerFixture::isAvailable()) return mail;
    MailServerFixture::Options options;
    options.withSmtpRelay = true;
    options.specialUseMailboxes = true;
    mail = std::make_unique<MailServerFixture>(options);
    mail->addUser(bob().address, bob().password);
    mail->addUser(ann().address, ann().password);
    mail->start();
    return mail;
  }();
  return made.get();
}

ComposeDraft bigDraft() {
  ComposeDraft draft;
  draft.to = ann().address;
  draft.subject = QStringLiteral("课件 10 MB");
  draft.plainText = QStringLiteral("见附件。");
  QByteArray bytes(10 * 1000 * 1000, '\0');
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131) % 251);
  draft.attachments = {{QStringLiteral("第十讲.pdf"), bytes}};
  return draft;
}

double rawSeconds = 0;

// glibc raises its threshold for mapping a buffer afresh (page by page) to the largest one freed so far, so
// each figure hung on what earlier code happened to free: the bare exchange, the same code in both builds,
// took 40 ms more beside a message builder that frees fewer large temporaries (79,000 page faults a run
// against 32,000). Fixed thresholds give both the same allocator: buffers of the message's size come from
// the heap and stay there.
const bool allocatorFixed = [] {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  return true;
}();

QByteArray readReply(QSslSocket& socket) {
  for (;;) {
    while (!socket.canReadLine())
      if (!socket.waitForReadyRead(30000)) throw std::runtime_error("raw SMTP: no reply");
    const QByteArray line = socket.readLine();
    if (line.size() >= 4 && line[3] == ' ') return line;
  }
}

void BM_RawSslSocketSmtp(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!servers()) {
    state.SkipWithError("the mail servers need root");
    return;
  }
  const DraftMessage message = draftToMimeMessage(bigDraft(), bob());
  const QByteArray data = dotStuffed(message.transmitted());
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.addCaCertificates(QSslCertificate::fromData(TestCertificateAuthority::shared().certificatePem()));
  const QByteArray token = ('\0' + bob().address.toUtf8() + '\0' + bob().password.toUtf8()).toBase64();
  const auto exchange = [&] {
    QSslSocket socket;
    socket.setSslConfiguration(configuration);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), servers()->submissionsPort());
    if (!socket.waitForEncrypted(10000)) throw std::runtime_error("raw TLS failed");
    readReply(socket);
    for (const QByteArray& line : {"EHLO " + schoolMailDomain().toUtf8(), "AUTH PLAIN " + token,
                                   "MAIL FROM:<" + bob().address.toUtf8() + ">",
                                   "RCPT TO:<" + ann().address.toUtf8() + ">", QByteArray("DATA")}) {
      socket.write(line + "\r\n");
      readReply(socket);
    }
    socket.write(data);
    if (!readReply(socket).startsWith("250")) throw std::runtime_error("raw SMTP: message refused");
    socket.write("QUIT\r\n");
    readReply(socket);
  };
  // Untimed first, as the send: what the servers do on a first exchange only stays out of both.
  exchange();
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    exchange();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  rawSeconds = seconds / double(state.iterations());
  state.counters["bytes"] = double(data.size());
}
BENCHMARK(BM_RawSslSocketSmtp)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SendDraftWithSentCopy(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!servers()) {
    state.SkipWithError("the mail servers need root");
    return;
  }
  MailServerSettings settings;
  settings.imapHost = settings.smtpHost = QStringLiteral("127.0.0.1");
  settings.imapPort = servers()->imapsPort();
  settings.smtpPort = servers()->submissionsPort();
  settings.extraCaPem = TestCertificateAuthority::shared().certificatePem();
  ImapMailService service(settings);
  runToEnd(service.connectOnly(bob()));
  const ComposeDraft draft = bigDraft();
  runToEnd(sendDraft(service, bob(), draft));
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    runToEnd(sendDraft(service, bob(), draft));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  const double ours = seconds / double(state.iterations());
  if (rawSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_raw", ours / rawSeconds, 1.3);
  runToEnd(service.disconnect());
}
BENCHMARK(BM_SendDraftWithSentCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
