// One keystroke in a recipient field over a 5,000-entry directory (4,750 people, 250 units): the local
// search over the entries prepared once (as the contacts search keeps them per directory revision) and
// the panel rebuilt with its rows, beside parseRecipientCandidates alone over the same entries and queries
// and beside the prepared search alone (which must answer the same). The ratio shows what the field adds
// to the plain search; frames_of_16ms is the keystroke against one frame at 60 Hz.
// Baseline: the prepared search alone. Target: the field's keystroke within one frame (frames_of_16ms at most
// 1); ratio_to_search is shown beside.
//
// 2026-12-18, shared 16 cores (load 12), RelWithDebInfo, the eight queries: a keystroke in the field took
// 17–39 ms before (each key's distance worked out for every entry, every row laid out in labels) and
// 5.1–8.8 ms now (0.32–0.55 of a frame); the prepared search alone 0.8–5.9 ms, the plain search alone
// 9–27 ms. The prepared search's answers equal the plain one's (checked before it is timed).
#include "app/mail/screens/compose/recipient_field.h"

#include "app/campus/directory/recipient_candidates.h"
#include "app/mail/screens/compose/recipient_field_state.h"
#include "app/base/clock.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <chrono>

namespace zota {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "recipient_field_benchmark";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

const QList<PublicDirectoryEntry>& entries() {
  static const QList<PublicDirectoryEntry> all = [] {
    const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹");
    const QStringList given = {QStringLiteral("伟"),   QStringLiteral("芳"),   QStringLiteral("秀英"), QStringLiteral("敏"),
                               QStringLiteral("建国"), QStringLiteral("晓东"), QStringLiteral("子涵"), QStringLiteral("思远"),
                               QStringLiteral("雨桐"), QStringLiteral("浩然"), QStringLiteral("嘉怡"), QStringLiteral("一鸣")};
    QList<PublicDirectoryEntry> list;
    for (int i = 0; i < 250; ++i) {
      const QString unit = QStringLiteral("学院%1办公室").arg(i);
      list.append({QStringLiteral("unit%1@campus.test").arg(i), unit, QStringLiteral("行政部门"),
                   PublicDirectoryEntryKind::organization, {unit, QStringLiteral("unit%1").arg(i)}, {}});
    }
    for (int i = 0; i < 4750; ++i) {
      DirectoryPerson person;
      person.name = surnames[i % surnames.size()] + given[(i / surnames.size()) % given.size()];
      person.name_en = QStringLiteral("Given%1 Family%2").arg(i % 97).arg(i % 31);
      person.email = QStringLiteral("person%1@campus.test").arg(i);
      person.title = QStringLiteral("副教授");
      person.unit_names = {QStringLiteral("学院%1").arg(i % 250)};
      list.append(directoryPersonToEntry(person, QStringLiteral("学院%1").arg(i % 250)));
    }
    return list;
  }();
  return all;
}

const QStringList kKeystrokes = {QStringLiteral("z"),     QStringLiteral("zh"), QStringLiteral("zhang"),
                                 QStringLiteral("张"),    QStringLiteral("张伟"), QStringLiteral("zw"),
                                 QStringLiteral("person12"), QStringLiteral("学院3")};

// The directory's entries prepared once, as the contacts search keeps them per directory revision.
const RecipientCandidateIndex& index() {
  static const RecipientCandidateIndex prepared(entries());
  return prepared;
}

// What the field's own suggester does locally: the search over the loaded entries, at once.
class LoadedEntriesSuggester final : public RecipientSuggester {
 public:
  QCoro::Task<QList<PublicDirectoryEntry>> searchLocal(QString query) override { co_return index().search(query); }
  QCoro::Task<QList<PublicDirectoryEntry>> searchRemote(QString) override { co_return QList<PublicDirectoryEntry>{}; }
};

double searchSecondsPerQuery[8] = {};

void BM_SearchAlone(benchmark::State& state) {
  const QString query = kKeystrokes[state.range(0)];
  parseRecipientCandidates(query, entries());  // the name keys memo warm, as after the first keystrokes
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(parseRecipientCandidates(query, entries()));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  searchSecondsPerQuery[state.range(0)] = seconds / double(state.iterations());
  state.counters["frames_of_16ms"] = searchSecondsPerQuery[state.range(0)] / 0.016;
}
BENCHMARK(BM_SearchAlone)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The search the field runs: over the prepared entries. Its answer must be the plain search's.
void BM_IndexedSearch(benchmark::State& state) {
  const QString query = kKeystrokes[state.range(0)];
  if (index().search(query) != parseRecipientCandidates(query, entries()))
    return state.SkipWithError("the prepared search answers differently");
  for (auto _ : state) benchmark::DoNotOptimize(index().search(query));
}
BENCHMARK(BM_IndexedSearch)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInTheField(benchmark::State& state) {
  application();
  const QString query = kKeystrokes[state.range(0)];
  RecipientsTextController page;
  LoadedEntriesSuggester suggester;
  FakeClock clock;  // the remote search never comes due
  QWidget window;
  window.resize(720, 600);
  auto* column = new QVBoxLayout(&window);
  auto* field = new RecipientField({.pageText = &page, .suggester = &suggester, .label = QStringLiteral("收件人"),
                                    .inputKey = QStringLiteral("compose-recipient-field"), .sleeper = &clock},
                                   &window);
  column->addWidget(field);
  window.show();
  QApplication::processEvents();
  field->state().setFocused(true);
  index();
  double seconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    // The keystroke that gives the query, after one that emptied the field.
    field->state().setInput(QString(), 0);
    field->state().setInput(query, query.size());
    QApplication::processEvents();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (field->suggestionRows().isEmpty()) state.SkipWithError("no suggestions shown");
  }
  const double perKeystroke = seconds / double(state.iterations());
  zota::testing::reportWithTarget(state, "frames_of_16ms", perKeystroke / 0.016, 1.0);
  state.counters["rows"] = double(field->suggestionRows().size());
  if (searchSecondsPerQuery[state.range(0)] > 0)
    state.counters["ratio_to_search"] = perKeystroke / searchSecondsPerQuery[state.range(0)];
}
BENCHMARK(BM_KeystrokeInTheField)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zota
