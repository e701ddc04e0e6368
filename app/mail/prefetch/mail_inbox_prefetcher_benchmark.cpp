// One cold prefetch run on Dovecot: a new prefetcher with its own connection over an empty mail cache loads
// the first page of a 25-message inbox and its 25 previews, then starts the watch. Beside it a bare
// QSslSocket client connects, logs in and sends exactly the commands the run sent (as the recorder saw
// them, up to the watch's IDLE, which has no end to wait for). Both include the connection and the login.
// Needs root for Dovecot.
// Baseline: the bare client. Target: ratio_to_raw at most 1.5.
// A run is timed until its cache records are on disk too (the previews no longer wait for their writes).
// Where a cold run went (2 cores, load 15, 2026-12-29): waiting, not working. 66 ms of CPU against 1,051 ms
// of wall time (the bare client: 17 ms against 96 ms); strace -f of one run counted 202 fsync and 167
// renames of ours and 29 fdatasync of Dovecot's own. Then a summary read, a summary store and a detail store
// became one worker step each, and a record that would not change is not rewritten: 4.2-4.9x.
// Now (cores 0 and 1, load 10-19, a disk the other builds share, 2026-12-30): before, strace -f -T counted
// about 100 record fsyncs and 100 folder fsyncs a run, every one waited for in turn on the cache's one chain:
// the page's 26 records before the first preview's read, then each message's detail, body and summary
// records before the next message's read. Every record is still flushed to disk before its rename, and the
// cache's operations still run one after another (they must not overlap), but
// - a preview hands its writes to the cache without waiting for them, so the next message's fetch goes on
//   over the network while the last one's records are flushed;
// - the records of one step (a page's summaries, a detail's record and body) are written, their write-back
//   started together and then flushed (sharing the journal's commits), renamed in order, and their folder
//   flushed once: 100 renames, 100 file fsyncs and about 50 folder fsyncs a run;
// - the cache's file work has a pool of its own, so its waits on the disk hold no thread of the global pool.
// Three runs: 3.30-3.96x (middle 3.38x) against 4.93-6.10x before (middle 5.6x). Letting operations on
// other files overlap measured 1.79-2.80x, but the cache's operations must not overlap, so that stays out.
// With no flush at all (an experiment, not kept) an overlapping build measured 1.65-2.10x: what stays above
// 1.5 is then mostly not the disk but the cache itself, a sealed read of the index and the record before
// each preview and the sealing and JSON of each write, on the two cores Dovecot also runs on, beside a bare
// client that sends the same 82 commands and keeps nothing.
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/prefetch/mail_inbox_prefetcher.h"
#include "app/mail/prefetch/teacher_avatar_cache.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"
#include "testing/raw_imap.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
using zota::testing::RecordedCommands;
using zota::testing::TestCertificateAuthority;

constexpr int kMessages = 25;

const MailCredentials& student() {
  static const MailCredentials credentials = mailCredentialsFor(u"2023010001", QStringLiteral("bench-pw"));
  return credentials;
}

MailServerFixture* server() {
  static std::unique_ptr<MailServerFixture> made = [] {
    std::unique_ptr<MailServerFixture> fixture;
    if (!MailServerFixture::isAvailable()) return fixture;
    fixture = std::make_unique<MailServerFixture>();
    fixture->addUser(student().address, student().password);
    fixture->start();
    for (int n = 1; n <= kMessages; ++n) {
      const QByteArray message = "From: Teacher <t" + QByteArray::number(n) + "@outside.test>\r\nSubject: 第" +
                                 QByteArray::number(n) + "周通知\r\nDate: " + QByteArray::number(1 + n % 28) +
                                 " Nov 2026 09:00:00 +0800\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                                 QByteArray("本周课程安排如下。\r\n").repeated(20);
      fixture->saveMessage(student().address, QStringLiteral("INBOX"), message,
                           n % 3 == 0 ? QStringList{} : QStringList{QStringLiteral("\\Seen")});
    }
    fixture->doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"), student().address,
                      QStringLiteral("messages"), QStringLiteral("INBOX")});
    return fixture;
  }();
  return made.get();
}

MailServerSettings settingsFor(std::shared_ptr<RecordedCommands> recorded) {
  return zota::testing::loopbackMailSettings(server()->imapsPort(), std::move(recorded));
}

// Signed in with working mail from the start.
class ConnectedSession final : public InboxPrefetchSession {
 public:
  bool isSignedIn() const override { return true; }
  std::optional<QString> signedInUserId() const override { return QStringLiteral("2023010001"); }
  int mailAccessChangeCounter() const override { return 1; }
  MailAccessStatus mailAccessStatus() const override { return MailAccessStatus::connected; }
  QCoro::Task<std::optional<MailCredentials>> currentMailCredentials() override { co_return student(); }
  QCoro::Task<void> markPasswordRejected(MailCredentials) override { co_return; }
};

QCoro::Task<DataKey> benchKey() { co_return DataKey(QByteArray(32, 'k')); }

// One cold run: its time, and the commands it sent when recorded.
double coldRun(std::shared_ptr<RecordedCommands> recorded = nullptr) {
  QTemporaryDir folder;
  MailCacheStore cache(folder.path(), benchKey);
  TeacherAvatarCache::Options portraitOptions;
  portraitOptions.folder = folder.path() + QStringLiteral("/portraits");
  TeacherAvatarCache portraits(std::move(portraitOptions));
  MailInboxPrefetcher::Services services;
  services.session = std::make_unique<ConnectedSession>();
  services.mail = std::make_unique<ImapInboxPrefetchMail>(std::make_unique<ImapMailService>(settingsFor(recorded), &cache));
  services.portraits = &portraits;
  MailInboxPrefetcher prefetcher(std::move(services));

  const auto started = std::chrono::steady_clock::now();
  prefetcher.startInboxPrefetcher();
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (prefetcher.runsCompleted() > 0) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  if (prefetcher.runsCompleted() == 0) throw std::runtime_error("the prefetch run did not complete");
  // Done once its records are on disk too: the writes it did not wait for count.
  zota::testing::runToEnd(cache.waitUntilIdle());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  prefetcher.stopInboxPrefetcher();
  zota::testing::runToEnd(prefetcher.mail().disconnect());
  zota::testing::runToEnd(cache.waitUntilIdle());
  return seconds;
}

QStringList commandsOfOneRun() {
  auto recorded = std::make_shared<RecordedCommands>();
  coldRun(recorded);
  QStringList commands;
  for (const QString& line : recorded->take()) {
    if (line.startsWith(QStringLiteral("LOGIN")) || line.startsWith(QStringLiteral("LOGOUT"))) continue;
    if (line.startsWith(QStringLiteral("IDLE"))) break;
    commands << line;
  }
  return commands;
}

double rawSeconds = 0;

void BM_RawSameCommands(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!server()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  const QStringList commands = commandsOfOneRun();
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    zota::testing::RawImap raw(QStringLiteral("127.0.0.1"), server()->imapsPort(), student().address,
                               student().password);
    for (const QString& command : commands) raw.send(command);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  rawSeconds = seconds / double(state.iterations());
  state.counters["commands"] = double(commands.size());
}

void BM_ColdPrefetchRun(benchmark::State& state) {
  zota::testing::ensureBenchmarkApplication();
  if (!server()) {
    state.SkipWithError("Dovecot needs root");
    return;
  }
  double seconds = 0;
  for (auto _ : state) seconds += coldRun();
  const double ours = seconds / double(state.iterations());
  state.counters["ms_per_run"] = ours * 1000;
  if (rawSeconds > 0) zota::testing::reportWithTarget(state, "ratio_to_raw", ours / rawSeconds, 1.5);
}

BENCHMARK(BM_RawSameCommands)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ColdPrefetchRun)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
