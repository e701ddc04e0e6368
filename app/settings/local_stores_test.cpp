// The course display preference store, the local settings wiring, the student avatar record and the
// reminder and live activity preference readers.
#include "app/settings/course_display_preference_store.h"
#include "app/settings/live_activity_preferences.h"
#include "app/settings/local_settings_controller.h"
#include "app/settings/local_settings_test_support.h"
#include "app/settings/personal_settings_map.h"
#include "app/settings/reminder_preferences.h"
#include "app/settings/student_avatar.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

// The order of the members matters: preferences takes its path from dir, and is destroyed before
// dir removes the folder.
struct Folder {
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath("preferences.json")};
};

// Covers the stored record's two layers: "value" holds settled settings, and "pending" holds edits
// laid over them on load.
TEST(CourseDisplayPreferenceStoreTest, PendingEditsSurviveARestart) {
  Folder folder;
  // The value names course 1 "A", the pending edit hides course 12, and "accepted" is deliberately
  // the number 1 instead of true.
  const QString record = QString::fromUtf8(toJsonBytes(
      {{"value", courseDisplayToJson(initCourseDisplaySettings({{1, "A"}}))}, {"pending", {{"hidden:12", true}}}, {"accepted", 1}}));
  runTask(folder.preferences.setText(courseDisplayPreferenceKey("alice"), record));
  CourseDisplayPreferenceStore store(folder.preferences);
  QSignalSpy changes(&store, &CourseDisplayPreferenceStore::changed);
  // Spaces and capitals are dropped from the owner, so this finds the record stored for "alice".
  // The checks follow without any waiting, so loading has to finish inside the bind call.
  store.bindCourseDisplayOwner(QString(" Alice "));
  EXPECT_TRUE(store.isLoaded());
  EXPECT_FALSE(store.hasError());
  // Name from the value, hidden course 12 from the pending edit: both layers show in the settings.
  EXPECT_EQ(store.settings(), initCourseDisplaySettings({{1, "A"}}, {12}));
  EXPECT_FALSE(store.isAccepted());  // only the value true counts
  EXPECT_EQ(changes.count(), 2);

  // A second store on the same preferences stands for the restart. It has to see the new edit next
  // to the older one, which shows that recording adds to the pending edits and saves them.
  runTask(store.recordCourseDisplayEdits({{"name:2", "B"}}));
  CourseDisplayPreferenceStore later(folder.preferences);
  later.bindCourseDisplayOwner(QString("alice"));
  EXPECT_EQ(later.settings(), initCourseDisplaySettings({{1, "A"}, {2, "B"}}, {12}));
  EXPECT_EQ(later.pendingEdits(), (Json{{"hidden:12", true}, {"name:2", "B"}}));
  // Applying whole settings settles them: nothing remains pending, and the save check after it
  // must not throw.
  runTask(later.applyCourseDisplaySettings(initCourseDisplaySettings({}, {3})));
  EXPECT_TRUE(later.pendingEdits().empty());
  runTask(later.ensureCourseDisplaySaved());
}

// Loaded and failed are separate states: the load is over, yet the settings are empty because the
// record could not be read. collectLocalSettings therefore asks for both isLoaded() and
// hasError().
TEST(CourseDisplayPreferenceStoreTest, AnUnreadableRecordSetsTheErrorFlag) {
  Folder folder;
  runTask(folder.preferences.setText(courseDisplayPreferenceKey("alice"), R"({"value":{"schema":1}})"));
  CourseDisplayPreferenceStore store(folder.preferences);
  store.bindCourseDisplayOwner(QString("alice"));
  EXPECT_TRUE(store.isLoaded());
  EXPECT_TRUE(store.hasError());
  EXPECT_TRUE(store.settings().isEmpty());
  // This is the StateError that collectLocalSettings catches and reports as "not ready".
  EXPECT_THROW(runTask(store.ensureCourseDisplaySaved()), StateError);
  // Without an owner there is no record to write to, so applying is refused with an exception.
  CourseDisplayPreferenceStore unbound(folder.preferences);
  EXPECT_THROW(runTask(unbound.applyCourseDisplaySettings({})), StateError);
}

using testing::FakeAccountSync;
using testing::FakeFixedSchedule;
using testing::FakeSession;

// Stands in for the sync peer and logs what the controller asks of it. Its pass finishes without
// suspending, so a triggered pass is counted by the time the trigger returns.
class FakePersonalSync final : public PersonalSyncPass {
 public:
  // Keeps every call in order, unbindings included, so tests can wait for the end of a rebind by
  // the list's length.
  QList<std::optional<QString>> bindings;
  int passes = 0;
  bool disposed = false;
  void bindPersonalSyncOwner(std::optional<QString> ownerKey) override { bindings << ownerKey; }
  QCoro::Task<void> runPersonalSyncPass() override {
    ++passes;
    co_return;
  }
  void dispose() override { disposed = true; }
};

// A controller with real habit and display stores and fake peers. The controller is declared last
// and so destroyed first; its destructor calls dispose(), which still uses habits and sync.
struct Wiring {
  Folder folder;
  AccountRecordStore records{folder.dir.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'w')); }};
  AccountHabitStore habits{records, folder.preferences};
  FakeSession session;
  FakeFixedSchedule schedule;
  FakeAccountSync accountSync;
  FakePersonalSync sync;
  // One clock drives both the poller and the controller's debounce, so tests move time with
  // advance() and do not really wait.
  FakeClock clock;
  ForegroundPoller poller{clock, clock};
  std::unique_ptr<LocalSettingsController> controller;

  Wiring() {
    // Set directly and before the controller exists, because the constructor already starts
    // binding this account.
    session.account = QString(" Alice ");
    // makePersonalSync stays empty, so the controller uses the fake sync and does not own it.
    controller = std::make_unique<LocalSettingsController>(
        LocalSettingsPeers{&session, &schedule, &accountSync, &habits, &sync, &poller, &clock}, folder.preferences);
  }
};

TEST(LocalSettingsControllerTest, BindsTheStoresOfTheSignedInAccountInOrder) {
  Wiring wiring;
  // The constructor's rebind logs two entries: none at its start, the owner at its end. The second
  // one means that all steps between them are done.
  ASSERT_TRUE(testing::waitUntil([&] { return wiring.sync.bindings.size() == 2; }));
  EXPECT_EQ(wiring.controller->ownerKey(), QString("alice"));
  EXPECT_EQ(wiring.habits.ownerKey(), QString("alice"));
  EXPECT_EQ(wiring.controller->courseDisplay().ownerKey(), QString("alice"));
  EXPECT_EQ(wiring.schedule.loads, 1);
  EXPECT_EQ(wiring.accountSync.loaded, QStringList{"alice"});
  EXPECT_EQ(wiring.sync.bindings, (QList<std::optional<QString>>{std::nullopt, QString("alice")}));

  wiring.accountSync.syncEnabled = false;
  // Only the sync binding reacts: this adds a third entry, none, and leaves the stores bound to
  // alice.
  emit wiring.accountSync.changed();
  EXPECT_EQ(wiring.sync.bindings.last(), std::nullopt);

  wiring.session.signIn(std::nullopt);
  // Sign-out adds entries four and five, both none: one as the rebind starts and one as it ends.
  ASSERT_TRUE(testing::waitUntil([&] { return !wiring.habits.ownerKey() && wiring.sync.bindings.size() == 5; }));
  EXPECT_EQ(wiring.schedule.loads, 1);  // no fixed schedule load without an owner

  wiring.controller->dispose();
  EXPECT_TRUE(wiring.sync.disposed);
  EXPECT_TRUE(wiring.controller->courseDisplay().isDisposed());
  // The task is looked up by the controller's address, so this has to run while the controller
  // object still exists.
  EXPECT_FALSE(wiring.poller.hasTask(wiring.controller.get()));
}

TEST(LocalSettingsControllerTest, ABurstOfChangesCausesOnePassASecondAfterTheLast) {
  Wiring wiring;
  ASSERT_TRUE(testing::waitUntil([&] { return wiring.sync.bindings.size() == 2; }));
  // Binding the stores emits changes that start a debounce of their own. Its pass has to run
  // before the count is taken.
  wiring.clock.advance(std::chrono::seconds(2));  // the binding's own notifications settle
  const int before = wiring.sync.passes;
  // The changes are 50 ms apart, far below the one second delay, so each one replaces the debounce
  // before it.
  for (int i = 0; i < 10; ++i) {
    emit wiring.schedule.changed();
    wiring.clock.advance(std::chrono::milliseconds(50));
  }
  // With the 50 ms after the last change this makes 990 ms, just short of the delay. The first
  // change is 1440 ms old by now, so a debounce that did not restart would fail here. The next 20
  // ms reach 1010 ms and let the single pass start.
  wiring.clock.advance(std::chrono::milliseconds(940));
  EXPECT_EQ(wiring.sync.passes, before);
  wiring.clock.advance(std::chrono::milliseconds(20));
  EXPECT_EQ(wiring.sync.passes, before + 1);

  // In the background the debounce starts no pass; coming back starts one.
  wiring.controller->setSyncTriggerEnabled(false);
  // The debounce still runs out in the background, but triggerPersonalSync() then returns early.
  // The change is not queued; the pass after coming back is started by the switch to the
  // foreground itself.
  emit wiring.habits.changed();
  wiring.clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(wiring.sync.passes, before + 1);
  wiring.controller->setSyncTriggerEnabled(true);
  EXPECT_EQ(wiring.sync.passes, before + 2);
}

TEST(LocalSettingsControllerTest, RegistersA45SecondPollerTask) {
  Wiring wiring;
  EXPECT_TRUE(wiring.poller.hasTask(wiring.controller.get()));
  ASSERT_TRUE(testing::waitUntil([&] { return wiring.sync.bindings.size() == 2; }));
  // Otherwise the debounce left from binding would add a pass when the clock moves, and the counts
  // would not show the poller's work alone.
  wiring.controller->setSyncTriggerEnabled(false);  // the poller alone from here
  const int before = wiring.sync.passes;
  // 44 s is below the 45 s interval and 46 s is past it. Moving the clock does not run the task,
  // so due tasks are run by hand after each step.
  wiring.clock.advance(std::chrono::seconds(44));
  wiring.poller.runDuePollerTasks();
  EXPECT_EQ(wiring.sync.passes, before);
  wiring.clock.advance(std::chrono::seconds(2));
  wiring.poller.runDuePollerTasks();
  EXPECT_EQ(wiring.sync.passes, before + 1);
}

TEST(LocalSettingsControllerTest, CollectsTheAccountsDocumentAndAppliesAMergedOne) {
  Wiring wiring;
  ASSERT_TRUE(testing::waitUntil([&] { return wiring.sync.bindings.size() == 2; }));
  LocalSettingsController& controller = *wiring.controller;
  testing::runTask(controller.courseDisplay().recordCourseDisplayEdits(Json{{"name:101", "高等数学"}}));
  // Assigned without emitting changed(), as collecting reads the entries straight from the store.
  wiring.schedule.entries = {parseFixedEntry(parseJson(R"({"id":"e1","title":"答疑","weekday":2,"startMinutes":600,"endMinutes":660})"))};
  testing::runTask(wiring.habits.saveHabitValues(Json{{"app.appearance.theme_mode", {{"value", "dark"}, {"source", "explicit"}}}}));

  // The capitals show that the account is reduced to its key before it is compared with the bound
  // owner.
  const Json document = testing::runTask(controller.collectLocalSettings(QStringLiteral("ALICE")));
  EXPECT_EQ(document["name:101"], "高等数学");
  EXPECT_TRUE(document.contains("entry:e1"));
  EXPECT_EQ(document["habit:app.appearance.theme_mode"]["value"], "dark");
  // A collected document must already be in normal form, so normalizing it changes nothing.
  EXPECT_EQ(normalizePersonalSettings(document), document);

  // The course renamed here since "before" keeps the local name; untouched members take the target's.
  Json before = document;
  // Both copies start from the collected document, so the lines below are exactly the remote
  // changes, and the edit recorded after them is the local one.
  Json target = document;
  target["name:101"] = "线性代数";
  target["hidden:102"] = true;
  target["habit:app.appearance.theme_mode"] = Json{{"value", "light"}, {"source", "explicit"}};
  testing::runTask(controller.courseDisplay().recordCourseDisplayEdits(Json{{"name:101", "高等数学（下）"}}));
  testing::runTask(controller.applySyncedSettings(QStringLiteral("alice"), before, target, [] { return true; }));
  const Json after = testing::runTask(controller.collectLocalSettings(QStringLiteral("alice")));
  // Before has the first name, the local store a second and the target a third, so the local name
  // wins. Course 102 is in neither before nor the local settings and comes from the target.
  EXPECT_EQ(after["name:101"], "高等数学（下）");
  EXPECT_EQ(after["hidden:102"], true);
  EXPECT_EQ(after["habit:app.appearance.theme_mode"]["value"], "light");
  ASSERT_EQ(wiring.schedule.synced.size(), 1);
  // The schedule store receives the whole target, with the display and habit members still in it.
  EXPECT_EQ(wiring.schedule.synced.first().second, target);

  // Another account, a pass no longer current, or a schedule that failed to load.
  testing::runTask(controller.applySyncedSettings(QStringLiteral("bob"), before, target, [] { return true; }));
  testing::runTask(controller.applySyncedSettings(QStringLiteral("alice"), before, target, [] { return false; }));
  EXPECT_EQ(wiring.schedule.synced.size(), 1);
  wiring.schedule.succeeds = false;
  // Collecting, unlike applying, must throw: an empty or partial document could be taken for the
  // account's real settings.
  EXPECT_THROW(testing::runTask(controller.collectLocalSettings(QStringLiteral("alice"))), StateError);
  wiring.schedule.succeeds = true;
  EXPECT_THROW(testing::runTask(controller.collectLocalSettings(QStringLiteral("bob"))), StateError);
}

TEST(StudentAvatarTest, JsonFormAndParseRules) {
  const Json json = studentAvatarSpecToJson(kDefaultStudentAvatarSpec);
  // Compares the exact text, so the order and spelling of the members are fixed along with the
  // values.
  EXPECT_EQ(json.dump(),
            R"({"schema_version":1,"body":"classic","skin_tone":"light","hair_style":"wave","hair_color":"ink",)"
            R"("top":"campusHoodie","bottom":"blackCargo","shoes":"runners","accessory":"crossbody","mood":"calm"})");
  EXPECT_EQ(parseStudentAvatarSpec(json), kDefaultStudentAvatarSpec);
  // Changes one member of a good document and returns the parser's error text, or "accepted". A
  // discarded Json value serves as the sign to remove the member.
  const auto with = [&](const char* key, const Json& value) {
    Json changed = json;
    if (value.is_discarded()) {
      changed.erase(key);
    } else {
      changed[key] = value;
    }
    try {
      parseStudentAvatarSpec(changed);
    } catch (const FormatError& error) {
      return error.text().toStdString();
    }
    return std::string("accepted");
  };
  EXPECT_EQ(with("schema_version", 2), "Unsupported student avatar schema");
  // The text "1" is not the number 1, so the type of the schema version counts too.
  EXPECT_EQ(with("schema_version", "1"), "Unsupported student avatar schema");
  EXPECT_EQ(with("mood", Json(Json::value_t::discarded)), "Missing student avatar field: mood");
  // An empty text is an invalid field, while a non-empty one that matches no option is an invalid
  // option. Matching is case-sensitive: "Calm" fails although "calm" is in the default.
  EXPECT_EQ(with("mood", ""), "Invalid student avatar field: mood");
  EXPECT_EQ(with("mood", "Calm"), "Invalid student avatar option: mood");
  EXPECT_EQ(with("hair_color", "blueBlack"), "accepted");
  // Unknown members are ignored and do not make a document unreadable.
  EXPECT_EQ(with("extra", 1), "accepted");

  EXPECT_EQ(studentAvatarKey(requireAvatarOwner(" Alice ")), studentAvatarKey(requireAvatarOwner("alice")));
  // The longest owner accepted has 320 characters; 321 are refused, as is one that is blank after
  // trimming.
  EXPECT_EQ(requireAvatarOwner(QString(320, 'a')).size(), 320);
  EXPECT_THROW(requireAvatarOwner(QString(321, 'a')), ArgumentError);
  EXPECT_THROW(requireAvatarOwner("  "), ArgumentError);
}

TEST(StudentAvatarTest, TheControllerKeepsTheLastBoundAccountsSpec) {
  Folder folder;
  StudentAvatarSpec happy;
  happy.mood = StudentAvatarMood::happy;
  runTask(folder.preferences.setText(studentAvatarKey("alice"), QString::fromUtf8(toJsonBytes(studentAvatarSpecToJson(happy)))));
  runTask(folder.preferences.setText(studentAvatarKey("bob"), "not json"));
  StudentAvatarController controller(folder.preferences);
  // All three bindings are started before any is awaited, so they can overlap. The last one called
  // has to win, whatever the order in which they finish.
  auto first = controller.bindStudentAvatarOwner(QString("Alice"));
  auto second = controller.bindStudentAvatarOwner(QString("bob"));
  auto third = controller.bindStudentAvatarOwner(QString("alice "));
  runTask(std::move(first));
  runTask(std::move(second));
  runTask(std::move(third));
  EXPECT_EQ(controller.owner(), QString("alice"));
  EXPECT_EQ(controller.spec(), happy);
  runTask(controller.bindStudentAvatarOwner(QString("bob")));
  // Bob's record is no JSON, so the default takes over; alice's spec must not remain visible for
  // him.
  EXPECT_EQ(controller.spec(), kDefaultStudentAvatarSpec);
  // Four calls give four generations: a superseded binding counts as well.
  EXPECT_EQ(controller.generation(), 4);
}

// Separates two failures: a number under the avatar key reads as no avatar, while a broken
// preferences file throws.
TEST(StudentAvatarTest, AValueOfAnotherTypeIsNoneButAnUnreadableStoreFails) {
  Folder folder;
  runTask(folder.preferences.setInt(studentAvatarKey("alice"), 3));
  EXPECT_EQ(runTask(loadStudentAvatar(folder.preferences, "alice")), std::nullopt);
  QTemporaryDir dir;
  QFile file(dir.filePath("preferences.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{broken");
  file.close();
  PreferencesStore broken(file.fileName());
  EXPECT_THROW(runTask(loadStudentAvatar(broken, "alice")), PreferencesError);
  StudentAvatarController controller(broken);
  // The controller does not pass on the error that loadStudentAvatar throws; it finishes binding
  // with the default spec.
  runTask(controller.bindStudentAvatarOwner(QString("alice")));
  EXPECT_EQ(controller.spec(), kDefaultStudentAvatarSpec);
}

TEST(ReminderPreferencesTest, FixedLeadsAndLiveActivityValues) {
  Folder folder;
  EXPECT_EQ(readFixedLeadMinutes(folder.preferences), std::nullopt);
  // "x" is no number and is dropped, leaving 60 and 120; one bad item does not cost the whole
  // list. A value that is no list at all throws, as the text below shows.
  runTask(folder.preferences.setTextList(kFixedLeadMinutesKey, {"60", "x", "120"}));
  EXPECT_EQ(leadMinutesOf(*readFixedLeadMinutes(folder.preferences)), (QList<int>{60, 120}));
  runTask(folder.preferences.setText(kFixedLeadMinutesKey, "60"));
  EXPECT_THROW(readFixedLeadMinutes(folder.preferences), PreferenceTypeError);

  LiveActivityPreferences live(folder.preferences);
  EXPECT_TRUE(live.isEnabled());
  // The default of 720 minutes is 12 hours.
  EXPECT_EQ(live.deadlineLeadMinutes(), 720);
  runTask(folder.preferences.setInt("app.notifications.ios_live_activity_deadline_lead_hours", 3));
  runTask(folder.preferences.setBool("app.notifications.ios_live_activity_deadline_enabled", true));
  runTask(folder.preferences.setText("app.notifications.ios_live_activity_class_lead_minutes", "20"));
  live.load();
  // Only the hours key is set so far, so its 3 is converted: 3 * 60 = 180.
  EXPECT_EQ(live.deadlineLeadMinutes(), 180);
  EXPECT_TRUE(live.isDeadlineEnabled());
  EXPECT_EQ(live.classLeadMinutes(), 15);  // a text where a number belongs keeps the default
  runTask(folder.preferences.setInt("app.notifications.ios_live_activity_deadline_lead_minutes", 30));
  live.load();
  // With both keys present the minutes key wins: 30, not the 180 from the hours.
  EXPECT_EQ(live.deadlineLeadMinutes(), 30);
}

}  // namespace
}  // namespace zota
