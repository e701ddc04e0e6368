// The radar's value operations beside baselines on the same data:
// - the secret scan of a 60,000-unit hostile body (near misses; nested token links that reach the match
//   limit) beside pcre2grep with the same patterns on the same text (a child process per run, so its
//   start-up is part of its time);
// - sameRadarItems and the merge of two 1,000-item lists beside a bare nlohmann dump and parse of the same
//   two lists (what any comparison over the written texts must at least do).
// Medians measured here (RelWithDebInfo, shared 14-core machine under load), ours / baseline:
// - near misses, nine patterns, 1.89 ms / 6.79 ms (0.3x; pcre2grep's time is mostly its start-up);
// - nested links, nine patterns, 65 ms / 52 ms (1.3x; both run into PCRE2's match limit, pcre2grep reports
//   an error there, we report the text as secret-like);
// - sameRadarItems 79 ms, merge 43 ms / dump and parse 89 ms (0.9x and 0.5x): the written texts dominate.
// Targets: ratio_to_pcre2grep and ratio_to_json_dump_parse at most 1.
#include "app/mail/radar/mail_text_heuristics.h"
#include "app/mail/radar/radar_item_merge.h"
#include "app/mail/radar/radar_test_texts.h"
#include "testing/benchmark_runner.h"
#include "testing/test_programs.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

using namespace zota;

QString hostileBody(int which) {
  return which == 0 ? radar_test_texts::secretNearMisses() : radar_test_texts::nestedTokenLinks();
}

void BM_SecretScan(benchmark::State& state) {
  const QString body = hostileBody(int(state.range(0)));
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(containsSecretLikeText(body));
  state.SetBytesProcessed(state.iterations() * body.toUtf8().size());
  zota::testing::reportRatioToBaseline(state, "ratio_to_pcre2grep", clock.secondsPerIteration(state), "pcre2grep_" + std::to_string(state.range(0)), 1.0);
}

void BM_Pcre2grepBaseline(benchmark::State& state) {
  testing::ensureBenchmarkApplication();
  const QString body = hostileBody(int(state.range(0)));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("body.txt"));
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(body.toUtf8());
  }
  QStringList arguments{QStringLiteral("-u"), QStringLiteral("-i"), QStringLiteral("-q")};
  for (const QString& pattern : secretLikePatternSources()) arguments << QStringLiteral("-e") << pattern;
  arguments << path;
  const QString program = testing::testProgram(QStringLiteral("pcre2grep"));
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    benchmark::DoNotOptimize(process.exitCode());
  }
  state.SetBytesProcessed(state.iterations() * body.toUtf8().size());
  zota::testing::baselineSeconds()["pcre2grep_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_Pcre2grepBaseline)->Arg(0)->Arg(1)->ArgNames({"nested"})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecretScan)->Arg(0)->Arg(1)->ArgNames({"nested"})->Unit(benchmark::kMillisecond);

// A list of analysed items as the radar holds them; the second list has half of the keys, later versions.
QList<MailRadarItem> benchmarkItems(int count, int firstKey, int analysedOffsetMinutes) {
  const Instant origin = Instant(std::chrono::sys_days(std::chrono::year(2026) / 9 / 1));
  QList<MailRadarItem> items;
  for (int i = 0; i < count; ++i) {
    MailRadarItem item;
    item.key = QStringLiteral("1700000000_%1").arg(firstKey + i);
    item.uid = firstKey + i;
    item.mailboxUidValidity = 1700000000;
    item.subject = QStringLiteral("关于第%1周课程安排的通知").arg(i);
    item.sender = QStringLiteral("教务处 <jwc@school.example.edu>");
    item.recipients = QStringLiteral("student@school.example.edu");
    item.receivedAt = origin + std::chrono::minutes(i * 37);
    item.analyzedAt = item.receivedAt + std::chrono::minutes(analysedOffsetMinutes);
    item.summaryZh = QString(120, QChar(u'摘'));
    item.actionZh = QStringLiteral("按要求提交材料");
    item.actionLinks = {{QStringLiteral("提交入口"), 1}};
    item.attachmentNotes = {QStringLiteral("报名表.docx：需填写")};
    item.referenceHashes = {QString(64, u'a'), QString(64, u'b')};
    item.userFieldTimes = {{QStringLiteral("status"), QStringLiteral("2026-09-10T08:30:00.000Z")}};
    item.analysisRequestId = QStringLiteral("5b1c7a0e-3f2d-4c8b-9a1e-0d2f3c4b5a69");
    items.append(item);
  }
  return items;
}

struct ListPair {
  QList<MailRadarItem> held = benchmarkItems(1000, 0, 1);
  QList<MailRadarItem> arriving = benchmarkItems(1000, 500, 2);
  QList<MailRadarItem> shuffled = [this] {
    QList<MailRadarItem> copy = held;
    std::shuffle(copy.begin(), copy.end(), std::mt19937(7));
    return copy;
  }();
};

const ListPair& lists() {
  static const ListPair pair;
  return pair;
}

void BM_SameRadarItems(benchmark::State& state) {
  const ListPair& pair = lists();
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(sameRadarItems(pair.held, pair.shuffled));
  zota::testing::reportRatioToBaseline(state, "ratio_to_json_dump_parse", clock.secondsPerIteration(state), "json_dump_parse", 1.0);
}

void BM_MergeRadarItemLists(benchmark::State& state) {
  const ListPair& pair = lists();
  const zota::testing::LoopClock clock;
  for (auto _ : state) benchmark::DoNotOptimize(mergeRadarItemLists(pair.held, pair.arriving));
  zota::testing::reportRatioToBaseline(state, "ratio_to_json_dump_parse", clock.secondsPerIteration(state), "json_dump_parse", 1.0);
}

// The same two lists as JSON values, dumped to text and parsed back: no radar rules at all.
void BM_JsonDumpParseBaseline(benchmark::State& state) {
  const ListPair& pair = lists();
  Json held = Json::array();
  Json arriving = Json::array();
  for (const MailRadarItem& item : pair.held) held.push_back(radarItemToJson(item));
  for (const MailRadarItem& item : pair.arriving) arriving.push_back(radarItemToJson(item));
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Json::parse(held.dump()));
    benchmark::DoNotOptimize(Json::parse(arriving.dump()));
  }
  zota::testing::baselineSeconds()["json_dump_parse"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_JsonDumpParseBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeRadarItemLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameRadarItems)->Unit(benchmark::kMillisecond);

}  // namespace
