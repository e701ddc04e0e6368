// The "管理课程" editor as the Lernio tab opens it, against the fake course platform over HTTPS: the rail
// and the course list follow its edits at once and after a restart, a refused write shows in the rail, and
// screenshots of the editor and the rename dialog (the build folder's "screenshots").
#include "app/lernio/screens/course_display_editor.h"
#include "app/lernio/screens/course_rename_dialog.h"
#include "app/lernio/screens/lernio_page.h"

#include "app/base/preferences_store.h"
#include "app/settings/course_display_preference_store.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/lernio/screens/lernio_screen_test_support.h"
#include "testing/school_session_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTest>

namespace zota {
namespace {

using testing::runTask;
using testing::campus::CampusJson;

// One course in the shape of the platform's answer; each course made here is marked visible, so a
// course missing from the rail was hidden by the display edits. The short name may be empty, as
// for 303.
CampusJson enrolledCourse(qint64 id, const char* fullName, const char* shortName) {
  return {{"id", id}, {"fullname", fullName}, {"shortname", shortName}, {"visible", 1}};
}

// Each test starts signed in with the same four courses and an empty navigator. The page is not
// opened by SetUp: tests call openPage() themselves, and a second call in the same test plays the
// part of a restart.
class CourseDisplayPageTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    // The answer has to be in place before loadEnrolledCourses() asks for it. Its order, 301 to
    // 304, is the order that the moves in the tests start from.
    platform.setAnswer(testing::kCoursesFunction,
                       CampusJson::array({enrolledCourse(301, "高等数学（上）", "MATH1001"),
                                          enrolledCourse(302, "Introduction to Programming", "CS101"),
                                          enrolledCourse(303, "大学英语读写", ""),
                                          enrolledCourse(304, "Linear Algebra and Its Applications", "MATH2002")}));
    runTask(controller->loadEnrolledCourses());
    // The path stays the same for the whole test, so that a second openPage() reads what the first
    // one wrote.
    preferencesPath = state.filePath("course-display-page-preferences.json");
    root = std::make_unique<Navigator>();
    root->resize(1280, 800);
    root->show();
  }
  void TearDown() override {
    // Users go before what they use: the page under root holds plain pointers to the store and the
    // preferences, and the store was built on the preferences object. The fixture's own parts,
    // such as the controller, go last.
    root.reset();
    displayStore.reset();
    preferences.reset();
    SchoolSessionFixture::TearDown();
  }

  // A fresh start: a new preferences object on the same file, a new store and a new page.
  void openPage() {
    while (root->canPop()) root->pop();
    // The loop above stops at the bottom route, which canPop() does not count, so that one is
    // closed directly. Settling then lets the old page go while its store and preferences still
    // exist.
    if (root->currentRoute()) root->currentRoute()->close();
    settle();
    // The old store refers to the old preferences object, which the next assignment destroys, so
    // the store has to go first.
    displayStore.reset();
    preferences = std::make_unique<PreferencesStore>(preferencesPath);
    displayStore = std::make_unique<CourseDisplayPreferenceStore>(*preferences);
    LernioPageInputs inputs;
    inputs.controller = controller.get();
    inputs.navigation = &navigation;
    inputs.courseDisplayStore = displayStore.get();
    inputs.preferences = preferences.get();
    inputs.clock = &clock;
    // The test keeps a plain pointer and never deletes the page. After another openPage(), widgets
    // and editors found under the old page must not be used; look them up again.
    page = new LernioPage(std::move(inputs));
    root->pushPage(page, QStringLiteral("lernio"));
    settle();
  }
  void settle() { testing::settleLernioFrames(); }
  // Several widgets can carry the same name, so the first one that would be visible inside root is
  // taken. Null means that none is shown, which the tests use as proof that a course is hidden.
  QWidget* shownWidget(const QString& key) const {
    for (QWidget* widget : root->findChildren<QWidget*>(key)) {
      if (widget->isVisibleTo(root.get())) return widget;
    }
    return nullptr;
  }
  // An entry that is not shown gives an empty string, so comparing with a label fails the test
  // rather than crashing it.
  QString railLabel(qint64 id) const {
    QWidget* entry = shownWidget(QStringLiteral("lernio-navigation-course-") + QString::number(id));
    return entry ? entry->findChild<ToneText*>()->sourceText() : QString();
  }
  // Gives null when the entry or the editor does not turn up in time; callers must check with
  // ASSERT_TRUE before using it.
  CourseDisplayEditor* openEditorFromRail() {
    if (!page->layoutNow().paneShown) {
      page->openDrawer();
      settle();
    }
    // The entry takes taps once the page's display store has loaded and has its owner, which a busy
    // machine may take more than a few frames for.
    TapSurface* entry = nullptr;
    // The entry is looked up again on each pass, since settling may rebuild the rail. EXPECT is
    // used because GoogleTest's ASSERT macros only work in functions that return void.
    EXPECT_TRUE(testing::waitUntil([&] {
      settle();
      entry = qobject_cast<TapSurface*>(shownWidget(QStringLiteral("lernio-manage-courses")));
      return entry && entry->isTappable();
    }));
    if (!entry) return nullptr;
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    // The outcome of the wait is not checked here: after a timeout the lookup below returns null
    // and the caller's assertion reports it.
    testing::waitUntil([&] { return root->findChild<CourseDisplayEditor*>() != nullptr; });
    settle();
    return root->findChild<CourseDisplayEditor*>();
  }
  CourseRenameDialog* renameDialog() {
    testing::waitUntil([&] { return root->findChild<CourseRenameDialog*>() != nullptr; });
    return root->findChild<CourseRenameDialog*>();
  }
  void waitForWrites() {
    // The second handler swallows a failed save, so that it does not throw out of runTask(); the
    // tests judge the outcome by what the rail shows.
    runTask(displayStore->ensureCourseDisplaySaved().then([] {}, [](const std::exception&) {}));
    settle();
  }
  // A directory where the atomic write puts its temporary file makes the next write fail; writes still in
  // flight (the page's own, not awaited) are let finish first, or one of them would meet it.
  bool blockWrites() {
    if (!testing::waitUntil([&] { return !preferences->hasPendingWrite(); })) return false;
    // mkdir() also returns false when the directory is already there, so each successful call
    // needs a matching rmdir() before the next one.
    return QDir().mkdir(preferencesPath + QStringLiteral(".tmp"));
  }
  void shoot(const QString& name) { EXPECT_TRUE(testing::saveLernioScreenshot(*root, name)); }

  QString preferencesPath;
  ShellNavigationState navigation;
  // Members are destroyed in reverse order, so the order preferences, store, navigator gives the
  // same teardown as TearDown() should it not have run.
  std::unique_ptr<PreferencesStore> preferences;
  std::unique_ptr<CourseDisplayPreferenceStore> displayStore;
  std::unique_ptr<Navigator> root;
  LernioPage* page = nullptr;
};

TEST_F(CourseDisplayPageTest, EditsShowInTheRailAndTheListAtOnceAndAfterARestart) {
  openPage();
  EXPECT_EQ(railLabel(301), QStringLiteral("MATH1001"));
  CourseDisplayEditor* editor = openEditorFromRail();
  ASSERT_TRUE(editor);
  editor->runCourseAction(301, QStringLiteral("rename"));
  settle();
  auto* dialog = renameDialog();
  ASSERT_TRUE(dialog);
  dialog->nameField()->setPlainText(QStringLiteral("高数"));
  QTest::mouseClick(dialog->findChild<ZotaButton*>(QStringLiteral("course-display-name-done")), Qt::LeftButton);
  // The editor is used again below, so the dialog has to be gone and the rail settled before the
  // new name is read.
  ASSERT_TRUE(testing::waitUntil([&] { return !root->findChild<CourseRenameDialog*>(); }));
  settle();
  EXPECT_EQ(railLabel(301), QStringLiteral("高数"));  // names are saved at once
  editor->runCourseAction(303, QStringLiteral("hidden"));
  editor->runCourseAction(304, QStringLiteral("up"));
  // Two moves put 304 before 302 whether or not the hidden 303 still holds its place between them:
  // 301, 302, 303, 304 becomes 301, 302, 304, 303 and then 301, 304, 302, 303. The layout check
  // after the restart asks for no more than that.
  editor->runCourseAction(304, QStringLiteral("up"));
  QTest::mouseClick(editor->findChild<ZotaButton*>(QStringLiteral("course-display-save")), Qt::LeftButton);
  ASSERT_TRUE(testing::waitUntil([&] { return !root->findChild<CourseDisplayEditor*>(); }));
  // Without this wait the state line could still be that of a running save, and the restart below
  // could read the file too early.
  waitForWrites();
  EXPECT_EQ(shownWidget(QStringLiteral("lernio-navigation-course-303")), nullptr);
  auto* manage = shownWidget(QStringLiteral("lernio-manage-courses"));
  ASSERT_TRUE(manage);
  // The entry's second text is the line with the save state; the first is not checked.
  EXPECT_EQ(manage->findChildren<ToneText*>().value(1)->sourceText(), QStringLiteral("已保存在本机，等待同步"));

  openPage();  // a restart
  EXPECT_EQ(railLabel(301), QStringLiteral("高数"));
  EXPECT_EQ(shownWidget(QStringLiteral("lernio-navigation-course-303")), nullptr);
  selectLernioSection(page->state(), LernioSection::myCourses);
  settle();
  QWidget* moved = shownWidget(QStringLiteral("lernio-course-304"));
  QWidget* after = shownWidget(QStringLiteral("lernio-course-302"));
  ASSERT_TRUE(moved && after);
  // The layout index stands for the place in the list. The platform still answers with 302 before
  // 304, so this order can only come from the saved edits.
  EXPECT_LT(moved->parentWidget()->layout()->indexOf(moved), after->parentWidget()->layout()->indexOf(after));

  // The course list's own button; "恢复原名" brings the short name back.
  QTest::mouseClick(shownWidget(QStringLiteral("lernio-course-list-manage")), Qt::LeftButton);
  settle();
  // The earlier editor belonged to the page before the restart, so the pointer is fetched anew.
  editor = root->findChild<CourseDisplayEditor*>();
  ASSERT_TRUE(editor);
  runTask(editor->restoreCourseName(301));
  settle();
  selectLernioSection(page->state(), LernioSection::dashboard);
  settle();
  // With the own name gone, the label falls back to the platform's short name, not to the full
  // name.
  EXPECT_EQ(railLabel(301), QStringLiteral("MATH1001"));
}

TEST_F(CourseDisplayPageTest, ARefusedWriteShowsInTheRail) {
  openPage();
  CourseDisplayEditor* editor = openEditorFromRail();
  ASSERT_TRUE(editor);
  // Blocked only once the editor is open, so that opening the page does not itself run into the
  // failure.
  ASSERT_TRUE(blockWrites());
  editor->runCourseAction(302, QStringLiteral("hidden"));
  // Awaited directly instead of clicked, so the refusal has reached errorText() by the time it is
  // read.
  runTask(editor->saveCourseDisplay());
  settle();
  EXPECT_EQ(editor->errorText(), QStringLiteral("未能保存，请重试"));
  auto* manage = shownWidget(QStringLiteral("lernio-manage-courses"));
  ASSERT_TRUE(manage);
  EXPECT_EQ(manage->findChildren<ToneText*>().value(1)->sourceText(), QStringLiteral("本机保存失败，请重试"));
  // rmdir() removes only an empty directory, so this also shows that nothing was written into it.
  ASSERT_TRUE(QDir().rmdir(preferencesPath + QStringLiteral(".tmp")));
}

// Two languages, two themes and two widths give eight rounds of four pictures, 32 in all.
TEST_F(CourseDisplayPageTest, Screenshots) {
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale::fromTag(u"en")) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        // For example, width 600 with the dark theme in English gives "_narrow_dark_en".
        const QString suffix = QStringLiteral("_") + (width == 1280 ? "wide" : "narrow") + (dark ? "_dark" : "_light") +
                               (english ? "_en" : "_zh");
        // Drops the edits of the round before, so each picture starts from the same courses. In
        // the first round there may be no file, and the result is ignored.
        QFile::remove(preferencesPath);
        root->resize(width, width == 1280 ? 800 : 900);
        openPage();
        // Recorded through the store before the editor opens, so the picture has a renamed course
        // and a hidden one.
        runTask(displayStore->recordCourseDisplayEdits({{"name:302", "编程入门"}, {"hidden:303", true}}));
        CourseDisplayEditor* editor = openEditorFromRail();
        ASSERT_TRUE(editor);
        editor->runCourseAction(304, QStringLiteral("up"));
        shoot(QStringLiteral("course_display_editor") + suffix);

        editor->runCourseAction(301, QStringLiteral("rename"));
        settle();
        auto* dialog = renameDialog();
        ASSERT_TRUE(dialog);
        dialog->nameField()->setPlainText(QStringLiteral("高等数学（上）· 周三班"));
        shoot(QStringLiteral("course_rename_counter") + suffix);
        // One character repeated 160 times. The dialog has to stay open after this save, because
        // the next step types into it again.
        dialog->nameField()->setPlainText(QString(160, QChar(0x6570)));
        runTask(dialog->saveCourseName());
        shoot(QStringLiteral("course_rename_limit") + suffix);
        ASSERT_TRUE(blockWrites());
        dialog->nameField()->setPlainText(QStringLiteral("高数"));
        runTask(dialog->saveCourseName());
        shoot(QStringLiteral("course_rename_retry") + suffix);
        // Has to go before the next round, whose own writes and mkdir() would otherwise run into
        // it.
        ASSERT_TRUE(QDir().rmdir(preferencesPath + QStringLiteral(".tmp")));
        // Closes just the dialog; the editor below it is popped by the next openPage().
        Route::of(dialog)->close();
        settle();
      }
    }
  }
  // Text and theme belong to the whole application and outlive this test, so they are put back for
  // the tests after it.
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
