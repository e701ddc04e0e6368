// One radar refresh run of 12 inbox mails on Dovecot against the fake back end over real HTTPS (snapshot
// pull, the observation pass, the listing, the pending items, two analyses at a time with their acquires,
// and each result saved, sealed and pushed), each run with fresh records so every mail is analysed again.
// Beside it the same work with no app code around it: one curl process replays the run's HTTP exchanges
// (method, path, headers, body) and a bare TLS client sends the run's IMAP commands (testing/raw_imap.h).
// The ratio is ours over the sum of both baselines. Needs root for Dovecot.
// Measured here (RelWithDebInfo, shared machine): 58 IMAP commands 51 ms, 41 HTTP exchanges 31 ms with
// curl, the run 144 ms (1.8x); under a load of 35 the run took 321 ms (3.6x). The run adds the sealed
// record written after every step, two analysis slots sharing one mail connection, and the merges.
// Baseline: the bare IMAP commands and curl exchanges together. Target: ratio_to_raw at most 2.
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/radar/mail_radar_controller.h"
#include "app/mail/radar/radar_controller_test_support.h"
#include "app/mail/radar/radar_benchmark_support.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"
#include "testing/raw_imap.h"
#include "testing/test_certificate_authority.h"
#include "testing/test_programs.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
using zota::testing::RecordedCommands;

constexpr int kMails = 12;

class RefreshWorld final : public zota::testing::RadarControllerFixture {
 public:
  void TestBody() override {}
  void start() { SetUp(); }
  using RadarControllerFixture::bob;
  using RadarControllerFixture::client_;
  using RadarControllerFixture::clock_;
  using RadarControllerFixture::folder_;
  using RadarControllerFixture::preferences_;
  using RadarControllerFixture::server_;
  using RadarControllerFixture::sleeper_;
  using RadarControllerFixture::storeSettings;
};

const MailCredentials& mailBob() {
  static const MailCredentials credentials = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return credentials;
}

struct Bench {
  std::unique_ptr<MailServerFixture> mail;
  std::unique_ptr<RefreshWorld> world;
  int runs = 0;
};

Bench* bench() {
  static std::unique_ptr<Bench> made = []() -> std::unique_ptr<Bench> {
    if (!MailServerFixture::isAvailable()) return nullptr;
    auto b = std::make_unique<Bench>();
    b->world = std::make_unique<RefreshWorld>();
    b->world->start();
    b->mail = std::make_unique<MailServerFixture>();
    b->mail->addUser(mailBob().address, mailBob().password);
    b->mail->start();
    const Instant now = b->world->clock_.now();
    zota::testing::saveWeeklyNotices(*b->mail, mailBob(), now, kMails, "r",
                                     QByteArray("本周课程安排如下，请按时提交作业。\r\n"));
    return b;
  }();
  return made.get();
}

QCoro::Task<DataKey> refreshKey() { co_return DataKey(QByteArray(32, 'r')); }

// One run with fresh records, stores and connection; its time.
double oneRun(std::shared_ptr<RecordedCommands> recorded = nullptr) {
  Bench& b = *bench();
  RefreshWorld& w = *b.world;
  QTemporaryDir folder;
  AccountRecordStore records(folder.path(), refreshKey);
  AccountHabitStore habits(records, *w.preferences_);
  MailRadarPreferences settings(*w.client_, records, *w.preferences_);
  zota::testing::runToEnd(settings.storeRadarSettings(w.bob(), MailRadarLocalSettings{true, true, 30}, 0));
  ImapMailService mail(zota::testing::loopbackMailSettings(b.mail->imapsPort(), std::move(recorded)));
  auto store = std::make_unique<MailSourceStore>(*w.client_, records, [] { return QStringLiteral("zh-Hans"); }, &w.clock_);
  MailSourceStore& storeRef = *store;
  MailRadarController::Setup setup;
  setup.account = w.bob();
  setup.credentials = mailBob();
  setup.client = w.client_.get();
  setup.store = std::move(store);
  setup.records = &records;
  setup.preferences = w.preferences_.get();
  setup.habits = &habits;
  setup.mail = std::make_unique<ImapRadarMailWork>(mail, storeRef, w.bob());
  setup.clock = &w.clock_;
  setup.sleeper = &w.sleeper_;
  auto controller = MailRadarController::create(std::move(setup));
  zota::testing::runToEnd(controller->loadRadarController());
  const auto started = std::chrono::steady_clock::now();
  zota::testing::runToEnd(controller->forceRadarRefresh());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int analysed = controller->startedCount();
  controller->dispose();
  zota::testing::runToEnd(mail.disconnect());
  if (analysed != kMails) throw std::runtime_error("the run did not analyse 12 mails");
  return seconds;
}

double imapSeconds = 0;
double httpSeconds = 0;

void BM_RawSameImapCommands(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!bench()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  auto recorded = std::make_shared<RecordedCommands>();
  oneRun(recorded);
  imapSeconds = zota::testing::replayRecordedImap(state, *recorded, bench()->mail->imapsPort(), mailBob());
}

// The exchanges of one run as curl arguments, each request with its own headers and body.
QStringList curlArguments(const QList<zota::testing::FakeHttpRequest>& requests, const QString& caFile,
                          const QString& bodyFolder, const QUrl& base) {
  QStringList arguments;
  int index = 0;
  for (const auto& request : requests) {
    if (index > 0) arguments << QStringLiteral("--next");
    arguments << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("--cacert")
              << caFile << QStringLiteral("-X") << QString::fromLatin1(request.method);
    for (const auto& [name, value] : request.headers) {
      const QByteArray lower = name.toLower();
      if (lower == "host" || lower == "content-length" || lower == "connection") continue;
      arguments << QStringLiteral("-H") << QString::fromLatin1(name + ": " + value);
    }
    if (!request.body.isEmpty()) {
      const QString path = bodyFolder + QStringLiteral("/body-%1").arg(index);
      QFile file(path);
      if (file.open(QIODevice::WriteOnly)) file.write(request.body);
      arguments << QStringLiteral("--data-binary") << QStringLiteral("@") + path;
    }
    arguments << base.resolved(QUrl(QString::fromLatin1(request.target))).toString();
    ++index;
  }
  return arguments;
}

void BM_CurlSameHttpExchanges(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!bench()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  RefreshWorld& w = *bench()->world;
  const int before = w.server_.requestCount();
  oneRun();
  const QList<zota::testing::FakeHttpRequest> requests = w.server_.requests().mid(before);
  QTemporaryDir folder;
  const QString caFile = folder.filePath(QStringLiteral("ca.pem"));
  QFile ca(caFile);
  if (ca.open(QIODevice::WriteOnly)) ca.write(zota::testing::TestCertificateAuthority::shared().certificatePem());
  ca.close();
  const QStringList arguments = curlArguments(requests, caFile, folder.path(), w.server_.baseUrl());
  double seconds = 0;
  for (auto _ : state) {
    QProcess curl;
    QEventLoop loop;  // the fake answers from this thread's event loop while curl runs
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    const auto started = std::chrono::steady_clock::now();
    curl.start(zota::testing::testProgram(QStringLiteral("curl")), arguments);
    loop.exec();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (curl.exitCode() != 0) state.SkipWithError("curl failed");
  }
  httpSeconds = seconds / double(state.iterations());
  state.counters["requests"] = double(requests.size());
}

void BM_RefreshRunOfTwelve(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!bench()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  double seconds = 0;
  for (auto _ : state) seconds += oneRun();
  const double ours = seconds / double(state.iterations());
  state.counters["ms_per_run"] = ours * 1000;
  if (imapSeconds + httpSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_raw", ours / (imapSeconds + httpSeconds), 2.0);
}

BENCHMARK(BM_RawSameImapCommands)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CurlSameHttpExchanges)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RefreshRunOfTwelve)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
