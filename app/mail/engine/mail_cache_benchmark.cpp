// The mail cache's record steps beside the same work done directly (OpenSSL AES-256-GCM plus the atomic
// file replacement of the same bytes): the ratio shows what the chain, the worker hand-over, JSON and the
// checks add. Also the first-page read of 25 summaries and a pruning walk over 3000 files.
// Baseline: the same work done directly. Target: ratio_to_raw at most 1.5 for writes and reads; the first
// page and the pruning walk show their times without a target.
#include "app/base/atomic_file.h"
#include "app/base/sealed_record.h"
#include "app/mail/engine/mail_cache_store.h"
#include "testing/benchmark_runner.h"
#include "testing/raw_aes_gcm.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <openssl/rand.h>

namespace {

using namespace zota;

using zota::testing::runToEnd;
void ensureApplication() { zota::testing::ensureBenchmarkApplication(); }

const DataKey& benchKey() {
  // AES-256 takes a 32-byte key. The cache and the raw functions share this one, so both sides do
  // the same cipher work.
  static const DataKey key(QByteArray(32, 'k'));
  return key;
}

std::unique_ptr<MailCacheStore> makeCache(const QString& folder) {
  // A pruning falls due when writeCount_ divided by this cadence changes; with 1 << 30 the
  // quotient stays 0 for any realistic run. A record over kMailCacheLargeRecord still makes one
  // due, and the awaited write then includes that walk.
  return std::make_unique<MailCacheStore>(
      folder, []() -> QCoro::Task<DataKey> { co_return benchKey(); },
      []() { return std::pair{QStringLiteral("imap.bench"), QStringLiteral("smtp.bench")}; },
      MailCacheLimits{.writesBetweenPrunes = 1 << 30});
}

// A record whose JSON text has exactly this many bytes ({"p":"…"}).
Json recordOf(int64_t jsonBytes) { return Json{{"p", std::string(std::size_t(jsonBytes - 8), 'x')}}; }

// The 28 extra bytes are the 12-byte nonce in front and GCM's 16-byte tag, so 1024 bytes of text
// give a 1052-byte record. The nonce is passed as a copy because out is also the output buffer.
QByteArray rawSeal(const QByteArray& plain, const QByteArray& aad) {
  QByteArray out(plain.size() + 28, Qt::Uninitialized);
  // Drawn anew for every seal, since GCM must not see the same nonce twice under one key.
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), 12);
  testing::rawAesGcmSeal(benchKey().bytes(), plain, aad, out.left(12), out);
  return out;
}

// Expects a record of at least 28 bytes. The caller's buffer is resized to the text's length and
// can be reused between calls.
bool rawOpen(const QByteArray& record, const QByteArray& aad, QByteArray& plain) {
  plain.resize(record.size() - 28);
  return testing::rawAesGcmOpen(benchKey().bytes(), record, aad, plain);
}

// Serves as the file's place and, in UTF-8, as the additional data bound into the seal, as
// sealFile does. It has to satisfy requireCachePath, or the store refuses it.
const QString kRelative = QStringLiteral("0123456789abcdef/inbox/7/42.bin");

void BM_WriteCacheRecord(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir folder;
  auto cache = makeCache(folder.path());
  const Json record = recordOf(state.range(0));
  const zota::testing::LoopClock clock;
  for (auto _ : state) runToEnd(cache->writeCacheRecord(kRelative, record));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Looks up the baseline by record size, for example raw_write_1024, so the raw benchmark of that
  // size must have run before.
  zota::testing::reportRatioToBaseline(state, "ratio_to_raw", clock.secondsPerIteration(state), "raw_write_" + std::to_string(state.range(0)), 1.5);
}

void BM_RawSealAndReplace(benchmark::State& state) {
  QTemporaryDir folder;
  // The JSON text is made once, outside the timed loop, so serializing counts only against the
  // cache.
  const QByteArray plain = toJsonBytes(recordOf(state.range(0)));
  const QString target = folder.filePath("42.bin");
  const zota::testing::LoopClock clock;
  for (auto _ : state) replaceFileAtomically(target, rawSeal(plain, kRelative.toUtf8()), target + ".tmp");
  state.SetBytesProcessed(state.iterations() * state.range(0));
  zota::testing::baselineSeconds()["raw_write_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}

void BM_ReadCacheRecord(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir folder;
  auto cache = makeCache(folder.path());
  // Stored once before the clock starts. A failed write raises no error here; it shows as a
  // missing record in the loop.
  runToEnd(cache->writeCacheRecord(kRelative, recordOf(state.range(0))));
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    std::optional<Json> read = runToEnd(cache->readCacheRecord(kRelative));
    if (!read) state.SkipWithError("record did not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  zota::testing::reportRatioToBaseline(state, "ratio_to_raw", clock.secondsPerIteration(state), "raw_read_" + std::to_string(state.range(0)), 1.5);
}

void BM_RawReadAndOpen(benchmark::State& state) {
  QTemporaryDir folder;
  const QString target = folder.filePath("42.bin");
  replaceFileAtomically(target, rawSeal(toJsonBytes(recordOf(state.range(0))), kRelative.toUtf8()));
  QByteArray plain;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QFile file(target);
    // Opened anew in each iteration because the store also opens the file for every read.
    file.open(QIODevice::ReadOnly);
    if (!rawOpen(file.readAll(), kRelative.toUtf8(), plain)) state.SkipWithError("record did not open");
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  zota::testing::baselineSeconds()["raw_read_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}

void BM_ReadCachedFirstPage(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir folder;
  auto cache = makeCache(folder.path());
  MailPage page;
  // Must equal the summaries' validity below: writeSummaries skips any summary whose validity
  // differs from the index's. Folder, page size and page number keep MailPage's defaults, which
  // have to match the inbox, 25 and 1 that the read looks up.
  page.uidValidity = 7;
  page.totalCount = 500;
  // Runs from 500 down to 476, which makes 25 summaries.
  for (int uid = 500; uid > 475; --uid) {
    MailMessageSummary summary;
    summary.uid = uid;
    summary.subject = QStringLiteral("关于期末考试安排的通知 %1").arg(uid);
    summary.sender = QStringLiteral("教务处 <jwc@mail.example.edu>");
    summary.recipients = QStringLiteral("全体学生");
    summary.preview = QString(88, u'预');
    summary.previewLoaded = true;
    summary.uidValidity = 7;
    page.summaries.append(summary);
  }
  runToEnd(cache->storeLoadedPage(QStringLiteral("alice@mail.example.edu"), page, false, false));
  for (auto _ : state) {
    std::optional<MailPage> read =
        runToEnd(cache->readCachedFirstPage(QStringLiteral("alice@mail.example.edu"), MailFolder::inbox, false));
    // One unreadable record turns the whole page into none, so a page that arrives is complete.
    // firstPage reads the index and then each record in a worker job of its own, 26 in all.
    if (!read || read->summaries.size() != 25) state.SkipWithError("page did not read");
  }
}

void BM_Prune3000Files(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir folder;
  auto cache = makeCache(folder.path());
  QDir().mkpath(cache->rootFolder());
  for (int i = 0; i < 3000; ++i) {
    // Spreads the files over 30 folders of 100: file 2999 goes to d29/2999.bin.
    const QString path = cache->rootFolder() + QStringLiteral("/d%1/%2.bin").arg(i / 100).arg(i);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Plain filler is enough, since pruneFolder looks only at modification time, path and size and
    // never opens a file.
    file.write(QByteArray(512, 'x'));
  }
  int extra = 0;
  for (auto _ : state) {
    // Keeps creating the extra file out of the measured time.
    state.PauseTiming();
    // One file over the limit, so every walk also deletes one.
    QFile file(cache->rootFolder() + QStringLiteral("/extra%1.bin").arg(extra++));
    file.open(QIODevice::WriteOnly);
    file.write("x");
    // Closing writes out QFile's buffer, so the walk sees the file at its full size.
    file.close();
    state.ResumeTiming();
    runToEnd(cache->pruneMailCache());
  }
}

// Each raw benchmark is registered before its cache counterpart because they run in this order and
// the ratio needs the stored baseline. Real time is used because the cache's file work happens on
// pool threads, which the main thread's CPU time would miss.
BENCHMARK(BM_RawSealAndReplace)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(BM_WriteCacheRecord)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(BM_RawReadAndOpen)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(BM_ReadCacheRecord)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(BM_ReadCachedFirstPage)->UseRealTime();
BENCHMARK(BM_Prune3000Files)->UseRealTime();

}  // namespace
