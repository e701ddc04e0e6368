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

const QString kAccount = QStringLiteral(" Alice ");
const QString kCurrent = taCourseStorageKey(u"alice");
const QString kOlder = previousTaCourseStorageKey(u"alice");
const QString kUnscoped = QString::fromLatin1(kUnscopedTaCoursesKey);
const QString kBackup = QString::fromLatin1(kUnscopedTaCoursesBackupKey);

QString entryJson(const char* id, int revision, int weekday = 1) {
  return QStringLiteral(R"({"id":"%1","title":"T","weekday":%2,"startMinutes":480,"endMinutes":530,"revision":%3})")
      .arg(QString::fromLatin1(id))
      .arg(weekday)
      .arg(revision);
}

QString collectionJson(int revision, const QStringList& entries) {
  return QStringLiteral(R"({"version":2,"revision":%1,"entries":[%2]})").arg(revision).arg(entries.join(u','));
}

using Stored = std::map<QString, QString>;

struct Folder {
  QTemporaryDir dir;
  std::unique_ptr<PreferencesStore> preferences = std::make_unique<PreferencesStore>(dir.filePath("preferences.json"));

  void plant(const Stored& values) {
    for (const auto& [key, value] : values) runTask(preferences->setText(key, value));
  }
  Stored stored() const {
    Stored values;
    for (const QString& key : preferences->keys()) values[key] = preferences->readText(key).value_or(QString());
    return values;
  }
  // Writes fail while a folder sits where the atomic write puts its temporary file.
  void refuseWrites(bool refuse) {
    const QString blocker = preferences->filePath() + QStringLiteral(".tmp");
    if (refuse) {
      QDir().mkpath(blocker);
    } else {
      QDir(blocker).removeRecursively();
    }
  }
};

QStringList idsOf(const TaCourseCollection& collection) {
  QStringList ids;
  for (const FixedScheduleEntry& entry : collection.entries) ids << entry.id;
  return ids;
}

TEST(TaCourseSyncStoreTest, ReadingMigratesAndParses) {
  const QString a = entryJson("a", 2);
  const QString b = entryJson("b", 7, 2);
  struct Case {
    const char* name;
    Stored before;
    qint64 revision;
    QStringList ids;
    Stored after;  // every key the file holds afterwards; a value "*" is checked separately
  };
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
    Folder folder;
    folder.plant(c.before);
    TaCourseSyncStore store(*folder.preferences);
    const FixedScheduleSnapshot snapshot = runTask(store.loadTaCourses(kAccount));
    EXPECT_EQ(snapshot.revision, c.revision);
    EXPECT_EQ(snapshot.storageSuffix, accountDigest(u"alice"));
    EXPECT_EQ(idsOf({snapshot.revision, snapshot.entries}), c.ids);
    Stored after = folder.stored();
    for (auto& [key, value] : after) {
      if (c.after.count(key) && c.after.at(key) == "*") value = "*";
    }
    EXPECT_EQ(after, c.after);
  }
}

TEST(TaCourseSyncStoreTest, AMigratedCollectionIsWrittenInTheCurrentForm) {
  Folder folder;
  const QString weeks =
      QStringLiteral(R"({"id":"w","weekday":1,"startMinutes":480,"endMinutes":530,"activeWeekStarts":["2026-03-09"]})");
  folder.plant({{kOlder, "[" + entryJson("a", 4) + "," + weeks + "]"}});
  TaCourseSyncStore store(*folder.preferences);
  runTask(store.loadTaCourses(kAccount));
  const Json written = parseJson(folder.preferences->readText(kCurrent)->toUtf8());
  EXPECT_EQ(written["version"], 3);
  EXPECT_EQ(written["revision"], 4);
  ASSERT_EQ(written["entries"].size(), 2u);
  EXPECT_EQ(written["entries"][0]["id"], "a");  // entry order: same week start, weekday, start, then id
  // Read again: the same collection, nothing else changes.
  const FixedScheduleSnapshot again = runTask(store.loadTaCourses("ALICE"));
  EXPECT_EQ(again.revision, 4);
  EXPECT_EQ(again.entries.size(), 2);
  EXPECT_EQ(taCourseCollectionText(0, {}), R"({"version":2,"revision":0,"entries":[]})");
}

TEST(TaCourseSyncStoreTest, RefusedWritesRaiseTheStoreTextAndKeepTheStoredData) {
  struct Case {
    const char* name;
    Stored before;
    QString text;
  };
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
    folder.refuseWrites(true);
    try {
      runTask(store.loadTaCourses(kAccount));
      ADD_FAILURE() << "the read succeeded";
    } catch (const TaCourseStoreException& error) {
      EXPECT_EQ(error.text(), c.text);
    }
    EXPECT_EQ(folder.stored(), c.before);
    // A fresh store on the same file sees the same data, and the next read repeats the migration.
    folder.preferences = std::make_unique<PreferencesStore>(folder.preferences->filePath());
    EXPECT_EQ(folder.stored(), c.before);
    folder.refuseWrites(false);
    TaCourseSyncStore again(*folder.preferences);
    runTask(again.loadTaCourses(kAccount));
    EXPECT_FALSE(folder.preferences->contains(kUnscoped));
    EXPECT_FALSE(folder.preferences->contains(kOlder));
  }
}

TEST(TaCourseSyncStoreTest, OperationsRunOneAfterAnotherUnderTheLock) {
  Folder folder;
  folder.plant({{kCurrent, collectionJson(5, {})}});
  TaCourseSyncStore store(*folder.preferences);
  auto gate = std::make_shared<detail::AsyncLatch>();
  QCoro::Task<void> holding = store.runLocked([gate]() -> QCoro::Task<void> { co_await gate->wait(); });
  QCoro::Task<TaCourseCollection> reading = readTaCourseCollection(store, kAccount);
  EXPECT_EQ(store.pendingOperations(), 2);
  // The read waits for the holder, even when the holder changes the stored value first.
  runTask(folder.preferences->setText(kCurrent, collectionJson(6, {})));
  gate->open();
  runTask(std::move(holding));
  EXPECT_EQ(runTask(std::move(reading)).revision, 6);
  EXPECT_EQ(store.pendingOperations(), 0);
}

TEST(TaCourseConflictExceptionTest, CarriesItsFeedbackTextAndTextForm) {
  const TaCourseConflictException conflict(TaCourseConflictType::missingEntry, QStringLiteral("a"), 2);
  EXPECT_EQ(conflict.text(), QStringLiteral("这条日程已不存在，请刷新后再操作。"));
  EXPECT_EQ(conflict.describe(), "TaCourseConflictException(TaCourseConflictType.missingEntry, entryId: a, "
                                 "expectedRevision: 2, actualRevision: null)");
}

TEST(TaCourseSyncStoreTest, EveryShownTextHasAnEnglishForm) {
  const AppText english(AppLocale{"en", {}, {}});
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  QStringList texts{QStringLiteral("无法保存旧版 TA 课配置迁移备份。"), QStringLiteral("无法清理旧版 TA 课配置。"),
                    QStringLiteral("无法保存 TA 课配置。"), QStringLiteral("日程"),
                    QStringLiteral("登录状态已变化，请重新操作。")};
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
