// The page state's week moves: calendar steps over month and year ends, the same week changing nothing,
// the grid's horizontal scroll reset after a real change, and the locate action's order. Its switches per
// account: scoped keys or habits, the legacy deadline key, stale reads, refused writes and disposal.
#include "app/schedule/screens/timetable_page_state.h"

#include "app/base/account_id.h"
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/schedule/reminders/reminder_test_support.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/post_frame.h"
#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

Instant stateTestInstant(const char* iso) { return parseIsoInstant(QString::fromLatin1(iso)); }

struct StepCase {
  QDate from;
  int weeks;
  QDate expected;
};

TEST(TimetablePageStateTest, StepWeekMovesByCalendarWeeks) {
  const StepCase cases[] = {
      {QDate(2024, 1, 1), -1, QDate(2023, 12, 25)},   // back over a year end
      {QDate(2025, 12, 29), 1, QDate(2026, 1, 5)},    // forward over a year end
      {QDate(2024, 2, 26), 1, QDate(2024, 3, 4)},     // leap February
      {QDate(2023, 2, 27), -1, QDate(2023, 2, 20)},
      {QDate(2023, 2, 27), 1, QDate(2023, 3, 6)},     // common February
      {QDate(2026, 3, 9), 5, QDate(2026, 4, 13)},
      {QDate(2026, 3, 9), 0, QDate(2026, 3, 9)},
  };
  for (const StepCase& c : cases) {
    TimetablePageState state([] { return stateTestInstant("2026-03-10T02:00:00Z"); });
    state.selectWeek(c.from);
    state.stepWeek(c.weeks);
    EXPECT_EQ(state.selectedWeek(), c.expected) << c.from.toString(Qt::ISODate).toStdString() << " " << c.weeks;
  }
}

TEST(TimetablePageStateTest, WeekStartOfIsTheMondayOfTheWeek) {
  const std::pair<QDate, QDate> cases[] = {
      {QDate(2026, 3, 9), QDate(2026, 3, 9)},    // a Monday
      {QDate(2026, 3, 15), QDate(2026, 3, 9)},   // its Sunday
      {QDate(2026, 1, 1), QDate(2025, 12, 29)},  // a Thursday in the year's first week
      {QDate(2024, 3, 1), QDate(2024, 2, 26)},
  };
  for (const auto& [day, monday] : cases) EXPECT_EQ(weekStartOf(day), monday) << day.toString(Qt::ISODate).toStdString();
}

TEST(TimetablePageStateTest, SelectingTheShownWeekChangesNothingAndAnotherResetsTheGridScroll) {
  TimetablePageState state([] { return stateTestInstant("2026-03-10T02:00:00Z"); });
  QScrollBar bar(Qt::Horizontal);
  bar.setRange(0, 400);
  bar.setValue(120);
  state.attachGridHorizontalScroll(&bar);
  int changes = 0;
  QObject::connect(&state, &ScreenState::changed, [&] { ++changes; });

  state.selectWeek(QDate(2026, 3, 13));  // same week, another day
  flushPostFrameCallbacks();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(bar.value(), 120);

  state.selectWeek(QDate(2026, 3, 18));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(bar.value(), 120);  // reset waits for the frame
  EXPECT_FALSE(state.pendingListJump());  // grid layout: no list scroll
  flushPostFrameCallbacks();
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 3, 16));
  EXPECT_EQ(bar.value(), 0);

  state.setLayout(ScheduleWeekLayout::list);
  state.stepWeek(1);
  EXPECT_TRUE(state.pendingListJump());
}

TEST(TimetablePageStateTest, JumpAndLocateReadTheClockAfresh) {
  Instant clock = stateTestInstant("2026-03-10T02:00:00Z");
  TimetablePageState state([&] { return clock; });
  state.selectWeek(QDate(2026, 5, 4));
  // Sunday 23:30 UTC is already Monday on campus (UTC+8): the next week.
  clock = stateTestInstant("2026-03-15T16:30:00Z");
  state.jumpToCurrentWeek();
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 3, 16));

  // Without a timetable the locate action only moves the week.
  state.selectWeek(QDate(2026, 5, 4));
  state.locateNow(false);
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 3, 16));
  EXPECT_FALSE(state.pendingGridJump());

  // With one, the grid scrolls to now even when the week is already the current one.
  state.locateNow(true);
  EXPECT_TRUE(state.pendingGridJump());
  state.setLayout(ScheduleWeekLayout::list);
  state.requestListScrollToToday({});
  state.locateNow(true);
  EXPECT_TRUE(state.pendingListJump());
}

// A state bound to scratch preferences and in-memory habits (inactive unless a test turns them on).
class SwitchesFixture {
 public:
  SwitchesFixture() : preferences(dir.filePath(QStringLiteral("preferences.json"))) { habits.active = false; }
  std::unique_ptr<TimetablePageState> makeState() {
    auto state = std::make_unique<TimetablePageState>([] { return stateTestInstant("2026-03-10T02:00:00Z"); });
    state->bindViewPreferences(&preferences, &habits, [this] { return account; });
    return state;
  }
  void put(const QString& key, const PreferenceValue& value) { testing::runTask(preferences.setValue(key, value)); }
  // Gives started reads and writes a chance to land where nothing should change (the writes run on a
  // worker thread); what a test expects to change it waits for with waitUntil.
  static void settleSwitches() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
  }

  QTemporaryDir dir;
  PreferencesStore preferences;
  testing::MemoryHabits habits;
  std::optional<QString> account = QStringLiteral(" Alice ");
};

TEST(TimetablePageStateTest, SwitchesAreKeptPerAccountScopeOrInTheHabits) {
  SwitchesFixture fixture;
  const QString alice = accountDigest(u"alice");
  {
    auto state = fixture.makeState();
    EXPECT_EQ(state->preferenceScope(), alice);
    state->setWeekLayout(ScheduleWeekLayout::list);
    state->toggleDeadlineOverlay();
    EXPECT_EQ(state->effectiveLayout(), ScheduleWeekLayout::list);
    EXPECT_FALSE(state->showDeadlines());
    EXPECT_TRUE(testing::waitUntil([&] {
      return fixture.preferences.readText(QStringLiteral("schedule.week_layout.v1.") + alice) == QStringLiteral("list") &&
             fixture.preferences.readBool(QStringLiteral("schedule.show_deadlines.v2.") + alice) == false;
    }));
  }
  EXPECT_EQ(fixture.preferences.readText(QStringLiteral("schedule.week_layout.v1.") + alice), QStringLiteral("list"));
  EXPECT_EQ(fixture.preferences.readBool(QStringLiteral("schedule.show_deadlines.v2.") + alice), false);
  EXPECT_TRUE(fixture.habits.values.empty());

  // The same account reads them back; another account and the signed-out page have their own.
  auto again = fixture.makeState();
  again->loadViewPreferences();
  EXPECT_TRUE(testing::waitUntil([&] { return again->layout() == ScheduleWeekLayout::list && !again->showDeadlines(); }));
  EXPECT_EQ(again->layout(), ScheduleWeekLayout::list);
  EXPECT_FALSE(again->showDeadlines());

  fixture.account.reset();
  auto signedOut = fixture.makeState();
  EXPECT_EQ(signedOut->preferenceScope(), QStringLiteral("signed-out"));
  signedOut->loadViewPreferences();
  SwitchesFixture::settleSwitches();
  EXPECT_EQ(signedOut->layout(), std::nullopt);
  EXPECT_TRUE(signedOut->showDeadlines());
  signedOut->setWeekLayout(ScheduleWeekLayout::grid);
  EXPECT_TRUE(testing::waitUntil(
      [&] { return fixture.preferences.readText(QStringLiteral("schedule.week_layout.v1.signed-out")) == QStringLiteral("grid"); }));

  // Active habits win over the scoped keys and take the writes; an unset layout becomes grid.
  fixture.account = QStringLiteral("alice");
  fixture.habits.active = true;
  auto habitual = fixture.makeState();
  habitual->loadViewPreferences();
  EXPECT_TRUE(testing::waitUntil([&] { return habitual->layout() == ScheduleWeekLayout::grid; }));
  SwitchesFixture::settleSwitches();  // the deadline read lands too (it changes nothing)
  EXPECT_EQ(habitual->layout(), ScheduleWeekLayout::grid);
  EXPECT_TRUE(habitual->showDeadlines());
  habitual->toggleDeadlineOverlay();
  habitual->setWeekLayout(ScheduleWeekLayout::list);
  EXPECT_TRUE(testing::waitUntil([&] {
    return fixture.habits.values.value("schedule.show_deadlines", Json()) == Json(false) &&
           fixture.habits.values.value("schedule.week_layout", Json()) == Json("list");
  }));
  EXPECT_EQ(fixture.habits.values["schedule.show_deadlines"], Json(false));
  EXPECT_EQ(fixture.habits.values["schedule.week_layout"], Json("list"));
  EXPECT_EQ(fixture.preferences.readBool(QStringLiteral("schedule.show_deadlines.v2.") + alice), false);
  EXPECT_EQ(fixture.preferences.readText(QStringLiteral("schedule.week_layout.v1.") + alice), QStringLiteral("list"));
}

TEST(TimetablePageStateTest, TheLegacyDeadlineKeyMovesOnceAndTheUnscopedOneGoes) {
  struct Case {
    bool habitsActive;
    bool expectedShown;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SwitchesFixture fixture;
    fixture.habits.active = c.habitsActive;
    const QString legacy = QStringLiteral("schedule.show_deadlines.v2.") +
                           QString::fromLatin1(QByteArray("alice").toBase64(QByteArray::Base64UrlEncoding));
    const QString scoped = QStringLiteral("schedule.show_deadlines.v2.") + accountDigest(u"alice");
    fixture.put(legacy, false);
    fixture.put(QStringLiteral("schedule.show_deadlines"), true);
    auto state = fixture.makeState();
    state->loadViewPreferences();
    EXPECT_TRUE(testing::waitUntil([&] {
      return fixture.preferences.readBool(scoped) == false && !fixture.preferences.contains(legacy) &&
             !fixture.preferences.contains(QStringLiteral("schedule.show_deadlines")) &&
             state->showDeadlines() == c.expectedShown;
    })) << c.habitsActive;
    EXPECT_EQ(fixture.preferences.readBool(scoped), false) << c.habitsActive;
    EXPECT_FALSE(fixture.preferences.contains(legacy));
    EXPECT_FALSE(fixture.preferences.contains(QStringLiteral("schedule.show_deadlines")));
    EXPECT_EQ(state->showDeadlines(), c.expectedShown) << c.habitsActive;
  }
}

TEST(TimetablePageStateTest, ReadsStartedBeforeAChangeOrDisposalAreDropped) {
  SwitchesFixture fixture;
  const QString alice = accountDigest(u"alice");
  fixture.put(QStringLiteral("schedule.week_layout.v1.") + alice, QString("list"));
  fixture.put(QStringLiteral("schedule.show_deadlines.v2.") + alice, false);

  // The user switches while the stored values are still being read: the user's choice stays.
  auto state = fixture.makeState();
  state->loadViewPreferences();
  state->setWeekLayout(ScheduleWeekLayout::grid);
  state->toggleDeadlineOverlay();  // true -> false
  state->toggleDeadlineOverlay();  // -> true
  SwitchesFixture::settleSwitches();
  EXPECT_EQ(state->layout(), ScheduleWeekLayout::grid);
  EXPECT_TRUE(state->showDeadlines());

  // A page disposed while its reads wait takes nothing and does not crash.
  fixture.put(QStringLiteral("schedule.week_layout.v1.") + alice, QString("list"));
  auto disposed = fixture.makeState();
  int changes = 0;
  QObject::connect(disposed.get(), &ScreenState::changed, [&] { ++changes; });
  disposed->loadViewPreferences();
  disposed->dispose();
  SwitchesFixture::settleSwitches();
  auto destroyed = fixture.makeState();
  destroyed->loadViewPreferences();
  destroyed.reset();
  SwitchesFixture::settleSwitches();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(disposed->layout(), std::nullopt);
}

TEST(TimetablePageStateTest, RefusedWritesStillSwitchOnScreen) {
  SwitchesFixture fixture;
  // A folder where the file should be: every write fails.
  ASSERT_TRUE(QDir(fixture.dir.path()).mkdir(QStringLiteral("preferences.json.tmp")));
  auto state = fixture.makeState();
  state->setWeekLayout(ScheduleWeekLayout::list);
  state->toggleDeadlineOverlay();
  SwitchesFixture::settleSwitches();
  EXPECT_EQ(state->layout(), ScheduleWeekLayout::list);
  EXPECT_FALSE(state->showDeadlines());
  EXPECT_FALSE(fixture.preferences.contains(QStringLiteral("schedule.week_layout.v1.") + accountDigest(u"alice")));

  fixture.habits.active = true;
  fixture.habits.refuseWrites = true;
  state->setWeekLayout(ScheduleWeekLayout::grid);
  SwitchesFixture::settleSwitches();
  EXPECT_EQ(state->layout(), ScheduleWeekLayout::grid);
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

void runQueuedRequests() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

TEST(TimetablePageStateTest, ShellRequestsApplyOnceWhileTheScheduleTabIsSelected) {
  ShellNavigationState shell;
  TimetablePageState state([] { return stateTestInstant("2026-03-10T02:00:00Z"); });
  QList<int> focused;
  state.setFocusRequestHandler([&](const ScheduleCourseFocusRequest& request) { focused << request.counter; });

  // Examined while another tab is selected: waits for the schedule tab.
  shell.openScheduleTab(QDate(2026, 4, 22), QStringLiteral("vertical"));
  shell.selectTab(AppTab::home);
  QObject::connect(&shell, &ShellNavigationState::changed, &state, [&] { state.examineShellRequests(&shell); });
  state.examineShellRequests(&shell);
  runQueuedRequests();
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 3, 9));
  EXPECT_EQ(state.lastScheduleRequestCounter(), 0);
  shell.selectTab(AppTab::schedule);
  // Not applied within the notification itself.
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 3, 9));
  runQueuedRequests();
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 4, 20));
  EXPECT_EQ(state.layout(), ScheduleWeekLayout::list);
  EXPECT_TRUE(state.pendingListJump());

  // The same counter again changes nothing, even after the user moved on.
  state.setLayout(ScheduleWeekLayout::grid);
  state.selectWeek(QDate(2026, 5, 4));
  state.examineShellRequests(&shell);
  runQueuedRequests();
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 5, 4));
  EXPECT_EQ(state.layout(), ScheduleWeekLayout::grid);

  // An empty layout leaves the layout; "horizontal" is the grid.
  shell.openScheduleTab(QDate(2026, 6, 3), QString());
  runQueuedRequests();
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 6, 1));
  EXPECT_EQ(state.layout(), ScheduleWeekLayout::grid);
  state.setLayout(ScheduleWeekLayout::list);
  shell.openScheduleTab(QDate(), QStringLiteral("horizontal"));
  runQueuedRequests();
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 6, 1));
  EXPECT_EQ(state.layout(), ScheduleWeekLayout::grid);

  // A request replaced before its queued call ran is stale: only the newer one applies.
  const int before = state.lastScheduleRequestCounter();
  shell.openScheduleTab(QDate(2026, 9, 9), QString());
  shell.openScheduleTab(QDate(2026, 10, 14), QString());
  runQueuedRequests();
  EXPECT_EQ(state.selectedWeek(), QDate(2026, 10, 12));
  EXPECT_GT(state.lastScheduleRequestCounter(), before);

  // Focus requests: each id once, never while another tab is selected (also when the tab was left
  // before the queued check ran).
  shell.showCourseInSchedule(QVariant(), QVariant(), QDateTime());
  shell.selectTab(AppTab::mail);
  runQueuedRequests();
  EXPECT_TRUE(focused.isEmpty());
  shell.selectTab(AppTab::schedule);
  runQueuedRequests();
  ASSERT_EQ(focused.size(), 1);
  EXPECT_EQ(state.lastFocusRequestId(), focused.first());
  state.examineShellRequests(&shell);
  runQueuedRequests();
  EXPECT_EQ(focused.size(), 1);
  shell.showCourseInSchedule(QVariant(), QVariant(), QDateTime());
  state.examineShellRequests(&shell);  // a second examination before the check ran queues no second one
  runQueuedRequests();
  EXPECT_EQ(focused.size(), 2);
}

}  // namespace
}  // namespace zota
