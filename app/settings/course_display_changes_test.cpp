// The change maps between two course display values and the store operations that write them.
#include "app/settings/course_display_changes.h"
#include "app/settings/course_display_test_support.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <QSignalSpy>

namespace zota {
namespace {

using testing::runTask;

// Each case is checked both ways: the diff must equal the expected map, and applying that map to
// base must rebuild newer exactly.
TEST(CourseDisplayChangesTest, DiffNamesOnlyWhatDiffers) {
  const struct {
    const char* label;
    CourseDisplaySettings newer;
    CourseDisplaySettings base;
    Json expected;
  } cases[] = {
      {"equal values", initCourseDisplaySettings({{1, "A"}}, {2}, {3, 1}),
       initCourseDisplaySettings({{1, "A"}}, {2}, {3, 1}), Json::object()},
      {"hidden in base and newer", initCourseDisplaySettings({}, {2, 4}), initCourseDisplaySettings({}, {2}),
       {{"hidden:4", true}}},
      {"shown again", initCourseDisplaySettings(), initCourseDisplaySettings({}, {7}), {{"hidden:7", false}}},
      {"same ids reordered", initCourseDisplaySettings({}, {}, {1, 3}), initCourseDisplaySettings({}, {}, {3, 1}),
       {{"order", {1, 3}}}},
      {"order emptied", initCourseDisplaySettings(), initCourseDisplaySettings({}, {}, {3}),
       {{"order", Json::array()}}},
      {"name removed, renamed and added", initCourseDisplaySettings({{2, "B2"}, {3, "C"}}),
       initCourseDisplaySettings({{1, "A"}, {2, "B"}}), {{"name:1", nullptr}, {"name:2", "B2"}, {"name:3", "C"}}},
  };
  for (const auto& c : cases) {
    // Names the failing row, since all cases share the same two assertions.
    SCOPED_TRACE(c.label);
    const Json diff = diffCourseDisplaySettings(c.newer, c.base);
    EXPECT_EQ(diff, c.expected);
    EXPECT_EQ(applyCourseDisplayEdits(c.base, diff), c.newer);
  }
}

using testing::CourseDisplayStoreFolder;

TEST(CourseDisplayChangesTest, EditsApplyTheDifferenceToTheCurrentValue) {
  CourseDisplayStoreFolder folder;
  CourseDisplayPreferenceStore& store = folder.store;
  const CourseDisplaySettings base = store.settings();
  // Another device's rename arrives after the editor took its base.
  runTask(store.recordCourseDisplayEdits({{"name:5", "Remote"}, {"hidden:8", true}}));
  // Created after the remote edit, so the counts below cover only the editor's own calls.
  QSignalSpy changes(&store, &CourseDisplayPreferenceStore::changed);
  // Base is empty, so the diff is just "hidden:9" true and the order [9,5]. Newer lacks course 5's
  // name and hidden course 8, but base lacks them too, so neither is removed.
  runTask(applyCourseDisplayEdits(store, initCourseDisplaySettings({}, {9}, {9, 5}), base));
  EXPECT_EQ(store.settings(), initCourseDisplaySettings({{5, "Remote"}}, {8, 9}, {9, 5}));
  EXPECT_EQ(store.pendingEdits(), (Json{{"name:5", "Remote"}, {"hidden:8", true}, {"hidden:9", true}, {"order", {9, 5}}}));
  EXPECT_FALSE(store.isAccepted());
  // Recording notifies once, before the save; a successful save adds no second signal.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(folder.storedRecord()["value"], courseDisplayToJson(store.settings()));

  // Showing it again in a later edit replaces the pending entry; no difference writes nothing.
  runTask(applyCourseDisplayEdits(store, initCourseDisplaySettings(), initCourseDisplaySettings({}, {9})));
  EXPECT_EQ(store.pendingEdits()["hidden:9"], false);
  runTask(applyCourseDisplayEdits(store, base, base));
  // The second signal comes from showing course 9 again. Passing base twice gives an empty diff,
  // which returns before the store is called.
  EXPECT_EQ(changes.count(), 2);

  // An unbound store is left alone.
  store.bindCourseDisplayOwner(std::nullopt);
  // Unbinding clears the owner, so this returns without recording; calling
  // recordCourseDisplayEdits directly would throw instead.
  runTask(applyCourseDisplayEdits(store, initCourseDisplaySettings({}, {1}), base));
  EXPECT_TRUE(store.settings().isEmpty());
}

// Follows one name through a save, a repeat, a failed removal and a retry, to show when
// setCourseDisplayName touches the disk.
TEST(CourseDisplayChangesTest, RenamingWritesOnlyAChangeOrARetry) {
  CourseDisplayStoreFolder folder;
  CourseDisplayPreferenceStore& store = folder.store;
  const qint64 generation = store.generation();
  runTask(setCourseDisplayName(store, 4, QStringLiteral("Algebra"), generation));
  EXPECT_EQ(store.settings().names().at(4), QStringLiteral("Algebra"));
  EXPECT_EQ(store.pendingEdits(), (Json{{"name:4", "Algebra"}}));

  QSignalSpy changes(&store, &CourseDisplayPreferenceStore::changed);
  // With writes blocked, any attempted save fails, so the next call passing shows that it wrote
  // nothing.
  folder.blockWrites(true);
  runTask(setCourseDisplayName(store, 4, QStringLiteral("Algebra"), generation));  // stored: nothing written
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(store.hasError());
  // Removing the name is a real difference. It is applied in memory first, then the save fails and
  // its exception reaches the caller, leaving memory and disk apart.
  EXPECT_THROW(runTask(setCourseDisplayName(store, 4, std::nullopt, generation)), PreferencesError);
  EXPECT_TRUE(store.hasError());
  EXPECT_TRUE(store.settings().names().empty());  // kept in memory
  EXPECT_EQ(folder.storedRecord()["value"]["names"], (Json{{"4", "Algebra"}}));

  // The same (now stored) name again rewrites the record once the disk takes it.
  folder.blockWrites(false);
  changes.clear();
  // Name 4 is already gone from memory, so the diff is empty; the error flag alone sends this call
  // to rewriteCourseDisplayRecord.
  runTask(setCourseDisplayName(store, 4, std::nullopt, generation));
  EXPECT_FALSE(store.hasError());
  // The rewrite notifies once, after its save succeeds.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(folder.storedRecord()["value"]["names"], Json::object());
  // The removal stays pending as null, having replaced the earlier "Algebra" entry under the same
  // key.
  EXPECT_EQ(folder.storedRecord()["pending"], (Json{{"name:4", nullptr}}));
  EXPECT_NO_THROW(runTask(store.ensureCourseDisplaySaved()));
}

TEST(CourseDisplayChangesTest, RenamingRefusesAnExpiredBindingAndBadNames) {
  CourseDisplayStoreFolder folder;
  CourseDisplayPreferenceStore& store = folder.store;
  const qint64 generation = store.generation();
  // Returns the error text, or "saved" when nothing is thrown, so that each expectation below is a
  // single comparison.
  const auto message = [&](qint64 expected, std::optional<QString> name) -> std::string {
    try {
      runTask(setCourseDisplayName(store, 1, std::move(name), expected));
    } catch (const Error& error) {
      return error.text().toStdString();
    }
    return "saved";
  };
  EXPECT_EQ(message(generation + 1, QStringLiteral("A")), "Preferences binding expired");
  // 151 characters is one over the limit; the 150-character name further down is accepted.
  EXPECT_EQ(message(generation, QString(151, QLatin1Char('x'))), "Invalid display name");
  // A line feed is 0x0A, within the control range up to 0x1F that names may not contain.
  EXPECT_EQ(message(generation, QStringLiteral("a\nb")), "Invalid display name");
  EXPECT_TRUE(store.settings().isEmpty());
  EXPECT_EQ(message(generation, QString(150, QLatin1Char('x'))), "saved");
  store.bindCourseDisplayOwner(QStringLiteral("bob"));
  // A change of owner raises the generation, so the current number minus one stands for a binding
  // already replaced.
  EXPECT_EQ(message(store.generation() - 1, QStringLiteral("A")), "Preferences binding expired");
  store.dispose();
  // dispose() leaves the generation as it was, so here the refusal comes from the disposed check
  // and not from the number.
  EXPECT_EQ(message(store.generation(), QStringLiteral("A")), "Preferences binding expired");
}

}  // namespace
}  // namespace zota
