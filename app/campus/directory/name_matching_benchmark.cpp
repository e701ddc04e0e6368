// One keystroke of a directory search: a typed query scored against 3,000 people (their names and the
// texts a search looks at), with the key memo warm, and as the first keystroke after the list arrived,
// beside ICU's own `uconv -x Han-Latin` over the same people's names (a process start and one pass). The
// ratios show what the scoring costs per keystroke against the frame budget and against a bare pinyin
// conversion.
// Baseline: uconv (ratio_to_uconv, shown) and the 16.7 ms of a frame. Target: frames_of_16ms at most 1 for
// a warm keystroke and for the first one after the list arrived; the keys of the whole list worked out on a
// worker (as the directory page does when a list arrives) within 1 s, well before a student has read the
// list and typed (the first list of a session adds building ICU's rules once, about 1 G instructions).
// Where a keystroke went before the keys were worked out ahead (callgrind, about 890 M instructions a
// keystroke over 3,000 people with an empty memo): ICU's Han-Latin transliteration of every person's
// names in toPinyin, 70 %; building and scoring the keys the rest. The first use on a thread also built the
// transliterator from its rules (about 980 M once). Now the page works the keys out on a worker when the
// list arrives and hands them to the UI thread's memo, and the rules are built once per process (each
// thread converts with a clone), so the first keystroke is a lookup and a score per person, as a warm one.
#include "app/campus/directory/name_matching.h"

#include "app/base/worker.h"
#include "testing/benchmark_runner.h"
#include "testing/test_programs.h"

#include <QProcess>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using zota::DirectoryPerson;

struct Candidate {
  QStringList names;
  QStringList texts;
};

const std::vector<Candidate>& people() {
  static const std::vector<Candidate> all = [] {
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹");
    const QStringList given = {QStringLiteral("伟"),   QStringLiteral("芳"),   QStringLiteral("秀英"), QStringLiteral("敏"),
                               QStringLiteral("建国"), QStringLiteral("晓东"), QStringLiteral("子涵"), QStringLiteral("思远"),
                               QStringLiteral("雨桐"), QStringLiteral("浩然"), QStringLiteral("嘉怡"), QStringLiteral("一鸣")};
    std::vector<Candidate> list;
    for (int i = 0; i < 3000; ++i) {
      DirectoryPerson person;
      person.name = surnames[i % surnames.size()] + given[(i / surnames.size()) % given.size()];
      person.name_en = QStringLiteral("Given%1 Family%2").arg(i % 97).arg(i % 31);
      person.email = QStringLiteral("person%1@campus.test").arg(i);
      person.title = QStringLiteral("副教授");
      person.office = QStringLiteral("科技楼 E11-%1").arg(100 + i % 400);
      person.unit_names = {QStringLiteral("科技学院")};
      list.push_back({{person.name, person.name_en}, zota::personSearchTexts(person)});
    }
    return list;
  }();
  return all;
}

const QStringList kKeystrokes = {QStringLiteral("z"), QStringLiteral("zh"), QStringLiteral("zha"),
                                 QStringLiteral("zhan"), QStringLiteral("zhang"), QStringLiteral("张"),
                                 QStringLiteral("张伟"), QStringLiteral("zw")};

double uconvSecondsPerRun = 0;

int scoreAll(const QString& query) {
  int matches = 0;
  for (const Candidate& candidate : people())
    if (zota::nameSearchIndex(query, candidate.names, candidate.texts) < 1000) ++matches;
  return matches;
}

void reportRatio(benchmark::State& state, double seconds) {
  const double perKeystroke = seconds / double(state.iterations());
  zota::testing::reportWithTarget(state, "frames_of_16ms", perKeystroke / 0.016, 1.0);
  if (uconvSecondsPerRun > 0) state.counters["ratio_to_uconv"] = perKeystroke / uconvSecondsPerRun;
}

void BM_UconvHanLatinOverTheNames(benchmark::State& state) {
  QByteArray input;
  for (const Candidate& candidate : people()) input += candidate.names.front().toUtf8() + '\n';
  zota::testing::ensureBenchmarkApplication();
  const QString uconv = zota::testing::testProgram(QStringLiteral("uconv"));
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    QProcess process;
    process.start(uconv, {QStringLiteral("-x"), QStringLiteral("Han-Latin")});
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30'000);
    benchmark::DoNotOptimize(process.readAllStandardOutput());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  uconvSecondsPerRun = seconds / double(state.iterations());
}
BENCHMARK(BM_UconvHanLatinOverTheNames)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KeystrokeOverThreeThousandPeopleWarm(benchmark::State& state) {
  const QString query = kKeystrokes[state.range(0)];
  scoreAll(query);  // the memo holds what the scoring can keep of the people's texts
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(scoreAll(query));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  reportRatio(state, seconds);
}
BENCHMARK(BM_KeystrokeOverThreeThousandPeopleWarm)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

zota::NameMatchKeySet keysOfEveryone() {
  zota::NameMatchKeySet keys;
  for (const Candidate& candidate : people()) zota::addNameMatchKeys(keys, candidate.names, candidate.texts);
  return keys;
}

// What the page does when a list arrives: the keys worked out on a worker, then adopted by this thread.
double prepareKeysOnAWorker() {
  zota::clearNameMatchMemosForTesting();
  const auto started = std::chrono::steady_clock::now();
  QFuture<zota::WorkerOutcome<zota::NameMatchKeySet>> working = zota::startOnWorker(keysOfEveryone);
  working.waitForFinished();
  zota::adoptNameMatchKeys(zota::takeOutcome(working.takeResult()));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_KeysOfTheListOnAWorker(benchmark::State& state) {
  zota::toPinyin(QStringLiteral("张"));  // the rules are built once a process, before the first list
  double seconds = 0;
  for (auto _ : state) seconds += prepareKeysOnAWorker();
  const double perList = seconds / double(state.iterations());
  zota::testing::reportWithTarget(state, "ms_per_list", perList * 1000.0, 1000.0);
  if (uconvSecondsPerRun > 0) state.counters["ratio_to_uconv"] = perList / uconvSecondsPerRun;
}
BENCHMARK(BM_KeysOfTheListOnAWorker)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstKeystrokeAfterTheListArrived(benchmark::State& state) {
  const QString query = kKeystrokes[state.range(0)];
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepareKeysOnAWorker();
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(scoreAll(query));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  reportRatio(state, seconds);
}
BENCHMARK(BM_FirstKeystrokeAfterTheListArrived)->DenseRange(0, 7, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
