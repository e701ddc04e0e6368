// Two devices of one student, each with its own preferences file, fixed schedule store and personal-sync
// controller, syncing the fixed schedule entries through the fake back end over real HTTPS on loopback.
#include "app/accounts/qx/personal_sync/personal_sync_test_support.h"
#include "app/base/account_id.h"
#include "app/schedule/fixed_schedule_changes.h"
#include "testing/school_session_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace personal_sync_testing;

// What a pass reads of the device and applies to it: the store's entries as "entry:" records.
class FixedScheduleSyncSide final : public PersonalSyncLocalSettings {
 public:
  explicit FixedScheduleSyncSide(FixedScheduleStore& store) : store_(store) {}
  QCoro::Task<Json> collectLocalSettings(QString) override {
    QCoro::Task<void> loading = store_.currentFixedSchedule();
    co_await std::move(loading);
    Json document = Json::object();
    for (const FixedScheduleEntry& entry : store_.entries()) document["entry:" + utf8Of(entry.id)] = fixedEntryToRecord(entry);
    co_return document;
  }
  QCoro::Task<void> applySyncedSettings(QString, Json before, Json target, std::function<bool()> isCurrent) override {
    QCoro::Task<void> applying = store_.applyFixedScheduleSync(*store_.ownerKey(), std::move(before), std::move(target), isCurrent);
    co_await std::move(applying);
  }

 private:
  FixedScheduleStore& store_;
};

struct StudentDevice {
  StudentDevice(testing::FakeHttpsServer& server, testing::campus::FakeQxService& qx, FakeClock& clock)
      : sync(server, qx, clock) {
    session.setSession(true, QStringLiteral("student.one"));
    store = std::make_unique<FixedScheduleStore>(&session, preferences);
    EXPECT_TRUE(waitUntil([&] { return !store->isLoading(); }));
    side = std::make_unique<FixedScheduleSyncSide>(*store);
    // The device's controller, with the store's entries as its local side.
    sync.controller->dispose();
    runTask(sync.controller->recordSavesSettled());
    sync.controller = std::make_unique<PersonalSyncController>(
        PersonalSyncController::Peers{side.get(), sync.client.get(), &sync.records, nullptr, &clock});
    sync.bind();
  }
  void pass() { sync.pass(); }
  const FixedScheduleEntry* entry(const QString& id) const {
    for (const FixedScheduleEntry& entry : store->entries()) {
      if (entry.id == id) return &entry;
    }
    return nullptr;
  }

  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath("preferences.json")};
  testing::StandInSchoolSession session;
  std::unique_ptr<FixedScheduleStore> store;
  Device sync;
  std::unique_ptr<FixedScheduleSyncSide> side;
};

class FixedScheduleSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sync.mount(server);
    qx.mount(server);
  }
  FakeClock clock;
  testing::FakeHttpsServer server;
  testing::campus::FakeQxService qx;
  testing::campus::FakePersonalSyncService sync{qx};
};

TEST_F(FixedScheduleSyncTest, ADeleteAfterAnEditElsewhereIsAConflictAndACorruptRecordLosesNothing) {
  StudentDevice phone(server, qx, clock);
  StudentDevice laptop(server, qx, clock);
  const FixedScheduleEntry added =
      parseFixedEntry(parseJson(R"({"id":"study","title":"自习","weekday":2,"startMinutes":600,"endMinutes":690})"));
  ASSERT_TRUE(runTask(addFixedEntry(phone.store.get(), added, phone.store->revision())).isSuccess());
  phone.pass();
  laptop.pass();
  ASSERT_TRUE(laptop.entry("study"));
  const qint64 drawn = laptop.entry("study")->revision;

  // The phone edits; the laptop's pass brings the edit, then a delete from the row drawn before it.
  FixedScheduleEntry edited = *phone.entry("study");
  edited.title = QStringLiteral("图书馆自习");
  ASSERT_TRUE(runTask(saveFixedEntry(phone.store.get(), edited, edited.revision)).isSuccess());
  phone.pass();
  laptop.pass();
  EXPECT_EQ(laptop.entry("study")->title, QStringLiteral("图书馆自习"));
  const FixedScheduleOperationResult stale = runTask(deleteFixedEntry(laptop.store.get(), QStringLiteral("study"), drawn));
  ASSERT_TRUE(stale.conflict);
  EXPECT_EQ(stale.conflict->type(), TaCourseConflictType::entryRevisionMismatch);
  EXPECT_EQ(fixedScheduleFeedbackText(*laptop.store), QStringLiteral("这条日程已被更新，请重新打开后再保存。"));
  EXPECT_TRUE(laptop.entry("study"));

  // The laptop's stored record goes bad; its passes bring the entry back and the phone keeps it.
  runTask(laptop.preferences.setText(taCourseStorageKey(u"student.one"), QStringLiteral("{corrupt")));
  laptop.pass();
  phone.pass();
  laptop.pass();
  for (StudentDevice* device : {&phone, &laptop}) {
    const TaCourseCollection stored =
        parseTaCourseCollection(device->preferences.readText(taCourseStorageKey(u"student.one")).value_or(QString()));
    ASSERT_EQ(stored.entries.size(), 1);
    EXPECT_EQ(stored.entries[0].title, QStringLiteral("图书馆自习"));
  }
  EXPECT_EQ(laptop.preferences.readText(unreadableTaCourseKey(accountDigest(u"student.one"))), QStringLiteral("{corrupt"));
}

}  // namespace
}  // namespace zota
