// Parsing and inline-rendering a corpus of replies (tables, code, formulas, lists, emphasis) with the
// app's Markdown beside md4c on the same texts; the two counters give the ratio.
// Baseline: md4c (its parse and HTML output). Target: ratio_to_md4c at most 5 (ours also lays out the inline
// text).
#include "app/assistant/screens/markdown/markdown_block_parser.h"
#include "app/assistant/screens/markdown/markdown_inline_renderer.h"
#include "testing/benchmark_target.h"

#include <benchmark/benchmark.h>
#include <md4c.h>

namespace zota {
namespace {

QStringList replyCorpus() {
  const QString reply = QStringLiteral(
      "## 特征值要点\n\n对矩阵 $A$，若存在非零向量 $x$ 使 $Ax = \\lambda x$，则 $\\lambda$ 是**特征值**，"
      "_snake_case_ 和 `code` 也在。\n\n$$\\det(A - \\lambda I) = 0$$\n\n"
      "| 天数 | 内容 | 练习 |\n|---|:---:|---:|\n| 周一 | **行列式** | 20 题 |\n| 周二 | 特征值 | 15 题 |\n\n"
      "- [x] 复习第五章笔记\n- [ ] 做完 2023 年真题\n1. 先算 *特征多项式*\n2. 再求 ~~全部~~ 基础解系\n\n"
      "> 提示：实对称矩阵一定可以正交对角化。\n\n```python\nimport numpy as np\nprint(np.linalg.eig([[2, 1], [1, 2]]))\n```\n\n"
      "需要的话可以[打开课程](assistant-action:c1)看讲义。\n");
  QStringList corpus;
  for (int i = 0; i < 50; ++i) corpus.append(reply + QString(i * 3, u'字'));
  return corpus;
}

void renderInline(const QList<MarkdownBlock>& blocks, const MarkdownActionMap& actions, qsizetype& spans) {
  for (const MarkdownBlock& block : blocks) {
    switch (block.type) {
      case MarkdownBlockType::paragraph:
      case MarkdownBlockType::heading:
      case MarkdownBlockType::quote: spans += MarkdownInlineRenderer(block.text, actions).size(); break;
      case MarkdownBlockType::list:
        for (const MarkdownListItem& item : block.items) spans += MarkdownInlineRenderer(item.text, actions).size();
        break;
      case MarkdownBlockType::table:
        for (const QString& cell : block.table.header) spans += MarkdownInlineRenderer(cell, actions).size();
        for (const QStringList& row : block.table.rows)
          for (const QString& cell : row) spans += MarkdownInlineRenderer(cell, actions).size();
        break;
      default: break;
    }
  }
}

void BM_AppMarkdown(benchmark::State& state) {
  const QStringList corpus = replyCorpus();
  AssistantAction action;
  action.actionId = QStringLiteral("c1");
  const MarkdownActionMap actions = markdownActionMap({action});
  qsizetype spans = 0;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    for (const QString& reply : corpus) renderInline(MarkdownBlockParser(reply), actions, spans);
  }
  benchmark::DoNotOptimize(spans);
  state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(corpus.size()), benchmark::Counter::kIsIterationInvariantRate);
  zota::testing::reportRatioToBaseline(state, "ratio_to_md4c", clock.secondsPerIteration(state), "md4c", 5.0);
}

int countCallback(MD_BLOCKTYPE, void*, void* data) {
  ++*static_cast<qsizetype*>(data);
  return 0;
}
int countSpan(MD_SPANTYPE, void*, void* data) {
  ++*static_cast<qsizetype*>(data);
  return 0;
}
int countText(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void* data) {
  ++*static_cast<qsizetype*>(data);
  return 0;
}

void BM_Md4c(benchmark::State& state) {
  QList<QByteArray> corpus;
  for (const QString& reply : replyCorpus()) corpus.append(reply.toUtf8());
  MD_PARSER parser{};
  parser.flags = MD_FLAG_TABLES | MD_FLAG_TASKLISTS | MD_FLAG_STRIKETHROUGH | MD_FLAG_LATEXMATHSPANS;
  parser.enter_block = countCallback;
  parser.leave_block = countCallback;
  parser.enter_span = countSpan;
  parser.leave_span = countSpan;
  parser.text = countText;
  qsizetype events = 0;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    for (const QByteArray& reply : corpus) md_parse(reply.constData(), static_cast<MD_SIZE>(reply.size()), &parser, &events);
  }
  benchmark::DoNotOptimize(events);
  state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(corpus.size()), benchmark::Counter::kIsIterationInvariantRate);
  zota::testing::baselineSeconds()["md4c"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_Md4c);
BENCHMARK(BM_AppMarkdown);

}  // namespace
}  // namespace zota
