// Page 1 of a 10,000-message inbox on Dovecot, by arrival (loadFolderPage) and by date (loadSortedFolderPage
// with SORT), each cold (a new service over an empty cache) and warm (the same service again), beside a
// bare QSslSocket line client that sends the same commands, as the recorder saw them, to the same server.
// Both are logged in before the clock runs. Also the sorted page on a server that hides SORT (time,
// commands, cache writes) and a search of the whole folder, each beside the raw client too. Needs root for
// Dovecot.
// Baseline: the raw client. Targets: ratio_to_raw at most 1.3 for the pages and the search, 1.5 for the
// sorted page without SORT (it also orders and stores every message's summary). The run takes fixed turns
// so that it ends within 300 s on two cores.
//
// Ours and the raw client take turns within each case (see BM_FirstPageBesideRaw).
//
// 2026-12-17, 8 cores, load average 2 to 5, RelWithDebInfo, the two measured in loops of their own
// (ours / raw, ms): arrival cold 11.2 / 8.2 (1.36x), arrival warm 7.1 / 4.0 (1.79x), sorted cold
// 32.9 / 27.2 (1.21x). Those loops were not alike: ours drains its cache writes (fsynced) between loads,
// so each of its SELECTs met a server that had sat idle, while the raw client's came straight after its
// last FETCH. A trace of the warm arrival (perf sched, strace of both imap processes) showed the same
// server time per command for both connections and hops between our threads of about 0.2 ms a command;
// what the raw client did not do was the page's cache read, 1.6 ms (index 0.1, 25 records 1.0, the
// chain's hops the rest), started only after FETCH.
// Since then the page's cache read starts right after SELECT, from the page entry the cache stored last
// time, and runs while STATUS and FETCH are answered; and the two clients take turns.
// Same day, turns, load 1 to 7 while other builds ran (ours / raw, ms, three runs):
//   arrival cold   15.9-16.5 /  9.3-10.0  (1.60-1.77x)
//   arrival warm    9.4-10.4 /  7.0-7.6   (1.35-1.37x); without the read ahead 11.0 / 7.7 (1.42x)
//   sorted cold    37.4-44.1 / 31.7-35.7  (1.18-1.23x)
//   sorted warm    36.9      / 29.0       (1.27x)
// Cold, the cache's first write (a fresh index for the folder, fsynced with its folder) stood ahead of
// every cache read of the load on the cache's chain, and the header fetch waited for the read; that index
// is now written without the flushes. After that, one run, turns, load 0.3 to 2 (ours / raw, ms):
//   arrival cold   14.1 / 10.7 (1.32x)     arrival warm  9.5 / 7.3 (1.30x)
//   sorted cold    44.4 / 39.2 (1.13x)     sorted warm  40.5 / 38.0 (1.07x)
// 2026-12-17, later (marks at each step of one load, 400 loads a case; median microseconds):
// - Only ours drained fsynced cache writes between turns, so its connection had sat idle some 35 ms before
//   each SELECT and the raw one 4 us after the raw client's own turn; an idle imap process answered SELECT
//   0.7 ms slower. Every turn now starts after kIdleBeforeTurn for both, which makes all figures larger.
// - The page's cache read waited for its reads behind an 8 MiB buffer per record file (the file limit):
//   records are read into buffers of their size. It now starts with SELECT, under the validity the
//   folder's index holds (compared with SELECT's once known), and an index under another validity or none
//   skips the second cache look-up of the rows (cold: 0.4 ms). Overlapping SELECT it slows the server's
//   SELECT by about 0.7 ms; started after SELECT instead it is not done when FETCH is (warm 1.31x, worse).
// - FETCH without BODYSTRUCTURE is read by our own reader (imap_fetch_reader.h): libetpan's parser took
//   0.6 ms of the 25 header answers. The note of received lines was quadratic in a reply's lines.
// - The IMAP worker stays awake 400 us for the next command: STATUS after SELECT waited 130-200 us for a
//   sleeping core to wake.
// Turns with the idle start, load 0.1 to 2 (ours / raw, ms): before these, arrival warm 10.0 / 8.3 (1.20x);
// with all but the own reader, arrival cold 15.3 / 11.5 (1.32x); with all, cold 15.8 / 13.1 (1.20x) and
// 15.7 / 12.1 (1.29x), warm 10.3 / 8.6 (1.21x) and 11.0 / 8.9 (1.23x), sorted cold 50.9 / 43.5 (1.17x),
// sorted warm 47.0 / 41.5 (1.13x). Later the machine slowed by half (raw cold 17-18 ms): cold 1.23-1.32x,
// warm 1.26-1.27x, sorted 1.15x and 1.08x. What remains of the arrival gap: the slower SELECT beside the
// cache read, the hops between the UI thread and the worker (about 0.1 ms each way a command) and the
// summaries made from the header answers (0.6 ms for 25).
// Traced again (each worker job, the UI steps, each raw command; medians): between SELECT and STATUS, and
// STATUS and FETCH, the UI thread's turn took 0.1-0.9 ms, a sleeping core's wake-up each time, so SELECT,
// STATUS and the page's FETCH now go out one after another from the worker (ImapClient::openFolder). Warm,
// our three commands then took 5.58 ms against the raw client's 4.99: the page's cache read beside SELECT
// (files opened, decrypted, parsed, their times set) slowed Dovecot's answer; without that read 5.80 / 5.73.
// The cache now remembers the page entry it stored last (a reload reads no file) and the read ahead leaves
// the modification times until the answers are in. After that: 5.02 / 5.01; what is left is the worker's
// wake-up before SELECT goes out (0.3 ms) and the UI thread's for the answer (0.45 ms).
// Turns with the idle start, 8 cores, nothing else running (ours / raw, ms): before these, arrival cold
// 14.4 / 11.8 (1.22x), warm 8.44 / 6.60 (1.28x); with them, arrival only: cold 14.5 / 12.2 (1.19x), warm
// 6.47 / 5.48 (1.18x); all four cases in one run: arrival cold 16.0 / 13.7 (1.17x), arrival warm
// 7.08 / 6.21 (1.14x), sorted cold 33.3 / 28.0 (1.19x), sorted warm 26.5 / 23.9 (1.11x).
// SEARCH and SORT answers are now read in place (a 10,000-UID SORT line became 10,000 words). All four
// again: arrival cold 13.3 / 11.2 (1.19x), arrival warm 5.34 / 4.39 (1.22x), sorted cold 28.9 / 27.0
// (1.07x), sorted warm 25.4 / 25.0 (1.02x). The arrival pages keep their two wake-ups of a sleeping core
// (0.75 ms), which weigh more the faster Dovecot answers. With the UI thread waiting awake for STATUS and
// FETCH (up to 1 ms) the arrival pages came to 1.24x both (raw 10.5 and 5.5 ms): no gain, left out.
// Traced once more, warm arrival (medians of ~450 loads, us from the start): the worker began at 245, and
// our SELECT, STATUS and FETCH took as long as the raw client's, but STATUS came 100-200 us later because
// the selection was handed to the UI thread between SELECT and STATUS; once the worker had answered, the
// UI thread waited about 310 us to run (the worker spun its 400 us awake on the core the scheduler had put
// the UI thread on), the validity reset read the folder's index through the thread pool (160 us) and the
// page's store started its first pool job before the page went back (300 us). Changes:
// - the three answers of the opening come back together (a refused SELECT still at once);
// - the worker yields while it waits awake, so a thread it woke on its own core runs at once (with the
//   awake wait off altogether, warm 1.09x but cold 1.20x; spinning, 1.15x and 1.20x);
// - the cache knows the validity of each index it last read or wrote: an unchanged folder's reset reads
//   no file;
// - the page's store holds its place in the cache's order but starts once the page has reached its caller.
// The UI thread waiting awake (a zero timer) up to 4 ms for each answer made every case slower (warm 1.83x):
// a core spinning on this VM delays the threads the scheduler packs beside it.
// After these, 8 cores, nothing else running (ours / raw, ms): arrival cold 14.5 / 12.7 (1.14x), arrival
// warm 6.48 / 6.16 (1.05x), sorted cold 33.7 / 30.3 (1.11x), sorted warm 24.6 / 24.3 (1.01x).
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/listing/mailbox_queries.h"
#include "testing/benchmark_runner.h"
#include "testing/mail_server_fixture.h"
#include "testing/raw_imap.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

using namespace zota;
using zota::testing::MailServerFixture;
using zota::testing::secondsSince;
using zota::testing::TestCertificateAuthority;
using zota::testing::runToEnd;

constexpr int kMessages = 10'000;

const MailCredentials& bob() {
  static const MailCredentials credentials = mailCredentialsFor(u"bob", QStringLiteral("bench-pw"));
  return credentials;
}

// Message n: every 97th has no Date header, and runs of ten share one date.
QByteArray seededMessage(int n) {
  QByteArray message = "From: Teacher " + QByteArray::number(n % 40) + " <teacher" + QByteArray::number(n % 40) +
                       "@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: weekly note " + QByteArray::number(n) +
                       "\r\nMessage-ID: <bench" + QByteArray::number(n) + "@zota.edu.cn>\r\n";
  if (n % 97 != 0) {
    const int minutes = n / 10;
    message += "Date: " + QByteArray::number(1 + minutes / 1440 % 28) + " Nov 2026 " +
               QByteArray::number(minutes / 60 % 24).rightJustified(2, '0') + ":" +
               QByteArray::number(minutes % 60).rightJustified(2, '0') + ":00 +0800\r\n";
  }
  message += "\r\nThe notes of week " + QByteArray::number(n) + " are attached below.\r\n";
  return message;
}

std::unique_ptr<MailServerFixture> seededServer(const QString& capability) {
  std::unique_ptr<MailServerFixture> made;
  if (!MailServerFixture::isAvailable()) return made;
  MailServerFixture::Options options;
  options.specialUseMailboxes = true;
  options.imapCapability = capability;
  made = std::make_unique<MailServerFixture>(options);
  made->addUser(bob().address, bob().password);
  made->start();
  for (int n = 1; n <= kMessages; ++n) made->saveMessage(bob().address, QStringLiteral("INBOX"), seededMessage(n));
  // Dovecot indexes the new files on its first look; that is not what is measured.
  made->doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"), bob().address,
                 QStringLiteral("messages"), QStringLiteral("INBOX")});
  return made;
}

MailServerFixture* withSort() {
  static std::unique_ptr<MailServerFixture> server = seededServer({});
  return server.get();
}

MailServerFixture* withoutSort() {
  static std::unique_ptr<MailServerFixture> server = seededServer(QStringLiteral("IMAP4rev1 UIDPLUS"));
  return server.get();
}

using Recorded = zota::testing::RecordedCommands;

MailServerSettings settingsFor(MailServerFixture* server, std::shared_ptr<Recorded> recorded = nullptr) {
  return zota::testing::loopbackMailSettings(server->imapsPort(), std::move(recorded));
}

QCoro::Task<DataKey> benchKey() { co_return DataKey(QByteArray(32, 'k')); }

// A cache in a folder of its own, and a logged-in service over it.
struct Listing {
  explicit Listing(MailServerFixture* server, std::shared_ptr<Recorded> recorded = nullptr)
      : cache(folder.path(), benchKey), factory(settingsFor(server, std::move(recorded)), &cache),
        service(factory.create()) {
    runToEnd(service->connectOnly(bob()));
  }
  ~Listing() {
    runToEnd(service->disconnect());
    drainCache();
  }
  // Page stores run behind the pages they came with; a read queued after them waits for them.
  void drainCache() { runToEnd(cache.waitUntilIdle()); }
  MailboxQueries& queries() { return MailboxQueries::of(*service); }

  QTemporaryDir folder;
  MailCacheStore cache;
  MailServiceFactory factory;
  std::unique_ptr<ImapMailService> service;
};

enum class Kind { arrival, sorted };

MailPage loadFirstPage(Listing& listing, Kind kind) {
  if (kind == Kind::arrival)
    return runToEnd(listing.queries().loadFolderPage(bob(), std::nullopt, MailFolder::inbox, 1, 25));
  return runToEnd(listing.queries().loadSortedFolderPage(bob(), std::nullopt, MailFolder::inbox, 1,
                                                         MailSortOrder::newestFirst, false));
}

struct Sequence {
  QStringList signIn;  // what the service sent after LOGIN while connecting (CAPABILITY, LIST)
  QStringList before;  // warm: what the load before sent
  QStringList load;    // what one load sends after that, cold (a new service) or warm (after one load)
};

Sequence commandsOf(Kind kind, bool warm) {
  auto recorded = std::make_shared<Recorded>();
  Listing listing(withSort(), recorded);
  Sequence sequence;
  for (const QString& line : recorded->take())
    if (!line.startsWith(QStringLiteral("LOGIN"))) sequence.signIn << line;
  if (warm) {
    loadFirstPage(listing, kind);
    listing.drainCache();
  }
  sequence.before = recorded->take();
  loadFirstPage(listing, kind);
  sequence.load = recorded->take();
  return sequence;
}

// The raw client, logged in as bob.
class RawImap : public zota::testing::RawImap {
 public:
  explicit RawImap(MailServerFixture* server)
      : zota::testing::RawImap(QStringLiteral("127.0.0.1"), server->imapsPort(), bob().address, bob().password) {}
};

struct Case {
  Kind kind;
  bool warm;
};

bool serverReady(benchmark::State& state, MailServerFixture* server) {
  zota::testing::ensureBenchmarkApplication();
  if (server) return true;
  state.SkipWithError("Dovecot needs root");
  return false;
}

constexpr auto kIdleBeforeTurn = std::chrono::milliseconds(40);
// Our page over the bare client's same commands: what is left is the cache read and the thread hops.
constexpr double kTargetRatioToRaw = 1.3;
// Without SORT our load also reads, orders and stores every message's summary.
constexpr double kTargetRatioWithoutSort = 1.5;

const Case kCases[] = {{Kind::arrival, false}, {Kind::arrival, true}, {Kind::sorted, false}, {Kind::sorted, true}};

// Ours and the raw client take turns (takeTurns), and each turn starts after both connections have sat idle
// for kIdleBeforeTurn: an imap process that has just answered takes the next SELECT faster than one that has
// waited (0.7 ms of 5.9), and only ours drains its cache writes between turns. The reported time is ours; raw_ms is the baseline's.
void BM_FirstPageBesideRaw(benchmark::State& state) {
  if (!serverReady(state, withSort())) return;
  const Case c = kCases[state.range(0)];
  const Sequence sequence = commandsOf(c.kind, c.warm);
  const QStringList& commands = sequence.load;
  // Warm: the raw connection has been where the service's has (the load before, INBOX selected). Cold: a
  // fresh connection for each load, signed in as the cold service's was (LOGIN, then what it sent after), so
  // the server opens the folder anew for both.
  auto signIn = [&sequence] {
    auto made = std::make_unique<RawImap>(withSort());
    for (const QString& command : sequence.signIn) made->send(command);
    return made;
  };
  std::unique_ptr<RawImap> raw;
  if (c.warm) {
    raw = signIn();
    for (const QString& command : sequence.before) raw->send(command);
  }
  std::unique_ptr<Listing> warm;
  if (c.warm) {
    warm = std::make_unique<Listing>(withSort());
    loadFirstPage(*warm, c.kind);
    warm->drainCache();
  }
  qint64 bytes = 0;
  // Cold, each side's session lives only for its own turn, so neither meets the other's.
  auto runRaw = [&] {
    if (!c.warm) raw = signIn();
    std::this_thread::sleep_for(kIdleBeforeTurn);
    const auto started = std::chrono::steady_clock::now();
    for (const QString& command : commands) bytes += raw->send(command);
    const double seconds = secondsSince(started);
    if (!c.warm) raw.reset();
    return seconds;
  };
  auto runOurs = [&] {
    std::unique_ptr<Listing> cold;
    if (!c.warm) cold = std::make_unique<Listing>(withSort());
    Listing& listing = c.warm ? *warm : *cold;
    std::this_thread::sleep_for(kIdleBeforeTurn);
    const auto started = std::chrono::steady_clock::now();
    const MailPage page = loadFirstPage(listing, c.kind);
    const double seconds = secondsSince(started);
    if (page.summaries.size() != 25) state.SkipWithError("page 1 is not 25 rows");
    listing.drainCache();
    return seconds;
  };
  const zota::testing::TurnTotals totals = zota::testing::takeTurns(state, runOurs, runRaw);
  const double iterations = double(state.iterations());
  state.counters["ms_per_load"] = totals.ours / iterations * 1000;
  state.counters["raw_ms"] = totals.baseline / iterations * 1000;
  zota::testing::reportWithTarget(state, "ratio_to_raw", totals.ours / totals.baseline, kTargetRatioToRaw);
  state.counters["commands"] = double(commands.size());
  state.counters["reply_bytes"] = double(bytes) / iterations;
  state.SetLabel(commands.join(QStringLiteral(" | ")).left(160).toStdString());
}

void caseNames(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("arrival_cold_0_arrival_warm_1_sorted_cold_2_sorted_warm_3");
  for (int i = 0; i < 4; ++i) benchmark->Arg(i);
}

// A fixed number of turns: a minimum time counts only our side's load, while each turn also waits, signs in
// and runs the raw client, so on two cores a time-bound run took minutes a case.
BENCHMARK(BM_FirstPageBesideRaw)->Apply(caseNames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(25);

// Without SORT the sorted page builds its order from every message's summary. Baseline: the raw client
// sending the commands our load sent (for warm, on a connection that sent the first load's commands too).
void BM_SortedPageWithoutSort(benchmark::State& state) {
  if (!serverReady(state, withoutSort())) return;
  const bool warmRun = state.range(0) == 1;
  auto recorded = std::make_shared<Recorded>();
  std::unique_ptr<Listing> warm;
  std::unique_ptr<RawImap> raw;
  if (warmRun) {
    warm = std::make_unique<Listing>(withoutSort(), recorded);
    recorded->take();
    runToEnd(warm->queries().loadSortedFolderPage(bob(), std::nullopt, MailFolder::inbox, 1,
                                                  MailSortOrder::newestFirst, false));
    warm->drainCache();
    raw = std::make_unique<RawImap>(withoutSort());
    for (const QString& command : recorded->take()) raw->send(command);
  }
  qint64 commands = 0, writes = 0;
  double ours = 0, bare = 0;
  for (auto _ : state) {
    std::unique_ptr<Listing> cold;
    if (!warmRun) cold = std::make_unique<Listing>(withoutSort(), recorded);
    Listing& listing = warmRun ? *warm : *cold;
    recorded->take();
    const int writesBefore = listing.cache.writeCount();
    const auto started = std::chrono::steady_clock::now();
    runToEnd(listing.queries().loadSortedFolderPage(bob(), std::nullopt, MailFolder::inbox, 1,
                                                    MailSortOrder::newestFirst, false));
    const double seconds = secondsSince(started);
    ours += seconds;
    state.SetIterationTime(seconds);
    const QStringList sent = recorded->take();
    commands += sent.size();
    listing.drainCache();
    writes += listing.cache.writeCount() - writesBefore;
    cold.reset();
    if (!warmRun) raw = std::make_unique<RawImap>(withoutSort());
    const auto rawStarted = std::chrono::steady_clock::now();
    for (const QString& command : sent) raw->send(command);
    bare += secondsSince(rawStarted);
  }
  state.counters["raw_ms"] = bare / double(state.iterations()) * 1000;
  zota::testing::reportWithTarget(state, "ratio_to_raw", ours / bare, kTargetRatioWithoutSort);
  state.counters["commands"] = double(commands) / double(state.iterations());
  state.counters["cache_writes"] = double(writes) / double(state.iterations());
}
BENCHMARK(BM_SortedPageWithoutSort)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// A search of the whole folder by sender. Baseline: the raw client sending the same commands on a
// connection of its own.
void BM_SearchWholeFolder(benchmark::State& state) {
  if (!serverReady(state, withSort())) return;
  auto recorded = std::make_shared<Recorded>();
  Listing listing(withSort(), recorded);
  RawImap raw(withSort());
  recorded->take();
  qsizetype found = 0;
  double ours = 0, bare = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    found = runToEnd(searchMessages(*listing.service, bob(), MailFolder::inbox, QStringLiteral("teacher 7"),
                                    MailSearchScope::from))
                .size();
    const double seconds = secondsSince(started);
    ours += seconds;
    state.SetIterationTime(seconds);
    const QStringList sent = recorded->take();
    const auto rawStarted = std::chrono::steady_clock::now();
    for (const QString& command : sent) raw.send(command);
    bare += secondsSince(rawStarted);
  }
  state.counters["matches"] = double(found);
  state.counters["raw_ms"] = bare / double(state.iterations()) * 1000;
  zota::testing::reportWithTarget(state, "ratio_to_raw", ours / bare, kTargetRatioToRaw);
}
BENCHMARK(BM_SearchWholeFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
