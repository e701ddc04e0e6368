// The fixed schedule store following the session: binding, the shared load, late results and failures.
#include "app/schedule/fixed_schedule_store.h"

#include "testing/school_session_test_support.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

QString collectionWith(const char* id, int revision) {
  return QStringLiteral(R"({"version":2,"revision":%2,"entries":[{"id":"%1","weekday":3,"startMinutes":480,"endMinutes":530,"revision":%2}]})")
      .arg(QString::fromLatin1(id))
      .arg(revision);
}

struct Rig {
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath("preferences.json")};
  testing::StandInSchoolSession session;
  std::unique_ptr<FixedScheduleStore> store;

  Rig() {
    runTask(preferences.setText(taCourseStorageKey(u"alice"), collectionWith("a1", 3)));
    runTask(preferences.setText(taCourseStorageKey(u"bob"), collectionWith("b1", 5)));
  }
  FixedScheduleStore& make() {
    store = std::make_unique<FixedScheduleStore>(&session, preferences);
    return *store;
  }
  // Holds the TA course store's lock until the returned latch opens.
  std::shared_ptr<detail::AsyncLatch> holdLock() {
    auto gate = std::make_shared<detail::AsyncLatch>();
    QCoro::Task<void> holding = store->taCourses().runLocked([gate]() -> QCoro::Task<void> { co_await gate->wait(); });
    Q_UNUSED(holding);
    return gate;
  }
};

QStringList idsOf(const FixedScheduleStore& store) {
  QStringList ids;
  for (const FixedScheduleEntry& entry : store.entries()) ids << entry.id;
  return ids;
}

TEST(FixedScheduleStoreTest, AStoreMadeWhileSignedInLoadsThatAccount) {
  Rig rig;
  rig.session.setSession(true, " Alice ");
  FixedScheduleStore& store = rig.make();
  EXPECT_EQ(store.ownerKey(), "alice");
  EXPECT_EQ(store.storageSuffix(), taCourseStorageKey(u"alice").section(u'.', -1));
  EXPECT_EQ(store.generation(), 1);
  ASSERT_TRUE(testing::waitUntil([&] { return !store.isLoading(); }));
  EXPECT_EQ(idsOf(store), QStringList{"a1"});
  EXPECT_EQ(store.revision(), 3);
  EXPECT_EQ(store.loadedOwner(), "alice");
  EXPECT_EQ(rig.session.fixedEntriesOwner(), "alice");
  EXPECT_EQ(rig.session.fixedEntries().size(), 1);
  EXPECT_FALSE(store.lastError());

  // Blank accounts are nobody.
  Rig blank;
  blank.session.setSession(true, "   ");
  EXPECT_FALSE(blank.make().ownerKey());
  EXPECT_FALSE(blank.store->isLoading());
}

TEST(FixedScheduleStoreTest, CallersShareOneReadAndALoadedOwnerAnswersAtOnce) {
  Rig rig;
  FixedScheduleStore& store = rig.make();
  auto gate = rig.holdLock();
  rig.session.setSession(true, "alice");
  EXPECT_TRUE(store.isLoading());
  QCoro::Task<FixedScheduleLoadResult> first = store.currentFixedScheduleResult();
  QCoro::Task<FixedScheduleLoadResult> second = store.currentFixedScheduleResult();
  EXPECT_EQ(store.taCourses().pendingOperations(), 2);  // the holder and one read
  gate->open();
  EXPECT_TRUE(runTask(std::move(first)).isSuccess());
  EXPECT_TRUE(runTask(std::move(second)).isSuccess());
  EXPECT_EQ(idsOf(store), QStringList{"a1"});

  auto again = rig.holdLock();
  EXPECT_TRUE(runTask(store.currentFixedScheduleResult()).isSuccess());  // no read behind the held lock
  EXPECT_EQ(store.taCourses().pendingOperations(), 1);
  again->open();
}

TEST(FixedScheduleStoreTest, AnAccountChangeDuringTheReadDropsItsResult) {
  Rig rig;
  FixedScheduleStore& store = rig.make();
  auto gate = rig.holdLock();
  rig.session.setSession(true, "alice");
  QCoro::Task<FixedScheduleLoadResult> aliceCaller = store.currentFixedScheduleResult();
  rig.session.setSession(false, {});
  rig.session.setSession(true, "bob");
  EXPECT_EQ(store.generation(), 3);
  QCoro::Task<FixedScheduleLoadResult> bobCaller = store.currentFixedScheduleResult();
  gate->open();
  const FixedScheduleLoadResult stale = runTask(std::move(aliceCaller));
  EXPECT_FALSE(stale.isSuccess());
  EXPECT_EQ(stale.errorText(), fixedScheduleStaleLoginText());
  EXPECT_TRUE(runTask(std::move(bobCaller)).isSuccess());
  EXPECT_EQ(store.ownerKey(), "bob");
  EXPECT_EQ(idsOf(store), QStringList{"b1"});
  EXPECT_EQ(rig.session.fixedEntriesOwner(), "bob");
  EXPECT_FALSE(store.lastError());

  // The guard for long work of one owner follows the binding.
  const auto current = store.isFixedScheduleCurrent(QString("bob"), store.generation());
  const auto refused = store.isFixedScheduleCurrent(QString("bob"), store.generation(), [] { return false; });
  EXPECT_TRUE(current());
  EXPECT_FALSE(refused());
  rig.session.setSession(false, {});
  EXPECT_FALSE(current());
}

TEST(FixedScheduleStoreTest, SigningOutEmptiesAndNotifies) {
  Rig rig;
  rig.session.setSession(true, "alice");
  FixedScheduleStore& store = rig.make();
  ASSERT_TRUE(testing::waitUntil([&] { return !store.isLoading(); }));
  QSignalSpy changed(&store, &FixedScheduleStore::changed);
  rig.session.setSession(false, {});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(store.ownerKey());
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_EQ(store.revision(), 0);
  EXPECT_FALSE(store.loadedOwner());
  EXPECT_TRUE(runTask(store.currentFixedScheduleResult()).isSuccess());
}

TEST(FixedScheduleStoreTest, DisposalDuringALoadNotifiesNothing) {
  Rig rig;
  FixedScheduleStore& store = rig.make();
  auto gate = rig.holdLock();
  rig.session.setSession(true, "alice");
  QCoro::Task<FixedScheduleLoadResult> caller = store.currentFixedScheduleResult();
  QSignalSpy changed(&store, &FixedScheduleStore::changed);
  store.dispose();
  gate->open();
  EXPECT_EQ(runTask(std::move(caller)).errorText(), fixedScheduleStaleLoginText());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_FALSE(rig.session.fixedEntriesOwner());
  rig.session.setSession(true, "bob");  // no longer listening
  EXPECT_EQ(store.ownerKey(), "alice");
}

TEST(FixedScheduleStoreTest, AFailedReadIsKeptForTheScreens) {
  Rig rig;
  runTask(rig.preferences.setText(QString::fromLatin1(kUnscopedTaCoursesKey), "[1]"));
  QDir().mkpath(rig.preferences.filePath() + ".tmp");  // the backup write is refused
  FixedScheduleStore& store = rig.make();
  rig.session.setSession(true, "alice");
  const FixedScheduleLoadResult failed = runTask(store.currentFixedScheduleResult());
  EXPECT_EQ(failed.errorText(), QStringLiteral("无法保存旧版 TA 课配置迁移备份。"));
  EXPECT_FALSE(failed.conflict);
  EXPECT_FALSE(store.isLoading());
  EXPECT_TRUE(store.lastError());
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_FALSE(store.loadedOwner());

  // The next ask reads again and clears the error.
  QDir(rig.preferences.filePath() + ".tmp").removeRecursively();
  EXPECT_TRUE(runTask(store.currentFixedScheduleResult()).isSuccess());
  EXPECT_FALSE(store.lastError());
  EXPECT_EQ(idsOf(store), QStringList{"a1"});
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

TEST(FixedScheduleStoreTest, APersonalSyncPassTakesTheMergedEntriesOnlyWhileStillBound) {
  Rig rig;
  rig.session.setSession(true, "alice");
  FixedScheduleStore& store = rig.make();
  ASSERT_TRUE(testing::waitUntil([&] { return !store.isLoading(); }));
  QSignalSpy changed(&store, &LocalSettingsFixedSchedule::changed);
  const Json added = fixedEntryToRecord(parseFixedEntry(
      parseJson(R"({"id":"c1","title":"助教答疑","weekday":5,"startMinutes":600,"endMinutes":690})")));

  runTask(store.applyFixedScheduleSync(QStringLiteral("Alice"), Json::object(), Json{{"entry:c1", added}}, [] { return true; }));
  EXPECT_EQ(idsOf(store), (QStringList{"a1", "c1"}));
  EXPECT_EQ(store.revision(), 4);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(rig.session.fixedEntries().size(), 2);

  // The same again merges to what is stored: same revision, nobody told.
  runTask(store.applyFixedScheduleSync(QStringLiteral("alice"), Json{{"entry:c1", added}}, Json{{"entry:c1", added}},
                                       [] { return true; }));
  EXPECT_EQ(changed.count(), 1);

  // Another account, or a pass no longer current: refused before anything is read.
  for (const auto& [account, current] : {std::pair{QStringLiteral("bob"), true}, std::pair{QStringLiteral("alice"), false}}) {
    try {
      runTask(store.applyFixedScheduleSync(account, Json::object(), Json::object(), [current = current] { return current; }));
      ADD_FAILURE() << "applied for " << account.toStdString();
    } catch (const StateError& error) {
      EXPECT_EQ(error.text(), QStringLiteral("Sync account changed"));
    }
  }
  EXPECT_EQ(store.revision(), 4);
}

}  // namespace
}  // namespace zota
