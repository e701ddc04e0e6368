// Sealing and opening records beside OpenSSL's own AES-256-GCM on the same buffers (the ratio shows
// what the record layout and checks add), and a personal-settings merge of the largest allowed size with one
// sync pass's computation on it beside a bare parse of the same document.
// Targets: ratio_to_openssl at most 1.5 for sealing and opening, ratio_to_bare_parse at most 3 for the merge;
// the sync pass and the normalising show without a target.
#include "app/base/sealed_record.h"
#include "app/settings/account_habit_values.h"
#include "app/settings/personal_settings_map.h"
#include "testing/raw_aes_gcm.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

namespace {

using namespace zota;

const DataKey& benchKey() {
  static const DataKey key(QByteArray(32, 'k'));
  return key;
}

QByteArray plainOf(int64_t size) { return QByteArray(qsizetype(size), 'p'); }

void rawSeal(const QByteArray& plain, const QByteArray& aad, const QByteArray& nonce, QByteArray& out) {
  testing::rawAesGcmSeal(benchKey().bytes(), plain, aad, nonce, out);
}

bool rawOpen(const QByteArray& record, const QByteArray& aad, QByteArray& plain) {
  return testing::rawAesGcmOpen(benchKey().bytes(), record, aad, plain);
}

const QByteArray kAad = QByteArray(64, 'a');

void BM_SealRecord(benchmark::State& state) {
  const QByteArray plain = plainOf(state.range(0));
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(sealRecord(plain, kAad, benchKey()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  zota::testing::reportRatioToBaseline(state, "ratio_to_openssl", clock.secondsPerIteration(state), "raw_seal_" + std::to_string(state.range(0)), 1.5);
}

void BM_SealRawOpenSsl(benchmark::State& state) {
  const QByteArray plain = plainOf(state.range(0));
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    // A fresh nonce per record, as sealing draws one.
    QByteArray out(plain.size() + 28, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), 12);
    rawSeal(plain, kAad, out.left(12), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  zota::testing::baselineSeconds()["raw_seal_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}

void BM_OpenRecord(benchmark::State& state) {
  const QByteArray record = sealRecord(plainOf(state.range(0)), kAad, benchKey());
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(openRecord(record, kAad, benchKey()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  zota::testing::reportRatioToBaseline(state, "ratio_to_openssl", clock.secondsPerIteration(state), "raw_open_" + std::to_string(state.range(0)), 1.5);
}

void BM_OpenRawOpenSsl(benchmark::State& state) {
  const QByteArray record = sealRecord(plainOf(state.range(0)), kAad, benchKey());
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QByteArray plain(record.size() - 28, Qt::Uninitialized);
    if (!rawOpen(record, kAad, plain)) state.SkipWithError("raw open failed");
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  zota::testing::baselineSeconds()["raw_open_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}

// A map at the limits: 500 names (course display just under 64 KiB), 500 hidden ids, an order of 500,
// 500 fixed schedule entries and a habit, in three versions: local changed every even member and remote
// every odd one since the base.
Json maximalMap(const std::string& tag, int changedParity) {
  std::map<qint64, QString> names;
  std::set<qint64> hidden;
  QList<qint64> order;
  QList<FixedScheduleEntry> entries;
  for (int i = 1; i <= 500; ++i) {
    const bool changed = i % 2 == changedParity;
    names[i] = QString::fromStdString((changed ? tag : std::string("base")) + std::string(90, 'n'));
    hidden.insert(i);
    order.append(i);
    FixedScheduleEntry entry;
    entry.id = QStringLiteral("00000000-0000-5000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    entry.title = QString::fromStdString((changed ? tag : std::string("base")) + " title");
    entry.location = QStringLiteral("Room 101");
    entry.weekday = 1 + i % 7;
    entries.append(entry);
  }
  Json map = toPersonalSettingsMap(CourseDisplaySettings(names, hidden, order), entries);
  map["habit:app.appearance.theme_mode"] = {{"value", "dark"}, {"source", "explicit"}};
  return map;
}

void BM_MergePersonalSettingsAtTheLimits(benchmark::State& state) {
  const Json base = maximalMap("base", 2);
  const Json local = maximalMap("local", 0);
  const Json remote = maximalMap("remote", 1);
  state.counters["map_bytes"] = double(toJsonBytes(local).size());
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(mergePersonalSettings(base, local, remote));
  zota::testing::reportRatioToBaseline(state, "ratio_to_bare_parse", clock.secondsPerIteration(state), "bare_map_parse", 3.0);
}

void BM_NormalizePersonalSettingsAtTheLimits(benchmark::State& state) {
  const Json merged = mergePersonalSettings(maximalMap("base", 2), maximalMap("local", 0), maximalMap("remote", 1));
  for (auto _ : state) benchmark::DoNotOptimize(normalizePersonalSettings(merged));
}

// What one personal-sync pass computes on such a map: the snapshot's value normalised as the read takes it,
// the three-way merge normalised, its deep comparison with the snapshot, and the write's own normalisation.
// Beside it a bare nlohmann parse of the same document's bytes: the ratio is the pass's cost in parses.
void BM_PersonalSyncPassAtTheLimits(benchmark::State& state) {
  const Json base = maximalMap("base", 2);
  const Json local = maximalMap("local", 0);
  const Json remote = maximalMap("remote", 1);
  state.counters["map_bytes"] = double(toJsonBytes(remote).size());
  for (auto _ : state) {
    const Json snapshot = normalizePersonalSettings(remote);
    const Json merged = normalizePersonalSettings(mergePersonalSettings(base, local, snapshot));
    const bool unchanged = jsonDeepEquals(merged, snapshot);
    benchmark::DoNotOptimize(unchanged);
    benchmark::DoNotOptimize(normalizePersonalSettings(merged));
  }
}

void BM_BareParseOfTheMapAtTheLimits(benchmark::State& state) {
  const QByteArray bytes = toJsonBytes(maximalMap("remote", 1));
  state.counters["map_bytes"] = double(bytes.size());
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(bytes.constData(), bytes.constData() + bytes.size()));
  zota::testing::baselineSeconds()["bare_map_parse"] = clock.secondsPerIteration(state);
}

BENCHMARK(BM_PersonalSyncPassAtTheLimits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParseOfTheMapAtTheLimits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergePersonalSettingsAtTheLimits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizePersonalSettingsAtTheLimits)->Unit(benchmark::kMillisecond);

#define ZOTA_SIZES Arg(1024)->Arg(64 * 1024)->Arg(6 * 1024 * 1024)
BENCHMARK(BM_SealRawOpenSsl)->ZOTA_SIZES;
BENCHMARK(BM_SealRecord)->ZOTA_SIZES;
BENCHMARK(BM_OpenRawOpenSsl)->ZOTA_SIZES;
BENCHMARK(BM_OpenRecord)->ZOTA_SIZES;

}  // namespace
