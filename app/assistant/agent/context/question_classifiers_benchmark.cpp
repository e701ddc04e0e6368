// The classifiers against plain substring tests over the same questions: the patterns are compiled once, so
// a classification should cost a small multiple of scanning the word lists.
// Baseline: the plain substring tests. Target: ratio_to_substring_tests at most 5.
#include "app/assistant/agent/context/question_classifiers.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace zota {
namespace {

QStringList benchmarkQuestions() {
  const QStringList seeds{
      QString::fromUtf16(u"哪些活动需要我自己点完成"), QString::fromUtf16(u"这门课有多少个模块"),
      QString::fromUtf16(u"lab 3 的提交状态"), "Mark the quiz as done", "Which files are in week 4?",
      QString::fromUtf16(u"老师的课件在哪里下载"), QString::fromUtf16(u"明天天气怎么样"),
      "what module types are used most in this course", QString::fromUtf16(u"把哪些需要手动完成的可见活动标记为完成"),
      "Is my assignment still editable before the deadline?"};
  QStringList questions;
  for (int i = 0; i < 10000; ++i) questions.push_back(seeds[i % seeds.size()] + QString::number(i));
  return questions;
}

void classifyQuestions(benchmark::State& state) {
  const QStringList questions = benchmarkQuestions();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    int hits = 0;
    for (const QString& question : questions) {
      hits += int(detailLevelForQuestion(question)) + asksToChangeCompletion(question) +
              isAssignmentDetailQuestion(question) + needsCatalogDetails(question);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * questions.size());
  zota::testing::reportRatioToBaseline(state, "ratio_to_substring_tests", clock.secondsPerIteration(state), "word_lists", 5.0);
}

// The floor: one QString::contains per word of the catalog word list, over the lower-cased question.
void containsWordLists(benchmark::State& state) {
  const QStringList questions = benchmarkQuestions();
  const QStringList words{
      QString::fromUtf16(u"老师"), QString::fromUtf16(u"课件"), QString::fromUtf16(u"模块"), QString::fromUtf16(u"活动"),
      QString::fromUtf16(u"文件"), QString::fromUtf16(u"下载"), "teacher", "module", "download", "file",
      "assignment", "quiz", "forum", "page", "resource", "url", "section", "slides", "pdf", "zip"};
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    int hits = 0;
    for (const QString& question : questions) {
      const QString lower = question.toLower();
      for (const QString& word : words) hits += lower.contains(word);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * questions.size());
  zota::testing::baselineSeconds()["word_lists"] = clock.secondsPerIteration(state);
}
BENCHMARK(containsWordLists)->Unit(benchmark::kMillisecond);
BENCHMARK(classifyQuestions)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zota
