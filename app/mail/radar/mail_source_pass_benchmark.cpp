// One observation pass of 12 mails on Dovecot for the fake mail source (policy, then per mail the detail
// fetch, the preflight and the upload over real HTTPS), each run with an empty observation map so it
// observes the newest 12 again. Beside it a bare QSslSocket client logs in and sends exactly the IMAP
// commands one pass sent (as the recorder saw them); the ratio is what the pass adds around the mail
// fetches: the listing's own work, the secret tests, the text limits, the two back-end calls per mail and
// the sealed record written after each mail. Needs root for Dovecot.
// Measured here (RelWithDebInfo, shared machine): raw 38 ms for the 42 commands, the pass 92 ms (2.5x).
// Baseline: the raw client sending the same commands. Target: ratio_to_raw at most 2.
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/radar/mail_source_observation.h"
#include "app/mail/radar/mail_source_test_support.h"
#include "app/mail/radar/radar_benchmark_support.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"
#include "testing/raw_imap.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
using zota::testing::RecordedCommands;

constexpr int kMails = 30;

// The mail-source fixture outside a test: set up once for the whole program.
class PassWorld final : public zota::testing::MailSourceFixture {
 public:
  void TestBody() override {}
  void start() { SetUp(); }
  using MailSourceFixture::client_;
  using MailSourceFixture::clock_;
  using MailSourceFixture::bob;
};

const MailCredentials& mailBob() {
  static const MailCredentials credentials = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return credentials;
}

struct Bench {
  std::unique_ptr<MailServerFixture> mail;
  std::unique_ptr<PassWorld> world;
};

Bench* bench() {
  static std::unique_ptr<Bench> made = []() -> std::unique_ptr<Bench> {
    if (!MailServerFixture::isAvailable()) return nullptr;
    auto b = std::make_unique<Bench>();
    b->world = std::make_unique<PassWorld>();
    b->world->start();
    b->mail = std::make_unique<MailServerFixture>();
    b->mail->addUser(mailBob().address, mailBob().password);
    b->mail->start();
    const Instant now = b->world->clock_.now();
    zota::testing::saveWeeklyNotices(*b->mail, mailBob(), now, kMails, "b",
                                     QByteArray("本周课程安排如下，请按时提交作业。https://lms.zota.edu.cn/course/1\r\n"));
    return b;
  }();
  return made.get();
}

QCoro::Task<DataKey> passKey() { co_return DataKey(QByteArray(32, 'p')); }

// One pass with a fresh map and connection; its time.
double onePass(std::shared_ptr<RecordedCommands> recorded = nullptr) {
  Bench& b = *bench();
  QTemporaryDir folder;
  AccountRecordStore records(folder.path(), passKey);
  MailSourceStore store(*b.world->client_, records, {}, &b.world->clock_);
  ImapMailService mail(zota::testing::loopbackMailSettings(b.mail->imapsPort(), std::move(recorded)));
  const auto started = std::chrono::steady_clock::now();
  const int observed = zota::testing::runTask(observeInboxForRadar(store, {}, mailBob(), mail, PassWorld::bob()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  zota::testing::runTask(mail.disconnect());
  if (observed != kMailSourcePassLimit) throw std::runtime_error("the pass did not observe 12 mails");
  return seconds;
}

double rawSeconds = 0;

void BM_RawSameImapCommands(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!bench()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  auto recorded = std::make_shared<RecordedCommands>();
  onePass(recorded);
  rawSeconds = zota::testing::replayRecordedImap(state, *recorded, bench()->mail->imapsPort(), mailBob());
}

void BM_ObservationPassOfTwelve(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!bench()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  double seconds = 0;
  for (auto _ : state) seconds += onePass();
  const double ours = seconds / double(state.iterations());
  state.counters["ms_per_pass"] = ours * 1000;
  if (rawSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_raw", ours / rawSeconds, 2.0);
}

BENCHMARK(BM_RawSameImapCommands)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ObservationPassOfTwelve)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
