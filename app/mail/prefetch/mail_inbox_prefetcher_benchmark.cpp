// One cold prefetch run on Dovecot: a new prefetcher with its own connection over an empty mail cache loads
// the first page of a 25-message inbox and its 25 previews, then starts the watch. Beside it a bare
// QSslSocket client connects, logs in and sends exactly the commands the run sent (as the recorder saw
// them, up to the watch's IDLE, which has no end to wait for). Both include the connection and the login.
// Needs root for Dovecot.
// Baseline: the bare client. Target: ratio_to_raw at most 1.5.
// A run is timed until its cache records are on disk too, their folders' flushes included.
// Earlier rounds (2026-12-29 and the morning of 2026-12-30): the cold run waited rather than worked (66 ms
// of CPU in 1,051 ms); a summary read, a summary store and a detail store became one worker step each, a
// record that would not change is not rewritten, a preview no longer waits for its writes, a step's records
// are flushed together, the file work has a pool of its own: 3.30-3.96x.
// Where a cold run went then (cores 0 and 1, load 5.5-7.7, 2026-12-30; timestamps of a build, not kept, and
// strace -f -T): connection and login about 30 ms, as the bare client's; the listing 5 ms; the page's cache
// store 10 ms, which the first preview's cache lookup waited for; then 25 previews of 4.5-7 ms each, against
// the bare client's 1.5 ms for the same three commands (SELECT, BODYSTRUCTURE, BODY[1]). Each preview's
// lookup was queued behind the last preview's writes, about 3 ms of flushes on the cache's one chain: its
// detail (message and body records), then the same message record again for its summary, each step with a
// file flush and a folder flush (0.3-0.9 ms each), every flush a disk commit. With the previews' writes
// left out (an experiment) a preview took 1.2-1.5 ms: the time went to the disk commits, which on this
// machine also hold back Dovecot's own file writes on the same disk, not to the client's work.
// Now every operation still runs on the one chain, one after another, and every record is still flushed
// before its rename, but
// - a preview's detail and summary are stored as one operation: the message record is written once, beside
//   the body record, and both are flushed together;
// - the prefetcher names the next message, whose cache lookup is queued while this one is fetched, ahead of
//   this one's writes: those writes go on during the next fetch instead of before it;
// - a page's entry is flushed with its summaries and renamed after them (one step and one commit fewer
//   before the first lookup);
// - while more work is queued, a step leaves its folders' flush to the next step, whose file flushes commit
//   those renames anyway (one commit a preview instead of two); once the chain has nothing queued the
//   folders are flushed at once.
// Three runs side by side with main (cores 0 and 1, load 5.5-7.7, 2026-12-30): 1.34x, 1.48x, 1.68x against
// 3.18x, 4.00x, 3.90x (two more pairs at load 4: 1.40x and 1.59x against 2.73x and 2.95x); a preview now
// takes 2.5-3.3 ms beside the bare client's 1.5. 1.5 is met in the middle but not in every run: what stays
// above the bare client is one disk commit a preview (about 1 ms here, slower while other builds share the
// disk) and the page store before the first lookup, both kept by the flush before every rename and the one
// chain; the client's own work is a few ms a run.
// Where a cold run went in the next round (cores 4 and 5, load 1.5-3, 2026-12-30; timestamps of a build, not
// kept, strace --seccomp-bpf -f -T, perf record -a -C 4,5 -g, perf stat): connection, login and listing
// 25-42 ms, as the bare client's (its connection and login alone are about 33 ms of its 56-81); then the first
// preview's cache lookup waited 6-12 ms for the page's store (26 records: one commit of about 1.2 ms, then
// 25 flushes of 0.05-0.2 ms), and the later lookups 3-5 ms more (once 20): 10-16 ms a run on the chain.
// The previews took 2.1-2.8 ms each against the bare client's 1.4-1.5 (SELECT 0.4-0.8, BODYSTRUCTURE 0.35,
// BODY[1] 0.3-0.7). The flushes are not what holds them back: with every fsync left out (an experiment)
// they took the same 2.1-2.8 ms and the ratio varied just as much (1.39x and 1.86x in two runs); with the
// cache's writes left out altogether 1.6-1.75 ms. The writes' work shares the two cores with the client and
// Dovecot: 77 files created a run, in which ext4's inode allocator (recently_deleted, find_inode_bit, the
// files deleted by the runs before) was the largest kernel cost of the cache's thread and of Dovecot's imap
// process alike, the sealing, and about 1,000 more context switches a run (25,300 against 10,400 in perf
// stat); the cores were idle 45% of the time, so it is wake-ups more than throughput. The spread is the
// machine's: the bare client's own time moved 56-81 ms between runs (one of its iterations 144 ms), the
// connection and login, in which the cache has no part, 25-42 ms, and runs made moments apart agree with
// each other (three in one round 1.82x-1.86x) more than with the round before.
// Now the listing the prefetcher makes also looks up every row in the cache in one step, queued ahead of
// the page's store (which keeps a loaded preview and adds none, so it cannot change what they find): each
// preview takes its row's answer, and no preview waits on the chain; the waits fell to 0.2-0.4 ms a run
// and the first preview starts 0.2-0.3 ms after the listing. Every operation still runs on the one chain
// and every record is still flushed before its rename. Seventeen runs side by side with main, alternating
// (cores 4 and 5, load 1.8-9.1, 2026-12-30): 1.23x, 1.33x, 1.38x, 1.33x, 1.36x, 1.55x, 1.86x, 1.93x, 1.63x,
// 1.65x, 1.67x, 1.56x, 1.34x, 1.93x, 1.37x, 1.74x, 1.29x (middle 1.55, under 1.5 in eight) against main's
// 1.47x, 1.97x, 1.91x, 1.62x, 2.16x, 1.87x, 1.67x, 1.49x, 1.54x, 1.61x, 1.63x, 1.61x, 1.44x, 1.52x, 1.41x,
// 1.57x, 1.52x, 1.69x (middle 1.61, under 1.5 in four): better in 9 of the 17 pairs, 1.5 missed in the
// middle. The waits gone, what stays is the writes' work on the same two cores. A lower
// priority for the cache's file threads (an experiment, not kept) was lower in 9 of 10 turns beside the same
// build at nice 0 (1.46x, 1.86x, 1.49x, 1.58x, 1.60x): nice 10 1.22x, 1.84x, 1.36x, 1.54x, 1.59x, nice 19
// 1.36x, 1.82x, 1.54x, 1.36x, 1.50x; it would slow every screen's cache reads on a busy machine as well.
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
