// The course display editor and the rename dialog in a real window over a real preferences file: the
// rename dialog's debounce, composition and second pass on a fake clock, its name rules and closing, and
// the editor's rows, moves, hiding, saves and account switch.
#include "app/lernio/screens/course_display_editor.h"
#include "app/lernio/screens/course_rename_dialog.h"

#include "app/lernio/screens/lernio_screen_test_support.h"
#include "app/settings/course_display_changes.h"
#include "app/settings/course_display_test_support.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/theme/app_theme.h"
#include "testing/coroutine_runner.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace zota {
namespace {

using testing::CourseDisplayStoreFolder;
using testing::runTask;
using testing::waitUntil;

// Drives the real editor and rename dialog inside a Navigator, over a store that writes to a real
// file. The fixture hands its fake clock to both, so debounce time passes only through
// clock.advance, while file writes run in real time and have to be waited for with drain, runTask
// or waitUntil. A test usually seeds the store, opens a screen, acts through keys, clicks or
// direct calls, lets the frames settle, and then compares the store's settings, its pending edits
// or the stored record. Closed routes are deleted from the event loop, so a test that opens a
// screen again first lets the old one go.
MoodleCourse editorCourse(qint64 id, const QString& shortName, const QString& fullName) {
  MoodleCourse course;
  course.id = id;
  course.shortName = shortName;
  course.fullName = fullName;
  course.visible = true;
  return course;
}

class CourseDisplayEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.resize(1280, 800);
    root.pushPage(new QWidget, QStringLiteral("base"));
    root.show();
    // Course 12 has no short name, so its default name is the full name; the restore test depends
    // on that. The ids ascend in list order, which makes a changed order easy to read in the
    // expectations.
    courses = {editorCourse(11, QStringLiteral("MATH101"), QStringLiteral("Calculus I")),
               editorCourse(12, QString(), QStringLiteral("线性代数")),
               editorCourse(13, QStringLiteral("CS102"), QStringLiteral("Data Structures"))};
  }
  void settle() { testing::settleLernioFrames(); }
  // `shown` is the name on display at opening, which may be a custom one, and is passed apart from
  // the course's own names. The frames settle before the route's content is read; content of
  // another type gives null.
  CourseRenameDialog* openDialog(const MoodleCourse& course, const QString& shown) {
    Route* route = showCourseRenameDialog(&root, folder.store, course, shown, clock);
    settle();
    return qobject_cast<CourseRenameDialog*>(route->content());
  }
  // The editor sits inside the sheet's content, so it is searched for in the tree. The search
  // returns the first editor under `root`, so an earlier one must be gone before this is called
  // again.
  CourseDisplayEditor* openEditor() {
    editorRoute = showCourseDisplayEditor(&root, folder.store, courses, clock);
    settle();
    return root.findChild<CourseDisplayEditor*>();
  }
  // Waits for the store's writes, then for the dialog's save loop.
  void drain(CourseRenameDialog* dialog = nullptr) {
    // Without a dialog the condition holds at once and only the store is waited for. With one, the
    // pointer must stay valid for the whole wait, because each poll reads it.
    EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isSaving(); }));
    // The error handler swallows a failed write, so tests with blocked writes can drain too; they
    // check the failure through the screen's error text.
    runTask(folder.store.ensureCourseDisplaySaved().then([] {}, [](const std::exception&) {}));
    settle();
  }
  // Reads the store's current settings, not the file. An empty result means the course has no
  // custom name and shows its default.
  std::optional<QString> storedName(qint64 id) const {
    const auto found = folder.store.settings().names().find(id);
    return found == folder.store.settings().names().end() ? std::nullopt : std::optional(found->second);
  }
  // Keeps the menu's order and skips entries that are not action items, so comparisons also check
  // the sequence. The result is empty when the row has no menu button, which is also the case for
  // a row that has not been made yet.
  QStringList menuValues(qint64 id) {
    auto* menu = root.findChild<ZotaMenuButton*>(QStringLiteral("course-display-actions-") + QString::number(id));
    QStringList values;
    if (!menu) return values;
    for (const ZotaMenuEntry& entry : menu->entries()) {
      if (const auto* item = std::get_if<MenuActionItemSpec>(&entry)) values << item->value.toString();
    }
    return values;
  }
  static QList<qint64> idsOf(const QList<MoodleCourse>& list) {
    QList<qint64> ids;
    for (const MoodleCourse& course : list) ids << course.id;
    return ids;
  }

  // The clock and the store are declared before `root` so that they are destroyed after it: the
  // screens under `root` hold references to them.
  FakeClock clock;
  CourseDisplayStoreFolder folder;
  Navigator root;
  QList<MoodleCourse> courses;
  // Held weakly: a closed route is deleted from the event loop.
  QPointer<Route> editorRoute;
  // False both for a route that has closed and for one already deleted, so it can be polled while
  // the event loop runs.
  bool editorOpen() const { return editorRoute && editorRoute->isActive(); }
};

TEST_F(CourseDisplayEditorTest, TypingSavesOnce400MillisecondsAfterTheLastKey) {
  CourseRenameDialog* dialog = openDialog(courses[0], QStringLiteral("MATH101"));
  ASSERT_TRUE(dialog);
  QSignalSpy writes(&folder.store, &CourseDisplayPreferenceStore::changed);
  // With the old name selected, the first key replaces it instead of adding to it.
  dialog->nameField()->selectAll();
  for (const QChar letter : QStringLiteral("Calc")) {
    QTest::keyClicks(dialog->nameField(), QString(letter));
    // The loop ends 400 ms after the first key but only 100 ms after the last. A timer that did
    // not restart with each key would already have fired here.
    clock.advance(std::chrono::milliseconds(100));
  }
  // 100 ms from the loop plus 299 makes 399 ms since the last key; the next millisecond reaches
  // the limit.
  clock.advance(std::chrono::milliseconds(299));
  EXPECT_EQ(writes.count(), 0);
  clock.advance(std::chrono::milliseconds(1));
  // The store announces the change during the advance itself; the file is compared only after the
  // drain.
  EXPECT_EQ(writes.count(), 1);
  drain(dialog);
  EXPECT_EQ(storedName(11), QStringLiteral("Calc"));
  EXPECT_EQ(folder.storedRecord()["value"]["names"], (Json{{"11", "Calc"}}));
  auto* status = root.findChild<ToneText*>(QStringLiteral("course-display-name-status"));
  EXPECT_EQ(status->sourceText(), QStringLiteral("已保存到本机"));
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(writes.count(), 1);
}

TEST_F(CourseDisplayEditorTest, AComposingInputMethodWritesNothingUntilCommitted) {
  CourseRenameDialog* dialog = openDialog(courses[1], QStringLiteral("线性代数"));
  QSignalSpy writes(&folder.store, &CourseDisplayPreferenceStore::changed);
  dialog->nameField()->selectAll();
  // Deleting the selection is an edit of its own and starts the debounce. The composition that
  // follows has to hold that save back, although the 2 seconds below exceed the 400 ms.
  QTest::keyClick(dialog->nameField(), Qt::Key_Backspace);
  QInputMethodEvent composing(QStringLiteral("xian"), {});
  QApplication::sendEvent(dialog->nameField(), &composing);
  EXPECT_TRUE(dialog->isComposing());
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(writes.count(), 0);
  EXPECT_FALSE(runTask(dialog->saveCourseName()));  // a save asked meanwhile waits for the commit too
  EXPECT_EQ(writes.count(), 0);

  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("线代"));
  QApplication::sendEvent(dialog->nameField(), &commit);
  EXPECT_FALSE(dialog->isComposing());
  // The commit starts a full new wait of 400 ms; the time spent composing does not count towards
  // it.
  clock.advance(std::chrono::milliseconds(399));
  EXPECT_EQ(writes.count(), 0);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(writes.count(), 1);
  drain(dialog);
  EXPECT_EQ(storedName(12), QStringLiteral("线代"));
}

TEST_F(CourseDisplayEditorTest, AnEditDuringAWriteIsWrittenByASecondPass) {
  CourseRenameDialog* dialog = openDialog(courses[0], QStringLiteral("MATH101"));
  QSignalSpy writes(&folder.store, &CourseDisplayPreferenceStore::changed);
  dialog->nameField()->setPlainText(QStringLiteral("A"));
  clock.advance(std::chrono::milliseconds(400));
  ASSERT_TRUE(dialog->isSaving());  // the file write runs on its worker
  // The clock stands still from here until the drain ends, so the second write cannot come from
  // the debounce. The running save has to notice that the field changed and write again before it
  // reports itself done.
  dialog->nameField()->setPlainText(QStringLiteral("AB"));
  drain(dialog);
  EXPECT_EQ(writes.count(), 2);
  EXPECT_EQ(folder.storedRecord()["value"]["names"], (Json{{"11", "AB"}}));
  clock.advance(std::chrono::seconds(1));  // the debounce of the second edit finds nothing left
  EXPECT_EQ(writes.count(), 2);
}

TEST_F(CourseDisplayEditorTest, NamesFollowTheRulesOfTheStore) {
  runTask(folder.store.recordCourseDisplayEdits({{"name:11", "Analysis"}}));
  // One character here takes four bytes in UTF-8 and two QChars. 150 of them, 300 QChars, are
  // accepted, so the limit is not counted in UTF-16 units.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9A");
  // A letter and its mark count as two: 75 pairs make 150 and pass, 76 make 152 and are refused.
  // The limit therefore counts code points, not the characters a reader sees.
  const QString combining = QStringLiteral("e\u0301");
  const QString rule = QStringLiteral("课程名称最多150个字符，不能包含换行或控制字符");
  const struct {
    const char* label;
    QString typed;
    // Empty means that no custom name is left: clearing the field or typing the course's default
    // name removes the entry instead of storing a copy. For refused input the value is not used,
    // since the seeded name is expected to stay.
    std::optional<QString> stored;  // after the save
    bool refused;
  } cases[] = {
      {"150 emoji", emoji.repeated(150), emoji.repeated(150), false},
      {"151 emoji", emoji.repeated(151), std::nullopt, true},
      {"75 letters with combining marks", combining.repeated(75), combining.repeated(75), false},
      {"76 letters with combining marks", combining.repeated(76), std::nullopt, true},
      {"a line break inside", QStringLiteral("Linear\nAlgebra"), std::nullopt, true},
      {"a NUL", QStringLiteral("Lin") + QChar(0) + QStringLiteral("ear"), std::nullopt, true},
      {"64 KiB pasted", QString(65536, QLatin1Char('x')), std::nullopt, true},
      {"spaces around", QStringLiteral("  Calc  "), QStringLiteral("Calc"), false},
      {"cleared", QString(), std::nullopt, false},
      {"the default name", QStringLiteral("MATH101"), std::nullopt, false},
      {"the name shown at opening", QStringLiteral("Analysis "), QStringLiteral("Analysis"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Accepted cases change or remove the name, so each case starts from the same one. The
    // generation ties the write to the store's present binding.
    runTask(setCourseDisplayName(folder.store, 11, QStringLiteral("Analysis"), folder.store.generation()));
    CourseRenameDialog* dialog = openDialog(courses[0], QStringLiteral("Analysis"));
    dialog->nameField()->setPlainText(c.typed);
    // Saves directly, without the debounce. Text that trims to the name already stored also counts
    // as a success.
    const bool saved = runTask(dialog->saveCourseName());
    drain(dialog);
    EXPECT_EQ(saved, !c.refused);
    EXPECT_EQ(dialog->errorText(), c.refused ? std::optional(rule) : std::nullopt);
    EXPECT_EQ(storedName(11), c.refused ? std::optional(QStringLiteral("Analysis")) : c.stored);
    if (c.refused) {
      QTest::keyClicks(dialog->nameField(), QStringLiteral("y"));  // any edit clears the message
      EXPECT_EQ(dialog->errorText(), std::nullopt);
    }
    Route::of(dialog)->close();
    settle();
  }
}

TEST_F(CourseDisplayEditorTest, ClosingSavesFirstAndAFailedWriteKeepsTheDialogOpen) {
  QSignalSpy writes(&folder.store, &CourseDisplayPreferenceStore::changed);
  CourseRenameDialog* untouched = openDialog(courses[0], QStringLiteral("MATH101"));
  QPointer<Route> first(Route::of(untouched));
  // Nothing was typed, so closing must not write anything, not even the name on display.
  QTest::mouseClick(untouched->findChild<ZotaButton*>(QStringLiteral("course-display-name-done")), Qt::LeftButton);
  settle();
  EXPECT_TRUE(waitUntil([&] { return !first || !first->isActive(); }));
  EXPECT_EQ(writes.count(), 0);

  CourseRenameDialog* dialog = openDialog(courses[0], QStringLiteral("MATH101"));
  Route* route = Route::of(dialog);
  // From here the store's file writes fail until they are unblocked, which makes every attempt to
  // close run into a failed save.
  folder.blockWrites(true);
  dialog->nameField()->setPlainText(QStringLiteral("Calc"));
  QTest::keyClick(dialog->nameField(), Qt::Key_Escape);  // refused: saves, fails, stays
  drain(dialog);
  EXPECT_TRUE(route->isActive());
  EXPECT_EQ(dialog->errorText(), QStringLiteral("未能保存，请重试"));
  auto* retry = dialog->findChild<ZotaButton*>(QStringLiteral("course-display-name-retry"));
  EXPECT_TRUE(retry->isVisibleTo(&root));
  // True means that the back action was handled, not that a route was popped; the dialog is still
  // the active route afterwards.
  EXPECT_TRUE(root.maybePop());  // the back action is refused the same way
  drain(dialog);
  EXPECT_TRUE(route->isActive());

  folder.blockWrites(false);
  QTest::mouseClick(retry, Qt::LeftButton);
  drain(dialog);
  EXPECT_EQ(dialog->errorText(), std::nullopt);
  EXPECT_TRUE(route->isActive());  // a retry saves but does not close
  // Return saves and closes instead of adding a line break, as the stored name below shows.
  QTest::keyClick(dialog->nameField(), Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !route->isActive(); }));
  EXPECT_EQ(folder.storedRecord()["value"]["names"], (Json{{"11", "Calc"}}));
}

TEST_F(CourseDisplayEditorTest, TheAccountSwitchDropsAPendingRename) {
  CourseRenameDialog* dialog = openDialog(courses[0], QStringLiteral("MATH101"));
  // The account switch may close and delete the dialog while events run, so the last drain goes
  // through this weak pointer and waits for the store alone if the dialog is gone.
  QPointer<CourseRenameDialog> guarded(dialog);
  dialog->nameField()->setPlainText(QStringLiteral("Calc"));
  clock.advance(std::chrono::milliseconds(400));
  ASSERT_TRUE(dialog->isSaving());
  folder.store.bindCourseDisplayOwner(QStringLiteral("bob"));
  // Typed after the switch, this text must not reach the new account either, even once its
  // debounce time has passed.
  dialog->nameField()->setPlainText(QStringLiteral("Calculus"));
  drain(dialog);
  clock.advance(std::chrono::seconds(1));
  drain(guarded);
  EXPECT_TRUE(folder.store.settings().isEmpty());  // nothing for bob
  // Checks the raw preference as well: the new account must not even get an empty record.
  EXPECT_EQ(folder.preferences.readText(courseDisplayPreferenceKey(QStringLiteral("bob"))), std::nullopt);
}

TEST_F(CourseDisplayEditorTest, RowsMenusAndWhatASaveWrites) {
  // 99 is in the saved order but no longer enrolled; 13 came later and is not in it.
  runTask(folder.store.applyCourseDisplaySettings(initCourseDisplaySettings({{12, "LA"}}, {11}, {12, 99, 11})));
  CourseDisplayEditor* editor = openEditor();
  ASSERT_TRUE(editor);
  // The saved order gives 12 and 11, course 99 gets no row, and 13 follows because the order does
  // not name it.
  EXPECT_EQ(idsOf(editor->workingCourses()), (QList<qint64>{12, 11, 13}));
  // "restore-name" is offered only for a course with a custom name; the first row has no "up" and
  // the last no "down".
  EXPECT_EQ(menuValues(12), (QStringList{"rename", "restore-name", "hidden", "down"}));
  EXPECT_EQ(menuValues(11), (QStringList{"rename", "hidden", "up", "down"}));
  EXPECT_EQ(menuValues(13), (QStringList{"rename", "hidden", "up"}));
  auto* hiddenRow = root.findChild<QWidget*>(QStringLiteral("course-display-editor-11"));
  // The labels come in the order they were made: the name first, the hidden mark second.
  EXPECT_TRUE(hiddenRow->findChildren<ToneText*>().at(1)->isVisibleTo(&root));  // "已隐藏"

  // Two steps take 13 from the end to the front: 12, 11, 13 becomes 12, 13, 11 and then 13, 12,
  // 11.
  editor->runCourseAction(13, QStringLiteral("up"));
  editor->runCourseAction(13, QStringLiteral("up"));
  // The action toggles. Course 11 was stored as hidden, so this shows it again.
  editor->runCourseAction(11, QStringLiteral("hidden"));
  EXPECT_EQ(idsOf(editor->workingCourses()), (QList<qint64>{13, 12, 11}));
  EXPECT_EQ(menuValues(13), (QStringList{"rename", "hidden", "down"}));
  // A rename arriving meanwhile from elsewhere.
  runTask(folder.store.recordCourseDisplayEdits({{"name:13", "DS"}}));
  runTask(editor->saveCourseDisplay());
  EXPECT_TRUE(waitUntil([&] { return !editorOpen(); }));
  // The other edit's name survives because the save writes only hidden state and order. Course 99
  // moves behind the shown rows but is not dropped.
  EXPECT_EQ(folder.store.settings(), initCourseDisplaySettings({{12, "LA"}, {13, "DS"}}, {}, {13, 12, 11, 99}));
  // Showing a course again is recorded as an explicit false, while the order is recorded as one
  // whole list. The name of 12 is absent because it was applied as settings, not recorded as an
  // edit.
  EXPECT_EQ(folder.store.pendingEdits(), (Json{{"name:13", "DS"}, {"hidden:11", false}, {"order", {13, 12, 11, 99}}}));
}

TEST_F(CourseDisplayEditorTest, OnlyRealDifferencesAreWritten) {
  const struct {
    const char* label;
    CourseDisplaySettings stored;
    std::function<void(CourseDisplayEditor&)> edit;
    Json pending;
  } cases[] = {
      {"hide then unhide", initCourseDisplaySettings(),
       [](CourseDisplayEditor& editor) {
         // Two toggles bring the hidden set back to its state at opening, so there is no
         // difference to write.
         editor.runCourseAction(12, QStringLiteral("hidden"));
         editor.runCourseAction(12, QStringLiteral("hidden"));
       },
       Json::object()},
      {"move and back, stored order empty", initCourseDisplaySettings(),
       [](CourseDisplayEditor& editor) {
         // 11, 12, 13 becomes 12, 13, 11 and then returns. The order is still written, because the
         // full list differs from the empty one stored at opening.
         editor.moveCourse(0, 2);
         editor.moveCourse(2, 0);
       },
       {{"order", {11, 12, 13}}}},
      {"move and back, stored order complete", initCourseDisplaySettings({}, {}, {11, 12, 13}),
       [](CourseDisplayEditor& editor) {
         // The same round trip over a complete stored order ends equal to it, so nothing is
         // written.
         editor.runCourseAction(12, QStringLiteral("down"));
         editor.runCourseAction(12, QStringLiteral("up"));
       },
       Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Applying settings also has to clear the edits left by the case before: the second case ends
    // with an order pending, and the third expects none.
    runTask(folder.store.applyCourseDisplaySettings(c.stored));
    CourseDisplayEditor* editor = openEditor();
    c.edit(*editor);
    runTask(editor->saveCourseDisplay());
    // The editor closes after a successful save even when there was nothing to write.
    EXPECT_TRUE(waitUntil([&] { return !editorOpen(); }));
    EXPECT_EQ(folder.store.pendingEdits(), c.pending);
    settle();
  }
}

TEST_F(CourseDisplayEditorTest, FailedSavesAndRestoresKeepTheEditorOpen) {
  runTask(folder.store.recordCourseDisplayEdits({{"name:12", "LA"}}));
  CourseDisplayEditor* editor = openEditor();
  folder.blockWrites(true);
  editor->runCourseAction(13, QStringLiteral("hidden"));
  runTask(editor->saveCourseDisplay());
  EXPECT_TRUE(editorOpen());
  EXPECT_EQ(editor->errorText(), QStringLiteral("未能保存，请重试"));
  EXPECT_FALSE(editor->isSaving());
  // The working copy outlives the failure, so the student's choice is not lost and can be saved
  // again.
  EXPECT_EQ(editor->workingHidden(), (std::set<qint64>{13}));

  // This fails as well and becomes the action to retry: the button below must repeat the restore
  // of 12, not the earlier save.
  runTask(editor->restoreCourseName(12));
  auto* retry = root.findChild<ZotaButton*>(QStringLiteral("course-display-retry"));
  EXPECT_TRUE(retry->isVisibleTo(&root));
  folder.blockWrites(false);
  QTest::mouseClick(retry, Qt::LeftButton);
  EXPECT_TRUE(waitUntil([&] { return !editor->isSaving(); }));
  EXPECT_EQ(editor->errorText(), std::nullopt);
  EXPECT_EQ(storedName(12), std::nullopt);
  auto* row = root.findChild<QWidget*>(QStringLiteral("course-display-editor-12"));
  EXPECT_EQ(row->findChild<ToneText*>()->sourceText(), QStringLiteral("线性代数"));  // no short name: the full name
  EXPECT_FALSE(menuValues(12).contains(QStringLiteral("restore-name")));

  // A store that lost its owner takes nothing: the save says so and the editor stays.
  CourseDisplayStoreFolder unbound;
  // With no owner bound the store has no account to write for, although its file could be written.
  unbound.store.bindCourseDisplayOwner(std::nullopt);
  Route* route = showCourseDisplayEditor(&root, unbound.store, courses, clock);
  settle();
  // The first editor is still open under the same navigator, so the search starts from this
  // route's content; one from `root` could return the wrong editor.
  auto* lone = qobject_cast<CourseDisplayEditor*>(route->content()->findChild<CourseDisplayEditor*>());
  lone->runCourseAction(11, QStringLiteral("hidden"));
  runTask(lone->saveCourseDisplay());
  EXPECT_TRUE(route->isActive());
  EXPECT_EQ(lone->errorText(), QStringLiteral("未能保存，请重试"));
  route->close();
  settle();
}

TEST_F(CourseDisplayEditorTest, AnAccountSwitchClosesTheEditorAndItsRenameDialog) {
  CourseDisplayEditor* editor = openEditor();
  editor->runCourseAction(11, QStringLiteral("rename"));
  settle();
  // The rename dialog is a route of its own above the editor's sheet, so the switch has two routes
  // to close.
  Route* dialog = root.currentRoute();
  ASSERT_TRUE(qobject_cast<CourseRenameDialog*>(dialog->content()));
  QSignalSpy dialogDone(dialog, &Route::completed);
  folder.store.bindCourseDisplayOwner(QStringLiteral("bob"));
  settle();
  EXPECT_EQ(dialogDone.count(), 1);
  EXPECT_FALSE(editorOpen());
  // Only the base page from SetUp is left.
  EXPECT_EQ(root.routes().size(), 1);
}

TEST_F(CourseDisplayEditorTest, FiveHundredCoursesGetTheirRowsAsTheListScrolls) {
  courses.clear();
  for (int i = 0; i < 500; ++i) courses << editorCourse(1000 + i, QStringLiteral("C%1").arg(i), QStringLiteral("Course %1").arg(i));
  CourseDisplayEditor* editor = openEditor();
  QListWidget* list = editor->list();
  // Counts the items that have a row widget. Rows are made only near the visible part, so this
  // stays far below the number of items.
  const auto rowsMade = [list] {
    int made = 0;
    for (int i = 0; i < list->count(); ++i) made += list->itemWidget(list->item(i)) ? 1 : 0;
    return made;
  };
  EXPECT_GT(rowsMade(), 0);
  // A loose bound on purpose: it proves that rows are not made for the whole list without fixing
  // how far beyond the screen they reach.
  EXPECT_LT(rowsMade(), 100);
  EXPECT_FALSE(list->itemWidget(list->item(499)));
  list->scrollToBottom();
  settle();
  ASSERT_TRUE(list->itemWidget(list->item(499)));
  EXPECT_EQ(menuValues(1499), (QStringList{"rename", "hidden", "up"}));
  // The list is scrolled to the bottom while the course goes to the top, so its row is out of view
  // until the list scrolls back; the menu is read only then.
  editor->moveCourse(499, 0);
  settle();
  EXPECT_EQ(editor->workingCourses().front().id, 1499);
  list->scrollToTop();
  settle();
  EXPECT_EQ(menuValues(1499), (QStringList{"rename", "hidden", "down"}));
}

TEST_F(CourseDisplayEditorTest, TheRowsDrawTheirLookAndOnlyTheCurrentOneItsOutline) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Set before the editor opens, so that its rows are built under the theme being checked.
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    CourseDisplayEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // Hides the second row's course, so the check of that row's edge also shows that hiding leaves
    // the fill unchanged.
    editor->runCourseAction(12, QStringLiteral("hidden"));
    QListWidget* list = editor->list();
    // A click on a row's name makes it current, as a student picks the row to move with the keys.
    const QRect first = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    settle();
    ASSERT_EQ(list->currentRow(), 0);
    const QImage shot = root.grab().toImage();
    const QString shots = QDir(QStringLiteral(ZOTA_BUILD_DIR)).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(shots);
    shot.save(QDir(shots).filePath(QStringLiteral("course-display-editor-%1.png").arg(dark ? "dark" : "light")));
    // Maps a point of the list's viewport to the window and reads it as an image pixel, which
    // needs a device pixel ratio of 1.
    const auto at = [&](QPoint inViewport) { return shot.pixelColor(list->viewport()->mapTo(&root, inViewport)); };
    const AppThemeTokens tokens = dark ? darkAppThemeTokens() : lightAppThemeTokens();
    const QRect second = list->visualItemRect(list->item(1));
    // The outline on the current row's edge; the next row's edge is its own fill.
    EXPECT_EQ(at(QPoint(first.left(), first.center().y())), tokens.primary);
    EXPECT_EQ(at(QPoint(second.left(), second.center().y())), tokens.surface);
    // Four pixels inwards is past the outline, on the current row's own fill, which differs from
    // that of the other rows.
    EXPECT_EQ(at(QPoint(first.left() + 4, first.center().y())), tokens.surfaceMuted);
    // Outside the rounded corners the sheet shows, as between the rows: no selection drawn under a row.
    const QColor between = at(QPoint(first.center().x(), (first.bottom() + second.top()) / 2 + 1));
    // The corner of an item's rectangle lies outside the row's rounded shape, so it must match the
    // gap between two rows.
    EXPECT_EQ(at(first.topLeft()), between);
    EXPECT_EQ(at(second.topLeft()), between);
    editorRoute->close();
    // The next pass looks up the editor by type, so this one has to be deleted first or it would
    // be found again.
    ASSERT_TRUE(waitUntil([&] { return !root.findChild<CourseDisplayEditor*>(); }));
  }
  // The theme belongs to the whole application, so later tests would otherwise start in the dark
  // one.
  applyApplicationTheme(lightThemeData());
}

TEST_F(CourseDisplayEditorTest, DraggingARowMovesItsCourse) {
  CourseDisplayEditor* editor = openEditor();
  QListWidget* list = editor->list();
  // The model move a drop makes.
  ASSERT_TRUE(list->model()->moveRows(QModelIndex(), 0, 1, QModelIndex(), 3));
  settle();
  // The model's destination 3 counts positions before the row is taken out, so it means the end.
  // For moveCourse, which counts the remaining rows, the same move is 0 to 2.
  EXPECT_EQ(idsOf(editor->workingCourses()), (QList<qint64>{12, 13, 11}));
  EXPECT_EQ(menuValues(11), (QStringList{"rename", "hidden", "up"}));
  list->setCurrentRow(2);
  // Row 2 holds course 11 after the drag, so the key moves it to index 1, ahead of 13.
  QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(idsOf(editor->workingCourses()), (QList<qint64>{12, 11, 13}));
  // Each item must still have its widget after both moves, since the items draw nothing of their
  // own beneath it.
  for (int i = 0; i < list->count(); ++i) EXPECT_TRUE(list->itemWidget(list->item(i)));
}

}  // namespace
}  // namespace zota
