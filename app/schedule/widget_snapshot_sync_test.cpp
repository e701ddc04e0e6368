// The panel sync: its debounce, what it hands over, and a failing bridge retried later.
#include "app/schedule/widget_snapshot_sync.h"

#include "testing/school_session_test_support.h"
#include "app/base/iso_time.h"
#include "testing/coroutine_runner.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono;
using testing::runTask;
using testing::waitUntil;

// Bridge double that keeps what it is handed and can be made to fail in two separate ways. The
// throws sit inside coroutines, so the sync meets them when it awaits the task.
class RecordingBridge final : public WidgetSnapshotBridge {
 public:
  QStringList languages;
  QList<WidgetPanelSnapshot> updates;
  int clears = 0;
  int failures = 0;        // calls of updateSnapshot that fail before one succeeds
  // Only setInterfaceLanguage looks at this flag, so a pass meets it only when the language tag
  // has changed.
  bool unavailable = false;

  QCoro::Task<void> setInterfaceLanguage(QString tag) override {
    if (unavailable) throw WidgetBridgeUnavailable(QStringLiteral("no panel"));
    languages << tag;
    co_return;
  }
  QCoro::Task<void> updateSnapshot(WidgetPanelSnapshot snapshot) override {
    // A failing call is counted down and leaves no record: with failures at 1 the first call
    // throws and the second lands in updates.
    if (failures > 0) {
      --failures;
      throw StateError(QStringLiteral("panel busy"));
    }
    updates << snapshot;
    co_return;
  }
  QCoro::Task<void> clearSnapshot() override {
    ++clears;
    co_return;
  }
};

// The message handler is a plain function pointer and cannot capture a rig, so the lines live in a
// function static that the rig clears.
QStringList& loggedLines() {
  static QStringList lines;
  return lines;
}

// Keeps one logging category, so that messages from elsewhere cannot upset the exact comparisons
// of the list.
void recordLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (QByteArrayView(context.category) == "zota.schedule.widget") loggedLines() << message;
}

struct SyncRig {
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath("preferences.json")};
  testing::StandInSchoolSession session;
  FixedScheduleStore store{&session, preferences};
  LiveActivityPreferences liveActivities{preferences};
  AppLanguageSettings language{preferences, nullptr};
  FakeClock clock{parseIsoInstant(u"2026-03-10T04:00:00Z")};
  RecordingBridge bridge;
  int passes = 0;
  QString tag = QStringLiteral("zh-Hans");
  std::unique_ptr<WidgetSnapshotSync> sync;
  QtMessageHandler previousHandler = qInstallMessageHandler(recordLog);

  SyncRig() {
    // The entry is stored before alice signs in, so that it is there when the session becomes
    // hers.
    runTask(preferences.setText(taCourseStorageKey(u"alice"),
                                R"({"revision":1,"entries":[{"id":"e1","title":"Gym","weekday":3,"startMinutes":480,"endMinutes":540}]})"));
    session.setSession(true, "alice");
    // The fake clock serves as both clock and sleeper, so one advance() moves the time and the
    // timers together. No timetable source is given, which leaves the fixed schedule as the source
    // of courses.
    WidgetSnapshotSources sources{&session, &store, &liveActivities, &language, &clock, &clock, &bridge};
    sources.languageTag = [this] {
      ++passes;  // asked once per pass
      return tag;
    };
    sync = std::make_unique<WidgetSnapshotSync>(std::move(sources));
    loggedLines().clear();
  }
  ~SyncRig() {
    // The sync goes first, while recordLog is still installed and everything its callback captures
    // is alive.
    sync.reset();
    qInstallMessageHandler(previousHandler);
  }
  // Runs queued continuations before a check that nothing happened, where waitUntil would have no
  // condition to wait for.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

TEST(WidgetSnapshotSyncTest, ABurstOfChangesGivesOnePass) {
  SyncRig rig;
  rig.sync->start();
  // A second start must add neither another subscription nor another first pass.
  rig.sync->start();
  rig.clock.advance(milliseconds(299));
  rig.settle();
  EXPECT_EQ(rig.passes, 0);
  rig.clock.advance(milliseconds(1));
  ASSERT_TRUE(waitUntil([&] { return rig.passes == 1; }));
  ASSERT_EQ(rig.bridge.updates.size(), 1);
  EXPECT_EQ(rig.bridge.languages, QStringList{"zh-Hans"});
  const WidgetSnapshot& first = rig.bridge.updates[0].snapshot;
  EXPECT_EQ(first.interfaceLanguage, "zh-Hans");
  EXPECT_EQ(first.generatedAt, rig.clock.now());
  EXPECT_EQ(first.courses.size(), 4);  // the weekly entry in each of the four weeks
  EXPECT_EQ(rig.bridge.updates[0].liveActivities, WidgetLiveActivitySettings{});

  // Twenty changes, 100 ms apart, each restart the 300 ms timer. The loop ends 100 ms after the
  // last one, so no pass has run in two seconds and the 200 ms below complete the delay.
  for (int i = 0; i < 20; ++i) {
    if (i % 2) {
      emit rig.liveActivities.changed();
    } else {
      emit rig.store.changed();
    }
    rig.clock.advance(milliseconds(100));
  }
  rig.settle();
  EXPECT_EQ(rig.passes, 1);
  rig.clock.advance(milliseconds(200));
  ASSERT_TRUE(waitUntil([&] { return rig.passes == 2; }));
  // Settling and counting again would catch a second pass queued behind the first.
  rig.settle();
  EXPECT_EQ(rig.passes, 2);
  // Nothing changed but the time: nothing more handed over.
  EXPECT_EQ(rig.bridge.updates.size(), 1);
  EXPECT_EQ(rig.bridge.languages.size(), 1);
}

TEST(WidgetSnapshotSyncTest, HandsOverOnlyChangesAndClearsOnceWhenSignedOut) {
  SyncRig rig;
  rig.sync->start();
  rig.clock.advance(milliseconds(300));
  ASSERT_TRUE(waitUntil([&] { return rig.bridge.updates.size() == 1; }));

  // The tag comes from the rig's callback, so the settings object stays as it is and its signal is
  // emitted by hand. The tag is also part of the snapshot, hence a second update.
  rig.tag = QStringLiteral("en");
  emit rig.language.changed();
  rig.clock.advance(milliseconds(300));
  ASSERT_TRUE(waitUntil([&] { return rig.bridge.updates.size() == 2; }));
  EXPECT_EQ(rig.bridge.languages, (QStringList{"zh-Hans", "en"}));
  EXPECT_EQ(rig.bridge.updates[1].snapshot.interfaceLanguage, "en");

  rig.session.setSession(false, {});
  rig.clock.advance(milliseconds(300));
  ASSERT_TRUE(waitUntil([&] { return rig.bridge.clears == 1; }));
  rig.sync->scheduleSnapshotSync();
  rig.clock.advance(milliseconds(300));
  // Start, language change, sign-out and this explicit request make four passes; the tag is asked
  // for even while nobody is signed in.
  ASSERT_TRUE(waitUntil([&] { return rig.passes == 4; }));
  rig.settle();
  EXPECT_EQ(rig.bridge.clears, 1);

  // Signed in again: the same content is handed over anew after the clear.
  rig.session.setSession(true, "alice");
  rig.clock.advance(milliseconds(300));
  ASSERT_TRUE(waitUntil([&] { return rig.bridge.updates.size() == 3; }));
}

TEST(WidgetSnapshotSyncTest, AFailingBridgeIsLoggedAndRetriedAfterThirtySeconds) {
  SyncRig rig;
  rig.bridge.failures = 1;
  rig.sync->start();
  rig.clock.advance(milliseconds(300));
  ASSERT_TRUE(waitUntil([&] { return rig.passes == 1; }));
  rig.settle();
  EXPECT_TRUE(rig.bridge.updates.isEmpty());
  EXPECT_EQ(loggedLines(), QStringList{"Widget snapshot sync failed: panel busy"});
  EXPECT_TRUE(rig.sync->hasPendingTimer());
  // The retry is due 30 s after the failure, so one millisecond less must not run it.
  rig.clock.advance(seconds(30) - milliseconds(1));
  rig.settle();
  EXPECT_EQ(rig.passes, 1);
  rig.clock.advance(milliseconds(1));
  ASSERT_TRUE(waitUntil([&] { return rig.bridge.updates.size() == 1; }));

  rig.bridge.unavailable = true;
  // The language is handed over only when it changed, so a new tag is needed to reach the call
  // that throws.
  rig.tag = QStringLiteral("en");
  rig.sync->scheduleSnapshotSync();
  rig.clock.advance(milliseconds(300));
  ASSERT_TRUE(waitUntil([&] { return loggedLines().size() == 2; }));
  EXPECT_EQ(loggedLines().last(), "Widget snapshot bridge unavailable.");
  rig.bridge.unavailable = false;
  rig.clock.advance(seconds(30));
  // "en" arrives on the retry, which shows that a language whose handover failed is not remembered
  // as delivered.
  ASSERT_TRUE(waitUntil([&] { return rig.bridge.languages.size() == 2; }));
}

TEST(WidgetSnapshotSyncTest, DisposalCancelsThePendingPass) {
  SyncRig rig;
  rig.sync->start();
  rig.sync->dispose();
  EXPECT_FALSE(rig.sync->hasPendingTimer());
  rig.clock.advance(seconds(1));
  rig.settle();
  // After disposal a pass is tried by explicit request, by a source's signal and by direct call.
  // One second is well past the debounce, so a surviving timer would show in the pass count.
  rig.sync->scheduleSnapshotSync();
  emit rig.store.changed();
  rig.clock.advance(seconds(1));
  rig.settle();
  runTask(rig.sync->syncWidgetSnapshotNow());
  EXPECT_EQ(rig.passes, 0);
  EXPECT_TRUE(rig.bridge.updates.isEmpty());

  // The desktop's own bridge takes everything.
  WidgetPanelSnapshot panel;
  runTask(desktopWidgetSnapshotBridge().setInterfaceLanguage("en"));
  runTask(desktopWidgetSnapshotBridge().updateSnapshot(panel));
  runTask(desktopWidgetSnapshotBridge().clearSnapshot());
}

}  // namespace
}  // namespace zota
