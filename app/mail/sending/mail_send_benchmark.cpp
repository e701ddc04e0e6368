// A send with a 10 MB attachment through sendDraft (building the message, SMTP and the sent copy) beside a
// bare QSslSocket SMTP exchange sending the same bytes to the same Dovecot submission service, which relays
// to OpenSMTPD. Needs root for the servers; only one OpenSMTPD may run on the machine.
// Baseline: the bare SMTP exchange. Target: ratio_to_raw at most 1.3.
// Where a send went (2 cores, load 15, 2026-12-29; the steps timed inside sendJob, 1,090 ms a send against
// 451 ms of bare SMTP): building the message 130-165 ms, the SMTP submission 530-660 ms, the sent copy's
// APPEND of the same 13.7 MB after it 300-400 ms. The evening's round (perf record of the whole tree, perf
// stat, strace -f): the lines encoded in place and the message copied once (120-145 -> 11-22 ms), dot-stuffing
// by memchr, and the copy uploaded beside SMTP on its own connection, held before its last byte until SMTP
// accepted: 747 -> 374-460 ms a send, ratio 2.64 -> 1.35-1.76.
// Then (cores 2 and 3, load 6-15, 2026-12-30; probes timed inside the send, perf record -a and strace -f):
// - a send was CPU-bound: all the processes on the two cores took about 880 ms of CPU a send against 600
//   for the bare exchange, a third of the cores idle in both. Before SMTP's first byte the job built the
//   message (30 ms), joined its pieces into a second 13.7 MB buffer (12 ms), then made SMTP's connection
//   and the copy's (30 ms of TLS, 17 ms of EHLO to DATA, a second LOGIN with its own imap-login and imap
//   processes), one after another. The recipients are read first now, SMTP's connection is made while the
//   message is built, the message is one buffer with the Bcc header a stretch in it (no copy without Bcc),
//   attachments are encoded straight into it two characters a lookup, SMTP sends it dot-stuffed a stretch
//   at a time from that buffer (no stuffed copy), and the copy goes up on the service's own connection (no
//   second login); its last byte goes the moment SMTP answers 250, on SMTP's worker, before QUIT;
// - the bare exchange's own time hung on glibc: the builder freeing fewer large buffers left the mapping
//   threshold low, and QSslSocket's copy of the message was mapped afresh each exchange (79,000 page faults
//   a run against 32,000, 40 ms an exchange). The thresholds are fixed below, and each side makes one
//   untimed exchange first.
// Side by side, cores 2 and 3, load 5-9: main's build 317-451 ms a send (middle 424), ratio 1.45-1.62
// (middle 1.51, five runs); main's code under this benchmark 295-429 ms (middle 395), ratio 1.30-1.57
// (middle 1.45, six runs); now 261-384 ms (middle 342), ratio 1.18-1.38 (middle 1.32, seven runs).
// A send now (probes, cores 2 and 3): the message built in 5-9 ms while SMTP's TLS takes 25-33 ms; SMTP
// at DATA after 50-58 ms (the bare exchange 48); the copy up to its last byte after 100-110 ms; SMTP's
// bytes out after 190 and its 250 after 270; the copy's answer 37-92 ms after that.
// The copy's end (2026-12-30, cores 2 and 3, load 1.5-3; probes of a build not kept, strace -f -T, perf
// record -a): the copy's last byte had waited for SMTP's 250, so Dovecot fsynced the 13.7 MB file only after
// it (its answer 37-92 ms after SMTP's). A server that announces MULTIAPPEND stores nothing of an APPEND
// until the command's line ends, so the whole literal now goes at once and only that line's end waits:
// Dovecot finishes and flushes the file while SMTP carries the message, and the copy's answer comes 3-6 ms
// after SMTP's 250 (a server without MULTIAPPEND still has the last byte held).
// What is left is CPU: a send and a bare exchange alike leave the two cores 5-15 % idle. Per send (perf
// samples): Dovecot's submission, submission-login, OpenSMTPD and its delivery about 1,340 in both; the copy
// adds imap-login (decrypting and relaying the 13.7 MB in 1 KB reads, 40,000 setsockopt calls) and imap
// (storing it) about 536; our client about 240 for two TLS streams against the bare client's 243 for one.
// (1,340 + 536 + 240) / (1,340 + 243) is 1.34, so the copy's server work is the floor. Tried and left out:
// the copy in binary (RFC 3516: 10.0 MB relayed instead of 13.7; Dovecot then re-encodes it) beside the
// held line end, 1.17-1.50 (middle 1.33, seven runs), and SMTP by BDAT (RFC 3030) in the bare exchange,
// 0.98-1.00 of DATA.
// The two are now timed in turn within each iteration (which goes first alternates), so drift between two
// benchmarks stays out of the ratio. Nine runs: 1.28-1.36 (middle 1.31: 294 ms a send against 224); main's
// code under the same benchmark 1.36-1.50 (middle 1.44, five runs).
// Where the small reads come from (strace -ff, 2026-12-30): a login process never reads more than
// 1,026 bytes at a time, its fixed input buffer, and toggles TCP_NODELAY and TCP_QUICKACK around the
// reads. The client writes the copy's literal in one piece and OpenSSL sends a full 16 KB record a socket
// write (828 writes of 16,406 bytes a copy, SMTP alike); submission-login reads the bare exchange's 1.4 MB
// QSslSocket writes in the same 12,522 reads of 1,026 bytes and 40,200 setsockopt calls, so neither our
// write sizes nor TCP_NODELAY makes them small, and the baseline pays them on its SMTP side too.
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

// The baseline: the same message, dot-stuffed beforehand, through a bare QSslSocket SMTP exchange.
class RawSmtp {
 public:
  RawSmtp()
      : data_(dotStuffed(draftToMimeMessage(bigDraft(), bob()).transmitted())),
        token_(('\0' + bob().address.toUtf8() + '\0' + bob().password.toUtf8()).toBase64()) {
    configuration_ = QSslConfiguration::defaultConfiguration();
    configuration_.addCaCertificates(QSslCertificate::fromData(TestCertificateAuthority::shared().certificatePem()));
  }
  qsizetype bytes() const { return data_.size(); }
  void exchange() const {
    QSslSocket socket;
    socket.setSslConfiguration(configuration_);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), servers()->submissionsPort());
    if (!socket.waitForEncrypted(10000)) throw std::runtime_error("raw TLS failed");
    readReply(socket);
    for (const QByteArray& line : {"EHLO " + schoolMailDomain().toUtf8(), "AUTH PLAIN " + token_,
                                   "MAIL FROM:<" + bob().address.toUtf8() + ">",
                                   "RCPT TO:<" + ann().address.toUtf8() + ">", QByteArray("DATA")}) {
      socket.write(line + "\r\n");
      readReply(socket);
    }
    socket.write(data_);
    if (!readReply(socket).startsWith("250")) throw std::runtime_error("raw SMTP: message refused");
    socket.write("QUIT\r\n");
    readReply(socket);
  }

 private:
  QByteArray data_;
  QByteArray token_;
  QSslConfiguration configuration_;
};

void BM_RawSslSocketSmtp(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!servers()) {
    state.SkipWithError("the mail servers need root");
    return;
  }
  const RawSmtp raw;
  // Untimed first, as the send: what the servers do on a first exchange only stays out of both.
  raw.exchange();
  for (auto _ : state) raw.exchange();
  state.counters["bytes"] = double(raw.bytes());
}
BENCHMARK(BM_RawSslSocketSmtp)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each iteration makes a bare exchange and a send, in turn first, so both meet the same disk and the same
// load; the ratio is of their sums, and an iteration's time is the send's.
void BM_SendDraftWithSentCopy(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!servers()) {
    state.SkipWithError("the mail servers need root");
    return;
  }
  const RawSmtp raw;
  MailServerSettings settings;
  settings.imapHost = settings.smtpHost = QStringLiteral("127.0.0.1");
  settings.imapPort = servers()->imapsPort();
  settings.smtpPort = servers()->submissionsPort();
  settings.extraCaPem = TestCertificateAuthority::shared().certificatePem();
  ImapMailService service(settings);
  runToEnd(service.connectOnly(bob()));
  const ComposeDraft draft = bigDraft();
  raw.exchange();
  runToEnd(sendDraft(service, bob(), draft));
  const zota::testing::TurnTotals totals = zota::testing::takeTurns(
      state,
      [&] {
        const auto started = std::chrono::steady_clock::now();
        runToEnd(sendDraft(service, bob(), draft));
        return zota::testing::secondsSince(started);
      },
      [&] {
        const auto started = std::chrono::steady_clock::now();
        raw.exchange();
        return zota::testing::secondsSince(started);
      });
  state.counters["raw_ms"] = 1000 * totals.baseline / double(state.iterations());
  zota::testing::reportWithTarget(state, "ratio_to_raw", totals.ours / totals.baseline, 1.3);
  runToEnd(service.disconnect());
}
BENCHMARK(BM_SendDraftWithSentCopy)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

}  // namespace
