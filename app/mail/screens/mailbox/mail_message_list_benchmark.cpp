// The painted mail list beside a bare QListView over the same summaries' subjects: one frame of scrolling
// (a viewport-high step, repainted at once) and a full rebuild (new rows, repainted), with 2,000 and 10,000
// loaded rows, narrow and desktop rows. Offscreen; the ratio to the bare view is what the rows cost.
// Baseline: the bare QListView. Target: ratio_to_bare_view at most 2; the same rows set again shows its time
// without a target.
#include "app/mail/screens/mailbox/mail_message_list.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include <benchmark/benchmark.h>

namespace {

using namespace zota;

QApplication& listApplication() {
  static int argc = 1;
  static char name[] = "mail_message_list_benchmark";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

QList<MailMessageSummary> summaries(int count, int generation) {
  static const QStringList senders = {QStringLiteral("教务处 <jwc@zota.edu.cn>"), QStringLiteral("张伟 <2023010017@zota.edu.cn>"),
                                      QStringLiteral("GitHub <noreply@github.com>"),
                                      QStringLiteral("Prof. Emily Carter <e.carter@zota.edu.cn>")};
  QList<MailMessageSummary> rows;
  rows.reserve(count);
  for (int n = 0; n < count; ++n) {
    MailMessageSummary row;
    row.uid = n + 1 + qint64(generation) * 1'000'000;
    row.uidValidity = 9;
    row.subject = QStringLiteral("关于第 %1 周课程安排的通知 Course update %1").arg(n);
    row.sender = senders[n % senders.size()];
    row.preview = QStringLiteral("各位同学：本周课程安排有调整，请查看附件。&nbsp;&nbsp;Details inside, row %1.").arg(n);
    row.isSeen = n % 3 != 0;
    row.hasAttachments = n % 5 == 0;
    row.isFlagged = n % 7 == 0;
    row.date = Instant(std::chrono::seconds(1'797'000'000 - n * 600));
    rows << row;
  }
  return rows;
}

struct MailListRig {
  MailListRig(MailMessageList::Kind kind, int count) {
    listApplication();
    MailMessageListCallbacks callbacks;
    callbacks.timeLabel = [](const MailMessageSummary&) { return QStringLiteral("12:30"); };
    callbacks.swipeCells = [](const MailMessageSummary&) { return QList<MailSwipeCell>{}; };
    list = std::make_unique<MailMessageList>(kind, nullptr, callbacks);
    list->resize(kind == MailMessageList::Kind::narrow ? 600 : 330, 900);
    list->setRows(summaries(count, 0), true, {});
    list->show();
    QApplication::processEvents();
  }
  std::unique_ptr<MailMessageList> list;
};

struct BareRig {
  explicit BareRig(int count) {
    listApplication();
    QStringList subjects;
    for (const MailMessageSummary& row : summaries(count, 0)) subjects << row.subject;
    model.setStringList(subjects);
    view.setModel(&model);
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(600, 900);
    view.show();
    QApplication::processEvents();
  }
  QApplication& app = listApplication();  // before the view: the bare runs now come first
  QStringListModel model;
  QListView view;
};

// One frame: the list moves by a viewport and paints it.
void scrollFrame(QAbstractItemView& view, int& position) {
  QScrollBar* bar = view.verticalScrollBar();
  position = position + view.viewport()->height() > bar->maximum() ? 0 : position + view.viewport()->height();
  bar->setValue(position);
  view.viewport()->repaint();
}

void BM_MailListScroll(benchmark::State& state) {
  MailListRig rig(state.range(1) ? MailMessageList::Kind::desktop : MailMessageList::Kind::narrow, int(state.range(0)));
  int position = 0;
  const zota::testing::LoopClock clock;
  for (auto _ : state) scrollFrame(*rig.list, position);
  zota::testing::reportRatioToBaseline(state, "ratio_to_bare_view", clock.secondsPerIteration(state), "bare_scroll_" + std::to_string(state.range(0)), 2.0);
}

void BM_BareListScroll(benchmark::State& state) {
  BareRig rig(int(state.range(0)));
  int position = 0;
  const zota::testing::LoopClock clock;
  for (auto _ : state) scrollFrame(rig.view, position);
  zota::testing::baselineSeconds()["bare_scroll_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_BareListScroll)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MailListScroll)->ArgsProduct({{2000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_MailListRebuild(benchmark::State& state) {
  const int count = int(state.range(0));
  MailListRig rig(MailMessageList::Kind::narrow, count);
  const QList<MailMessageSummary> a = summaries(count, 1);
  const QList<MailMessageSummary> b = summaries(count, 2);
  bool flip = false;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    rig.list->setRows((flip = !flip) ? a : b, true, {});
    rig.list->doItemsLayout();
    rig.list->viewport()->repaint();
  }
  zota::testing::reportRatioToBaseline(state, "ratio_to_bare_view", clock.secondsPerIteration(state), "bare_rebuild_" + std::to_string(state.range(0)), 2.0);
}

void BM_BareListRebuild(benchmark::State& state) {
  const int count = int(state.range(0));
  BareRig rig(count);
  QStringList a, b;
  for (const MailMessageSummary& row : summaries(count, 1)) a << row.subject;
  for (const MailMessageSummary& row : summaries(count, 2)) b << row.subject;
  bool flip = false;
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    rig.model.setStringList((flip = !flip) ? a : b);
    rig.view.doItemsLayout();
    rig.view.viewport()->repaint();
  }
  zota::testing::baselineSeconds()["bare_rebuild_" + std::to_string(state.range(0))] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_BareListRebuild)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MailListRebuild)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The page's render after a state change that left the rows as they were.
void BM_MailListSameRows(benchmark::State& state) {
  const int count = int(state.range(0));
  MailListRig rig(MailMessageList::Kind::narrow, count);
  const QList<MailMessageSummary> rows = summaries(count, 0);
  for (auto _ : state) rig.list->setRows(rows, true, {});
}
BENCHMARK(BM_MailListSameRows)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
