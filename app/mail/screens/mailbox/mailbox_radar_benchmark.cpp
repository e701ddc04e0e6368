// Offscreen, over the fake back end on loopback: switching the narrow mailbox page into its radar view with
// 500 radar items (the state change and the page's render of the radar list) beside the controller's
// radarItemsInLookback alone, which every such switch reads at least once.
// Target: the switch within one frame (ms_per_switch at most 16.7); the look-up alone shows beside.
#include "app/base/app_lifecycle.h"
#include "app/mail/radar/radar_controller_test_support.h"
#include "app/mail/screens/mailbox/mailbox_page.h"
#include "app/mail/screens/mailbox/mailbox_page_state.h"
#include "app/mail/screens/mailbox/mailbox_narrow_view.h"
#include "app/mail/screens/mailbox/radar_mail_list.h"
#include "testing/benchmark_target.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;

constexpr int kItems = 500;

QApplication& radarApplication() {
  static int argc = 1;
  static char name[] = "mailbox_radar_benchmark";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

class RadarWorld final : public zota::testing::RadarHostFixture {
 public:
  void TestBody() override {}
  void start() {
    SetUp();
    storeSettings(true, true, 30);
    for (int uid = 1; uid <= kItems; ++uid) {
      MailRadarItem item = syncItem(QStringLiteral("7_%1").arg(uid), 1 + uid % 28);
      item.uid = uid;
      item.subject = QStringLiteral("第%1周课程通知").arg(uid);
      item.priority = MailRadarPriority(uid % 4);
      item.category = MailRadarCategory(uid % 7);
      item.originalIsSeen = uid % 3 == 0;
      radarSync_.snapshot(bob()).items.push_back(radarItemToJson(item));
    }
    host = makeHost();
    host->startRadarHost();
    controller = zota::testing::runTask(host->prepareRadarForSettings());
    zota::testing::runTask(controller->forceRadarRefresh());
    zota::testing::runTask(controller->mailSourceStore().refreshMailSourcePolicy(bob()));
    MailServerSettings unreachable;
    unreachable.imapHost = QStringLiteral("127.0.0.1");
    unreachable.imapPort = 1;
    screens = std::make_unique<ImapMailService>(unreachable, nullptr);
    MailboxPageOptions options;
    options.mailService = screens.get();
    options.radarHost = host.get();
    options.assistantClient = client_.get();
    options.lifecycle = &lifecycle;
    page = std::make_unique<MailboxPage>(options);
    page->resize(600, 800);
    page->show();
    zota::testing::runTask(page->state().refreshMailSession());
    QApplication::processEvents();
  }

  std::unique_ptr<MailRadarHost> host;
  std::shared_ptr<MailRadarController> controller;
  std::unique_ptr<ImapMailService> screens;
  ManualLifecycleSource lifecycle;
  std::unique_ptr<MailboxPage> page;
};

RadarWorld& world() {
  radarApplication();
  static RadarWorld* made = [] {
    auto* w = new RadarWorld;
    w->start();
    return w;
  }();
  return *made;
}

void BM_ItemsInLookback(benchmark::State& state) {
  RadarWorld& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.controller->radarItemsInLookback());
  state.counters["items"] = double(w.controller->radarItemsInLookback().size());
}
BENCHMARK(BM_ItemsInLookback)->Unit(benchmark::kMillisecond);

void BM_SwitchIntoRadarView(benchmark::State& state) {
  RadarWorld& w = world();
  MailboxPageState& page = w.page->state();
  zota::testing::LoopClock clock;
  for (auto _ : state) {
    zota::testing::runTask(page.toggleRadarView());
    QApplication::processEvents();
    state.PauseTiming();
    clock.pause();
    if (!page.radarView()) state.SkipWithError("the view did not turn on");
    zota::testing::runTask(page.toggleRadarView());
    QApplication::processEvents();
    clock.resume();
    state.ResumeTiming();
  }
  state.counters["rows"] = double(w.page->narrowView()->radarList()->listedItems().size());
  zota::testing::reportWithTarget(state, "ms_per_switch", 1000 * clock.secondsPerIteration(state), 16.7);
}
BENCHMARK(BM_SwitchIntoRadarView)->Unit(benchmark::kMillisecond);

}  // namespace
