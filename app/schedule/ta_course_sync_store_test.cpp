// Reading the stored TA course collection from a real preferences file: the migrations of the older
// forms, the tolerant parse, and preferences that refuse writes.
#include "app/schedule/ta_course_sync_store.h"

#include "app/base/account_id.h"
#include "app/base/json_helpers.h"
#include "app/ui/text/app_text.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace zota {
namespace {

using testing::runTask;

// The tests pass this padded, capitalised spelling while the keys below are built from "alice", so
// a lookup succeeds only if the store normalises the account first.
const QString kAccount = QStringLiteral(" Alice ");
const QString kCurrent = taCourseStorageKey(u"alice");
const QString kOlder = previousTaCourseStorageKey(u"alice");
// These two keys name no account. In the cases below a load moves text from the first to the
// second and returns no entries from it.
const QString kUnscoped = QString::fromLatin1(kUnscopedTaCoursesKey);
const QString kBackup = QString::fromLatin1(kUnscopedTaCoursesBackupKey);

// The placeholders are numbered by their place in the JSON, so weekday fills %2 and revision %3
// although the parameters come the other way round. Each entry runs from minute 480 to 530, which
// is 8:00 to 8:50, so entries made here sort by weekday and then id.
QString entryJson(const char* id, int revision, int weekday = 1) {
  return QStringLiteral(R"({"id":"%1","title":"T","weekday":%2,"startMinutes":480,"endMinutes":530,"revision":%3})")
      .arg(QString::fromLatin1(id))
      .arg(weekday)
      .arg(revision);
}

// Entries are joined as raw JSON text, which lets a case slip in a bare 3 or a refused entry.
// Nothing ties the revision to those of the entries, so a case can also store a collection
// revision lower than an entry's.
QString collectionJson(int revision, const QStringList& entries) {
  return QStringLiteral(R"({"version":2,"revision":%1,"entries":[%2]})").arg(revision).arg(entries.join(u','));
}

using Stored = std::map<QString, QString>;

// Member order matters: the temporary directory must exist before preferences takes its path, and
// destruction runs in reverse, so the preferences object goes before its folder is deleted.
struct Folder {
  QTemporaryDir dir;
  std::unique_ptr<PreferencesStore> preferences = std::make_unique<PreferencesStore>(dir.filePath("preferences.json"));

  // Writes go through the real preferences object one key at a time, so this has to run before
  // refuseWrites(true).
  void plant(const Stored& values) {
    for (const auto& [key, value] : values) runTask(preferences->setText(key, value));
  }
  // Gives the whole content as one comparable map, so an unexpected extra key fails a test just as
  // a wrong value does.
  Stored stored() const {
    Stored values;
    for (const QString& key : preferences->keys()) values[key] = preferences->readText(key).value_or(QString());
    return values;
  }
  // Writes fail while a folder sits where the atomic write puts its temporary file.
  void refuseWrites(bool refuse) {
    // The suffix has to match the name that the preferences write uses. With another one the
    // folder would block nothing and the refused changes would go through.
    const QString blocker = preferences->filePath() + QStringLiteral(".tmp");
    if (refuse) {
      QDir().mkpath(blocker);
    } else {
      QDir(blocker).removeRecursively();
    }
  }
};

// Keeps the order and any duplicates, so comparing the result checks sorting as well as
// membership. Snapshots are passed as {revision, entries}, which builds a temporary collection.
QStringList idsOf(const TaCourseCollection& collection) {
  QStringList ids;
  for (const FixedScheduleEntry& entry : collection.entries) ids << entry.id;
  return ids;
}

// Each row plants raw text, loads once and compares both the answer and the whole file. Among the
// unscoped rows, a backup with content is kept while an empty one is filled.
TEST(TaCourseSyncStoreTest, ReadingMigratesAndParses) {
  // a has revision 2 on weekday 1 and b revision 7 on weekday 2. The gap shows where a loaded
  // revision came from: the collection's own number or its highest entry.
  const QString a = entryJson("a", 2);
  const QString b = entryJson("b", 7, 2);
  struct Case {
    const char* name;
    Stored before;
    // For a collection that parses, this is the larger of its stored revision and the highest
    // revision among the kept entries: stored 4 with entries at 2 and 7 gives 7. A dropped
    // duplicate does not count, so a at 2 and again at 5 gives 2. Entries that are not a list, or
    // a revision given as a string, make the value read as empty at 0.
    qint64 revision;
    QStringList ids;
    Stored after;  // every key the file holds afterwards; a value "*" is checked separately
  };
  // An empty current value counts as absent, so the older key is still taken. An empty older value
  // on its own is left where it is. Text under the current key that is not JSON loads as empty and
  // stays exactly as it was, so a read alone does not destroy it.
  const std::vector<Case> cases{
      {"nothing stored", {}, 0, {}, {}},
      {"current and older key", {{kCurrent, collectionJson(3, {a})}, {kOlder, collectionJson(9, {b})}}, 3, {"a"},
       {{kCurrent, collectionJson(3, {a})}}},
      {"only the older key", {{kOlder, collectionJson(4, {a, b})}}, 7, {"a", "b"}, {{kCurrent, "*"}}},
      {"empty older value", {{kOlder, ""}}, 0, {}, {{kOlder, ""}}},
      {"empty current value, older key", {{kCurrent, ""}, {kOlder, collectionJson(1, {a})}}, 2, {"a"}, {{kCurrent, "*"}}},
      {"unscoped value backed up", {{kUnscoped, "[1]"}}, 0, {}, {{kBackup, "[1]"}}},
      {"unscoped value beside a backup", {{kUnscoped, "[2]"}, {kBackup, "[1]"}}, 0, {}, {{kBackup, "[1]"}}},
      {"unscoped value beside an empty backup", {{kUnscoped, "[2]"}, {kBackup, ""}}, 0, {}, {{kBackup, "[2]"}}},
      {"bare list", {{kCurrent, "[" + b + "," + a + "]"}}, 7, {"a", "b"}, {{kCurrent, "*"}}},
      {"duplicate ids: the first wins", {{kCurrent, collectionJson(0, {a, entryJson("a", 5, 3)})}}, 2, {"a"},
       {{kCurrent, "*"}}},
      {"stored revision below an entry's", {{kCurrent, collectionJson(1, {b})}}, 7, {"b"}, {{kCurrent, "*"}}},
      {"not JSON", {{kCurrent, "{oops"}}, 0, {}, {{kCurrent, "{oops"}}},
      {"entries not a list", {{kCurrent, R"({"revision":3,"entries":{}})"}}, 0, {}, {{kCurrent, "*"}}},
      {"revision of another type", {{kCurrent, R"({"revision":"3","entries":[]})"}}, 0, {}, {{kCurrent, "*"}}},
      {"refused and foreign entries skipped", {{kCurrent, collectionJson(1, {entryJson("bad", 1, 9), "3", a})}}, 2,
       {"a"}, {{kCurrent, "*"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per row keeps the keys of one case out of the next one's comparison.
    Folder folder;
    folder.plant(c.before);
    TaCourseSyncStore store(*folder.preferences);
    const FixedScheduleSnapshot snapshot = runTask(store.loadTaCourses(kAccount));
    EXPECT_EQ(snapshot.revision, c.revision);
    // The suffix is the digest of the normalised account, so it matches alice although the load
    // was given the padded spelling.
    EXPECT_EQ(snapshot.storageSuffix, accountDigest(u"alice"));
    EXPECT_EQ(idsOf({snapshot.revision, snapshot.entries}), c.ids);
    Stored after = folder.stored();
    // Only the text is masked, and only for keys the row expects. A missing key or an extra one
    // still makes the comparison fail.
    for (auto& [key, value] : after) {
      if (c.after.count(key) && c.after.at(key) == "*") value = "*";
    }
    EXPECT_EQ(after, c.after);
  }
}

// Starts from a bare list under the older key. Entry w has neither title nor revision and the list
// has no revision of its own, so the written collection takes its 4 from a.
TEST(TaCourseSyncStoreTest, AMigratedCollectionIsWrittenInTheCurrentForm) {
  Folder folder;
  const QString weeks =
      QStringLiteral(R"({"id":"w","weekday":1,"startMinutes":480,"endMinutes":530,"activeWeekStarts":["2026-03-09"]})");
  folder.plant({{kOlder, "[" + entryJson("a", 4) + "," + weeks + "]"}});
  TaCourseSyncStore store(*folder.preferences);
  runTask(store.loadTaCourses(kAccount));
  const Json written = parseJson(folder.preferences->readText(kCurrent)->toUtf8());
  // The version follows the content: w has activeWeekStarts and the collection is written as 3,
  // while the empty one at the end of this test is written as 2.
  EXPECT_EQ(written["version"], 3);
  EXPECT_EQ(written["revision"], 4);
  ASSERT_EQ(written["entries"].size(), 2u);
  EXPECT_EQ(written["entries"][0]["id"], "a");  // entry order: same week start, weekday, start, then id
  // Read again: the same collection, nothing else changes.
  const FixedScheduleSnapshot again = runTask(store.loadTaCourses("ALICE"));
  // The second load uses another spelling of the account and still finds the migrated key. A
  // revision that stays at 4 shows that reading does not count as a change.
  EXPECT_EQ(again.revision, 4);
  EXPECT_EQ(again.entries.size(), 2);
  EXPECT_EQ(taCourseCollectionText(0, {}), R"({"version":2,"revision":0,"entries":[]})");
}

// Each row makes a different step the first one to write. With no backup, copying the unscoped
// value comes first; with "[0]" already there, that backup is kept and removing the unscoped value
// is the first write.
TEST(TaCourseSyncStoreTest, RefusedWritesRaiseTheStoreTextAndKeepTheStoredData) {
  struct Case {
    const char* name;
    Stored before;
    QString text;
  };
  // An empty older value is removed once a current value exists, which gives the third row
  // something to write. Without a current value it would stay.
  const std::vector<Case> cases{
      {"backup of the unscoped value", {{kUnscoped, "[1]"}}, QStringLiteral("无法保存旧版 TA 课配置迁移备份。")},
      {"removal of the unscoped value", {{kUnscoped, "[1]"}, {kBackup, "[0]"}}, QStringLiteral("无法清理旧版 TA 课配置。")},
      {"removal of the older key", {{kCurrent, collectionJson(1, {})}, {kOlder, ""}},
       QStringLiteral("无法清理旧版 TA 课配置。")},
      {"copy of the older key", {{kOlder, collectionJson(1, {entryJson("a", 1)})}},
       QStringLiteral("无法保存 TA 课配置。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.plant(c.before);
    TaCourseSyncStore store(*folder.preferences);
    // Blocked only after planting, since planting itself writes to the same file.
    folder.refuseWrites(true);
    try {
      runTask(store.loadTaCourses(kAccount));
      ADD_FAILURE() << "the read succeeded";
    } catch (const TaCourseStoreException& error) {
      EXPECT_EQ(error.text(), c.text);
    }
    // The object in memory must drop the refused change as well; otherwise later reads would show
    // a migration that the file does not hold.
    EXPECT_EQ(folder.stored(), c.before);
    // A fresh store on the same file sees the same data, and the next read repeats the migration.
    folder.preferences = std::make_unique<PreferencesStore>(folder.preferences->filePath());
    EXPECT_EQ(folder.stored(), c.before);
    folder.refuseWrites(false);
    // The earlier store was constructed on the preferences object that has just been replaced, so
    // the retry needs a store on the new one.
    TaCourseSyncStore again(*folder.preferences);
    runTask(again.loadTaCourses(kAccount));
    // With writes possible again, the retried load finishes what was interrupted, and neither old
    // key remains.
    EXPECT_FALSE(folder.preferences->contains(kUnscoped));
    EXPECT_FALSE(folder.preferences->contains(kOlder));
  }
}

TEST(TaCourseSyncStoreTest, OperationsRunOneAfterAnotherUnderTheLock) {
  Folder folder;
  folder.plant({{kCurrent, collectionJson(5, {})}});
  TaCourseSyncStore store(*folder.preferences);
  // The latch keeps the first operation inside the lock until the test opens it, so the order of
  // steps is fixed without any sleeping.
  auto gate = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<void> holding = store.runLocked([gate]() -> QCoro::Task<void> { co_await gate->wait(); });
  QCoro::Task<TaCourseCollection> reading = readTaCourseCollection(store, kAccount);
  // QCoro tasks start running when called, not when awaited, so both operations are already
  // registered here: one holds the lock and one waits behind it.
  EXPECT_EQ(store.pendingOperations(), 2);
  // The read waits for the holder, even when the holder changes the stored value first.
  runTask(folder.preferences->setText(kCurrent, collectionJson(6, {})));
  // The direct write above does not go through the store, so it finishes while the lock is held.
  // The planted value had revision 5, and a read that had fetched its text before waiting would
  // return that instead of 6.
  gate->open();
  runTask(std::move(holding));
  EXPECT_EQ(runTask(std::move(reading)).revision, 6);
  EXPECT_EQ(store.pendingOperations(), 0);
}

// The actual revision is left out because a missing entry has none. The text form prints it as
// null rather than dropping the field.
TEST(TaCourseConflictExceptionTest, CarriesItsFeedbackTextAndTextForm) {
  const TaCourseConflictException conflict(TaCourseConflictType::missingEntry, QStringLiteral("a"), 2);
  EXPECT_EQ(conflict.text(), QStringLiteral("这条日程已不存在，请刷新后再操作。"));
  EXPECT_EQ(conflict.describe(), "TaCourseConflictException(TaCourseConflictType.missingEntry, entryId: a, "
                                 "expectedRevision: 2, actualRevision: null)");
}

// Looks for Han characters left after translation, so it catches a text without an English form
// but not a poor wording.
TEST(TaCourseSyncStoreTest, EveryShownTextHasAnEnglishForm) {
  const AppText english(AppLocale{"en", {}, {}});
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  // Listed by hand: a text added to the store has to be added here too, or it goes unchecked.
  QStringList texts{QStringLiteral("无法保存旧版 TA 课配置迁移备份。"), QStringLiteral("无法清理旧版 TA 课配置。"),
                    QStringLiteral("无法保存 TA 课配置。"), QStringLiteral("日程"),
                    QStringLiteral("登录状态已变化，请重新操作。"), QStringLiteral("固定日程最多 500 条。")};
  // Walks the enum by number, which needs values without gaps from 0 and importHasConflicts as the
  // last one. A type placed after it would not be reached.
  for (int type = 0; type <= int(TaCourseConflictType::importHasConflicts); ++type) {
    texts << taCourseConflictText(TaCourseConflictType(type));
  }
  for (const QString& text : texts) {
    const QString shown = translateAppText(english, text);
    EXPECT_FALSE(han.match(shown).hasMatch()) << shown.toStdString();
  }
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

// A document's "entry:" record of an entry.
Json recordOf(const char* id, int weekday, const char* title = "T") {
  // Goes through the real parser, so the record is built from an entry like those the store loads.
  // It is read at revision 0, and only the title is replaced afterwards.
  FixedScheduleEntry entry = parseFixedEntry(parseJson(entryJson(id, 0, weekday).toUtf8()));
  entry.title = QString::fromUtf8(title);
  return fixedEntryToRecord(entry);
}

// The merge compares three states of each entry: before is what the last pass left, target is the
// remote side and the stored entries are the local side. The remote side is taken only where the
// local entry still equals before; otherwise the local state stays, a local deletion included.
TEST(TaCourseSyncStoreTest, PersonalSyncMergesEntriesAgainstBeforeAndTarget) {
  struct Row {
    const char* what;
    QStringList stored;  // revision 4
    Json before;
    Json target;
    QStringList ids;            // after the sync
    std::optional<qint64> revision;  // none: nothing written
    std::map<QString, qint64> revisions;
  };
  // In the first row a was on weekday 1, moved to 3 here and to 2 remotely, and 3 stays. In the
  // second row a is stored at revision 2 while its before record came from revision 0, yet it
  // counts as untouched, so revisions take no part in the comparison. The target moves it to
  // weekday 5, behind b on weekday 2, and a alone gets the new revision 5.
  const std::vector<Row> rows{
      {"a local change since before is kept", {entryJson("a", 4, 3)},
       Json{{"entry:a", recordOf("a", 1)}}, Json{{"entry:a", recordOf("a", 2)}}, {"a"}, std::nullopt, {{"a", 4}}},
      {"a remote change of an untouched entry comes in", {entryJson("a", 2, 1), entryJson("b", 4, 2)},
       Json{{"entry:a", recordOf("a", 1)}, {"entry:b", recordOf("b", 2)}},
       Json{{"entry:a", recordOf("a", 5)}, {"entry:b", recordOf("b", 2)}}, {"b", "a"}, 5, {{"a", 5}, {"b", 4}}},
      {"an entry deleted here stays deleted although the target holds it", {entryJson("b", 4, 2)},
       Json{{"entry:a", recordOf("a", 1)}, {"entry:b", recordOf("b", 2)}},
       Json{{"entry:a", recordOf("a", 1)}, {"entry:b", recordOf("b", 2)}}, {"b"}, std::nullopt, {{"b", 4}}},
      {"a new remote entry is added", {entryJson("b", 4, 2)}, Json::object(), Json{{"entry:c", recordOf("c", 6)}},
       {"b", "c"}, 5, {{"b", 4}, {"c", 5}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Folder folder;
    folder.plant({{kCurrent, collectionJson(4, row.stored)}});
    const QString before = folder.stored()[kCurrent];
    TaCourseSyncStore store(*folder.preferences);
    // The last argument is the lease check. It holds throughout here; the next test lets it lapse.
    const FixedScheduleSnapshot snapshot =
        runTask(store.syncTaCourses(kAccount, row.before, row.target, [] { return true; }));
    QStringList ids;
    for (const FixedScheduleEntry& entry : snapshot.entries) {
      ids << entry.id;
      // at() throws for an id the row does not name, so a stray entry cannot pass unnoticed.
      EXPECT_EQ(entry.revision, row.revisions.at(entry.id)) << entry.id.toStdString();
    }
    EXPECT_EQ(ids, row.ids);
    EXPECT_EQ(snapshot.storageSuffix, accountDigest(u"alice"));
    if (row.revision) {
      EXPECT_EQ(snapshot.revision, *row.revision);
      // A separate read shows that the new revision was stored and not just returned.
      EXPECT_EQ(runTask(readTaCourseCollection(store, kAccount)).revision, *row.revision);
    } else {
      EXPECT_EQ(snapshot.revision, 4);
      EXPECT_EQ(folder.stored()[kCurrent], before);  // nothing written
    }
  }
}

TEST(TaCourseSyncStoreTest, ALapsedLeaseOrARefusedRecordWritesNothing) {
  Folder folder;
  folder.plant({{kCurrent, collectionJson(4, {entryJson("b", 4, 2)})}});
  const QString stored = folder.stored()[kCurrent];
  TaCourseSyncStore store(*folder.preferences);
  const Json target{{"entry:c", recordOf("c", 6)}};
  // The lease holds for the read and lapses before the write.
  int asked = 0;
  try {
    // asked becomes 1 on the first check, which returns true, and 2 on the second, which returns
    // false. The sync has to ask again just before writing, or it would store a result under a
    // lease that is gone.
    runTask(store.syncTaCourses(kAccount, Json::object(), target, [&] { return ++asked == 1; }));
    ADD_FAILURE() << "the sync went through";
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), QStringLiteral("Sync lease expired"));
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(folder.stored()[kCurrent], stored);
  // A record that is not an entry object fails with the reader's error.
  EXPECT_ANY_THROW(runTask(store.syncTaCourses(kAccount, Json::object(), Json{{"entry:c", 7}}, [] { return true; })));
  // The refused record ends the sync before any write, so b is still there with its text
  // unchanged.
  EXPECT_EQ(folder.stored()[kCurrent], stored);
}


// Parses the helper JSON rather than filling fields, so the entry has the same shape as a stored
// one. Saving an entry equal to the stored one can then count as no change.
FixedScheduleEntry entryOf(const char* id, int revision, int weekday = 1) {
  return parseFixedEntry(parseJson(entryJson(id, revision, weekday).toUtf8()));
}

// base is the collection revision the plan was made against, and the store refuses the plan once
// the collection has moved on. Conflicts are the last parameter but come before the deletions in
// the plan, so the initialiser does not follow the parameter order.
FixedScheduleImportPlan planOf(qint64 base, QList<FixedScheduleEntry> added, QList<PlannedEntryUpdate> updated = {},
                               QList<PlannedEntryDeletion> deleted = {}, QList<PlannedEntryConflict> conflicts = {}) {
  return {accountDigest(u"alice"), base, std::move(added), std::move(updated), std::move(conflicts), std::move(deleted)};
}

using Change = std::function<QCoro::Task<FixedScheduleSnapshot>(TaCourseSyncStore&)>;

// Stored: a (revision 2) and b (revision 4) in a collection at revision 4.
TEST(TaCourseSyncStoreTest, ChangesOnAStaleViewAreConflictsAndWriteNothing) {
  // Carries revision 2, which matches the stored a. The save below still conflicts because it
  // passes 3 as the expected revision, so the argument decides and not the number inside the
  // entry.
  FixedScheduleEntry editedA = entryOf("a", 2, 5);
  struct Case {
    const char* name;
    Change change;
    TaCourseConflictType type;
    // Unset when the conflict concerns the whole collection and not one entry.
    std::optional<QString> id;
    std::optional<qint64> expected;
    // Unset for a missing entry, which has no stored revision. Duplicates and planned conflicts
    // leave both numbers unset.
    std::optional<qint64> actual;
  };
  using T = TaCourseConflictType;
  // Adding compares the collection revision, 3 against the stored 4, while saving and deleting
  // compare the entry's own, so an edit of a is not refused just because b changed. A plan with
  // several conflicts reports the first one, q and not r.
  const std::vector<Case> cases{
      {"delete: missing", [](auto& s) { return s.deleteTaCourseEntry(kAccount, "x", 2); }, T::missingEntry, "x", 2, {}},
      {"delete: other revision", [](auto& s) { return s.deleteTaCourseEntry(kAccount, "a", 1); },
       T::entryRevisionMismatch, "a", 1, 2},
      {"save: missing", [](auto& s) { return s.saveTaCourseEntry(kAccount, entryOf("x", 2), 2); }, T::missingEntry, "x", 2, {}},
      {"save: other revision", [=](auto& s) { return s.saveTaCourseEntry(kAccount, editedA, 3); },
       T::entryRevisionMismatch, "a", 3, 2},
      {"add: stale collection", [](auto& s) { return s.addTaCourseEntry(kAccount, entryOf("c", 0), 3); },
       T::collectionRevisionMismatch, {}, 3, 4},
      {"add: duplicate id", [](auto& s) { return s.addTaCourseEntry(kAccount, entryOf("b", 0, 3), 4); },
       T::duplicateEntry, "b", {}, {}},
      {"import: plan with conflicts",
       [](auto& s) { return s.applyTaCourseImport(kAccount, planOf(4, {entryOf("c", 0)}, {}, {}, {{"q"}, {"r"}})); },
       T::importHasConflicts, "q", {}, {}},
      {"import: stale collection", [](auto& s) { return s.applyTaCourseImport(kAccount, planOf(3, {entryOf("c", 0)})); },
       T::collectionRevisionMismatch, {}, 3, 4},
      {"import: another account's plan",
       [](auto& s) {
         // The base revision 4 is correct here, so only the other account's digest can cause the
         // conflict. That is why expected and actual are both 4.
         FixedScheduleImportPlan plan = planOf(4, {entryOf("c", 0)});
         plan.storageSuffix = accountDigest(u"bob");
         return s.applyTaCourseImport(kAccount, plan);
       },
       T::collectionRevisionMismatch, {}, 4, 4},
      {"import: added id stored", [](auto& s) { return s.applyTaCourseImport(kAccount, planOf(4, {entryOf("a", 0, 6)})); },
       T::duplicateEntry, "a", {}, {}},
      {"import: update of a missing entry",
       [](auto& s) { return s.applyTaCourseImport(kAccount, planOf(4, {}, {{entryOf("x", 1), 1}})); }, T::missingEntry, "x", 1, {}},
      {"import: update at another revision",
       [](auto& s) { return s.applyTaCourseImport(kAccount, planOf(4, {}, {{entryOf("b", 3, 6), 3}})); },
       T::entryRevisionMismatch, "b", 3, 4},
      {"import: deletion at another revision",
       [](auto& s) { return s.applyTaCourseImport(kAccount, planOf(4, {}, {}, {{entryOf("a", 1), 1}})); },
       T::entryRevisionMismatch, "a", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.plant({{kCurrent, collectionJson(4, {entryJson("a", 2), entryJson("b", 4, 2)})}});
    const Stored before = folder.stored();
    TaCourseSyncStore store(*folder.preferences);
    try {
      // Only a conflict exception is caught below; another type leaves the test body and fails the
      // test.
      runTask(c.change(store));
      ADD_FAILURE() << "the change went through";
    } catch (const TaCourseConflictException& conflict) {
      EXPECT_EQ(conflict.type(), c.type);
      EXPECT_EQ(conflict.text(), taCourseConflictText(c.type));
      EXPECT_EQ(conflict.entryId(), c.id);
      EXPECT_EQ(conflict.expectedRevision(), c.expected);
      EXPECT_EQ(conflict.actualRevision(), c.actual);
    }
    // The whole file is compared, so a refused change may not leave a side key either.
    EXPECT_EQ(folder.stored(), before);
  }
}

// One change raises the collection revision by one, from 4 to 5, however many entries it touches,
// and the entries it adds or alters get that same number. A change that alters nothing keeps 4 and
// does not write.
TEST(TaCourseSyncStoreTest, ChangesWriteOnceAtTheNextRevision) {
  struct Case {
    const char* name;
    Change change;
    qint64 revision;
    std::map<QString, qint64> revisions;  // in stored order
    // Weekday comes before id in the sorting: c added on weekday 1 lands between a on 1 and b on
    // 2, and a moved to weekday 3 goes behind b.
    QStringList order;
    bool written;
  };
  // The import hands in c with revision 9 and b with 4, and both come out at 5, so the store
  // numbers entries itself. Deleting a leaves only b at 4, yet the collection still goes to 5: its
  // revision counts changes and does not fall back to the highest entry.
  const std::vector<Case> cases{
      {"delete", [](auto& s) { return s.deleteTaCourseEntry(kAccount, "a", 2); }, 5, {{"b", 4}}, {"b"}, true},
      {"save with a change", [](auto& s) { return s.saveTaCourseEntry(kAccount, entryOf("a", 2, 3), 2); }, 5,
       {{"a", 5}, {"b", 4}}, {"b", "a"}, true},
      {"save without a change", [](auto& s) { return s.saveTaCourseEntry(kAccount, entryOf("a", 2), 2); }, 4,
       {{"a", 2}, {"b", 4}}, {"a", "b"}, false},
      {"add, sorted in", [](auto& s) { return s.addTaCourseEntry(kAccount, entryOf("c", 0, 1), 4); }, 5,
       {{"a", 2}, {"b", 4}, {"c", 5}}, {"a", "c", "b"}, true},
      {"import: add, update and delete in one write",
       [](auto& s) { return s.applyTaCourseImport(kAccount, planOf(4, {entryOf("c", 9, 7)}, {{entryOf("b", 4, 1), 4}}, {{entryOf("a", 2), 2}})); },
       5, {{"b", 5}, {"c", 5}}, {"b", "c"}, true},
      {"import without changes", [](auto& s) { return s.applyTaCourseImport(kAccount, planOf(4, {})); }, 4,
       {{"a", 2}, {"b", 4}}, {"a", "b"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.plant({{kCurrent, collectionJson(4, {entryJson("a", 2), entryJson("b", 4, 2)})}});
    const Stored before = folder.stored();
    TaCourseSyncStore store(*folder.preferences);
    const FixedScheduleSnapshot snapshot = runTask(c.change(store));
    EXPECT_EQ(snapshot.revision, c.revision);
    EXPECT_EQ(snapshot.storageSuffix, accountDigest(u"alice"));
    QStringList order;
    for (const FixedScheduleEntry& entry : snapshot.entries) {
      order << entry.id;
      EXPECT_EQ(entry.revision, c.revisions.at(entry.id)) << entry.id.toStdString();
    }
    EXPECT_EQ(order, c.order);
    if (!c.written) {
      EXPECT_EQ(folder.stored(), before);
      continue;
    }
    // What is stored reads back as the answer.
    const TaCourseCollection stored = parseTaCourseCollection(folder.stored()[kCurrent]);
    EXPECT_EQ(stored.revision, c.revision);
    EXPECT_EQ(idsOf(stored), c.order);
  }
}

// A change applies to the collection as parsed, not as the text spells it, so the expected
// revision is the one a load would show.
TEST(TaCourseSyncStoreTest, ChangesOverOddStoredFormsWriteTheCurrentForm) {
  struct Case {
    const char* name;
    QString stored;
    qint64 expectedRevision;  // of entry "a" as read
    qint64 written;           // the collection revision after deleting "a"
    QStringList left;
  };
  // The bare list reads as revision 5, the higher of 3 and 5, so the delete writes 6. In the
  // second row the stored 1 is raised to 4 and becomes 5. In the third the later a is dropped on
  // parsing, so deleting the first leaves only b, and 3 becomes 4.
  const std::vector<Case> cases{
      {"bare list", "[" + entryJson("b", 3, 2) + "," + entryJson("a", 5) + "]", 5, 6, {"b"}},
      {"stored revision below an entry's", collectionJson(1, {entryJson("a", 4), entryJson("b", 2, 2)}), 4, 5, {"b"}},
      {"two entries of one id: the first is the one deleted", collectionJson(3, {entryJson("a", 2), entryJson("a", 3, 4), entryJson("b", 1, 2)}), 2, 4, {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    folder.plant({{kCurrent, c.stored}});
    TaCourseSyncStore store(*folder.preferences);
    const FixedScheduleSnapshot snapshot = runTask(store.deleteTaCourseEntry(kAccount, "a", c.expectedRevision));
    EXPECT_EQ(snapshot.revision, c.written);
    EXPECT_EQ(idsOf({snapshot.revision, snapshot.entries}), c.left);
    const Json written = parseJson(folder.stored()[kCurrent].toUtf8());
    // Version 2 is expected for the bare list too, so a single change is enough to bring old text
    // into the wrapped form.
    EXPECT_EQ(written["version"], 2);
    EXPECT_EQ(written["revision"], c.written);
    EXPECT_EQ(written["entries"].size(), std::size_t(c.left.size()));
  }
}

// Goes over the limit by one add and by one bulk import, and adds a write that the disk refuses.
// All three raise a store exception, not a conflict.
TEST(TaCourseSyncStoreTest, ChangesBeyondFiveHundredEntriesOrRefusedWritesStoreNothing) {
  QStringList full;
  // The ids must differ, because duplicates would be dropped on parsing and leave room for one
  // more. The byte array behind constData() lives until the full expression ends, which is long
  // enough for the call.
  for (int i = 0; i < kMaxFixedScheduleEntries; ++i) full << entryJson(QStringLiteral("e%1").arg(i).toLatin1().constData(), 1);
  QList<FixedScheduleEntry> many;
  // The <= makes 501 entries, one more than the limit.
  for (int i = 0; i <= kMaxFixedScheduleEntries; ++i) many << entryOf(QStringLiteral("n%1").arg(i).toLatin1().constData(), 0);
  struct Case {
    const char* name;
    QStringList stored;
    Change change;
    bool refuseWrites;
    QString text;
  };
  // The import plan has base 0 because an absent collection reads as revision 0.
  const std::vector<Case> cases{
      {"add as the 501st", full, [](auto& s) { return s.addTaCourseEntry(kAccount, entryOf("c", 0), 1); }, false,
       QStringLiteral("固定日程最多 500 条。")},
      {"import of 501", {}, [=](auto& s) { return s.applyTaCourseImport(kAccount, planOf(0, many)); }, false,
       QStringLiteral("固定日程最多 500 条。")},
      {"refused write", {entryJson("a", 1)}, [](auto& s) { return s.deleteTaCourseEntry(kAccount, "a", 1); }, true,
       QStringLiteral("无法保存 TA 课配置。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    // The empty case plants nothing at all. An empty collection would be stored at revision 1 and
    // turn the import at base 0 into a conflict before the limit is reached.
    if (!c.stored.isEmpty()) folder.plant({{kCurrent, collectionJson(1, c.stored)}});
    const Stored before = folder.stored();
    TaCourseSyncStore store(*folder.preferences);
    folder.refuseWrites(c.refuseWrites);
    try {
      runTask(c.change(store));
      ADD_FAILURE() << "the change went through";
    } catch (const TaCourseStoreException& error) {
      EXPECT_EQ(error.text(), c.text);
    }
    folder.refuseWrites(false);
    EXPECT_EQ(folder.stored(), before);
  }
}

// Unreadable text reads as an empty collection, which a merge could mistake for a deletion of all
// entries. The text is therefore kept under a separate key, and the resyncPending mark makes the
// next pass merge without before.
TEST(TaCourseSyncStoreTest, AnUnreadableRecordIsKeptAsideAndTheRemoteEntriesComeBack) {
  const QString keptKey = unreadableTaCourseKey(accountDigest(u"alice"));
  const Json records{{"entry:a", recordOf("a", 1)}, {"entry:b", recordOf("b", 2)}};
  Folder folder;
  folder.plant({{kCurrent, "{broken"}});
  TaCourseSyncStore store(*folder.preferences);
  // The pass that took "before" had both entries; the empty read must not delete them everywhere.
  const FixedScheduleSnapshot synced = runTask(store.syncTaCourses(kAccount, records, records, [] { return true; }));
  EXPECT_EQ(idsOf({synced.revision, synced.entries}), (QStringList{"a", "b"}));
  // The unreadable text counted as revision 0, so both restored entries are stored by one write at
  // revision 1.
  EXPECT_EQ(synced.revision, 1);
  EXPECT_EQ(folder.stored()[keptKey], "{broken");

  // Kept once: a later unreadable text written over does not replace the first one.
  runTask(folder.preferences->setText(kCurrent, "[[[oops"));
  // The text just planted does not parse, so the collection is at revision 0 again, and 0 is what
  // the add has to name as expected.
  runTask(store.addTaCourseEntry(kAccount, entryOf("c", 0), 0));
  EXPECT_EQ(folder.stored()[keptKey], "{broken");
  EXPECT_EQ(idsOf(parseTaCourseCollection(folder.stored()[kCurrent])), QStringList{"c"});

  // A change before the next pass: the pass still merges without the lost base, so the remote entries come
  // back beside the new one, and the mark goes with that pass.
  Folder early;
  early.plant({{kCurrent, "{broken"}});
  TaCourseSyncStore earlyStore(*early.preferences);
  runTask(earlyStore.addTaCourseEntry(kAccount, entryOf("c", 0), 0));
  // The mark is stored with the collection, so it survives until a sync pass even if the store
  // object does not.
  EXPECT_TRUE(parseTaCourseCollection(early.stored()[kCurrent]).resyncPending);
  const FixedScheduleSnapshot merged = runTask(earlyStore.syncTaCourses(kAccount, records, records, [] { return true; }));
  // c is in neither document and stays as a local addition. It shares weekday 1 with a, and b is
  // on weekday 2, which gives a, c, b.
  EXPECT_EQ(idsOf({merged.revision, merged.entries}), (QStringList{"a", "c", "b"}));
  EXPECT_FALSE(parseTaCourseCollection(early.stored()[kCurrent]).resyncPending);
  // With the mark gone, a later pass takes the base as usual: a deletion elsewhere comes in.
  Json withoutA = Json::object();
  for (const FixedScheduleEntry& entry : merged.entries) withoutA["entry:" + utf8Of(entry.id)] = fixedEntryToRecord(entry);
  // The copy is taken while a is still included. before then holds all three entries, and the
  // version without a serves as target, which reads as a deletion on another device.
  const Json before = withoutA;
  withoutA.erase("entry:a");
  const FixedScheduleSnapshot later = runTask(earlyStore.syncTaCourses(kAccount, before, withoutA, [] { return true; }));
  EXPECT_EQ(idsOf({later.revision, later.entries}), (QStringList{"c", "b"}));

  // An older account key that does not read is kept aside too before the migration removes it.
  Folder older;
  older.plant({{kOlder, "{old and broken"}});
  TaCourseSyncStore olderStore(*older.preferences);
  // A load is enough here, unlike with a broken current key, because the migration removes the
  // older key and its text would go with it.
  runTask(olderStore.loadTaCourses(kAccount));
  EXPECT_FALSE(older.preferences->contains(kOlder));
  EXPECT_EQ(older.stored()[keptKey], "{old and broken");
  EXPECT_TRUE(parseTaCourseCollection(older.stored()[kCurrent]).resyncPending);

  // A readable record is never copied aside.
  Folder clean;
  clean.plant({{kCurrent, collectionJson(1, {entryJson("a", 1)})}});
  TaCourseSyncStore cleanStore(*clean.preferences);
  // The delete forces a write, the moment at which an unreadable text would be kept aside.
  runTask(cleanStore.deleteTaCourseEntry(kAccount, "a", 1));
  EXPECT_FALSE(clean.preferences->contains(keptKey));
}

// One device of a personal-sync pair: its own preferences, and the document its last pass left.
struct SyncDevice {
  // Must stay declared before store, whose initialiser dereferences the preferences held here.
  Folder folder;
  TaCourseSyncStore store{*folder.preferences};
  // Empty before the first pass, so entries on the server count as new here and not as deleted
  // locally.
  Json lastSynced = Json::object();

  // One pass against the server's document: merge, then upload what is stored here.
  Json pass(const Json& server) {
    const FixedScheduleSnapshot merged = runTask(store.syncTaCourses(kAccount, lastSynced, server, [] { return true; }));
    // Built anew from the merged entries, so an entry removed here is missing from the upload,
    // which is how a deletion travels. The same document becomes before for the next pass; with
    // the received one kept instead, this device's own edits would still look like fresh local
    // changes then.
    Json uploaded = Json::object();
    for (const FixedScheduleEntry& entry : merged.entries) uploaded["entry:" + utf8Of(entry.id)] = fixedEntryToRecord(entry);
    lastSynced = uploaded;
    return uploaded;
  }
};

// Each pass replaces server with what that device uploads, so the order of the passes decides
// which device sees a change and when.
TEST(TaCourseSyncStoreTest, TwoDevicesSeeEachOthersChangesAndACorruptRecordLosesNothing) {
  SyncDevice phone;
  SyncDevice laptop;
  Json server = Json::object();
  runTask(phone.store.addTaCourseEntry(kAccount, entryOf("a", 0), 0));
  server = phone.pass(server);
  server = laptop.pass(server);
  ASSERT_EQ(idsOf(parseTaCourseCollection(laptop.folder.stored()[kCurrent])), QStringList{"a"});
  // Revisions are counted per device. The laptop stored a at 1 on its first pass and the remote
  // edit below raises it to 2, so a delete naming 1 is refused.
  const qint64 laptopSaw = parseTaCourseCollection(laptop.folder.stored()[kCurrent]).entries[0].revision;

  // The phone edits; the laptop syncs, then deletes from the row it drew before the sync.
  const FixedScheduleEntry shown = parseTaCourseCollection(phone.folder.stored()[kCurrent]).entries[0];
  runTask(phone.store.saveTaCourseEntry(kAccount, copyFixedEntry(shown, QStringLiteral("moved")), shown.revision));
  server = phone.pass(server);
  server = laptop.pass(server);
  try {
    runTask(laptop.store.deleteTaCourseEntry(kAccount, "a", laptopSaw));
    ADD_FAILURE() << "the stale delete went through";
  } catch (const TaCourseConflictException& conflict) {
    EXPECT_EQ(conflict.type(), TaCourseConflictType::entryRevisionMismatch);
    EXPECT_EQ(conflict.text(), QStringLiteral("这条日程已被更新，请重新打开后再保存。"));
  }
  EXPECT_EQ(parseTaCourseCollection(laptop.folder.stored()[kCurrent]).entries[0].title, QStringLiteral("moved"));

  // The laptop's record goes bad: its next pass brings the entry back instead of deleting it everywhere.
  runTask(laptop.folder.preferences->setText(kCurrent, "\x01not json"));
  server = laptop.pass(server);
  // The phone's pass shows whether the loss spread: had the laptop uploaded an empty document, the
  // phone would take a as deleted elsewhere and drop it.
  server = phone.pass(server);
  for (SyncDevice* device : {&phone, &laptop}) {
    const TaCourseCollection stored = parseTaCourseCollection(device->folder.stored()[kCurrent]);
    // ASSERT stops the test before entries[0] is read from a list that might be empty.
    ASSERT_EQ(idsOf(stored), QStringList{"a"});
    EXPECT_EQ(stored.entries[0].title, QStringLiteral("moved"));
  }
  EXPECT_EQ(laptop.folder.stored()[unreadableTaCourseKey(accountDigest(u"alice"))], "\x01not json");
}

}  // namespace
}  // namespace zota
