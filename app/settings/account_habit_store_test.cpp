/*
 * Runs AccountHabitStore against real preference and record stores in a temporary folder, driving
 * each coroutine to its end with runTask. Persistence is checked by binding a second store over
 * the same records, and failures are produced by a key provider that throws or by altering the
 * record file. The cases cover binding and scopes, migration of old preferences, damaged records,
 * failed saves, merging, and a store destroyed during its load.
 */
#include "app/settings/account_habit_store.h"

#include "app/base/sha256.h"
#include "app/settings/school_domains.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

Json explicitEntry(const Json& value) { return {{"value", value}, {"source", "explicit"}}; }
Json legacyEntry(const Json& value) { return {{"value", value}, {"source", "legacy"}}; }

// The members depend on their order: the preferences and records need the folder, and the store
// holds references to both, so it is declared last and destroyed first.
class AccountHabitStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath("preferences.json")};
  // Read at every request for the key, so a test can make record access fail and work again
  // midway.
  bool keyFails = false;
  AccountRecordStore records{folder.path(), [this]() -> QCoro::Task<DataKey> {
                               if (keyFails) throw StateError(QStringLiteral("key store down"));
                               co_return DataKey(QByteArray(32, 'h'));
                             }};
  AccountHabitStore store{records, preferences};

  void bind(const QString& account) { runTask(store.bindHabitOwner(account)); }
  // Returns the error's text, or "ok" when the call succeeds. Without a scope it takes the
  // overload that uses the store's current one.
  std::string setError(const QString& key, const Json& value, std::optional<HabitScope> scope = {}) {
    try {
      runTask(scope ? store.setHabit(key, value, *scope) : store.setHabit(key, value));
    } catch (const Error& error) {
      return error.text().toStdString();
    }
    return "ok";
  }
};

TEST_F(AccountHabitStoreTest, BindsSetsAndReadsBack) {
  EXPECT_FALSE(store.isActive());
  EXPECT_EQ(setError("app.appearance.theme_mode", "dark"), "ok");  // inactive: nothing happens
  EXPECT_FALSE(store.isActive());
  QSignalSpy changes(&store, &AccountHabitStore::changed);
  bind("Alice@" + schoolMailDomain());
  EXPECT_TRUE(store.isActive());
  EXPECT_TRUE(store.isLoaded());
  EXPECT_EQ(store.ownerKey(), QString("alice"));
  // One signal for the emptied state at binding and one for the end of the load.
  EXPECT_GE(changes.count(), 2);
  EXPECT_EQ(store.habitValue("app.appearance.theme_mode", "system"), "system");
  EXPECT_EQ(setError("app.appearance.theme_mode", "dark"), "ok");
  EXPECT_EQ(store.habitValue("app.appearance.theme_mode", "system"), "dark");
  EXPECT_EQ(store.habitText("app.appearance.theme_mode"), QString("dark"));
  // The stored text "dark" does not match the integer default, so the default 3 comes back.
  EXPECT_EQ(store.habitValue("app.appearance.theme_mode", 3), 3);  // wrong type reads as the default
  EXPECT_EQ(setError("app.appearance.schedule_today_accent", "purple"),
            "Invalid account habit: app.appearance.schedule_today_accent");
  // Only the theme mode is there; the refused accent left no entry.
  EXPECT_EQ(store.values().size(), 1u);
  EXPECT_TRUE(store.habitsBelongToAccount(QString(" ALICE ")));
  EXPECT_FALSE(store.habitsBelongToAccount(QString("bob")));

  // A second store (a later start) reads the saved record.
  AccountHabitStore later(records, preferences);
  runTask(later.bindHabitOwner(QString("alice")));
  EXPECT_EQ(later.values().at("app.appearance.theme_mode"), explicitEntry("dark"));
}

// Returning to alice is not enough to revive her old scope: it carries generation 1, while the
// store has reached 3.
TEST_F(AccountHabitStoreTest, ScopesExpireWithTheBinding) {
  bind("alice");
  const HabitScope before = store.currentScope();
  bind("bob");
  bind("alice");
  EXPECT_EQ(setError("mail.unread_only", true, before), "Account habits operation expired");
  EXPECT_FALSE(store.values().contains("mail.unread_only"));
  runTask(store.bindHabitOwner(std::nullopt));
  // Even the scope taken right now fails, because it has no owner.
  EXPECT_EQ(setError("mail.unread_only", true), "Account habits operation expired");
  EXPECT_FALSE(store.habitsBelongToAccount(QString("alice")));
}

// Device-wide values and values for both accounts are stored first, then alice binds before bob.
// She claims the device-wide ones, and each account gets the values stored under its own keys.
TEST_F(AccountHabitStoreTest, LegacyMigrationGivesDeviceValuesToTheFirstAccountOnly) {
  const auto put = [&](const QString& key, const PreferenceValue& value) { runTask(preferences.setValue(key, value)); };
  const QString bobDigest = sha256Hex("bob");
  const QString aliceDigest = sha256Hex("alice");
  put("app.appearance.theme_mode", QString("dark"));
  put("app.appearance.language_mode", QString("klingon"));  // not allowed: dropped
  put("mail.unread_only", true);
  // Below the lower bound of 5, so alice's record is expected to hold 5.
  put("course_reminders.lead_minutes", qint64(3));
  put("zota.study.organization_prompt.v1", QString("sort by course"));
  put("deadline_reminders.mode_v2", QString("fixed"));
  // "abc" is no number and is skipped, which leaves 60 as the only lead.
  put("deadline_reminders.fixed_lead_minutes_v2", QStringList{"abc", "60"});
  put("schedule.week_layout.v1." + aliceDigest, QString("list"));
  put("schedule.week_layout.v1." + bobDigest, QString("grid"));
  // Stored under the older base64 form of the owner, so it is found only because the digest key is
  // missing. The value false also shows that presence decides, not truth.
  put("schedule.show_deadlines.v2." + QString::fromLatin1(QByteArray("bob").toBase64(QByteArray::Base64UrlEncoding)), false);
  put("mail.compose.signature.v1." +
          QString::fromLatin1(("bob@" + schoolMailDomain()).toUtf8().toBase64(QByteArray::Base64UrlEncoding)),
      QString("none"));
  // Text that does not parse must cost alice only this one habit, not the whole migration.
  put("mail_radar_rules_" + aliceDigest, QString("not json"));
  put("mail_radar_rules_" + bobDigest, QString(R"([{"sender":"a@x","category":"direct","enabled":true}])"));

  bind("alice");
  // Count, quietStart and quietEnd were never stored; 3, 0 and 360 are the defaults of the
  // migration.
  const Json expectedAlice = {
      {"app.appearance.theme_mode", legacyEntry("dark")},
      {"mail.unread_only", legacyEntry(true)},
      {"course_reminders.lead_minutes", legacyEntry(5)},
      {"study.organization_prompt", legacyEntry("sort by course")},
      {"deadline_reminders.policy",
       legacyEntry({{"mode", "fixed"}, {"count", 3}, {"leads", {60}}, {"quietStart", 0}, {"quietEnd", 360}})},
      {"schedule.week_layout", legacyEntry("list")},
  };
  EXPECT_TRUE(jsonDeepEquals(store.values(), expectedAlice)) << store.values().dump();
  EXPECT_EQ(preferences.readText(AccountHabitStore::legacyOwnerKey), aliceDigest);

  bind("bob");
  // No theme mode, unread flag or policy here: the claim already holds alice's digest when bob is
  // migrated.
  const Json expectedBob = {
      {"schedule.show_deadlines", legacyEntry(false)},
      {"schedule.week_layout", legacyEntry("grid")},
      {"mail.compose.signature", legacyEntry("none")},
      {"mail.radar.rules", legacyEntry(Json::array({{{"sender", "a@x"}, {"category", "direct"}, {"enabled", true}}}))},
  };
  EXPECT_TRUE(jsonDeepEquals(store.values(), expectedBob)) << store.values().dump();
  // The old preferences stay where they were.
  EXPECT_EQ(preferences.readText("app.appearance.theme_mode"), QString("dark"));
}

// A lead of 300 is pulled down to 120, and a policy with a mode but no stored leads gets 1440, 480
// and 120.
TEST_F(AccountHabitStoreTest, LegacyLeadAndPolicyDefaults) {
  runTask(preferences.setInt("course_reminders.lead_minutes", 300));
  runTask(preferences.setText("deadline_reminders.mode_v2", "smart"));
  bind("alice");
  EXPECT_EQ(store.values().at("course_reminders.lead_minutes").at("value"), 120);
  EXPECT_EQ(store.values().at("deadline_reminders.policy").at("value").at("leads"), Json({1440, 480, 120}));
}

TEST_F(AccountHabitStoreTest, AnUnreadableRecordIsKeptAndReported) {
  bind("alice");
  ASSERT_EQ(setError("mail.unread_only", true), "ok");
  const QString path = records.recordPath(accountRecordFileName(u"alice", u"habits"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // Flipping one bit of the last byte is enough to make the record undecryptable while its length
  // stays the same.
  bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1);
  file.seek(0);
  file.write(bytes);
  file.close();

  AccountHabitStore later(records, preferences);
  runTask(later.bindHabitOwner(QString("alice")));
  EXPECT_FALSE(later.isLoaded());
  // This is the read error's own text, not the store's general load failure message.
  EXPECT_EQ(later.errorText(), QString("本机同步记录无法解密，原数据已保留。"));
  try {
    runTask(later.ensureHabitsLoaded());
    ADD_FAILURE() << "loaded a damaged record";
  } catch (const HabitsNotReadyError& error) {
    EXPECT_EQ(error.userText(), "本机同步记录无法解密，原数据已保留。");
  }
  // The load failed, so the write is refused. Letting it through would replace the damaged record
  // with one holding a single habit.
  EXPECT_THROW(runTask(later.setHabit("mail.unread_only", false)), StateError);
  QFile again(path);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  // Neither the failed loads nor the refused write has changed a byte of the file.
  EXPECT_EQ(again.readAll(), bytes);
}

TEST_F(AccountHabitStoreTest, AFailedSaveKeepsTheValueAndIsRetriedByEnsure) {
  bind("alice");
  // Set only after binding, because the first load itself writes a record and would fail too.
  keyFails = true;
  EXPECT_EQ(setError("mail.unread_only", true), "key store down");
  EXPECT_EQ(store.errorText(), QString("习惯设置尚未保存，请重试。"));
  // The value stays in memory although the write failed, which gives the retry something to save.
  EXPECT_EQ(store.values().at("mail.unread_only"), explicitEntry(true));
  EXPECT_THROW(runTask(store.ensureHabitsLoaded()), StateError);  // the retry fails as well
  keyFails = false;
  // The values are loaded, so this call goes straight to saving them again because of the error
  // text.
  runTask(store.ensureHabitsLoaded());
  EXPECT_EQ(store.errorText(), std::nullopt);
  AccountHabitStore later(records, preferences);
  runTask(later.bindHabitOwner(QString("alice")));
  EXPECT_EQ(later.values().at("mail.unread_only"), explicitEntry(true));
}

TEST_F(AccountHabitStoreTest, MergesSyncedHabits) {
  bind("alice");
  ASSERT_EQ(setError("mail.unread_only", true), "ok");
  // The unread flag is the same in before, current and target, so the week layout is the only
  // change to bring in.
  const Json before = {{"mail.unread_only", explicitEntry(true)}};
  runTask(store.mergeSyncedHabits(before, {{"mail.unread_only", explicitEntry(true)},
                                           {"schedule.week_layout", explicitEntry("list")}}));
  EXPECT_EQ(store.values().at("schedule.week_layout"), explicitEntry("list"));
  // A synced value the vocabulary refuses fails the merge and changes nothing.
  EXPECT_THROW(runTask(store.mergeSyncedHabits(store.values(), {{"schedule.week_layout", explicitEntry("diagonal")}})),
               FormatError);
  EXPECT_EQ(store.values().at("schedule.week_layout"), explicitEntry("list"));
}

// A store that goes (sign-out, quit) while its load waits: the load ends without touching it and writes
// nothing; a later store of the account loads as usual.
TEST_F(AccountHabitStoreTest, ALoadWaitingWhenTheStoreGoesTouchesNothingOfIt) {
  // Held by pointer so that the test can destroy it while its coroutine is still suspended.
  auto gone = std::make_unique<AccountHabitStore>(records, preferences);
  auto binding = gone->bindHabitOwner(QString("alice"));
  // The case means something only if the load is really suspended here; a finished one would have
  // nothing left to resume after the reset.
  ASSERT_FALSE(binding.isReady()) << "the load waits for its record";
  gone.reset();
  // The binding may end quietly or with a StateError; both are accepted, as long as it ends.
  try {
    runTask(std::move(binding));
  } catch (const StateError&) {
  }
  // The owner had no record, so a load that carried on would have migrated and left one behind.
  EXPECT_FALSE(runTask(records.readAccountRecord("alice", AccountHabitStore::recordName)).has_value());
  bind("alice");
  EXPECT_TRUE(store.isLoaded());
}

}  // namespace
}  // namespace zota
