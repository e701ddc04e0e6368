// The fixed schedule store following the session: binding, the shared load, late results and failures.
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/fixed_schedule_changes.h"

#include "testing/school_session_test_support.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;

// The one revision serves the collection and its entry: ("a1", 3) gives a collection at revision 3
// holding a1 at revision 3. The entry runs on weekday 3 from minute 480 to 530, that is 08:00 to
// 08:50.
QString collectionWith(const char* id, int revision) {
  return QStringLiteral(R"({"version":2,"revision":%2,"entries":[{"id":"%1","weekday":3,"startMinutes":480,"endMinutes":530,"revision":%2}]})")
      .arg(QString::fromLatin1(id))
      .arg(revision);
}

// The member order matters: preferences needs the directory's path, and the store, declared last,
// is destroyed first, while the session and preferences it uses still exist.
struct Rig {
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath("preferences.json")};
  testing::StandInSchoolSession session;
  std::unique_ptr<FixedScheduleStore> store;

  // Both accounts are stored before any store exists. Ids and revisions differ (a1 at 3, b1 at 5),
  // so a test can tell from either one whose collection was taken over.
  Rig() {
    runTask(preferences.setText(taCourseStorageKey(u"alice"), collectionWith("a1", 3)));
    runTask(preferences.setText(taCourseStorageKey(u"bob"), collectionWith("b1", 5)));
  }
  // Kept out of the constructor so that a test can first sign in or alter the preferences, and so
  // choose whether the store binds on construction or through the session's signal.
  FixedScheduleStore& make() {
    store = std::make_unique<FixedScheduleStore>(&session, preferences);
    return *store;
  }
  // Holds the TA course store's lock until the returned latch opens.
  std::shared_ptr<detail::AsyncLatch> holdLock() {
    // Needs make() to have run, since the lock belongs to the store's own TA course store. Reads
    // and changes asked for afterwards queue behind the holder, which gives a test time to switch
    // accounts or dispose while they wait.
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
  // The blanks and the capital letter check the normalising: the owner must come out as "alice",
  // the name the collection was stored under.
  rig.session.setSession(true, " Alice ");
  FixedScheduleStore& store = rig.make();
  EXPECT_EQ(store.ownerKey(), "alice");
  // The digest is the part of the storage key after its last dot, so this ties storageSuffix() to
  // the key the collection is really stored under.
  EXPECT_EQ(store.storageSuffix(), taCourseStorageKey(u"alice").section(u'.', -1));
  // One binding, from no owner to alice, made by the store's constructor.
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
  // The blank account yields no owner, which equals the initial state, so binding returns early
  // and no load begins.
  EXPECT_FALSE(blank.make().ownerKey());
  EXPECT_FALSE(blank.store->isLoading());
}

TEST(FixedScheduleStoreTest, CallersShareOneReadAndALoadedOwnerAnswersAtOnce) {
  Rig rig;
  FixedScheduleStore& store = rig.make();
  // Taken before signing in, so that the load started by the binding is still waiting when the two
  // callers arrive and join it.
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
  // The latch opens only after this line, so an answer that needed a new read could not arrive
  // here.
  EXPECT_TRUE(runTask(store.currentFixedScheduleResult()).isSuccess());  // no read behind the held lock
  EXPECT_EQ(store.taCourses().pendingOperations(), 1);
  again->open();
}

TEST(FixedScheduleStoreTest, AnAccountChangeDuringTheReadDropsItsResult) {
  Rig rig;
  FixedScheduleStore& store = rig.make();
  auto gate = rig.holdLock();
  rig.session.setSession(true, "alice");
  // Joined while alice is bound; this caller must still be answered after two more bindings, with
  // the state error and not with bob's entries.
  QCoro::Task<FixedScheduleLoadResult> aliceCaller = store.currentFixedScheduleResult();
  rig.session.setSession(false, {});
  rig.session.setSession(true, "bob");
  // Alice is generation 1, the sign-out 2 and bob 3: signing out counts as a change of owner too.
  EXPECT_EQ(store.generation(), 3);
  QCoro::Task<FixedScheduleLoadResult> bobCaller = store.currentFixedScheduleResult();
  // Releases both queued reads. Alice's finds generation 3 where it began with 1 and is refused;
  // bob's is taken over.
  gate->open();
  const FixedScheduleLoadResult stale = runTask(std::move(aliceCaller));
  EXPECT_FALSE(stale.isSuccess());
  EXPECT_EQ(stale.errorText(), fixedScheduleStaleLoginText());
  EXPECT_TRUE(runTask(std::move(bobCaller)).isSuccess());
  EXPECT_EQ(store.ownerKey(), "bob");
  EXPECT_EQ(idsOf(store), QStringList{"b1"});
  EXPECT_EQ(rig.session.fixedEntriesOwner(), "bob");
  // The stale outcome goes to its caller only; shown as the store's error it would appear on bob's
  // screens.
  EXPECT_FALSE(store.lastError());

  // The guard for long work of one owner follows the binding.
  const auto current = store.isFixedScheduleCurrent(QString("bob"), store.generation());
  const auto refused = store.isFixedScheduleCurrent(QString("bob"), store.generation(), [] { return false; });
  EXPECT_TRUE(current());
  EXPECT_FALSE(refused());
  // The guard took the owner and generation by value, so the same function turns false once the
  // binding moves on.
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
  // Without an owner the binding goes through the reset alone, which notifies once; a second
  // notice would mean the two paths overlap.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(store.ownerKey());
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_EQ(store.revision(), 0);
  EXPECT_FALSE(store.loadedOwner());
  // Asking without an owner resets and notifies again, which is why the count is checked earlier.
  EXPECT_TRUE(runTask(store.currentFixedScheduleResult()).isSuccess());
}

TEST(FixedScheduleStoreTest, DisposalDuringALoadNotifiesNothing) {
  Rig rig;
  FixedScheduleStore& store = rig.make();
  auto gate = rig.holdLock();
  rig.session.setSession(true, "alice");
  QCoro::Task<FixedScheduleLoadResult> caller = store.currentFixedScheduleResult();
  // Created after signing in, so the notice that loading began is not counted and a count of 0
  // speaks only for the time after disposal.
  QSignalSpy changed(&store, &FixedScheduleStore::changed);
  store.dispose();
  gate->open();
  EXPECT_EQ(runTask(std::move(caller)).errorText(), fixedScheduleStaleLoginText());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(store.entries().isEmpty());
  // The session got no entries either: the refused load never reached applyFixedScheduleSnapshot.
  EXPECT_FALSE(rig.session.fixedEntriesOwner());
  rig.session.setSession(true, "bob");  // no longer listening
  // Disposal keeps the last owner and cuts the connection, so bob's sign-in leaves "alice" in
  // place.
  EXPECT_EQ(store.ownerKey(), "alice");
}

TEST(FixedScheduleStoreTest, AFailedReadIsKeptForTheScreens) {
  Rig rig;
  // A value under the unscoped key makes the read write a migration backup first. The directory
  // created next occupies the path with the .tmp suffix, which makes that write fail, and the read
  // with it.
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
  // An unset loadedOwner is what lets the next ask start a new read; had the failure been marked
  // as loaded, it would be answered as success.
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
  // Parsed and converted back, so that the record has the form the entry code itself produces,
  // with the fields the short JSON omits.
  const Json added = fixedEntryToRecord(parseFixedEntry(
      parseJson(R"({"id":"c1","title":"助教答疑","weekday":5,"startMinutes":600,"endMinutes":690})")));

  // "Alice" must match the bound "alice". An empty before and a target with c1 read as an
  // addition; a1 is named in neither and stays. One write takes the revision from 3 to 4.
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
      // Reached only when nothing was thrown, so a missing refusal fails the test.
      ADD_FAILURE() << "applied for " << account.toStdString();
    } catch (const StateError& error) {
      EXPECT_EQ(error.text(), QStringLiteral("Sync account changed"));
    }
  }
  EXPECT_EQ(store.revision(), 4);
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

FixedScheduleEntry storedEntryOf(const char* json) { return parseFixedEntry(parseJson(QByteArray(json))); }

// One course in the selected semester, and a TA entry linked to it (title and code as the section has them).
struct TaTimetable {
  TimetableSnapshot timetable;
  FixedScheduleEntry ta;
  TaTimetable() {
    timetable.selectedSemesterId = QStringLiteral("2025-2");
    TimetableCourse course;
    course.section = QStringLiteral("01");
    course.code = QStringLiteral("CS101");
    course.name = QStringLiteral("程序设计");
    timetable.courses = {course};
    ta = storedEntryOf(
        R"({"id":"t1","weekday":2,"startMinutes":600,"endMinutes":690,"kind":"ta","courseKey":"k","courseCode":"CS101","semesterId":"2025-2"})");
    // The key is derived from the timetable and the course, so it can be set only once both are
    // filled in; it replaces the "k" from the JSON.
    ta.courseKey = courseStableKey(timetable, course);
    ta.semesterId = timetable.selectedSemesterId;
    ta.title = course.name;
    ta.courseCode = course.code;
  }
};

// Reuses the rig's store if there is one and otherwise makes it after signing in. The wait ends
// the initial load, so tests start with entries and revision in place.
FixedScheduleStore& signedInStore(Rig& rig, const char* account = "alice") {
  rig.session.setSession(true, QString::fromLatin1(account));
  FixedScheduleStore& store = rig.store ? *rig.store : rig.make();
  // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function returning a
  // reference does not allow.
  EXPECT_TRUE(testing::waitUntil([&] { return !store.isLoading(); }));
  return store;
}

TEST(FixedScheduleChangesTest, ASuccessfulChangeIsTakenOverWithBusyAroundIt) {
  Rig rig;
  FixedScheduleStore& store = signedInStore(rig);
  QList<bool> busyAtNotice;
  // Records busy as listeners see it at each notice; checking it only after the call would miss a
  // change that never announced itself as running.
  QObject::connect(&store, &FixedScheduleStore::changed, [&] { busyAtNotice << store.isBusy(); });
  // a1 is stored at revision 3, so the expected revision matches and the delete goes through,
  // raising the collection from 3 to 4.
  const FixedScheduleOperationResult result = runTask(deleteFixedEntry(&store, QStringLiteral("a1"), 3));
  EXPECT_TRUE(result.isSuccess());
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_EQ(store.revision(), 4);
  EXPECT_FALSE(store.isBusy());
  EXPECT_EQ(busyAtNotice.first(), true);
  EXPECT_EQ(busyAtNotice.last(), false);
  EXPECT_TRUE(rig.session.fixedEntries().isEmpty());
  EXPECT_FALSE(fixedScheduleFeedbackText(store));

  // Saving without a change answers success and keeps the revision.
  const FixedScheduleEntry added = storedEntryOf(R"({"id":"n1","title":"组会","weekday":4,"startMinutes":600,"endMinutes":660})");
  // The 4 is the collection's revision after the delete above; adding raises it to 5.
  EXPECT_TRUE(runTask(addFixedEntry(&store, added, 4)).isSuccess());
  EXPECT_EQ(store.revision(), 5);
  EXPECT_TRUE(runTask(saveFixedEntry(&store, store.entries().first(), 5)).isSuccess());
  EXPECT_EQ(store.revision(), 5);
}

TEST(FixedScheduleChangesTest, FailuresBecomeResultsAndTheStoresFeedback) {
  const QString generic = QStringLiteral("固定日程配置保存失败，请稍后重试。");
  struct Case {
    const char* name;
    // A function of the store and not a finished task, because a task would start at once, while
    // each case needs a fresh rig.
    std::function<QCoro::Task<FixedScheduleOperationResult>(FixedScheduleStore&)> change;
    QString error;
    std::optional<TaCourseConflictType> conflict;
    std::optional<QString> feedback;
  };
  FixedScheduleEntry invalid = storedEntryOf(R"({"id":"n1","weekday":4,"startMinutes":600,"endMinutes":700})");
  // Set after parsing, so the entry ends at 500 before it starts at 600 without the parser having
  // a say.
  invalid.endMinutes = 500;
  // a1 and the collection are both at revision 3. Deleting with 2 is therefore an entry conflict
  // and adding with 1 a collection conflict. The other two fail without a conflict.
  const std::vector<Case> cases{
      {"entry changed elsewhere", [](auto& s) { return deleteFixedEntry(&s, "a1", 2); },
       taCourseConflictText(TaCourseConflictType::entryRevisionMismatch), TaCourseConflictType::entryRevisionMismatch,
       QStringLiteral("这条日程已被更新，请重新打开后再保存。")},
      {"stale collection", [](auto& s) { return addFixedEntry(&s, storedEntryOf(R"({"id":"n1","weekday":1})"), 1); },
       taCourseConflictText(TaCourseConflictType::collectionRevisionMismatch),
       TaCourseConflictType::collectionRevisionMismatch, QStringLiteral("固定日程配置已变化，请重新打开后再操作。")},
      {"an entry the editor would refuse", [=](auto& s) { return addFixedEntry(&s, invalid, 3); }, QString(), {}, generic},
      {"a TA entry without its course", [](auto& s) { return addFixedEntry(&s, TaTimetable().ta, 3); },
       QStringLiteral("所属课程已变化，请重新选择课程。"), {}, QStringLiteral("所属课程已变化，请重新选择课程。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    FixedScheduleStore& store = signedInStore(rig);
    const FixedScheduleOperationResult result = runTask(c.change(store));
    EXPECT_FALSE(result.isSuccess());
    // An empty text leaves the wording open; the case is then held to the failure and the feedback
    // alone.
    if (!c.error.isEmpty()) {
      EXPECT_EQ(result.errorText(), c.error);
    }
    EXPECT_EQ(result.conflict ? std::optional(result.conflict->type()) : std::nullopt, c.conflict);
    EXPECT_EQ(fixedScheduleFeedbackText(store), c.feedback);
    EXPECT_FALSE(store.isBusy());
    // A failed change must leave the entries and revision as loaded, so that the user can try
    // again from the same state.
    EXPECT_EQ(idsOf(store), QStringList{"a1"});
    EXPECT_EQ(store.revision(), 3);
    QSignalSpy changed(&store, &FixedScheduleStore::changed);
    clearFixedScheduleFeedback(store);
    // The second call finds nothing to clear and must stay silent, hence a count of 1 after two
    // calls.
    clearFixedScheduleFeedback(store);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(fixedScheduleFeedbackText(store));
  }
}

TEST(FixedScheduleChangesTest, ChangesWithoutTheirAccountAreRefusedOrDropped) {
  enum class During { unbound, rebound, signedOut };
  struct Case {
    const char* name;
    During during;
    QString error;
    std::optional<QString> feedback;
  };
  const std::vector<Case> cases{
      {"no account", During::unbound, QStringLiteral("请先登录后管理固定日程。"),
       QStringLiteral("固定日程配置保存失败，请稍后重试。")},
      {"another account signed in meanwhile", During::rebound, fixedScheduleStaleLoginText(), std::nullopt},
      {"signed out meanwhile", During::signedOut, fixedScheduleStaleLoginText(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    FixedScheduleStore& store = c.during == During::unbound ? rig.make() : signedInStore(rig);
    std::shared_ptr<detail::AsyncLatch> gate;
    // Taken before the change starts, so that the change is still queued while the session moves
    // to another account.
    if (c.during != During::unbound) gate = rig.holdLock();
    QCoro::Task<FixedScheduleOperationResult> change = deleteFixedEntry(&store, QStringLiteral("a1"), 3);
    if (c.during != During::unbound) {
      // Makes sure that the change is under way first; otherwise the check that busy is dropped on
      // sign-out would prove nothing.
      ASSERT_TRUE(testing::waitUntil([&] { return store.isBusy(); }));
      rig.session.setSession(false, {});
      if (c.during == During::rebound) rig.session.setSession(true, "bob");
      // The new account's "新建日程" must not stay disabled by the old account's change.
      EXPECT_FALSE(store.isBusy());
      gate->open();
    }
    const FixedScheduleOperationResult result = runTask(std::move(change));
    EXPECT_EQ(result.errorText(), c.error);
    // A stale change leaves no feedback, since it belongs to an account no longer shown. Without
    // any account the screen gets the general text while the caller gets the precise one.
    EXPECT_EQ(fixedScheduleFeedbackText(store), c.feedback);
    EXPECT_FALSE(store.isBusy());
    if (c.during == During::rebound) {
      // Bob's own load waited behind the same lock; his entries must arrive untouched by the
      // delete meant for alice's a1.
      ASSERT_TRUE(testing::waitUntil([&] { return !store.isLoading(); }));
      EXPECT_EQ(idsOf(store), QStringList{"b1"});
      EXPECT_EQ(rig.session.fixedEntriesOwner(), "bob");
    }
    if (c.during == During::signedOut) {
      EXPECT_TRUE(store.entries().isEmpty());
    }
  }
}

TEST(FixedScheduleChangesTest, TaEntriesFollowTheirCourseSection) {
  TaTimetable fixture;
  // Only the title and code differ; the course key still points to the section, so saving can find
  // it and correct both.
  FixedScheduleEntry renamed = fixture.ta;
  renamed.title = QStringLiteral("旧名字");
  renamed.courseCode = QStringLiteral("CS100");
  // Saving takes the section's name and code over.
  const FixedScheduleEntry prepared = prepareFixedEntryForSave(renamed, &fixture.timetable);
  EXPECT_EQ(prepared.title, QStringLiteral("程序设计"));
  EXPECT_EQ(prepared.courseCode, QStringLiteral("CS101"));
  // Not a TA entry: it needs no timetable, so null is accepted, and its title keeps the blanks
  // around it.
  const FixedScheduleEntry plain = storedEntryOf(R"({"id":"p","title":" 自习 ","weekday":1})");
  EXPECT_EQ(prepareFixedEntryForSave(plain, nullptr).title, plain.title);

  // An import must already carry them.
  EXPECT_NO_THROW(checkFixedImport(planFixedImport("s", 0, {}, {fixture.ta}), &fixture.timetable));
  struct Case {
    const char* name;
    FixedScheduleEntry entry;
    const TimetableSnapshot* timetable;
    QString text;
  };
  // The course itself is still in the list; choosing another semester is enough to break the
  // entry's link.
  TimetableSnapshot otherSemester = fixture.timetable;
  otherSemester.selectedSemesterId = QStringLiteral("2026-1");
  const std::vector<Case> cases{
      {"title differs", renamed, &fixture.timetable, QStringLiteral("导入的 TA 与所属课程不一致。")},
      {"course left the timetable", fixture.ta, &otherSemester, QStringLiteral("所属课程已变化，请重新选择课程。")},
      {"no timetable", fixture.ta, nullptr, QStringLiteral("所属课程已变化，请重新选择课程。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      checkFixedImport(planFixedImport("s", 0, {}, {c.entry}), c.timetable);
      ADD_FAILURE() << "the import passed";
    } catch (const TaCourseStoreException& error) {
      EXPECT_EQ(error.text(), c.text);
    }
  }

  // Through the store: a mismatching import writes nothing; a matching one goes in.
  Rig rig;
  FixedScheduleStore& store = signedInStore(rig);
  store.setTimetableReader([&] { return &fixture.timetable; });
  // The raw stored text is compared, so even a rewrite that left the entries equal would be
  // noticed.
  const QString before = rig.preferences.readText(taCourseStorageKey(u"alice")).value_or(QString());
  const FixedScheduleOperationResult refused = runTask(importFixedEntries(&store, planFixedImport(store, {renamed})));
  EXPECT_EQ(refused.errorText(), QStringLiteral("导入的 TA 与所属课程不一致。"));
  EXPECT_EQ(rig.preferences.readText(taCourseStorageKey(u"alice")).value_or(QString()), before);
  // The plan names t1 only, so a1 counts as missing from the file and is deleted; this is why t1
  // stands alone afterwards.
  EXPECT_TRUE(runTask(importFixedEntries(&store, planFixedImport(store, {fixture.ta}))).isSuccess());
  EXPECT_EQ(idsOf(store), QStringList{"t1"});
  // The entry carries the old name again, but saving takes the section's name over where the
  // import refused the mismatch.
  EXPECT_TRUE(runTask(saveFixedEntry(&store, renamed, 4)).isSuccess());
  EXPECT_EQ(store.entries().first().title, QStringLiteral("程序设计"));
}

TEST(FixedScheduleChangesTest, ImportPlansClassifyEveryEntry) {
  const FixedScheduleEntry a = storedEntryOf(R"({"id":"a","title":"A","weekday":1,"revision":2})");
  const FixedScheduleEntry b = storedEntryOf(R"({"id":"b","title":"B","weekday":2,"revision":3})");
  FixedScheduleEntry aChanged = a;
  aChanged.title = QStringLiteral("A2");
  // The stored a is at revision 2. A change that carries 2 is an update, and the same change
  // carrying 1 is a conflict because it started from another state.
  FixedScheduleEntry aChangedElsewhere = aChanged;
  aChangedElsewhere.revision = 1;
  FixedScheduleEntry aSameContentOtherRevision = a;
  // Revision 9 against the stored 2 must not matter while the content is equal.
  aSameContentOtherRevision.revision = 9;
  const FixedScheduleEntry c = storedEntryOf(R"({"id":"c","title":"C","weekday":7})");
  const FixedScheduleEntry d = storedEntryOf(R"({"id":"d","title":"D","weekday":1})");
  struct Case {
    const char* name;
    QList<FixedScheduleEntry> imported;
    QStringList added, updated, conflicts, deleted;
  };
  // The stored list is a and b each time. In the sorted case c (weekday 7) comes before d (weekday
  // 1) in the file, and the plan gives d first. A repeated id is one conflict, neither an update
  // nor a deletion.
  const std::vector<Case> cases{
      {"the file just exported", {a, b}, {}, {}, {}, {}},
      {"same content at another revision", {aSameContentOtherRevision, b}, {}, {}, {}, {}},
      {"changed at the same revision", {aChanged, b}, {}, {"a"}, {}, {}},
      {"changed at another revision", {aChangedElsewhere, b}, {}, {}, {"a"}, {}},
      {"new entries, sorted", {a, b, c, d}, {"d", "c"}, {}, {}, {}},
      {"a second entry of one id", {a, aChanged, b}, {}, {}, {"a"}, {}},
      {"missing entries are deletions", {b}, {}, {}, {}, {"a"}},
      {"an empty file", {}, {}, {}, {}, {"a", "b"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const FixedScheduleImportPlan plan = planFixedImport(QStringLiteral("suffix"), 7, {a, b}, k.imported);
    QStringList added, updated, conflicts, deleted;
    for (const FixedScheduleEntry& entry : plan.added) added << entry.id;
    for (const PlannedEntryUpdate& update : plan.updated) {
      updated << update.entry.id;
      // Only a is ever updated in these cases, and it is stored at revision 2.
      EXPECT_EQ(update.expectedRevision, 2);
    }
    for (const PlannedEntryConflict& conflict : plan.conflicts) conflicts << conflict.entryId;
    for (const PlannedEntryDeletion& deletion : plan.deleted) {
      deleted << deletion.entry.id;
      EXPECT_EQ(deletion.expectedRevision, deletion.entry.revision);
    }
    EXPECT_EQ(added, k.added);
    EXPECT_EQ(updated, k.updated);
    EXPECT_EQ(conflicts, k.conflicts);
    EXPECT_EQ(deleted, k.deleted);
    EXPECT_EQ(plan.storageSuffix, QStringLiteral("suffix"));
    EXPECT_EQ(plan.baseRevision, 7);
    // Conflicts do not count: a plan that holds nothing else has no changes to write.
    EXPECT_EQ(planHasChanges(plan), !(k.added.isEmpty() && k.updated.isEmpty() && k.deleted.isEmpty()));
  }
}

}  // namespace
}  // namespace zota
