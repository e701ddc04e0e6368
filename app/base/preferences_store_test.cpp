/*
 * Exercises PreferencesStore on a scratch file: types, write order, failures and the end of the
 * store while writes are pending. The tests drive the write coroutines with runTask and then
 * compare what the same store reads, what a second store on the same path reads and, after
 * failures, the raw bytes on disk. The second store matters because the first answers from memory:
 * only a fresh one shows what reached the file.
 */
#include "app/base/preferences_store.h"

#include "testing/coroutine_runner.h"
#include "testing/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zota {
namespace {

using testing::runTask;

class PreferencesStoreTest : public ::testing::Test {
 protected:
  // Must stay above `path`: members are initialised in declaration order and path's initialiser
  // calls dir.filePath(). GoogleTest builds a new fixture for each test, so each starts with an
  // empty folder.
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("preferences.json"));
};

TEST_F(PreferencesStoreTest, EveryTypeSurvivesAReopenAsItself) {
  {
    PreferencesStore store(path);
    EXPECT_EQ(store.readText(QStringLiteral("app.appearance.theme_mode")), std::nullopt);
    runTask(store.setText(QStringLiteral("app.appearance.theme_mode"), QStringLiteral("dark")));
    runTask(store.setBool(QStringLiteral("course_reminders.enabled"), false));
    // Larger than 32 bits can hold, so a value narrowed to int on the way would not compare equal
    // below.
    runTask(store.setInt(QStringLiteral("app_update.deferred_until"), 1793088000123));
    runTask(store.setInt(QStringLiteral("one.v1"), 1));
    // The same number as one.v1, but a double: the file has to keep it apart from the integer 1,
    // or readDouble would throw after the reopen.
    runTask(store.setDouble(QStringLiteral("real.v1"), 1.0));
    runTask(store.setTextList(QStringLiteral("deadline_reminders.fixed_lead_minutes_v2"), {"60", "1440"}));
    runTask(store.setTextList(QStringLiteral("empty.v1"), {}));
  }
  PreferencesStore store(path);
  EXPECT_EQ(store.readText(QStringLiteral("app.appearance.theme_mode")), QStringLiteral("dark"));
  // An absent key gives nullopt, which does not equal false, so this passes only when the false
  // was really stored.
  EXPECT_EQ(store.readBool(QStringLiteral("course_reminders.enabled")), false);
  EXPECT_EQ(store.readInt(QStringLiteral("app_update.deferred_until")), 1793088000123);
  EXPECT_EQ(store.readInt(QStringLiteral("one.v1")), 1);
  EXPECT_EQ(store.readDouble(QStringLiteral("real.v1")), 1.0);
  EXPECT_EQ(store.readTextList(QStringLiteral("deadline_reminders.fixed_lead_minutes_v2")), (QStringList{"60", "1440"}));
  // An empty list is a stored value: the optional holds a list without entries and is not nullopt.
  EXPECT_EQ(store.readTextList(QStringLiteral("empty.v1")), QStringList());
  EXPECT_EQ(store.readValue(QStringLiteral("one.v1")), PreferenceValue(qint64(1)));
  // The order of the first set calls, not the alphabetical one: course_reminders.enabled stands
  // before app_update.deferred_until.
  EXPECT_EQ(store.keys(), (QStringList{"app.appearance.theme_mode", "course_reminders.enabled",
                                       "app_update.deferred_until", "one.v1", "real.v1",
                                       "deadline_reminders.fixed_lead_minutes_v2", "empty.v1"}));

  // Another type than asked is its own error, not "absent".
  EXPECT_THROW(store.readDouble(QStringLiteral("one.v1")), PreferenceTypeError);
  // 1.0 could become an integer without loss, yet readInt does not convert it.
  EXPECT_THROW(store.readInt(QStringLiteral("real.v1")), PreferenceTypeError);
  EXPECT_THROW(store.readText(QStringLiteral("course_reminders.enabled")), PreferenceTypeError);
  EXPECT_THROW(store.readBool(QStringLiteral("app.appearance.theme_mode")), PreferenceTypeError);
  EXPECT_THROW(store.readTextList(QStringLiteral("app.appearance.theme_mode")), PreferenceTypeError);
}

TEST_F(PreferencesStoreTest, ACorruptOrUnreadableFileIsAnErrorAndIsNeverOverwritten) {
  // Three kinds of damage: JSON cut off in the middle, valid JSON whose root is an array and not
  // an object, and a string with the byte 0xFF, which never occurs in UTF-8.
  for (const QByteArray& corrupt : {QByteArray("{\"a\": tru"), QByteArray("[1, 2]"), QByteArray("{\"a\": \"\xff\"}")}) {
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(corrupt);
    }
    PreferencesStore store(path);
    EXPECT_THROW(store.readText(QStringLiteral("a")), PreferencesError);
    EXPECT_THROW(store.keys(), PreferencesError);
    // Writing has to fail as well: a store that took the unreadable file for an empty one would
    // replace the user's data with the single key "a".
    EXPECT_THROW(runTask(store.setText(QStringLiteral("a"), QStringLiteral("b"))), PreferencesError);
    EXPECT_EQ(testing::fileContents(path), corrupt);
  }
  QFile::remove(path);
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("preferences.json")));  // unreadable as a file
  PreferencesStore store(path);
  EXPECT_THROW(store.contains(QStringLiteral("a")), PreferencesError);
}

TEST_F(PreferencesStoreTest, WritesRunInOrderAndReadsChangeOnlyOnceTheFileIsReplaced) {
  PreferencesStore store(path);
  runTask(store.setInt(QStringLiteral("counter.v1"), 0));
  // QCoro tasks start when called, not when awaited, so all 51 writes are under way or queued
  // before the first runTask below.
  std::vector<QCoro::Task<void>> writes;
  for (int i = 1; i <= 50; ++i) writes.push_back(store.setInt(QStringLiteral("counter.v1"), i));
  writes.push_back(store.setText(QStringLiteral("last.v1"), QStringLiteral("done")));
  EXPECT_TRUE(store.hasPendingWrite());
  EXPECT_EQ(store.readInt(QStringLiteral("counter.v1")), 0);  // nothing committed before its file write
  // Tasks can only be moved, hence the reference and std::move.
  for (auto& write : writes) runTask(std::move(write));
  EXPECT_FALSE(store.hasPendingWrite());
  EXPECT_EQ(store.readInt(QStringLiteral("counter.v1")), 50);
  EXPECT_EQ(PreferencesStore(path).readInt(QStringLiteral("counter.v1")), 50);

  runTask(store.remove(QStringLiteral("counter.v1")));
  runTask(store.remove(QStringLiteral("never.set")));
  EXPECT_FALSE(store.contains(QStringLiteral("counter.v1")));
  EXPECT_EQ(PreferencesStore(path).keys(), QStringList{"last.v1"});
}

TEST_F(PreferencesStoreTest, AFailedWriteLeavesFileAndMemoryAndTheNextWriteStillRuns) {
  PreferencesStore store(path);
  runTask(store.setText(QStringLiteral("k"), QStringLiteral("old")));
  const QByteArray before = testing::fileContents(path);
  // A folder of that name cannot be opened as a file, so the write fails before the rename and the
  // real file is not touched.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("preferences.json.tmp")));  // blocks the temporary file

  // All three start before any is awaited, so each failure has to reach its own caller and must
  // not stop the writes queued behind it. U+D800 is half of a surrogate pair and has no UTF-8 form
  // by itself.
  auto failing = store.setText(QStringLiteral("k"), QStringLiteral("new"));
  auto invalid = store.setDouble(QStringLiteral("d"), std::numeric_limits<double>::quiet_NaN());
  auto badText = store.setText(QStringLiteral("t"), QString(QChar(0xD800)));
  EXPECT_THROW(runTask(std::move(failing)), PreferencesError);
  EXPECT_THROW(runTask(std::move(invalid)), PreferencesError);
  EXPECT_THROW(runTask(std::move(badText)), PreferencesError);
  EXPECT_EQ(store.readText(QStringLiteral("k")), QStringLiteral("old"));
  EXPECT_FALSE(store.contains(QStringLiteral("d")));
  EXPECT_EQ(testing::fileContents(path), before);

  ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("preferences.json.tmp")));
  runTask(store.setText(QStringLiteral("k"), QStringLiteral("new")));
  EXPECT_EQ(PreferencesStore(path).readText(QStringLiteral("k")), QStringLiteral("new"));
}

TEST_F(PreferencesStoreTest, DestroyingTheStoreDoesNotLoseAQueuedWrite) {
  // Declared outside the block so that the task outlives the store. The write can go on because
  // writeChange holds the shared state by shared_ptr and is static, with no pointer to the store.
  QCoro::Task<void> write;
  {
    PreferencesStore store(path);
    write = store.setBool(QStringLiteral("shell.navigation_expanded.v1"), true);
  }
  runTask(std::move(write));
  EXPECT_EQ(PreferencesStore(path).readBool(QStringLiteral("shell.navigation_expanded.v1")), true);
}

// Writes still running or queued when the store goes end on their own, in order: the ones nobody awaits
// too, and one whose folder vanished meanwhile fails to its caller without touching anything else.
TEST_F(PreferencesStoreTest, WritesPendingWhenTheStoreGoesFinishOrFailSafely) {
  QCoro::Task<void> last;
  {
    auto store = std::make_unique<PreferencesStore>(path);
    for (int i = 0; i < 5; ++i) {
      // The task object dies at the end of each round without being awaited; that does not cancel
      // a QCoro coroutine, which runs on to its end.
      QCoro::Task<void> dropped = store->setInt(QStringLiteral("n"), i);
      Q_UNUSED(dropped);
    }
    last = store->setText(QStringLiteral("last"), QStringLiteral("yes"));
  }
  // Waiting for the last write is enough: writes run in call order, so the five dropped ones are
  // done by then and n holds the last of 0 to 4.
  runTask(std::move(last));
  EXPECT_EQ(PreferencesStore(path).readInt(QStringLiteral("n")), 4);
  EXPECT_EQ(PreferencesStore(path).readText(QStringLiteral("last")), QStringLiteral("yes"));

  // Held by pointer so that the folder can be deleted in the middle of the test and not only at
  // its end.
  auto gone = std::make_unique<QTemporaryDir>();
  const QString gonePath = gone->filePath(QStringLiteral("preferences.json"));
  QCoro::Task<void> first;
  QCoro::Task<void> second;
  {
    PreferencesStore store(gonePath);
    first = store.setBool(QStringLiteral("a"), true);
    second = store.setBool(QStringLiteral("b"), true);
  }
  runTask(std::move(first));
  gone.reset();
  EXPECT_THROW(runTask(std::move(second)), PreferencesError);
}

}  // namespace
}  // namespace zota
