// buildDeadlineDigests for 500 deadlines with three leads, beside the bare loop over the same items that
// only subtracts the leads and sorts (no quiet hours, shifts, collapsing or grouping): the ratio shows what
// the quiet-hour rules cost on top of the loop itself.
// Baseline: the bare loop. Target: ratio_to_bare_leads at most 3.
#include "app/schedule/reminders/deadline_digests.h"
#include "app/schedule/reminders/reminder_test_support.h"
#include "testing/benchmark_target.h"

#include <QDateTime>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace zota;
using namespace std::chrono;

const QTimeZone kZone("Asia/Shanghai");
const Instant kNow = fromEpochMilliseconds(QDateTime(QDate(2026, 5, 12), QTime(9, 0), kZone).toMSecsSinceEpoch());

// Spread over three weeks, 61 minutes apart, so some land in and near the quiet hours.
QList<LernioActivityItem> termItems() { return zota::testing::benchmarkTimeline(kNow, 500, 12, minutes(60), minutes(61)); }

const DeadlineReminderPolicy kPolicy{DeadlineReminderMode::fixed, 3, {1440, 480, 120}, 23 * 60, 7 * 60};

void BM_BuildDeadlineDigests(benchmark::State& state) {
  const QList<LernioActivityItem> items = termItems();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildDeadlineDigests(kNow, kZone, items, kPolicy));
  }
  zota::testing::reportRatioToBaseline(state, "ratio_to_bare_leads", clock.secondsPerIteration(state), "bare_leads", 3.0);
}

void BM_LeadsWithoutQuietHours(benchmark::State& state) {
  const QList<LernioActivityItem> items = termItems();
  const zota::testing::LoopClock clock;
  for (auto _ : state) {
    QList<ReminderNotification> plain;
    for (const LernioActivityItem& item : items) {
      for (const int lead : kPolicy.leadMinutes) {
        const Instant time = *item.dueAt - minutes(lead);
        if (time <= kNow) continue;
        plain.append({singleDigestId(item, time), item.name.trimmed(),
                      item.courseName + formatRemainingTime(*item.dueAt - time) + formatDueLine(*item.dueAt),
                      time, item.actionUrl});
      }
    }
    sortByReminderTime(plain);
    benchmark::DoNotOptimize(plain);
  }
  zota::testing::baselineSeconds()["bare_leads"] = clock.secondsPerIteration(state);
}
BENCHMARK(BM_LeadsWithoutQuietHours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildDeadlineDigests)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
