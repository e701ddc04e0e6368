// The app's root view against a running campus sandbox, as `scripts/run.sh` opens it: the login page,
// signing in with the demo student, then every tab of the shell, light and dark, 1280 and 600 px wide.
// Screenshots go to ZOTA_BUILD_DIR/screenshots/sandbox. Needs root (port 443 and Dovecot) and a display.

#include "sandbox/sandbox_ui_app.h"

#include "app/schedule/model/timetable_json.h"

namespace zota::sandbox {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// Starts the app twice over one keyring and one app folder, so that the second start finds what
// the first left behind. The first app signs in and its settled timetable is copied; the second
// must show an equal one while its own request still hangs on a stalled page. Being seen during
// that load is what tells the cached timetable from a freshly fetched one.
TEST(CampusSandboxUiTest, ARestartShowsTheCachedTimetableBeforeMisAnswers) {
  // GTEST_SKIP returns from the test body, so this check stands before the sandbox is constructed:
  // on a machine without the needed rights nothing has been started yet and nothing has to be
  // taken down.
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  // The run owns the sandbox, the keyring and the app folder that each app is given. Locals are
  // destroyed in reverse order, so declaring the run before the apps keeps all three alive until
  // the last app is gone.
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  CampusSandbox& sandbox = run.sandbox;
  // Declared outside the inner block because the snapshot has to outlive the first app, whose
  // session owns the timetable it is copied from.
  std::optional<TimetableSnapshot> first;
  {
    // The block bounds the first app's life. It is destroyed at the closing brace, so the second
    // one is a real restart and the two never run over the same folder at once.
    SandboxApp app(sandbox, run.keyring, run.appFolder.path());
    ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
    // runTask waits for the coroutine and hands back its result, so the outcome can be compared as
    // a plain value on the next line.
    const LoginOutcome outcome = testing::runTask(
        app.session->loginWithCredentials(false, sandbox.student().password, true, sandbox.student().number));
    ASSERT_EQ(outcome, LoginOutcome::succeeded);
    // Both halves are needed. A timetable can be there while a load is still running, which is
    // just what the restart below shows, and copying it then could catch a snapshot that is about
    // to be replaced.
    ASSERT_TRUE(waitUntil([&] { return app.session->timetable() && !app.session->isTimetableLoading(); }, 30s));
    // Copies the snapshot itself, not the session's pointer, which would dangle once the block
    // ends.
    first = *app.session->timetable();
    // The cache entry is keyed by the student number and written apart from the load. Leaving the
    // block before the key is in the preferences and the stores are quiet could end the app ahead
    // of its write, and the restart would have nothing to show.
    ASSERT_TRUE(waitUntil([&] {
      return app.preferences.contains(timetableCacheKey(sandbox.student().number)) && app.storesAreQuiet();
    }, 10s));
  }
  // Has to be in place before the second app is constructed, as its start may ask for the
  // timetable at once. The three seconds hold the answer back long enough to look at the screen
  // state in between.
  sandbox.peers().mis->addTimetableFault(testing::campus::MisPageFault::stalled(3s));
  SandboxApp again(sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return again.session->timetable() != nullptr; }, 30s));
  // This is the proof that the timetable came from the cache: the load is still open, so the
  // snapshot seen here cannot be its answer.
  EXPECT_TRUE(again.session->isTimetableLoading());
  // Both sides are dereferenced, so the contents are compared. The objects belong to two different
  // sessions and their addresses would never match.
  EXPECT_EQ(*again.session->timetable(), *first);
  ASSERT_TRUE(waitUntil([&] { return !again.session->isTimetableLoading(); }, 30s));
  // The stall delays the answer without failing it, so the load that ends here must leave no error
  // text behind.
  EXPECT_FALSE(again.session->timetableErrorText());
}

// With the "timetable-503" fault the load tries three times and the home card says why, with no class.
TEST(CampusSandboxUiTest, TheTimetableFaultShowsItsTextOnTheHomeCard) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  // Set before the app exists, so that the first timetable load already meets it. The sign-in
  // below is still expected to succeed: the fault is about the timetable alone.
  run.sandbox.applyFault(QStringLiteral("timetable-503"));
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  const LoginOutcome outcome = testing::runTask(
      app.session->loginWithCredentials(false, run.sandbox.student().password, true, run.sandbox.student().number));
  ASSERT_EQ(outcome, LoginOutcome::succeeded);
  // The error text marks the end of the load, all of its tries included. The request count further
  // down is only meaningful after this wait; read earlier it could be 1 or 2.
  ASSERT_TRUE(waitUntil([&] { return app.session->timetableErrorText().has_value(); }, 30s));
  EXPECT_EQ(*app.session->timetableErrorText(), QStringLiteral("课表请求失败（HTTP 503）。"));
  // No app has run over this folder before, so there is no cached week to fall back on and the
  // failed load leaves the pointer null. The restart in the next test shows the other case, an
  // error beside a cached week.
  EXPECT_EQ(app.session->timetable(), nullptr);
  // Three requests are the tries of one load. A higher number would mean that a second load was
  // started as well, a lower one that the load gave up early.
  EXPECT_EQ(run.sandbox.peers().mis->timetableRequests().size(), 3);
  settle();
  auto* card = app.root->findChild<HomeSummaryCard*>(QStringLiteral("home-next-course-card"));
  ASSERT_NE(card, nullptr);
  app.shootBothThemesAndWidths(QStringLiteral("timetable-503-home"));
}

// The timetable tab over the "timetable-503" fault: with nothing cached the failure view and its retry; after
// a first start that loaded the week and switched the list layout on and the deadlines off, a restart keeps
// both switches and shows the cached week under the error banner.
TEST(CampusSandboxUiTest, TheTimetableTabShowsTheFaultAndKeepsItsSwitchesAcrossARestart) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  // Selects the schedule tab before asking for its page and lets the window settle in between.
  // Null stands for two cases, no shell yet or a page of another type, so the callers assert on
  // the result before using it.
  const auto schedulePage = [](SandboxApp& app) -> TimetablePage* {
    HomeShell* shell = app.shell();
    if (!shell) return nullptr;
    shell->selectShellTab(AppTab::schedule);
    settle();
    return qobject_cast<TimetablePage*>(shell->tabPage(AppTab::schedule));
  };
  // Finds the widget by name among those that are shown, since findChildren also returns hidden
  // ones. isVisibleTo(root) looks at the chain from the child up to root only, so the answer does
  // not depend on whether root itself is on the screen. Within this test the lambda hides the
  // shared helper of the same name.
  const auto shownChild = [](QWidget* root, const QString& name) -> QWidget* {
    for (QWidget* child : root->findChildren<QWidget*>(name)) {
      if (child->isVisibleTo(root)) return child;
    }
    return nullptr;
  };
  {
    // The first start runs without the fault, because the restart needs a loaded week in the
    // cache. The block ends this app before the fault is switched on.
    SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
    ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
    ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
    ASSERT_TRUE(waitUntil([&] { return app.session->timetable() && !app.session->isTimetableLoading(); }, 30s));
    TimetablePage* page = schedulePage(app);
    ASSERT_NE(page, nullptr);
    // The demo week's grid: a course block opens its sheet, a deadline marker its own.
    const auto firstShown = [&](const QString& prefix) -> QWidget* {
      // Matches by prefix because the object names carry something of their own after it. The
      // first visible match is enough: the test needs one course block and one deadline marker,
      // whichever they are.
      for (QWidget* child : page->findChildren<QWidget*>()) {
        if (child->objectName().startsWith(prefix) && child->isVisibleTo(page)) return child;
      }
      return nullptr;
    };
    // Each pair is the name prefix of the thing to tap and the full name of the sheet the tap must
    // open.
    const std::pair<QString, QString> taps[] = {
        {QStringLiteral("schedule-course-hit-"), QStringLiteral("schedule-course-detail-sheet")},
        {QStringLiteral("schedule-deadline-hit-"), QStringLiteral("schedule-deadline-detail-sheet")}};
    for (const auto& [target, sheetKey] : taps) {
      SCOPED_TRACE(target.toStdString());
      QWidget* hit = firstShown(target);
      ASSERT_NE(hit, nullptr) << "the demo week shows one";
      QTest::mouseClick(hit, Qt::LeftButton, {}, hit->rect().center());
      QWidget* sheet = nullptr;
      // The assignment sits inside the condition, so the pointer found by the last poll is still
      // at hand after the wait. On success it is never null, and the sheet can be used without
      // another search.
      ASSERT_TRUE(waitUntil([&] { return (sheet = app.root->findChild<QWidget*>(sheetKey)) != nullptr; }, 5s));
      QTest::qWait(400);  // the modal's entry
      app.shoot(1280, false, QStringLiteral("schedule-") + sheetKey);
      // The sheet is closed before the next round, so that the deadline marker is clicked on the
      // bare grid and not beneath the course's sheet.
      Route::of(sheet)->close();
      settle();
    }
    page->state().setWeekLayout(ScheduleWeekLayout::list);
    // A toggle flips whatever is there, so the result depends on the start value. The assertion
    // after it makes sure that the overlay really went from on to off; only then does an overlay
    // that is off after the restart say anything about storage.
    page->state().toggleDeadlineOverlay();
    ASSERT_FALSE(page->state().showDeadlines());
    // The two switches are written in the background. Without this wait the app could be destroyed
    // first, and the restart would read the old values.
    waitForHabitWrites(app);
  }
  // Comes between the two starts on purpose: the first one had to load a real week, the second has
  // to fail and fall back on it.
  run.sandbox.applyFault(QStringLiteral("timetable-503"));
  {
    SandboxApp again(run.sandbox, run.keyring, run.appFolder.path());
    // There is no login step here. The keyring still holds what the first start stored, so the
    // second app is expected to reach the shell by itself.
    ASSERT_TRUE(waitUntil([&] { return again.branch() == HomeGate::Branch::shell; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return again.session->timetableErrorText().has_value(); }, 30s));
    // The failed load must leave the cached snapshot in place: error text and timetable are both
    // set now, which is the state the banner is for.
    ASSERT_NE(again.session->timetable(), nullptr) << "the cached week";
    TimetablePage* page = schedulePage(again);
    ASSERT_NE(page, nullptr);
    // The stored switches reach the page a moment after the start, so the layout is polled for.
    // Once the list layout is there, the deadline switch is read directly.
    ASSERT_TRUE(waitUntil([&] { return page->state().layout() == ScheduleWeekLayout::list; }, 10s));
    EXPECT_FALSE(page->state().showDeadlines());
    EXPECT_TRUE(shownSoon(page, QStringLiteral("schedule-error-banner")));
    // Either board will do, since the list layout may be drawn by one or the other; the test asks
    // only that one of them is shown under the banner.
    EXPECT_TRUE(shownChild(page, QStringLiteral("schedule-mac-agenda-board")) ||
                shownChild(page, QStringLiteral("schedule-week-board")));
    again.shootBothThemesAndWidths(QStringLiteral("timetable-503-cached"));
  }
  // A student with nothing cached gets the failure view with its retry.
  QTemporaryDir freshFolder;
  // Same keyring, new folder: the stored sign-in may still be usable while the timetable cache and
  // the stored switches are not there. That is why the next wait accepts the shell as well as the
  // login page.
  SandboxApp fresh(run.sandbox, run.keyring, freshFolder.path());
  ASSERT_TRUE(waitUntil([&] { return fresh.branch() == HomeGate::Branch::shell || loginPageReady(fresh); }, 30s));
  // Signs in only if the app did not get to the shell by itself; in the shell there would be no
  // login page to fill in.
  if (fresh.branch() != HomeGate::Branch::shell) {
    ASSERT_TRUE(signInAndOpenTheShell(fresh, run.sandbox));
  }
  ASSERT_TRUE(waitUntil([&] { return fresh.session->timetableErrorText().has_value(); }, 30s));
  // With no cache in the new folder the same fault now leaves no timetable at all. This is what
  // selects the failure view in place of the banner over a cached week.
  ASSERT_EQ(fresh.session->timetable(), nullptr);
  TimetablePage* page = schedulePage(fresh);
  ASSERT_NE(page, nullptr);
  // The page asks once more when it first shows without a timetable; that load fails the same way.
  EXPECT_TRUE(waitUntil([&] { return shownChild(page, QStringLiteral("schedule-retry-button")) != nullptr; }, 30s));
  fresh.shootBothThemesAndWidths(QStringLiteral("timetable-503-failure"));
}

// The reminder rows' choices are the student's: both switches, a custom course lead of 45 minutes and a
// fixed deadline policy of two leads with quiet hours 23:00–07:00 read back the same after a restart.
TEST(CampusSandboxUiTest, TheReminderChoicesSurviveARestart) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  DeadlineReminderPolicy fixed;
  fixed.mode = DeadlineReminderMode::fixed;
  // Two hours and one day in minutes. They are given shortest first on purpose; the check after
  // the restart expects them back as 1440, 120, so the longest lead comes first once the policy
  // has been stored.
  fixed.leadMinutes = {120, 1440};
  // Times of day count in minutes from midnight: 23 * 60 is 1380 and 7 * 60 is 420. The start is
  // greater than the end, so the quiet span runs across midnight, the case worth storing and
  // reading back.
  fixed.quietStartMinutes = 23 * 60;
  fixed.quietEndMinutes = 7 * 60;
  {
    SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
    ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
    ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
    // A reference into the app's root state, valid only inside this block. The restarted app has a
    // state of its own and is asked for it anew.
    ReminderSettingsState& reminders = app.root->state().reminderSettings();
    // Waits for the initial reads, so that a stored value arriving late cannot compete with the
    // choices made below.
    ASSERT_TRUE(waitUntil([&] { return !reminders.courseLoading() && !reminders.deadlineLoading(); }, 10s));
    // The switches start on; each is turned off and on again through the rows' path.
    for (const bool on : {false, true}) {
      // The setters answer with an optional that is empty on success, so comparing with nullopt
      // also prints the message if one comes back. The loop ends on true, which is the value the
      // restart is checked for.
      EXPECT_EQ(testing::runTask(reminders.setCourseRemindersEnabled(on)), std::nullopt);
      EXPECT_EQ(testing::runTask(reminders.setDeadlineRemindersEnabled(on)), std::nullopt);
    }
    EXPECT_EQ(testing::runTask(reminders.saveCourseLeadMinutes(45)), std::nullopt);
    EXPECT_EQ(testing::runTask(reminders.saveDeadlineReminderPolicy(fixed)), std::nullopt);
    // The choices are written in the background; the app may only end once they are stored, or the
    // restart would be judged on old values.
    waitForHabitWrites(app);
  }
  SandboxApp again(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return again.branch() == HomeGate::Branch::shell; }, 30s));
  ReminderSettingsState& reminders = again.root->state().reminderSettings();
  // The lead and the policy are account habits: the rows follow them once the account's habits are read.
  ASSERT_TRUE(waitUntil([&] { return again.habits.isLoaded() && again.habits.isActive(); }, 30s));
  settle();
  EXPECT_TRUE(reminders.courseEnabled());
  EXPECT_TRUE(reminders.deadlineEnabled());
  EXPECT_EQ(reminders.courseLeadMinutes(), 45);
  EXPECT_EQ(reminders.deadlinePolicy().mode, DeadlineReminderMode::fixed);
  // Saved as 120, 1440 and read back as 1440, 120. The extra parentheses are for the preprocessor:
  // without them the comma inside the braces would split the macro's arguments.
  EXPECT_EQ(reminders.deadlinePolicy().leadMinutes, (QList<int>{1440, 120}));
  EXPECT_EQ(reminders.deadlinePolicy().quietStartMinutes, 23 * 60);
  EXPECT_EQ(reminders.deadlinePolicy().quietEndMinutes, 7 * 60);
}

// The demo student renames one course, hides another and moves a third in "管理课程"; the rail follows at
// once and after a restart.
TEST(CampusSandboxUiTest, CourseDisplayEditsSurviveARestart) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  // Gives an empty string while the course has no entry in the rail. The tests below use that as
  // their sign that the rail is not filled yet, so they wait for a label that is not empty before
  // they compare one.
  const auto railLabel = [](LernioPage* page, qint64 id) {
    auto* entry = page->findChild<QWidget*>(QStringLiteral("lernio-navigation-course-") + QString::number(id));
    return entry ? entry->findChild<TranslatedText*>()->sourceText() : QString();
  };
  // Reads the order as the student sees it. The entries are collected by name prefix, sorted by
  // their vertical position and turned into ids by the part after the last dash:
  // "lernio-navigation-course-103" gives 103. An empty list means that the navigation group is not
  // there.
  const auto railOrder = [](LernioPage* page) {
    QList<qint64> ids;
    auto* pane = page->findChild<QWidget*>(QStringLiteral("lernio-courses-navigation-group"));
    if (!pane) return ids;
    QList<QWidget*> entries;
    for (QWidget* entry : pane->findChildren<QWidget*>()) {
      if (entry->objectName().startsWith(QStringLiteral("lernio-navigation-course-"))) entries << entry;
    }
    // findChildren goes by the object tree, which need not follow the layout after a move; the y
    // position does.
    std::sort(entries.begin(), entries.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    for (QWidget* entry : entries) ids << entry->objectName().section(QLatin1Char('-'), -1).toLongLong();
    return ids;
  };
  {
    SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
    ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
    ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
    app.shell()->selectShellTab(AppTab::lernio);
    auto* lernio = qobject_cast<LernioPage*>(app.shell()->tabPage(AppTab::lernio));
    ASSERT_NE(lernio, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !railLabel(lernio, 101).isEmpty(); }, 30s));
    TapSurface* manage = nullptr;
    // The button can exist before it can be used, so each poll looks it up afresh and also asks
    // whether it takes taps. A click sent earlier could be lost.
    ASSERT_TRUE(waitUntil([&] {
      manage = qobject_cast<TapSurface*>(lernio->findChild<QWidget*>(QStringLiteral("lernio-manage-courses")));
      return manage && manage->isTappable();
    }, 10s));
    QTest::mouseClick(manage, Qt::LeftButton, {}, manage->rect().center());
    settle();
    auto* editor = app.root->findChild<CourseDisplayEditor*>();
    ASSERT_NE(editor, nullptr);
    editor->runCourseAction(101, QStringLiteral("rename"));
    settle();
    auto* dialog = app.root->findChild<CourseRenameDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->nameField()->setPlainText(QStringLiteral("程设"));
    // Return in the name field accepts the dialog. The wait after it matters: the editor's next
    // actions are run only once the dialog is gone and the new name has been handed over.
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !app.root->findChild<CourseRenameDialog*>(); }, 10s));
    // With the courses listed as 101, 102, 103, 104, two steps up take 103 past 102 and then past
    // 101, giving 103, 101, 102, 104. Leaving out the hidden 102 gives 103, 101, 104, the order
    // the rail is checked for.
    editor->runCourseAction(102, QStringLiteral("hidden"));
    editor->runCourseAction(103, QStringLiteral("up"));
    editor->runCourseAction(103, QStringLiteral("up"));
    app.shoot(1280, false, QStringLiteral("lernio-course-display-editor-1280-light"));
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("course-display-save")), Qt::LeftButton);
    // The editor's closing is the sign that the save went through. The rail is compared only after
    // that, still in the same run, so a failure here is one of showing the edits and not of
    // storing them.
    ASSERT_TRUE(waitUntil([&] { return !app.root->findChild<CourseDisplayEditor*>(); }, 10s));
    settle();
    EXPECT_EQ(railLabel(lernio, 101), QStringLiteral("程设"));
    EXPECT_EQ(railOrder(lernio), (QList<qint64>{103, 101, 104}));
    // Nothing on the screen tells when the edits are on disk. Waiting here keeps the end of the
    // app from overtaking its own writes.
    waitForWrites(app);
  }
  SandboxApp again(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return again.branch() == HomeGate::Branch::shell; }, 30s));
  again.shell()->selectShellTab(AppTab::lernio);
  auto* lernio = qobject_cast<LernioPage*>(again.shell()->tabPage(AppTab::lernio));
  ASSERT_NE(lernio, nullptr);
  // After the restart the rail fills once the courses have been loaded again, so the label is
  // waited for before name and order are compared.
  ASSERT_TRUE(waitUntil([&] { return !railLabel(lernio, 101).isEmpty(); }, 30s));
  settle();
  EXPECT_EQ(railLabel(lernio, 101), QStringLiteral("程设"));
  EXPECT_EQ(railOrder(lernio), (QList<qint64>{103, 101, 104}));
  again.shoot(1280, false, QStringLiteral("lernio-course-display-after-restart-1280-light"));
}

// A new student's assignment in the sandbox: two files picked from the card's detail page are saved as a
// draft and then handed in with the statement; the course's reading list shows natively and its lab guide
// as the site page with "附件".
TEST(CampusSandboxUiTest, AStudentHandsInAnAssignmentAndReadsTheCoursePages) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  // The selector stands in for the file dialogs and answers with paths set by the test. It is
  // shared, because the app uses it while the test goes on setting its next answer.
  const auto files = std::make_shared<testing::ScriptedFileSelector>();
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path(), files);
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  HomeShell* shell = app.shell();
  shell->selectShellTab(AppTab::lernio);
  settle();
  auto* lernio = qobject_cast<LernioPage*>(shell->tabPage(AppTab::lernio));
  ASSERT_NE(lernio, nullptr);
  TapSurface* card = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    card = qobject_cast<TapSurface*>(lernio->findChild<QWidget*>(QStringLiteral("lernio-timeline-card-506")));
    return card != nullptr;
  }, 30s));
  // Calls the signal directly, which runs the connected handlers without a mouse event, so the
  // card's place on the page does not matter.
  emit card->tapped();
  settle();
  TimelineDetailPage* detail = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // Only the page on top of the tab's inner stack counts. With no route the cast is given null
    // and yields null, so the poll goes on until the right page is there and has finished loading.
    QWidget* top = lernio->innerNavigator()->currentRoute() ? lernio->innerNavigator()->currentRoute()->content() : nullptr;
    detail = qobject_cast<TimelineDetailPage*>(top);
    return detail && !detail->state().state().loading;
  }, 20s));
  // A lambda and not a pointer, because the controls are built again after each upload; a stored
  // pointer would refer to a deleted widget from then on.
  const auto controls = [&] { return detail->findChild<AssignmentSubmissionControls*>(); };
  ASSERT_NE(controls(), nullptr);

  QTemporaryDir picked;
  QStringList paths;
  for (const char* name : {"final-report.pdf", "source.zip"}) {
    QFile file(picked.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content is just 2048 times the letter r. The file object goes out of scope at the end of
    // each round, which closes the file and flushes it to disk before the app reads it.
    file.write(QByteArray(2048, 'r'));
    paths << file.fileName();
  }
  // The click on the drop zone asks the selector for files, so its answer must be set beforehand.
  files->nextOpenPaths = paths;
  QTest::mouseClick(controls()->dropZone()->zone(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return detail->state().pickedFiles().files().size() == 2; }, 10s));
  settle();
  app.shoot(1280, false, QStringLiteral("lernio-submission-files-1280-light"));
  // A QPointer turns null when its widget is deleted. The wait below relies on this: right after
  // the click the old controls are still there and loading may not have begun, so without the
  // check the wait could end before anything had happened.
  QPointer<AssignmentSubmissionControls> before(controls());
  QTest::mouseClick(controls()->uploadButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return before.isNull() && controls() && !detail->state().state().loading;
  }, 30s));
  EXPECT_EQ(detail->state().state().detail->submissionStatus, QStringLiteral("draft"));
  EXPECT_EQ(detail->findChildren<QWidget*>(QStringLiteral("assignment-submitted-file")).size(), 2);
  ASSERT_NE(controls()->finalButton(), nullptr);
  // The first controls are gone and the pointer is null, so it has to be aimed at the new ones
  // before the second round. Left as it was, before.isNull() would hold at once and the wait would
  // not notice the hand-in at all.
  before = controls();
  QTest::mouseClick(controls()->finalButton(), Qt::LeftButton);
  settle();
  auto* statement = app.root->findChild<ZotaCheckRow*>(QStringLiteral("assignment-final-statement"));
  ASSERT_NE(statement, nullptr);
  // The statement has to be ticked before the confirm button can be used, which is why the button
  // is asserted to be enabled only after this click.
  QTest::mouseClick(statement->tile(), Qt::LeftButton);
  settle();
  app.shoot(1280, false, QStringLiteral("lernio-submission-final-1280-light"));
  auto* confirm = app.root->findChild<ZotaButton*>(QStringLiteral("assignment-final-confirm"));
  ASSERT_NE(confirm, nullptr);
  // Qt does not deliver mouse clicks to a disabled widget, so a disabled button would only show up
  // as a wait that runs out 30 seconds later. This assertion names the cause at once.
  ASSERT_TRUE(confirm->isEnabled());
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return before.isNull() && controls() && !detail->state().state().loading;
  }, 30s));
  EXPECT_EQ(detail->state().state().detail->submissionStatus, QStringLiteral("submitted"));
  app.shoot(1280, false, QStringLiteral("lernio-submission-submitted-1280-light"));
  lernio->innerNavigator()->maybePop();
  settle();

  // The course's pages, from its module rows.
  QWidget* course = nullptr;
  // The same course can have more than one entry under this name, for example in a rail and in a
  // drawer. A hidden one would not do for a click, so only an entry that is visible within the
  // window is taken.
  for (QWidget* entry : app.root->findChildren<QWidget*>(QStringLiteral("lernio-navigation-course-101"))) {
    if (entry->isVisibleTo(app.root.get())) course = entry;
  }
  ASSERT_NE(course, nullptr);
  QTest::mouseClick(course, Qt::LeftButton, {}, course->rect().center());
  ASSERT_TRUE(waitUntil([&] { return !lernio->state().state().courseContentsLoading; }, 20s));
  settle();
  // Opens a module from its row and returns the page view. Rows share one object name and are told
  // apart by their moduleId property. Null means that no such row or no view was found; the caller
  // asserts on it.
  const auto openModule = [&](qint64 id) -> PageModuleView* {
    TapSurface* row = nullptr;
    for (auto* candidate : lernio->findChildren<TapSurface*>(QStringLiteral("course-module-row"))) {
      if (candidate->property("moduleId").toLongLong() == id) row = candidate;
    }
    if (!row) return nullptr;
    emit row->tapped();
    PageModuleView* view = nullptr;
    // The result of the wait is not used here. When the time runs out the function returns
    // whatever the last poll found, and the checks at the caller decide.
    waitUntil([&] {
      settle();
      view = app.root->findChild<PageModuleView*>();
      return view && view->isOutlineLoaded();
    }, 20s);
    return view;
  };
  PageModuleView* reading = openModule(347);
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(reading->shown(), PageModuleView::Shown::nativeList);
  EXPECT_EQ(reading->shownLinks().size(), 2);
  app.shoot(1280, false, QStringLiteral("lernio-page-native-1280-light"));
  // openModule searches the whole window for a PageModuleView, and a popped page can still wait
  // for its deletion. Only when this pointer is null can the next search not come up with the old
  // page.
  QPointer<PageModuleView> closing(reading);
  lernio->innerNavigator()->maybePop();
  ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }, 10s));
  PageModuleView* guide = openModule(358);
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->shown(), PageModuleView::Shown::sitePage);
  EXPECT_NE(guide->findChild<QWidget*>(QStringLiteral("page-module-attachments")), nullptr);
  QTest::qWait(1500);  // the site page paints
  app.shoot(1280, false, QStringLiteral("lernio-page-site-1280-light"));
  // Switches within the same view: the guide first shows as the site page and, after this call, as
  // a native list, which the check on the next line tells apart by shown().
  guide->showPageAttachments();
  EXPECT_EQ(guide->shown(), PageModuleView::Shown::nativeList);
  app.shoot(1280, false, QStringLiteral("lernio-page-attachments-1280-light"));
}


// A course's views, sections and activities, each opened by a click on the course page at 1280 and 720 px,
// and its files downloaded all at once into a download folder that does not exist yet.
TEST(CampusSandboxUiTest, EveryViewSectionAndActivityOfACourseOpensOnAClick) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  // A new account's home without a Downloads folder.
  QTemporaryDir home;
  // The folder is only named here, not made. The test later asserts that it does not exist just
  // before the download, so that its appearance is the work of the save.
  const QString downloads = home.filePath(QStringLiteral("Downloads"));
  // The environment belongs to the whole process, so the old value is kept and put back by the
  // guard below on every way out, a failed assertion included. The guard is declared before the
  // run and the app, so it acts after both are gone.
  const QByteArray ownHome = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(home.path()));
  const auto restoreHome = qScopeGuard([&] { qputenv("HOME", ownHome); });
  // Makes sure that Qt really resolves the download folder inside the temporary home. If it
  // pointed elsewhere, the test would write to a real folder, so it stops here before anything has
  // been started.
  ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), downloads);

  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  // The web views trust the sandbox's authority as a run.sh build does.
  setExtraCertificateAuthorityFileForTesting(run.sandbox.authorityCertificatePath());
  // The setting is not tied to an app object and would stay for the tests that run later in this
  // process. The guard takes it back on every exit, before the sandbox whose certificate file it
  // names is destroyed.
  const auto untrust = qScopeGuard([] { setExtraCertificateAuthorityFileForTesting(std::nullopt); });
  const auto files = std::make_shared<testing::ScriptedFileSelector>();
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path(), files);
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  HomeShell* shell = app.shell();
  shell->selectShellTab(AppTab::lernio);
  settle();
  auto* lernio = qobject_cast<LernioPage*>(shell->tabPage(AppTab::lernio));
  ASSERT_NE(lernio, nullptr);
  QWidget* root = app.root.get();
  const auto topPage = [&]() -> QWidget* {
    Route* route = lernio->innerNavigator()->currentRoute();
    return route ? route->content() : nullptr;
  };
  // Asked again at every use, because course pages come and go with the navigation in this test;
  // null means that no course page is showing.
  const auto workspace = [&] { return shownChild<CourseWorkspace>(lernio, QString()); };
  // Ids of the module rows that are visible now, in ascending order. Sorting takes the layout out
  // of the comparison, so the expected lists below can be written by number and hold however the
  // view groups its rows.
  const auto shownModuleIds = [&] {
    std::vector<qint64> ids;
    if (CourseWorkspace* page = workspace()) {
      for (auto* row : page->findChildren<TapSurface*>(QStringLiteral("course-module-row"))) {
        if (row->isVisible()) ids.push_back(row->property("moduleId").toLongLong());
      }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // Polls for the row because it may still be missing right after a view change or on the way back
  // to the course page. After ten seconds without a match it returns null, which the click at the
  // caller reports as a failure.
  const auto moduleRow = [&](qint64 id) -> QWidget* {
    QWidget* found = nullptr;
    waitUntil([&] {
      settle();
      CourseWorkspace* page = workspace();
      for (auto* row : page ? page->findChildren<TapSurface*>(QStringLiteral("course-module-row")) : QList<TapSurface*>()) {
        if (row->isVisible() && row->property("moduleId").toLongLong() == id) found = row;
      }
      return found != nullptr;
    }, 10s);
    return found;
  };
  // Back to the course page by the app bar's back button.
  const auto goBack = [&] {
    // Held as a QPointer since the page may be deleted while the wait is looking at it; deleted
    // and hidden both count as gone. The second wait then makes sure that the course page is back,
    // which the next step clicks in. The ASSERT macros leave only this lambda, so it has to return
    // void.
    QPointer<QWidget> page(topPage());
    QWidget* back = page ? shownSoon(page, QStringLiteral("zota-app-bar-back")) : nullptr;
    ASSERT_TRUE(clickAsUser(back));
    ASSERT_TRUE(waitUntil([&] { settle(); return page.isNull() || !page->isVisible(); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return workspace() != nullptr; }, 10s));
  };
  // Puts the width and theme into the picture's name, as in "course-folder-720-dark". The dark
  // picture comes last, so the light theme is set again afterwards and the following steps do not
  // run in a dark window.
  const auto shootBothThemes = [&](int width, const QString& name) {
    for (const bool dark : {false, true}) {
      app.shoot(width, dark, QStringLiteral("%1-%2-%3").arg(name).arg(width).arg(dark ? "dark" : "light"));
    }
    applyApplicationTheme(lightThemeData());
    settle();
  };

  // The two widths take different ways further down: 1280 has the course rail and the section list
  // beside the content, while 720 falls below the limit of 1000 used here and goes through the
  // drawer and the section's own button.
  for (const int width : {1280, 720}) {
    SCOPED_TRACE(width);
    root->resize(width, 800);
    settle();
    // The course from the rail, or from the drawer where the rail does not fit.
    QWidget* entry = nullptr;
    // Ends as soon as there is something to click: the course itself or, on the narrow window
    // only, the button that opens the drawer. The wide window must not settle for the button, so
    // that part depends on the width.
    waitUntil([&] {
      settle();
      return (entry = shownChild(root, QStringLiteral("lernio-navigation-course-101"))) ||
             (width < 1000 && shownChild(lernio, QStringLiteral("lernio-top-bar-navigation-button")));
    }, 20s);
    // No entry in sight means that the narrow window's drawer is still closed. It is opened and
    // the entry looked up again; an entry already showing is clicked directly.
    if (!entry) {
      ASSERT_TRUE(clickSoonAsUser(lernio, QStringLiteral("lernio-top-bar-navigation-button")));
      ASSERT_TRUE(waitUntil([&] { return (entry = shownChild(root, QStringLiteral("lernio-navigation-course-101"))); }, 10s));
    }
    ASSERT_TRUE(clickAsUser(entry));
    // The page object, the end of the loading and at least one visible row are three separate
    // moments. Comparing modules before the last of them would look at an empty list.
    ASSERT_TRUE(waitUntil([&] {
      settle();
      return workspace() && !lernio->state().state().courseContentsLoading && !shownModuleIds().empty();
    }, 20s));

    // The five views, each from its tab.
    struct ViewCase {
      const char* tab;
      std::vector<qint64> modules;  // none for grades
    };
    // Ids stand in ascending order to match the sorted list of visible rows. The first three views
    // hold 3, 2 and 8 modules, 13 of the 17 in the sections view; 341, 346, 350 and 351 appear
    // only there. The sections view comes last because the steps after the loop start from it.
    const ViewCase views[] = {
        {"assignments", {345, 349, 354}},
        {"announcements", {340, 380}},
        {"files", {344, 347, 348, 352, 353, 358, 381, 382}},
        {"grades", {}},
        {"sections", {340, 341, 344, 345, 346, 347, 348, 349, 350, 351, 352, 353, 354, 358, 380, 381, 382}},
    };
    for (const ViewCase& view : views) {
      SCOPED_TRACE(view.tab);
      ASSERT_TRUE(clickSoonAsUser(lernio, QStringLiteral("course-view-tab-") + QLatin1String(view.tab)));
      ASSERT_EQ(courseViewName(workspace()->view()), QLatin1String(view.tab));
      // An empty module list marks the grades view, which has no module rows. It is judged by its
      // load state and then by either a grade row or the widget for no grades.
      if (view.modules.empty()) {
        ASSERT_TRUE(waitUntil([&] { settle(); return workspace()->gradeState() == CourseWorkspace::GradeState::loaded; }, 20s));
        // The rows are laid out a moment after the grades came.
        EXPECT_TRUE(waitUntil([&] {
          settle();
          return shownChild(workspace(), QStringLiteral("course-grade-row")) ||
                 shownChild(workspace(), QStringLiteral("course-grades-empty"));
        }, 10s));
      } else {
        // The wait's own result is dropped on purpose. If the lists still differ after ten
        // seconds, the comparison on the next line prints both of them, which says more than a
        // wait that ran out.
        waitUntil([&] { settle(); return shownModuleIds() == view.modules; }, 10s);
        EXPECT_EQ(shownModuleIds(), view.modules);
      }
      shootBothThemes(width, QStringLiteral("course-view-") + QLatin1String(view.tab));
    }
    // The side list, where it fits, narrows the sections view to one section, and "全部" shows them all
    // again; a section's description opens the section on the site.
    const auto loadedWebView = [&](QString* failure) -> ZotaWebView* {
      ZotaWebView* web = nullptr;
      // loadedOnce alone could be true while a redirect or a second load is running, so loading
      // must have ended too. This does not say that the load went well: the callers check failed()
      // separately. On a timeout the reason goes into the out parameter and the result is null.
      const bool loaded = waitUntil([&] {
        settle();
        QWidget* top = topPage();
        web = top ? top->findChild<ZotaWebView*>() : nullptr;
        return web && web->state().loadedOnce() && !web->state().loading();
      }, 30s);
      if (!loaded) *failure = QStringLiteral("the site page never loaded");
      return loaded ? web : nullptr;
    };
    // Only the wide window has the section list. There, section 1004 must narrow the rows to 352,
    // 353 and 354, and the entry for all sections must clear the selection, which shows as an
    // empty optional and not as some special id.
    if (width >= 1000) {
      ASSERT_TRUE(clickSoonAsUser(lernio, QStringLiteral("course-section-tile-1004")));
      EXPECT_EQ(workspace()->selectedSectionId(), 1004);
      const std::vector<qint64> third{352, 353, 354};
      waitUntil([&] { settle(); return shownModuleIds() == third; }, 10s);
      EXPECT_EQ(shownModuleIds(), third);
      shootBothThemes(width, QStringLiteral("course-section"));
      ASSERT_TRUE(clickSoonAsUser(lernio, QStringLiteral("course-section-tile-all")));
      EXPECT_EQ(workspace()->selectedSectionId(), std::nullopt);
    } else {
      // First makes sure that the side list is really absent at this width, then uses the way that
      // is left, the button at a section's description, which leads to the site's page in a web
      // view.
      EXPECT_EQ(shownChild(lernio, QStringLiteral("course-section-tile-1004")), nullptr);
      ASSERT_TRUE(clickSoonAsUser(workspace(), QStringLiteral("course-section-summary-button")));
      QString failure;
      ZotaWebView* section = loadedWebView(&failure);
      ASSERT_NE(section, nullptr) << failure.toStdString();
      EXPECT_FALSE(section->state().failed()) << section->failureText().toStdString();
      // Compares the path only, so neither host nor query, which depend on the sandbox's addresses
      // and on the section, has to be spelled out.
      EXPECT_EQ(section->webView()->url().path(), QStringLiteral("/course/view.php"));
      shootBothThemes(width, QStringLiteral("course-section"));
      goBack();
    }

    // An assignment and a forum open the activity page with their own views.
    for (const auto& [module, shows, name] :
         {std::tuple{qint64(345), "assignment-status-value", "course-assignment"},
          std::tuple{qint64(340), "timeline-detail-forum", "course-forum"}}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(clickAsUser(moduleRow(module)));
      TimelineDetailPage* detail = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        settle();
        detail = qobject_cast<TimelineDetailPage*>(topPage());
        return detail && !detail->state().state().loading;
      }, 20s));
      // Checked after the loading has ended, when the error text is final. The streamed part is
      // evaluated only if the assertion fails, so the empty optional is not dereferenced in the
      // good case.
      ASSERT_FALSE(detail->state().state().errorText) << detail->state().state().errorText->toStdString();
      EXPECT_NE(shownSoon(detail, QString::fromLatin1(shows)), nullptr);
      shootBothThemes(width, QString::fromLatin1(name));
      goBack();
    }
    // The folder lists its files.
    ASSERT_TRUE(clickAsUser(moduleRow(348)));
    FolderModuleView* folder = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      settle();
      folder = qobject_cast<FolderModuleView*>(topPage());
      // The folder view may be the page itself or sit inside one. The cast covers the first case
      // and the search below the page the second, with null when there is no page at all.
      if (!folder) folder = topPage() ? topPage()->findChild<FolderModuleView*>() : nullptr;
      return folder && !folder->isLoading();
    }, 20s));
    EXPECT_FALSE(folder->error());
    EXPECT_FALSE(folder->files().isEmpty());
    EXPECT_NE(shownSoon(folder, QStringLiteral("folder-file-row")), nullptr);
    shootBothThemes(width, QStringLiteral("course-folder"));
    goBack();
    // The page shows its reading list natively.
    ASSERT_TRUE(clickAsUser(moduleRow(347)));
    PageModuleView* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      settle();
      // The same two cases as for the folder: the view is the route's content or lies somewhere
      // within it.
      page = topPage() ? (qobject_cast<PageModuleView*>(topPage()) ? qobject_cast<PageModuleView*>(topPage())
                                                                   : topPage()->findChild<PageModuleView*>())
                       : nullptr;
      return page && page->isOutlineLoaded();
    }, 20s));
    EXPECT_EQ(page->shown(), PageModuleView::Shown::nativeList);
    EXPECT_EQ(page->shownLinks().size(), 2);
    shootBothThemes(width, QStringLiteral("course-page"));
    goBack();
    // The quiz opens the site's quiz page, signed in.
    ASSERT_TRUE(clickAsUser(moduleRow(346)));
    QString quizFailure;
    ZotaWebView* web = loadedWebView(&quizFailure);
    ASSERT_NE(web, nullptr) << quizFailure.toStdString();
    EXPECT_FALSE(web->state().failed()) << web->failureText().toStdString();
    EXPECT_EQ(web->webView()->url().path(), QStringLiteral("/mod/quiz/view.php"));
    // Path and title together show that the sign-in carried over to the web view: a login page
    // reached by a redirect would have neither this path nor this title.
    EXPECT_EQ(web->webView()->title(), QStringLiteral("第一次随堂测验"));
    QTest::qWait(500);  // the page paints
    shootBothThemes(width, QStringLiteral("course-quiz"));
    goBack();
  }

  // "下载全部课件": every file of the course into the Downloads folder, which the save makes.
  root->resize(1280, 800);
  settle();
  // The condition for the download part: no earlier step has made the folder, so that finding the
  // archive there later proves that the save creates the folder itself.
  ASSERT_FALSE(QFileInfo::exists(downloads));
  ASSERT_TRUE(clickSoonAsUser(lernio, QStringLiteral("lernio-download-all-courseware")));
  CoursePackDialog* pack = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    pack = root->findChild<CoursePackDialog*>();
    return pack && !pack->isLoading();
  }, 20s));
  ASSERT_TRUE(pack->manifest());
  ASSERT_TRUE(clickSoonAsUser<ZotaButton>(pack, QStringLiteral("course-pack-start")));
  // Building and saving are two stages, and a moment between them could look idle. The wait
  // therefore also asks for an outcome, and a failure counts as one: a failed export ends the wait
  // at once and is reported by the checks below, not by two minutes running out.
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !pack->isBuilding() && !pack->isSaving() && (pack->isExported() || pack->exportFailure());
  }, 120s));
  ASSERT_TRUE(pack->result());
  EXPECT_TRUE(pack->failures().isEmpty());
  EXPECT_FALSE(pack->notice()) << pack->notice()->toStdString();
  EXPECT_FALSE(pack->exportFailure()) << pack->exportFailure()->toStdString();
  ASSERT_TRUE(pack->exportedPath());
  EXPECT_EQ(QFileInfo(*pack->exportedPath()).absolutePath(), downloads);
  // The archive is built at one path and exported to another. Equal sizes show that the copy in
  // the download folder is complete.
  EXPECT_EQ(QFileInfo(*pack->exportedPath()).size(), QFileInfo(pack->result()->path).size());
  EXPECT_EQ(shownChild(pack, QStringLiteral("course-pack-notice")), nullptr);
  EXPECT_NE(shownChild(pack, QStringLiteral("course-pack-saved-path")), nullptr);
  // The last picture is the dark one at 720, and the window keeps that width afterwards. The
  // search for the timeline entry further down has to reckon with it.
  for (const bool dark : {false, true})
    for (const int width : {1280, 720})
      app.shoot(width, dark, QStringLiteral("course-pack-saved-%1-%2").arg(width).arg(dark ? "dark" : "light"));
  applyApplicationTheme(lightThemeData());
  // "保存 ZIP" saves another copy and says where.
  const QString first = *pack->exportedPath();
  ASSERT_TRUE(clickSoonAsUser<ZotaButton>(pack, QStringLiteral("course-pack-save")));
  // exportedPath still holds the first copy until the second save is done, so the wait asks for a
  // path that differs from it. Without that it could end before the new save had begun.
  ASSERT_TRUE(waitUntil([&] { settle(); return !pack->isSaving() && pack->exportedPath() && *pack->exportedPath() != first; }, 30s));
  EXPECT_TRUE(QFileInfo::exists(first));
  EXPECT_TRUE(QFileInfo::exists(*pack->exportedPath()));
  // One file from the automatic save and one from the button: the second save must neither replace
  // the first nor leave a partial file beside it.
  EXPECT_EQ(QDir(downloads).entryList(QDir::Files).size(), 2);
  ASSERT_TRUE(clickSoonAsUser<ZotaButton>(pack, QStringLiteral("course-pack-close")));
  ASSERT_TRUE(waitUntil([&] { settle(); return root->findChild<CoursePackDialog*>() == nullptr; }, 10s));

  // The quiz's timeline card opens the same site page, signed in.
  QWidget* todo = nullptr;
  // Tries the rail for five seconds. The window was left at 720 by the pictures above, where the
  // entry sits in the drawer, so failing here is no error and the drawer is opened for a second
  // look.
  if (!waitUntil([&] { settle(); return (todo = shownChild(root, QStringLiteral("lernio-timeline-navigation-item"))); }, 5s)) {
    ASSERT_TRUE(clickSoonAsUser(lernio, QStringLiteral("lernio-top-bar-navigation-button")));
    ASSERT_TRUE(waitUntil([&] { settle(); return (todo = shownChild(root, QStringLiteral("lernio-timeline-navigation-item"))); }, 10s));
  }
  ASSERT_TRUE(clickAsUser(todo));
  QWidget* quizCard = nullptr;
  ASSERT_TRUE(waitUntil([&] { settle(); return (quizCard = shownChild(lernio, QStringLiteral("lernio-timeline-card-502"))); }, 20s));
  ASSERT_TRUE(clickAsUser(quizCard));
  ZotaWebView* quiz = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    QWidget* top = topPage();
    quiz = top ? top->findChild<ZotaWebView*>() : nullptr;
    return quiz && quiz->state().loadedOnce() && !quiz->state().loading();
  }, 30s));
  EXPECT_FALSE(quiz->state().failed()) << quiz->failureText().toStdString();
  EXPECT_EQ(quiz->webView()->url().path(), QStringLiteral("/mod/quiz/view.php"));
  QTest::qWait(500);  // the page paints
  app.shootBothThemesAndWidths(QStringLiteral("timeline-quiz"));
}


// With the fault that asks for it, the update notice comes once over the login page, and "稍后" puts it away.
TEST(CampusSandboxUiTest, TheUpdateFaultOffersTheDemoRelease) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  QTemporaryDir sandboxFolder;
  // Builds the sandbox by hand, since fault and mail switch are options handed to the constructor:
  // the update check of the app's start has to meet the fault already.
  CampusSandbox::Options options = sandboxOptions(sandboxFolder);
  // This test never gets past the login page, so it does without the mail server.
  options.withMail = false;
  options.fault = QStringLiteral("update-available");
  CampusSandbox sandbox(options);
  // The app talks to the sandbox over TLS, so the sandbox's own certificate authority has to be
  // known before the app is constructed and opens its first connection.
  ASSERT_TRUE(addCertificateAuthorityFileToDefault(sandbox.authorityCertificatePath()));

  plugins::InMemorySecureStorage keyring;
  QTemporaryDir appFolder;
  SandboxApp app(sandbox, keyring, appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  // The button does not exist until the notice comes, hence the null check before the visibility.
  // The same pair is used in reverse below, where the notice counts as put away whether its button
  // was deleted or just hidden.
  ASSERT_TRUE(waitUntil([&] { return updateLaterButton(app) && updateLaterButton(app)->isVisible(); }, 30s));
  EXPECT_EQ(updateCheckKind(app), UpdateCheckKind::available);
  for (const bool dark : {false, true})
    app.shoot(1280, dark, QStringLiteral("update-offer-1280-%1").arg(dark ? "dark" : "light"));
  updateLaterButton(app)->click();
  EXPECT_TRUE(waitUntil([&] { return !updateLaterButton(app) || !updateLaterButton(app)->isVisible(); }, 10s));
  // The theme belongs to the application, not to this app object, so it would carry over into the
  // next test after the dark picture.
  applyApplicationTheme(lightThemeData());
}

// A stored password the mailbox refuses: the gate covers the signed-in shell until the mailbox's own
// password is entered.
TEST(CampusSandboxUiTest, ARefusedMailboxPasswordBringsTheGateOverTheShell) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  QTemporaryDir sandboxFolder;
  CampusSandbox::Options options = sandboxOptions(sandboxFolder);
  // Given as an option so that it holds from the first sign-in on. Campus and mailbox then
  // disagree about the password: the sign-in reaches the shell and only the mail connection is
  // refused.
  options.fault = QStringLiteral("mail-password-differs");
  CampusSandbox sandbox(options);
  ASSERT_TRUE(addCertificateAuthorityFileToDefault(sandbox.authorityCertificatePath()));

  plugins::InMemorySecureStorage keyring;
  QTemporaryDir appFolder;
  SandboxApp app(sandbox, keyring, appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  app.root->resize(1280, 800);
  signInAsStudent(app, sandbox);
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
  // Looks up the gate at each use; it comes with the shell, so before the sign-in there is none,
  // and the waits test the pointer before asking for the prompt.
  const auto gate = [&] { return app.root->findChild<MailAccessGate*>(); };
  ASSERT_TRUE(waitUntil([&] { return gate() && gate()->isPromptShown(); }, 30s));
  app.shootBothThemesAndWidths(QStringLiteral("mail-gate-sandbox"));

  auto* field = gate()->findChild<QLineEdit*>(QStringLiteral("mail-connection-password"));
  field->setFocus();
  // The sandbox derives the mailbox's password from the student's, so the test computes it the
  // same way and types it as a user would. Return then submits the field.
  QTest::keyClicks(field, CampusSandbox::mailboxOnlyPassword(sandbox.student().password));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !gate()->isPromptShown(); }, 30s));
  EXPECT_EQ(app.session->mailAccess().status(), MailAccessStatus::connected);
  // The gate wraps the mail view as its child. A closed prompt alone would not prove that the view
  // came back, so the child's visibility is checked as well.
  EXPECT_TRUE(gate()->child()->isVisible());
}

// A new student reads the exam notice with its PDF: on a wide window in the reading pane, on a narrow one
// in the reader page, whose chip downloads the attachment once and opens it in the preview.
TEST(CampusSandboxUiTest, AStudentReadsAMailAndOpensItsAttachment) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  HomeShell* shell = app.shell();
  ASSERT_NE(shell, nullptr);
  shell->selectShellTab(AppTab::mail);
  settle();
  auto* mailbox = qobject_cast<MailboxPage*>(shell->tabPage(AppTab::mail));
  ASSERT_NE(mailbox, nullptr);
  MailboxPageState& state = mailbox->state();
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page(); }, 30s));
  // Finds the notice by a part of its message id, so the test does not depend on its place in the
  // list. An empty optional means that the inbox does not hold it.
  const auto notice = [&]() -> std::optional<MailMessageSummary> {
    for (const MailMessageSummary& row : state.filteredMailItems())
      if (row.messageId.contains(QStringLiteral("in011"))) return row;
    return std::nullopt;
  };
  ASSERT_TRUE(notice());

  // Wide: the reading pane.
  app.root->resize(1280, 800);
  settle();
  // On the wide window the message opens inside the mailbox page, so the task can be waited for
  // and the result read from the pane's state directly afterwards. The narrow window below needs
  // another way.
  testing::runTask(state.openMessage(*notice()));
  ASSERT_TRUE(state.paneDetail()) << state.paneError().value_or(QString()).toStdString();
  settle();
  ASSERT_NE(mailbox->findChild<MailReadingPane*>(), nullptr);
  app.shoot(1280, false, QStringLiteral("mail-reading-pane-sandbox-1280-light"));
  app.shoot(1280, true, QStringLiteral("mail-reading-pane-sandbox-1280-dark"));
  applyApplicationTheme(lightThemeData());

  // Narrow: the reader page, then its attachment.
  app.root->resize(600, 800);
  settle();
  // The task is kept and left running while the test polls for the page. runTask would stay here
  // until the coroutine ends, yet the reader has to be looked at while it is open.
  QCoro::Task<void> reading = state.openMessagePage(*notice());
  MailDetailPage* page = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    page = app.root->findChild<MailDetailPage*>();
    return page && page->isVisible() && page->state().detail();
  }, 30s));
  app.shoot(600, false, QStringLiteral("mail-detail-sandbox-600-light"));
  app.shoot(600, true, QStringLiteral("mail-detail-sandbox-600-dark"));
  applyApplicationTheme(lightThemeData());
  const QList<MailAttachmentChip*> chips = page->findChildren<MailAttachmentChip*>();
  ASSERT_EQ(chips.size(), 1);
  EXPECT_EQ(chips[0]->attachment().name, QStringLiteral("通知附件.pdf"));
  const QString path = page->state().attachmentPath(chips[0]->attachment());
  // Removes a copy left by an earlier run. The file found at this path later must then come from
  // the download started on the next line.
  QFile::remove(path);
  page->state().downloadAndOpenAttachment(chips[0]->attachment());
  ASSERT_TRUE(waitUntil([&] { return app.root->findChild<FilePreviewPage*>() != nullptr; }, 30s));
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_TRUE(path.contains(QStringLiteral("/zota-mail-attachments/")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A PDF begins with its version header, so this shows that the attachment arrived as the file
  // itself and not as a saved error or as undecoded mail text.
  EXPECT_TRUE(file.readAll().startsWith("%PDF-1.4"));
  app.shoot(600, false, QStringLiteral("mail-attachment-preview-sandbox-600-light"));
}

// On a narrow window the reader page's reply and forward push the compose page as a page of its own: the
// reply goes out answering the mail and lands in Sent; the forward, sent to the student, arrives in the inbox.
TEST(CampusSandboxUiTest, OnANarrowWindowAMailIsRepliedToAndForwardedFromTheReaderPage) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  HomeShell* shell = app.shell();
  shell->selectShellTab(AppTab::mail);
  app.root->resize(600, 800);
  settle();
  auto* mailbox = qobject_cast<MailboxPage*>(shell->tabPage(AppTab::mail));
  ASSERT_NE(mailbox, nullptr);
  MailboxPageState& state = mailbox->state();
  // canCompose is waited for as well, because the reply and forward below need a mailbox that can
  // send, not just one that can list.
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && mailbox->canCompose(); }, 30s));
  // Matches on the message id or on the subject. The notice is found by its id; the forward, whose
  // id is made on sending, is found at the end by "Fwd: " and the notice's subject.
  const auto inboxRow = [&](const QString& part) -> std::optional<MailMessageSummary> {
    for (const MailMessageSummary& row : state.filteredMailItems())
      if (row.messageId.contains(part) || row.subject.contains(part)) return row;
    return std::nullopt;
  };
  const std::optional<MailMessageSummary> notice = inboxRow(QStringLiteral("in011"));
  ASSERT_TRUE(notice);
  const QString self = run.sandbox.mailAddress();
  // Asks the mail server itself for one header of all mails in a folder, for example
  // hdr.in-reply-to in "Sent Messages". What was really filed is thus judged apart from the app's
  // own lists. The parameter hides the page variable of the same name.
  const auto header = [&](const QString& name, const QString& mailbox) {
    return QString::fromUtf8(run.sandbox.peers().mail->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), self,
                                                                QStringLiteral("hdr.") + name, QStringLiteral("mailbox"),
                                                                mailbox, QStringLiteral("all")}));
  };

  QCoro::Task<void> reading = state.openMessagePage(*notice);
  MailDetailPage* reader = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    reader = app.root->findChild<MailDetailPage*>();
    return reader && reader->isVisible() && reader->state().detail();
  }, 30s));
  settle();
  const auto compose = [&] { return app.root->findChild<ComposeMailPage*>(); };
  // Returns false for a button that is missing or not active, so the assertion at the caller fails
  // on the spot and the click is not sent into nothing.
  const auto tap = [&](const char* key) {
    auto* button = reader->findChild<MailActionButton*>(QString::fromLatin1(key));
    if (!button || !button->isActive()) return false;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    return true;
  };

  // Reply: addressed to the sender, the narrow form, sent and filed.
  ASSERT_TRUE(tap("mail-detail-reply"));
  ASSERT_TRUE(waitUntil([&] { return compose() && compose()->isVisible() && compose()->state().editor().isReady(); }, 30s));
  // Belongs to the compose page and ends with it. After the theme changes below the test asks
  // compose() again for the state and the buttons.
  ComposeMailPageState& reply = compose()->state();
  EXPECT_FALSE(compose()->isWide());
  EXPECT_TRUE(reply.toText().text().contains(u"jwc@campus.test")) << reply.toText().text().toStdString();
  EXPECT_EQ(reply.subjectText().text(), QStringLiteral("Re: ") + notice->subject);
  // Sets the body inside the editor page. The flush that follows reads the editor's content back
  // into the page's snapshot, which a command does not do by itself.
  sendEditorCommand(reply.editor(), QStringLiteral("setContent"), Json(std::string("<p>收到，谢谢老师。</p>")));
  testing::runTask(reply.flushEditorSnapshot());
  QTest::qWait(500);  // the editor page paints its content
  app.shoot(600, false, QStringLiteral("compose-reply-sandbox-600-light"));
  // A new theme builds the form again, the editor page with it: shot once that page shows its content.
  applyApplicationTheme(darkThemeData());
  settle();
  // The rebuilt form has a new editor page that starts from nothing, so readiness has to be waited
  // for again after each theme change, also before sending.
  ASSERT_TRUE(waitUntil([&] { return compose()->state().editor().isReady(); }, 30s));
  QTest::qWait(800);
  app.shoot(600, true, QStringLiteral("compose-reply-sandbox-600-dark"));
  applyApplicationTheme(lightThemeData());
  settle();
  ASSERT_TRUE(waitUntil([&] { return compose()->state().editor().isReady(); }, 30s));
  // Fetched only after the last theme change: a button found earlier would belong to a form that
  // has been rebuilt since.
  auto* send = compose()->findChild<QPushButton*>(QStringLiteral("compose-send"));
  ASSERT_TRUE(send);
  ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }, 10s));
  send->click();
  ASSERT_TRUE(waitUntil([&] { return !compose(); }, 30s));
  // The In-Reply-To header must carry the notice's message id, which is what makes mail programs
  // thread the reply. Filing in Sent can come after the page has closed, hence the polling.
  EXPECT_TRUE(waitUntil([&] { return header(QStringLiteral("in-reply-to"), QStringLiteral("Sent Messages")).contains(u"<in011@mail.campus.test>"); }, 30s))
      << header(QStringLiteral("in-reply-to"), QStringLiteral("Sent Messages")).toStdString();
  // Compares the pointers, so it has to be the very page that was open before the reply and not a
  // new one for the same mail.
  ASSERT_EQ(app.root->findChild<MailDetailPage*>(), reader) << "the reader page stays under the closed compose page";

  // Forward: the subject marked, the body quoting the mail, sent to the student.
  settle();
  ASSERT_TRUE(tap("mail-detail-forward"));
  ASSERT_TRUE(waitUntil([&] { return compose() && compose()->isVisible() && compose()->state().editor().isReady(); }, 30s));
  ComposeMailPageState& forward = compose()->state();
  EXPECT_EQ(forward.subjectText().text(), QStringLiteral("Fwd: ") + notice->subject);
  EXPECT_TRUE(forward.toText().text().isEmpty());
  testing::runTask(forward.flushEditorSnapshot());
  // The quoted mail sits in the editor, so the snapshot is refreshed by the flush before it is
  // searched for the sender's address.
  EXPECT_TRUE(forward.snapshot().html.contains(u"jwc@campus.test")) << forward.snapshot().html.toStdString();
  // A forward starts without a recipient. Sending it to the student's own address lets the same
  // mailbox prove its arrival.
  forward.toText().setText(self);
  QTest::qWait(500);
  app.shoot(600, false, QStringLiteral("compose-forward-sandbox-600-light"));
  // The earlier button went with the reply's compose page, so the pointer is set again for this
  // one.
  send = compose()->findChild<QPushButton*>(QStringLiteral("compose-send"));
  ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }, 10s));
  send->click();
  ASSERT_TRUE(waitUntil([&] { return !compose(); }, 30s));
  // Back in the mailbox: the forward is in the inbox list after a reload.
  auto* back = reader->findChild<QWidget*>(QStringLiteral("mail-detail-back"));
  ASSERT_TRUE(back);
  QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
  ASSERT_TRUE(waitUntil([&] { return !app.root->findChild<MailDetailPage*>(); }, 10s));
  // Delivery takes its time, so each poll reloads the folder before it looks. One reload followed
  // by waiting would go on looking at the same old list.
  EXPECT_TRUE(waitUntil([&] {
    testing::runTask(state.reloadFolder());
    return inboxRow(QStringLiteral("Fwd: ") + notice->subject).has_value();
  }, 30s));
  // The previews of the reloaded rows end before the app goes: the engine's end must not meet them.
  waitUntil([&] {
    const QList<MailMessageSummary> rows = state.filteredMailItems();
    // Looks at no more than the first eight rows; the minimum keeps the end within the list when
    // it is shorter, so five rows mean five checks. With an empty list the condition holds at
    // once.
    return std::all_of(rows.begin(), rows.begin() + std::min<qsizetype>(rows.size(), 8),
                       [](const MailMessageSummary& row) { return row.previewLoaded; });
  }, 10s);
  // The last step before the app is destroyed, so that pending writes end while the stores they go
  // to still exist.
  waitForWrites(app);
}

// The radar as a student switches it on: this device bound to the QX account with the code mailed to the
// demo inbox, the consent given as the settings row gives it; then the mailbox's radar view lists the demo
// items with their tags, the recall notice reads as recalled, and an item opens in the reader.
TEST(CampusSandboxUiTest, TheRadarViewListsTheDemoItemsOnceTheStudentSwitchesItOn) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(signInWithKiwo(app, run.sandbox));
  AppRootState& root = app.root->state();
  MailRadarHost& host = root.radarHost();
  const std::shared_ptr<MailRadarController> controller = testing::runTask(host.prepareRadarForSettings());
  ASSERT_TRUE(controller) << "bound and allowed, the account has a radar";
  // The consent is given against the current policy, so the policy is fetched first. Storing the
  // consent returns a version, and that version is handed on with the same 30 days to apply the
  // range: each step needs the result of the one before.
  const Json policy = testing::runTask(controller->mailSourceStore().refreshMailSourcePolicy(controller->account()));
  const qint64 version = testing::runTask(
      MailRadarPreferences::putMailSourceConsent(controller->mailSourceStore(), controller->account(), 30, policy));
  testing::runTask(controller->applyConsentedRange(30, version));
  // Started only once the consented range applies, and then refreshed at once, so that the test
  // does not have to wait for the radar's own schedule.
  testing::runTask(host.ensureRadarStarted());
  testing::runTask(controller->forceRadarRefresh());

  HomeShell* shell = app.shell();
  shell->selectShellTab(AppTab::mail);
  app.root->resize(1280, 800);
  settle();
  auto* mailbox = qobject_cast<MailboxPage*>(shell->tabPage(AppTab::mail));
  ASSERT_NE(mailbox, nullptr);
  MailboxPageState& state = mailbox->state();
  // The list being loaded is not enough: the radar entry appears only when the mailbox has learned
  // that a radar is available for this account.
  ASSERT_TRUE(waitUntil([&] { return !state.loading() && state.page() && state.isRadarAvailableForList(); }, 30s));
  settle();
  ASSERT_TRUE(mailbox->desktopView()->radarEntry()->isVisible()) << "the folder pane offers \"邮件雷达\"";
  testing::runTask(state.showRadarView());
  ASSERT_TRUE(state.radarView());
  // The same list serves the folders and the radar view; after showRadarView it gives the radar's
  // rows, so their subjects can be compared here.
  const auto shown = [&] {
    QStringList subjects;
    for (const MailMessageSummary& row : state.filteredMailItems()) subjects << row.subject;
    return subjects;
  };
  ASSERT_TRUE(waitUntil([&] { return shown().contains(QStringLiteral("数据结构第6次作业提交通知")); }, 30s))
      << shown().join(u'|').toStdString();
  EXPECT_TRUE(shown().contains(QStringLiteral("2026年度国家奖学金申请表提交通知")));
  std::optional<MailRadarItem> recall;
  std::optional<MailRadarItem> homework;
  bool pending = false;
  // One pass picks out the two items checked below as copies and notes whether any item still
  // waits for its analysis. The copies stay valid when the controller refreshes its items.
  for (const MailRadarItem& item : controller->radarItemsInLookback()) {
    if (item.subject == QStringLiteral("发件人已撤回邮件：关于调整期末考试时间的通知")) recall = item;
    if (item.subject == QStringLiteral("数据结构第6次作业提交通知")) homework = item;
    pending = pending || item.analysisPending;
  }
  ASSERT_TRUE(recall);
  EXPECT_EQ(recall->summaryZh, QStringLiteral("发件人已撤回")) << "a recalled mail shows as recalled, not as its analysis";
  EXPECT_TRUE(recall->deadlineText.isEmpty());
  ASSERT_TRUE(homework);
  EXPECT_EQ(homework->priority, MailRadarPriority::high);
  EXPECT_TRUE(homework->deadlineAt.has_value());
  EXPECT_TRUE(pending) << "the demo keeps one mail waiting for its analysis";
  app.shoot(1280, false, QStringLiteral("mail-radar-sandbox-1280-light"));
  app.shoot(1280, true, QStringLiteral("mail-radar-sandbox-1280-dark"));
  app.shoot(600, false, QStringLiteral("mail-radar-sandbox-600-light"));
  app.shoot(600, true, QStringLiteral("mail-radar-sandbox-600-dark"));
  applyApplicationTheme(lightThemeData());
  settle();

  // An item opens in the reader page.
  MailRadarItem opened = *homework;
  // Left running like the reader tasks of the other mail tests: the page is examined, and a reply
  // is started from it, while it is open.
  QCoro::Task<void> opening = state.openRadarItem(opened);
  ASSERT_TRUE(waitUntil([&] {
    auto* page = app.root->findChild<MailDetailPage*>();
    return page && page->isVisible() && page->state().detail();
  }, 30s));
  MailDetailPage* reader = app.root->findChild<MailDetailPage*>();
  EXPECT_EQ(reader->state().detail()->subject, QStringLiteral("数据结构第6次作业提交通知"));

  // A reply's draft handed to Kiwo: the assistant panel opens with it attached as a draft reference.
  reader->state().replyToMessage();
  const auto compose = [&] { return app.root->findChild<ComposeMailPage*>(); };
  ASSERT_TRUE(waitUntil([&] { return compose() && compose()->state().editor().isReady(); }, 30s));
  sendEditorCommand(compose()->state().editor(), QStringLiteral("setContent"), Json(std::string("<p>请问可以延期吗？</p>")));
  // Takes the draft as it stands in the editor. The body text set by the command above must be
  // found in the attached reference, so this call has to see the editor's latest content.
  testing::runTask(compose()->state().attachDraftToAssistant());
  AssistantPage* panel = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    panel = app.root->findChild<AssistantPage*>(QStringLiteral("assistant-panel-page"));
    return panel && panel->isVisible();
  }, 30s));
  // The draft waits in the panel as a pending attachment that has not been sent. Exactly one entry
  // shows that nothing else was attached along with it.
  const QList<AssistantOutgoingAttachment>& attached = panel->pageState().pendingAttachments();
  ASSERT_EQ(attached.size(), 1);
  ASSERT_TRUE(attached[0].mailReference.has_value());
  EXPECT_EQ(attached[0].mailReference->kind, AssistantMailReferenceKind::draft);
  EXPECT_EQ(attached[0].mailReference->subject, QStringLiteral("Re: 数据结构第6次作业提交通知"));
  EXPECT_TRUE(attached[0].mailReference->body.contains(u"请问可以延期吗？")) << attached[0].mailReference->body.toStdString();
  app.shoot(600, false, QStringLiteral("assistant-draft-attached-sandbox-600-light"));
}

// Pressing the assistant's actions as the demo student does: "打开课表" switches to the timetable with the
// panel closed, "打开校历" opens the calendar screen, a completion change is written to the course platform,
// and a reminder is scheduled; each outcome appears once in the conversation.
TEST(CampusSandboxUiTest, TheAssistantsActionsDoWhatTheySay) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(signInWithKiwo(app, run.sandbox));
  AppRootState& root = app.root->state();
  AssistantController& assistant = root.assistantController();
  AssistantHost& host = root.assistantHost();
  testing::runTask(assistant.ensureAssistantLoaded());
  ASSERT_TRUE(assistant.capabilities() && assistant.capabilities()->available);

  // The first action of the reply to the question, once it arrived.
  const auto ask = [&](const QString& question) -> std::optional<AssistantAction> {
    // The turn is waited for to its end, so the last message of the conversation is the reply. A
    // reply without an action is recorded as a failure together with its text, and the empty
    // result lets the caller's assertion stop the test.
    testing::runTask(assistant.sendAssistantTurn(question));
    const AssistantConversation* conversation = assistant.currentConversation();
    if (!conversation || conversation->messages.isEmpty()) return std::nullopt;
    const AssistantMessagePtr& reply = conversation->messages.last();
    if (reply->actions.isEmpty()) {
      ADD_FAILURE() << question.toStdString() << ": " << reply->content.toStdString();
      return std::nullopt;
    }
    return reply->actions.first();
  };
  const auto lastText = [&] { return assistant.currentConversation()->messages.last()->content; };
  // Outcomes are written in the app's language.
  const auto outcome = [&](const char16_t* text) { return translateAppText(app.root.get(), QString::fromUtf16(text)); };
  // Passes the action's own requiresConfirmation as the confirmation, which amounts to a student
  // who agrees whenever the assistant has to ask.
  const auto press = [&](const AssistantAction& action) {
    return host.executeConfirmedAction(action, action.requiresConfirmation);
  };

  // The panel is opened first because its closing is part of what is tested: with a panel that had
  // never been open, the check after the tab switch would prove nothing.
  host.openAssistant();
  ASSERT_TRUE(waitUntil([&] { return root.launcherState().isPanelOpen(); }, 10s));
  const std::optional<AssistantAction> timetable = ask(QStringLiteral("打开课表"));
  ASSERT_TRUE(timetable);
  EXPECT_EQ(timetable->type, AssistantActionType::openAppTab);
  testing::runTask(press(*timetable));
  EXPECT_FALSE(root.launcherState().isPanelOpen());
  EXPECT_EQ(root.shellNavigation().selectedTab(), AppTab::schedule);

  const std::optional<AssistantAction> calendar = ask(QStringLiteral("打开校历"));
  ASSERT_TRUE(calendar);
  EXPECT_EQ(calendar->targetId, "academic_calendar");
  // Kept as a running task: the calendar page has to be seen and popped again before the outcome
  // is looked for in the conversation.
  QCoro::Task<void> opening = press(*calendar);
  ASSERT_TRUE(waitUntil([&] {
    auto* page = app.root->findChild<AcademicCalendarPage*>();
    return page && page->isVisible();
  }, 10s));
  root.rootNavigator()->pop();
  // Only for failure messages: the whole conversation on one line, so that a wrong last message
  // can be seen in its context.
  const auto texts = [&] {
    QStringList all;
    for (const AssistantMessagePtr& message : assistant.currentConversation()->messages) all << message->content;
    return all.join(u'|').toStdString();
  };
  ASSERT_TRUE(waitUntil([&] { return lastText() == outcome(u"已打开目标页面。"); }, 10s)) << texts();

  const std::optional<AssistantAction> completion = ask(QStringLiteral("帮我把课程阅读材料标记完成"));
  ASSERT_TRUE(completion);
  EXPECT_EQ(completion->type, AssistantActionType::setLernioCompletion);
  testing::runTask(press(*completion));
  bool completed = false;
  // Asks the course platform's records and not the app. The default of 0 keeps a status without
  // these keys from throwing: a missing cmid cannot match 362, and a missing state does not count
  // as 1, the value for done.
  for (const Json& status : run.sandbox.peers().lernio->completionStatuses(102))
    if (status.value("cmid", 0) == 362) completed = status.value("state", 0) == 1;
  EXPECT_TRUE(completed) << "the course platform holds the module as done";

  const std::optional<AssistantAction> reminder = ask(QStringLiteral("十分钟后提醒我去实验室"));
  ASSERT_TRUE(reminder);
  EXPECT_EQ(reminder->type, AssistantActionType::scheduleNotification);
  testing::runTask(press(*reminder));
  // The outcome repeats what was written: the reminder's title after its campus time.
  const auto isReminderOutcome = [&](const QString& text) {
    // The campus time stands between the fixed sentence and the title and changes with every run,
    // so only the start and the title are compared.
    return text.startsWith(outcome(u"提醒已登记到本机通知。")) && text.contains(QStringLiteral(" · 该出发去实验室了"));
  };
  EXPECT_TRUE(isReminderOutcome(lastText())) << texts();
  // Pressed again: the outcome of the new run is its own.
  testing::runTask(press(*reminder));
  // Counts over the whole conversation. Two presses must give exactly two outcomes; one would mean
  // that the second run wrote over the first, three that an outcome was written twice.
  int outcomes = 0;
  for (const AssistantMessagePtr& message : assistant.currentConversation()->messages)
    if (isReminderOutcome(message->content)) ++outcomes;
  EXPECT_EQ(outcomes, 2);
  host.openAssistant();
  settle();
  app.shoot(1280, false, QStringLiteral("assistant-actions-sandbox-1280-light"));
}

// Kiwo as the demo student asks it in the sandbox: this week's classes and next week's deadlines from the
// student's own timetable and course platform, the national-day holiday from the academic calendar, and the
// academic office's mails searched and read on the assistant's own connection without marking any read.
TEST(CampusSandboxUiTest, KiwoAnswersTheDemoStudentFromItsTimetableDeadlinesAndMailbox) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(signInWithKiwo(app, run.sandbox));
  const MailCredentials credentials = mailCredentialsFor(run.sandbox.student().number, run.sandbox.student().password);
  // A mail connection of the test's own, from the app's services but apart from both the mailbox
  // page and the assistant. It serves only to count, so the counting does not disturb what is
  // being measured.
  std::unique_ptr<ImapMailService> mailbox = app.mailServices->create();
  // Returns the inbox's unseen count, or -1 if the answer holds no inbox, a value that no real
  // count can have.
  const auto unseenInInbox = [&] {
    for (const MailFolderStatus& status : testing::runTask(loadFolderCounts(*mailbox, credentials)))
      if (status.folder == MailFolder::inbox) return status.unseenCount;
    return qint64(-1);
  };
  // Taken before the first question. The same count after the mail question shows whether reading
  // the mails changed their flags.
  const qint64 unseenBefore = unseenInInbox();

  AssistantController& kiwo = app.root->state().assistantController();
  testing::runTask(kiwo.ensureAssistantLoaded());
  ASSERT_TRUE(kiwo.isEnabled());
  // The reference points at the message object, which the conversation holds through a pointer.
  // Further turns append to the list without moving the object, so earlier replies can still be
  // read after later questions.
  const auto ask = [&](const QString& question) -> const AssistantMessage& {
    testing::runTask(kiwo.sendAssistantTurn(question));
    // The turn's task and the list of pending turns are two signs of the end; the reply is read
    // only when no turn is open any more.
    EXPECT_TRUE(waitUntil([&] { return kiwo.pendingTurns().isEmpty(); }, 60s));
    return *kiwo.currentConversation()->messages.last();
  };
  // The labels of a reply's progress steps, which tell the skills that were called. The tests look
  // for single labels, so further steps do no harm.
  const auto labels = [](const AssistantMessage& message) {
    QStringList steps;
    for (const AssistantProgressStep& step : message.activities) steps << step.label;
    return steps;
  };

  const AssistantMessage& classes = ask(QStringLiteral("我这周有什么课？"));
  ASSERT_FALSE(classes.isError) << classes.content.toStdString();
  EXPECT_TRUE(classes.content.contains(QStringLiteral("本周课程："))) << classes.content.toStdString();
  for (const char* course : {"Operating Systems", "Computer Networks"})
    EXPECT_TRUE(classes.content.contains(QString::fromUtf8(course))) << classes.content.toStdString();
  for (const char16_t* step : {u"Kiwo正在选择所需技能", u"Kiwo正在调用「课表查询」技能", u"Kiwo正在整合技能结果"})
    EXPECT_TRUE(labels(classes).contains(QString::fromUtf16(step))) << labels(classes).join(u'|').toStdString();

  // Both tools in one round.
  const AssistantMessage& both = ask(QStringLiteral("这周有什么课，下周的截止日期有哪些？"));
  ASSERT_FALSE(both.isError) << both.content.toStdString();
  EXPECT_TRUE(both.content.contains(QStringLiteral("本周课程：")) && both.content.contains(QStringLiteral("截止：")))
      << both.content.toStdString();
  for (const char16_t* step : {u"Kiwo正在调用「课表查询」技能", u"Kiwo正在调用「课程 DDL」技能"})
    EXPECT_TRUE(labels(both).contains(QString::fromUtf16(step))) << labels(both).join(u'|').toStdString();

  const AssistantMessage& holiday = ask(QStringLiteral("国庆假期是哪几天？"));
  ASSERT_FALSE(holiday.isError) << holiday.content.toStdString();
  EXPECT_TRUE(holiday.content.contains(QStringLiteral("校历：")) && holiday.content.contains(QStringLiteral("国庆")))
      << holiday.content.toStdString();
  EXPECT_TRUE(labels(holiday).contains(QStringLiteral("Kiwo正在调用「校历日期」技能")));

  const AssistantMessage& mails = ask(QStringLiteral("最近有哪些来自教务的邮件？"));
  ASSERT_FALSE(mails.isError) << mails.content.toStdString();
  EXPECT_TRUE(mails.content.contains(QStringLiteral("关于2026-2027学年第一学期期末考试安排的通知"))) << mails.content.toStdString();
  EXPECT_TRUE(labels(mails).contains(QStringLiteral("Kiwo正在调用「邮件正文」技能")));
  EXPECT_EQ(unseenInInbox(), unseenBefore) << "the assistant reads with BODY.PEEK only";
  // Ends the test's own connection while its service still exists and before the app and the
  // sandbox are taken down.
  testing::runTask(mailbox->disconnect());
}

// Walks the whole app on a single sign-in: login page, home, every tab in both themes and widths,
// then the schedule swipe, courses, mail actions and check-in records. The parts share one app and
// one window, so each sets the tab, the width and the theme it needs and does not rely on what the
// part before it left.
TEST(CampusSandboxUiTest, LoginPageThenEveryTabInBothThemesAndWidths) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  CampusSandbox& sandbox = run.sandbox;
  SandboxApp app(sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  // A new student's first sight is the login page: the start's update check finds the build up to date.
  ASSERT_TRUE(waitUntil([&] { return updateCheckKind(app) == UpdateCheckKind::upToDate; }, 30s))
      << enumValueName(updateCheckKind(app)).toStdString();
  settle();
  // The update check has just ended, so a notice would be there by now. Both a missing and a
  // hidden button count as no notice.
  EXPECT_TRUE(!updateLaterButton(app) || !updateLaterButton(app)->isVisible());
  app.shootBothThemesAndWidths(QStringLiteral("login"));
  app.root->resize(1280, 800);

  signInAsStudent(app, sandbox);
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s))
      << app.session->sessionMessage().value_or(QString()).toStdString();
  // The session is asked about each of its loads, since they run side by side and end in no fixed
  // order. The lists are checked and the pictures taken only when all of them are through.
  ASSERT_TRUE(waitUntil([&] {
    return app.session->isControllerIdle() && app.session->portalProfile() && !app.session->isPortalProfileLoading() &&
           !app.session->isCoursesLoading() && !app.session->isTimelineLoading();
  }, 30s));
  EXPECT_FALSE(app.session->courses().isEmpty());
  EXPECT_FALSE(app.session->timeline().isEmpty());
  // The home screen asks for the new student's timetable; its next-class card then names a class.
  ASSERT_TRUE(waitUntil([&] { return app.session->timetable() && !app.session->isTimetableLoading(); }, 30s))
      << app.session->timetableErrorText().value_or(QString()).toStdString();
  EXPECT_FALSE(app.session->timetableErrorText());
  EXPECT_EQ(app.session->timetable()->courses.size(), 8);
  EXPECT_EQ(app.session->timetable()->exams.size(), 4);
  settle();
  auto* nextClass = app.root->findChild<HomeSummaryCard*>(QStringLiteral("home-next-course-card"));
  ASSERT_NE(nextClass, nullptr);
  // A card that names a class can be tapped. Together with the headline, which must not be the
  // text for no further classes, this shows that the loaded timetable reached the home screen.
  EXPECT_TRUE(nextClass->content().tappable) << nextClass->content().headline.toStdString();
  EXPECT_NE(nextClass->content().headline, QStringLiteral("暂无后续课程"));

  HomeShell* shell = app.shell();
  ASSERT_NE(shell, nullptr);
  // Indexed by int(tab) when the pictures are named, so the order here has to follow the numeric
  // values of AppTab; a new or moved tab would otherwise give a picture another tab's name.
  const QStringList tabNames = {QStringLiteral("home"), QStringLiteral("mail"), QStringLiteral("lernio"),
                                QStringLiteral("schedule"), QStringLiteral("user")};
  for (const AppTab tab : {AppTab::home, AppTab::mail, AppTab::lernio, AppTab::schedule, AppTab::user}) {
    shell->selectShellTab(tab);
    settle();
    ASSERT_NE(shell->tabPage(tab), nullptr);
    for (const bool dark : {false, true})
      for (const int width : {1280, 600}) {
        const QImage image = app.shoot(width, dark,
                                       QStringLiteral("tab-%1-%2-%3").arg(tabNames[int(tab)]).arg(width).arg(dark ? "dark" : "light"));
        // The image is measured in device pixels. At a pixel ratio of 2 a window 1280 wide gives
        // an image 2560 wide, so the ratio has to be part of the comparison.
        EXPECT_EQ(image.width(), width * image.devicePixelRatio());
      }
  }

  // The schedule tab shows this campus week; on a narrow window a drag moves to the next one.
  shell->selectShellTab(AppTab::schedule);
  auto* timetablePage = qobject_cast<TimetablePage*>(shell->tabPage(AppTab::schedule));
  ASSERT_NE(timetablePage, nullptr);
  // Computed from the campus date and not from the test machine's local date; around midnight on a
  // Sunday the two can fall into different weeks.
  const QDate thisWeek = mondayOfWeek(campusDateOf(systemClock().now()));
  EXPECT_EQ(timetablePage->state().selectedWeek(), thisWeek);
  app.shoot(600, false, QStringLiteral("schedule-week-600-light"));
  ASSERT_NE(timetablePage->pager(), nullptr);
  WeekSwipeSurface* surface = timetablePage->pager()->surface();
  ASSERT_TRUE(surface->isSwipeEnabled());
  EXPECT_EQ(surface->currentWeek(), thisWeek);
  // Events sent with sendEvent go straight to the given widget without any search by position. The
  // test therefore finds the child under the point itself, as a real press would reach it.
  QWidget* target = surface->childAt(surface->width() / 2, 40);
  ASSERT_NE(target, nullptr);
  // Builds each event from a point on the surface and maps it to the target, so the path stays
  // straight even though the receiver is a child. The time stamp is set by hand, which makes the
  // speed of the drag the same on every machine.
  const auto sendMouse = [&](QEvent::Type type, double x, qint64 time, Qt::MouseButtons buttons) {
    const QPointF global = surface->mapToGlobal(QPointF(x, 40));
    QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    event.setTimestamp(quint64(time));
    QApplication::sendEvent(target, &event);
  };
  // The drag goes from 80 to 20 percent of the width in ten moves of 6 percent, 40 ms apart. On a
  // surface 600 px wide that is from x = 480 to 120 in steps of 36 px, between 1000 and 1400 ms.
  const double from = surface->width() * 0.8;
  sendMouse(QEvent::MouseButtonPress, from, 1000, Qt::LeftButton);
  for (int step = 1; step <= 10; ++step) sendMouse(QEvent::MouseMove, from - step * surface->width() * 0.06, 1000 + step * 40, Qt::LeftButton);
  // Lets go where the last move ended, 200 ms after it, so the finger rests before the release.
  // The button state is empty now, as Qt reports a release with the button already up.
  sendMouse(QEvent::MouseButtonRelease, from - surface->width() * 0.6, 1600, Qt::NoButton);
  ASSERT_TRUE(waitUntil([&] { return timetablePage->state().selectedWeek() == thisWeek.addDays(7); }, 5s));
  app.shoot(600, false, QStringLiteral("schedule-next-week-600-light"));

  // The Lernio tab on the demo data: the rail with the courses, the dashboard's cards, and at 600 px the
  // drawer that opens a course's contents.
  shell->selectShellTab(AppTab::lernio);
  app.shoot(1280, false, QStringLiteral("lernio-rail-1280-light"));
  auto* lernio = qobject_cast<LernioPage*>(shell->tabPage(AppTab::lernio));
  ASSERT_NE(lernio, nullptr);
  EXPECT_NE(lernio->findChild<QWidget*>(QStringLiteral("lernio-desktop-navigation-pane")), nullptr);
  EXPECT_NE(lernio->findChild<QWidget*>(QStringLiteral("lernio-navigation-course-103")), nullptr);
  EXPECT_NE(lernio->findChild<QWidget*>(QStringLiteral("lernio-timeline-card-501")), nullptr);
  // The detail page on top of a stack (a popped one may still wait for its deletion).
  const auto shownDetail = [](Navigator* stack) -> TimelineDetailPage* {
    // With an empty stack there is no content and the result is null. Otherwise the detail is
    // either the content itself or a page somewhere inside it.
    QWidget* top = stack->currentRoute() ? stack->currentRoute()->content() : nullptr;
    if (auto* page = qobject_cast<TimelineDetailPage*>(top)) return page;
    return top ? top->findChild<TimelineDetailPage*>() : nullptr;
  };
  // The demo's cards open their detail inside the tab: an assignment with a draft, a forum, a recording.
  struct DemoCard {
    const char* event;
    const char* shows;
    const char* picture;
  };
  // Each row gives the card's number, a widget that only the right kind of detail shows, and the
  // picture's name. The three differ in kind, so one view standing in for another would be
  // noticed.
  for (const DemoCard& demo : {DemoCard{"501", "assignment-status-value", "lernio-detail-assignment-1280-light"},
                               DemoCard{"508", "forum-discussion-802", "lernio-detail-forum-1280-light"},
                               DemoCard{"509", "timeline-detail-mediasite", "lernio-detail-mediasite-1280-light"}}) {
    SCOPED_TRACE(demo.event);
    auto* card = qobject_cast<TapSurface*>(lernio->findChild<QWidget*>(QStringLiteral("lernio-timeline-card-") + demo.event));
    ASSERT_NE(card, nullptr);
    emit card->tapped();
    settle();
    TimelineDetailPage* detail = shownDetail(lernio->innerNavigator());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !detail->state().state().loading; }, 20s));
    ASSERT_FALSE(detail->state().state().errorText) << detail->state().state().errorText->toStdString();
    EXPECT_NE(detail->findChild<QWidget*>(QString::fromUtf8(demo.shows)), nullptr);
    app.shoot(1280, false, QString::fromUtf8(demo.picture));
    // Returns to the dashboard before the next card, so that at most one detail is on the stack
    // and shownDetail finds the one just opened.
    lernio->innerNavigator()->maybePop();
    settle();
  }
  // The picture also leaves the window 600 px wide, and the next step relies on it: the navigation
  // button opens a drawer only where the rail does not fit.
  app.shoot(600, false, QStringLiteral("lernio-dashboard-600-light"));
  lernio->pressNavigationButton();
  settle();
  ASSERT_TRUE(lernio->isDrawerOpen());
  app.shoot(600, false, QStringLiteral("lernio-drawer-600-light"));
  QWidget* course = nullptr;
  // Rail and drawer use the same object name for a course. Only the entry visible in the window
  // can take the click, which here is the one in the open drawer.
  for (QWidget* entry : app.root->findChildren<QWidget*>(QStringLiteral("lernio-navigation-course-103"))) {
    if (entry->isVisibleTo(app.root.get())) course = entry;
  }
  ASSERT_NE(course, nullptr);
  QTest::mouseClick(course, Qt::LeftButton, {}, course->rect().center());
  ASSERT_TRUE(waitUntil([&] { return !lernio->state().state().courseContentsLoading; }, 20s));
  settle();
  // Choosing a course must also close the drawer, or it would lie over the contents it has just
  // opened.
  EXPECT_FALSE(lernio->isDrawerOpen());
  EXPECT_EQ(lernio->state().state().courseSections.size(), 1);
  app.shoot(600, false, QStringLiteral("lernio-course-600-light"));
  lernio->innerNavigator()->maybePop();
  settle();

  // The home tab's next-deadline card opens the same detail page on the home tab's stack.
  shell->selectShellTab(AppTab::home);
  app.root->resize(1280, 800);
  settle();
  auto* deadline = qobject_cast<TapSurface*>(shell->tabPage(AppTab::home)->findChild<QWidget*>(QStringLiteral("home-recent-task-card")));
  ASSERT_NE(deadline, nullptr);
  emit deadline->tapped();
  settle();
  // The home tab has a stack of its own, apart from the inner one of the Lernio page; the detail
  // must be found there and is popped from there.
  Navigator* homeStack = Navigator::of(shell->tabPage(AppTab::home));
  TimelineDetailPage* homeDetail = shownDetail(homeStack);
  ASSERT_NE(homeDetail, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !homeDetail->state().state().loading; }, 20s));
  EXPECT_FALSE(homeDetail->state().state().errorText);
  app.shoot(1280, false, QStringLiteral("home-deadline-detail-1280-light"));
  homeStack->maybePop();
  settle();

  // The mail tab on the demo mailbox, wide and narrow; then marking, deleting and restoring one message.
  shell->selectShellTab(AppTab::mail);
  applyApplicationTheme(lightThemeData());
  auto* mailbox = qobject_cast<MailboxPage*>(shell->tabPage(AppTab::mail));
  ASSERT_NE(mailbox, nullptr);
  MailboxPageState& mailState = mailbox->state();
  // Idle means no list load, no bulk action and a page to show. The last part matters at the
  // beginning, when nothing has been loaded and nothing is running yet.
  const auto mailIdle = [&] { return !mailState.loading() && !mailState.bulkBusy() && mailState.page().has_value(); };
  ASSERT_TRUE(waitUntil(mailIdle, 30s)) << mailState.listError().value_or(QString()).toStdString();
  app.shoot(1280, false, QStringLiteral("mail-list-1280-light"));
  ASSERT_TRUE(mailbox->currentLayout().desktop);
  EXPECT_GE(mailbox->desktopView()->list()->rowsModel()->rows().size(), 25);
  app.shoot(600, false, QStringLiteral("mail-list-600-light"));
  ASSERT_FALSE(mailbox->currentLayout().desktop);
  ASSERT_TRUE(waitUntil(mailIdle, 30s));
  const QList<MailMessageSummary> shownMail = mailbox->narrowView()->list()->rowsModel()->rows();
  ASSERT_GE(shownMail.size(), 25);
  // A copy, because the list is replaced by every action below, while the message has to be
  // recognised in the inbox, in the trash and in the inbox again.
  const MailMessageSummary chosenMail = shownMail.first();
  // Looks in whatever folder is showing, so the same check serves for the mail having left the
  // inbox, lying in the trash and being back.
  const auto showsChosenMail = [&] {
    const QList<MailMessageSummary> rows = mailState.filteredMailItems();
    return std::any_of(rows.begin(), rows.end(), [&](const MailMessageSummary& row) { return row.subject == chosenMail.subject; });
  };
  // Selects the chosen mail in the current list by subject and sender and uses the key of the row
  // found there, as the message may have another key after a move. It toggles, so it has to start
  // from a list in which the mail is not selected.
  const auto pickMail = [&] {
    mailState.setSelectionMode(true);
    for (const MailMessageSummary& row : mailState.filteredMailItems())
      if (row.subject == chosenMail.subject && row.sender == chosenMail.sender)
        mailState.toggleMessageSelection(mailMessageKey(row));
    settle();
  };
  pickMail();
  ASSERT_TRUE(mailbox->narrowView()->markButton()->isEnabled());
  // Emits what the mark button sends when the entry is picked from its menu, without opening the
  // menu itself.
  emit mailbox->narrowView()->markButton()->selected(QStringLiteral("unseen"));
  ASSERT_TRUE(waitUntil(mailIdle, 30s));
  // The chosen mail was the first row, so the first row is the one that must have become unseen.
  EXPECT_FALSE(mailState.filteredMailItems().first().isSeen);
  pickMail();
  mailbox->narrowView()->deleteButton()->click();
  QPushButton* accept = nullptr;
  // Deleting asks first, and nothing is removed until this button is pressed. The same button name
  // serves the restore question below, so it is looked up anew there.
  ASSERT_TRUE(waitUntil([&] { return (accept = app.root->findChild<QPushButton*>(QStringLiteral("mail-confirm-accept"))); }, 10s));
  accept->click();
  // Both conditions together: the mail could vanish from the list before the server has answered,
  // and idle alone could be true before the action starts.
  ASSERT_TRUE(waitUntil([&] { return mailIdle() && !showsChosenMail(); }, 30s));
  testing::runTask(mailState.selectFolderOrCollection(QStringLiteral("trash")));
  ASSERT_TRUE(waitUntil(mailIdle, 30s));
  EXPECT_TRUE(showsChosenMail());
  pickMail();
  // Opens the choice of folders for the selected mail; in the trash this offers the entry for
  // restoring. A second question follows, so two clicks are needed before the mail moves.
  mailbox->chooseMoveTarget(mailState.selectedMessages());
  QWidget* restoreEntry = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (restoreEntry = app.root->findChild<QWidget*>(QStringLiteral("mail-move-restore"))); }, 10s));
  QTest::mouseClick(restoreEntry, Qt::LeftButton, {}, restoreEntry->rect().center());
  ASSERT_TRUE(waitUntil([&] { return (accept = app.root->findChild<QPushButton*>(QStringLiteral("mail-confirm-accept"))); }, 10s));
  accept->click();
  ASSERT_TRUE(waitUntil([&] { return mailIdle() && !showsChosenMail(); }, 30s));
  // Goes back to the inbox to close the circle: leaving the trash does not yet say where the mail
  // has gone.
  testing::runTask(mailState.selectFolderOrCollection(QStringLiteral("inbox")));
  ASSERT_TRUE(waitUntil(mailIdle, 30s));
  EXPECT_TRUE(showsChosenMail());

  // The home tile's check-in page on the demo data: this term's projects, with the records of one.
  shell->selectShellTab(AppTab::home);
  applyApplicationTheme(lightThemeData());
  app.root->resize(1280, 800);
  settle();
  auto* checkin = new CheckinProjectsPage(app.session.get());
  Navigator::of(shell->tabPage(AppTab::home))->pushPage(checkin);
  ASSERT_TRUE(waitUntil([&] { return checkin->state()->isLoaded() && !checkin->state()->isLoading(); }, 30s));
  EXPECT_FALSE(checkin->state()->error()) << checkin->state()->error().value_or(QString()).toStdString();
  ASSERT_FALSE(checkin->state()->projects().isEmpty());
  // Each project is checked against the rule that it is finished exactly when the completed
  // check-ins reach the required ones: 3 of 3 is finished, 2 of 3 is not. A requirement of 0 would
  // make every project finished, so it has to be above 0.
  for (const QvsCheckinProject& project : checkin->state()->projects()) {
    EXPECT_GT(project.requiredCheckins, 0) << project.id.toStdString();
    EXPECT_EQ(project.finished, project.completedCheckins >= project.requiredCheckins) << project.id.toStdString();
  }
  for (const bool dark : {false, true})
    app.shoot(1280, dark, QStringLiteral("checkin-list-1280-%1").arg(dark ? "dark" : "light"));
  // Selecting a project starts the load of its records, which has a state of its own apart from
  // the project list, so that one is waited for next.
  checkin->state()->selectProject(checkin->state()->projects().front().id);
  ASSERT_TRUE(waitUntil([&] {
    return checkin->recordsView()->state()->isLoaded() && !checkin->recordsView()->state()->isLoading();
  }, 30s));
  EXPECT_FALSE(checkin->recordsView()->state()->records().isEmpty());
  app.shootBothThemesAndWidths(QStringLiteral("checkin-records"));
}

// The timetable's TA button opens the fixed schedules list of the signed-in student; what is added, edited,
// deleted and imported again there reaches the timetable's board and the session's course reminders.
TEST(CampusSandboxUiTest, TheFixedSchedulesListChangesWhatTheTimetableShows) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  const auto files = std::make_shared<testing::ScriptedFileSelector>();
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path(), files);
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  signInAsStudent(app, run.sandbox);
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
  FixedScheduleStore& store = app.root->state().fixedSchedule();
  // The store belongs to one student. Before the owner is known it has nothing to show, so entries
  // counted then would say nothing about this account.
  ASSERT_TRUE(waitUntil([&] { return store.ownerKey() && !store.isLoading(); }, 30s));
  HomeShell* shell = app.shell();
  shell->selectShellTab(AppTab::schedule);
  settle();
  auto* timetablePage = qobject_cast<TimetablePage*>(shell->tabPage(AppTab::schedule));
  ASSERT_NE(timetablePage, nullptr);
  ASSERT_TRUE(waitUntil([&] { return app.session->timetable() && !app.session->isTimetableLoading(); }, 30s));
  settle();

  // Dialogs and pages may leave hidden widgets with the same name behind; only one that is on the
  // screen counts. Null also serves as the sign that a dialog has been closed.
  const auto visible = [&](const QString& key) -> QWidget* {
    for (QWidget* candidate : app.root->findChildren<QWidget*>(key)) {
      if (candidate->isVisible()) return candidate;
    }
    return nullptr;
  };
  // Reports whether there was something to click, so that an assertion around it fails at the
  // missing widget and not at some later effect.
  const auto click = [&](const QString& key) {
    QWidget* widget = visible(key);
    if (widget) QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    return widget != nullptr;
  };
  ASSERT_TRUE(click(QStringLiteral("schedule-ta-action")));
  settle();
  auto* list = qobject_cast<TaCourseManagerPage*>(Navigator::of(timetablePage)->currentRoute()->content());
  ASSERT_NE(list, nullptr);
  // The student may already have entries, so every count below is relative to this one: one more
  // after adding, the same again after deleting.
  const qsizetype before = store.entries().size();
  for (const bool dark : {false, true})
    for (const int width : {1280, 600})
      app.shoot(width, dark, QStringLiteral("fixed-schedules-%1-%2").arg(width).arg(dark ? "dark" : "light"));
  applyApplicationTheme(lightThemeData());
  app.root->resize(1280, 800);
  settle();

  // Returns a copy taken from the store by id. Editing and deleting are handed this copy, which
  // stays whole while the store changes its list.
  const auto stored = [&](const QString& id) -> std::optional<FixedScheduleEntry> {
    for (const FixedScheduleEntry& entry : store.entries()) {
      if (entry.id == id) return entry;
    }
    return std::nullopt;
  };
  // What the timetable's board has received, as opposed to what is stored. Together with the
  // reminders' list below it covers the two places that must follow each change of the store.
  const auto boardTitle = [&](const QString& id) -> std::optional<QString> {
    for (const FixedScheduleEntry& entry : timetablePage->sources()->fixedEntries()) {
      if (entry.id == id) return entry.title;
    }
    return std::nullopt;
  };
  const auto remindersHold = [&](const QString& id) {
    return std::any_of(app.session->fixedEntries().begin(), app.session->fixedEntries().end(),
                       [&](const FixedScheduleEntry& entry) { return entry.id == id; });
  };
  // Clears the field first, because the editor may open with the entry's present title and typing
  // would only add to it. Saving is part of the helper, so adding and editing go the same way.
  const auto typeTitle = [&](const QString& text) {
    auto* title = qobject_cast<QLineEdit*>(visible(QStringLiteral("fixed-schedule-title")));
    if (!title) return false;
    title->clear();
    QTest::keyClicks(title, text);
    return click(QStringLiteral("ta-course-editor-save"));
  };

  // Add through the editor.
  list->addEntryFromList();
  settle();
  ASSERT_TRUE(typeTitle(QStringLiteral("Sandbox study group")));
  ASSERT_TRUE(waitUntil([&] { return store.entries().size() == before + 1; }, 10s));
  settle();
  app.shoot(1280, false, QStringLiteral("fixed-schedules-added-1280-light"));
  // The id is given by the store, so it is looked up by the new title. From here on the entry is
  // followed by id, which the change of title must not touch.
  QString added;
  for (const FixedScheduleEntry& entry : store.entries()) {
    if (entry.title == QStringLiteral("Sandbox study group")) added = entry.id;
  }
  ASSERT_FALSE(added.isEmpty());
  EXPECT_EQ(boardTitle(added), QStringLiteral("Sandbox study group"));
  EXPECT_TRUE(remindersHold(added));

  // Edit it.
  list->editEntryFromList(*stored(added));
  settle();
  ASSERT_TRUE(typeTitle(QStringLiteral("Sandbox reading group")));
  ASSERT_TRUE(waitUntil([&] { return stored(added) && stored(added)->title == QStringLiteral("Sandbox reading group"); }, 10s));
  settle();
  EXPECT_EQ(boardTitle(added), QStringLiteral("Sandbox reading group"));

  // Export, then the file just written imports without changes.
  QTemporaryDir exchange;
  const QString path = exchange.filePath(QStringLiteral("fixed_schedules.json"));
  // The export asks the selector for a path at once, so the answer is set before the call. The
  // request it recorded is checked afterwards for the proposed file name.
  files->nextSavePath = path;
  list->exportFixedScheduleFile();
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }, 10s));
  EXPECT_EQ(files->lastSaveRequest.proposedName, QStringLiteral("fixed_schedules.json"));
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // Reads the file with the app's own parser, so the test checks what an import would see: all
  // entries, the new one with its id and its edited title.
  const QList<FixedScheduleEntry> exported = parseFixedScheduleFile(written.readAll());
  EXPECT_EQ(exported.size(), store.entries().size());
  EXPECT_TRUE(std::any_of(exported.begin(), exported.end(), [&](const FixedScheduleEntry& entry) {
    return entry.id == added && entry.title == QStringLiteral("Sandbox reading group");
  }));
  // Serves both imports in this test: the second one, after the deletion, is started without
  // setting the paths again.
  files->nextOpenPaths = QStringList{path};
  list->importFixedScheduleFile();
  settle();
  // Nothing to import: the confirmation offers no import.
  ASSERT_TRUE(visible(QStringLiteral("ta-course-import-confirm-dialog")));
  // The button ending in -1 confirms and the one ending in -0 dismisses. With nothing new in the
  // file only dismissing is possible, so the test leaves the dialog that way and then finds the
  // store unchanged.
  EXPECT_FALSE(visible(QStringLiteral("ta-course-import-confirm-dialog-1"))->isEnabled());
  ASSERT_TRUE(click(QStringLiteral("ta-course-import-confirm-dialog-0")));
  ASSERT_TRUE(waitUntil([&] { return !visible(QStringLiteral("ta-course-import-confirm-dialog")); }, 5s));
  EXPECT_EQ(files->openCalls, 1);
  EXPECT_EQ(store.entries().size(), before + 1);

  // Delete it through the confirmation.
  list->deleteEntryFromList(*stored(added));
  settle();
  ASSERT_TRUE(click(QStringLiteral("ta-course-delete-dialog-1")));
  // Back to the starting count. The board and the reminders are asked separately afterwards, since
  // an entry gone from the store could still be shown or still remind.
  ASSERT_TRUE(waitUntil([&] { return store.entries().size() == before; }, 10s));
  settle();
  EXPECT_FALSE(boardTitle(added));
  EXPECT_FALSE(remindersHold(added));

  // Importing the exported file again brings it back, as exported.
  list->importFixedScheduleFile();
  settle();
  ASSERT_TRUE(visible(QStringLiteral("ta-course-import-confirm-dialog-1")));
  EXPECT_TRUE(visible(QStringLiteral("ta-course-import-confirm-dialog-1"))->isEnabled());
  app.shoot(1280, false, QStringLiteral("fixed-schedules-import-1280-light"));
  ASSERT_TRUE(click(QStringLiteral("ta-course-import-confirm-dialog-1")));
  // The exported file carries the id, so the entry returns under the one it had. The checks by id
  // below therefore work without looking it up again.
  ASSERT_TRUE(waitUntil([&] { return store.entries().size() == before + 1; }, 10s));
  settle();
  EXPECT_EQ(boardTitle(added), QStringLiteral("Sandbox reading group"));
  EXPECT_TRUE(remindersHold(added));
  // Pops the list from the stack it was pushed on, so the last picture shows the timetable with
  // the imported entry.
  Navigator::of(list)->pop();
  settle();
  app.shoot(1280, false, QStringLiteral("fixed-schedules-back-on-timetable-1280-light"));
}

// A new user writes a mail from the mail tab's write button, adds an attachment, stores it as a draft,
// takes the draft up again, changes it and sends it: it arrives in the sandbox mailbox and lands in Sent,
// and the drafts folder is empty again.
TEST(CampusSandboxUiTest, WritingSavingResumingAndSendingAMail) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  const auto files = std::make_shared<testing::ScriptedFileSelector>();
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path(), files);
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  signInAsStudent(app, run.sandbox);
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
  HomeShell* shell = app.shell();
  shell->selectShellTab(AppTab::mail);
  settle();
  auto* mailbox = qobject_cast<MailboxPage*>(shell->tabPage(AppTab::mail));
  ASSERT_NE(mailbox, nullptr);
  ASSERT_TRUE(waitUntil([&] { return mailbox->canCompose() && mailbox->desktopView(); }, 30s));
  settle();
  auto* write = mailbox->findChild<QToolButton*>(QStringLiteral("mail-desktop-compose"));
  ASSERT_TRUE(write);
  ASSERT_TRUE(waitUntil([&] { return write->isEnabled(); }, 10s));
  write->click();
  const auto page = [&] { return app.root->findChild<ComposeMailPage*>(); };
  ASSERT_TRUE(waitUntil([&] { return page() && page()->state().editor().isReady(); }, 30s));
  const QString self = run.sandbox.mailAddress();
  // Lists the subjects of all mails in a folder as the server holds them. Drafts, INBOX and "Sent
  // Messages" are judged by this and not by what the app displays.
  const auto doveadm = [&](const QString& mailbox) {
    return QString::fromUtf8(run.sandbox.peers().mail->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), self,
                                                                QStringLiteral("hdr.subject"), QStringLiteral("mailbox"),
                                                                mailbox, QStringLiteral("all")}));
  };

  // Lives only as long as this compose page. The resumed draft opens another page, whose state is
  // taken under another name below.
  ComposeMailPageState& state = page()->state();
  state.toText().setText(self);
  auto* subject = page()->findChild<QLineEdit*>(QStringLiteral("compose-subject-field"));
  ASSERT_TRUE(subject);
  subject->setFocus();
  // The subject is typed key by key, the way the field reports changes by itself, whereas the body
  // is set by a command and has to be read back by the flush.
  QTest::keyClicks(subject, QStringLiteral("Sandbox letter"));
  sendEditorCommand(state.editor(), QStringLiteral("setContent"),
                    Json(std::string("<p>你好，这是一封<b>沙盒</b>里的信。</p>")));
  // The page reports typing itself; content set by a command is read back once.
  testing::runTask(state.flushEditorSnapshot());
  QTemporaryDir attachments;
  QFile plan(attachments.filePath(QStringLiteral("计划.txt")));
  ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
  plan.write("week 1: read\n");
  // Closed at once, so the line is on disk before the app reads the file as an attachment;
  // buffered data would otherwise give an empty one.
  plan.close();
  files->nextOpenPaths = QStringList{plan.fileName()};
  page()->findChild<QPushButton*>(QStringLiteral("compose-desktop-attachment"))->click();
  ASSERT_TRUE(waitUntil([&] { return state.attachments().size() == 1; }, 10s));
  settle();
  app.shoot(1280, false, QStringLiteral("compose-new-1280-light"));
  app.shoot(600, true, QStringLiteral("compose-new-600-dark"));
  // The picture before left the window at 600 px, and the save button used next is looked up on
  // the wide form.
  app.root->resize(1280, 800);
  settle();

  page()->findChild<QPushButton*>(QStringLiteral("compose-save-draft"))->click();
  // The uid shows that the server has taken the draft, and the end of the saving that the page is
  // at rest again. Both are needed before the page may close without asking.
  ASSERT_TRUE(waitUntil([&] { return state.draftUid().has_value() && !state.isSavingDraft(); }, 30s));
  EXPECT_TRUE(doveadm(QStringLiteral("Drafts")).contains(u"Sandbox letter"));
  // Copied before the page closes, because its state goes with it. In IMAP a uid means something
  // only together with the folder's validity value, so both are needed to fetch the draft again.
  const qint64 uid = *state.draftUid();
  const qint64 validity = *state.draftUidValidity();
  page()->requestExit();
  ASSERT_TRUE(waitUntil([&] { return !page(); }, 10s)) << "a stored, untouched mail closes without a question";

  // Taken up again from the drafts folder, as the mailbox opens a draft.
  ImapMailService* service = &app.root->state().mailScreensService();
  MailMessageReader reader(*service);
  // Fetches the stored draft back from the server, so the resumed page is filled from what was
  // saved and not from anything left over in memory.
  const MailMessageDetail draft = testing::runTask(
      reader.fetchMessageDetail(*mailbox->state().credentials(), validity, MailFolder::drafts, uid, false));
  // The request carries all that the page needs: the mail service, the account and the draft to go
  // on with. The service is owned by the app's state, and the page only points to it.
  ComposeRequest resume;
  resume.mailService = service;
  resume.account = *mailbox->state().credentials();
  resume.draft = draft;
  resume.autosaveDrafts = true;
  openComposeMailPage(Navigator::of(mailbox, true), resume);
  // The attachment is waited for because it comes back with the draft; only then are title,
  // subject, body and file name compared with what was written.
  ASSERT_TRUE(waitUntil([&] { return page() && page()->state().attachments().size() == 1; }, 30s));
  ComposeMailPageState& again = page()->state();
  EXPECT_EQ(again.title(), u"编辑草稿");
  EXPECT_EQ(again.subjectText().text(), u"Sandbox letter");
  EXPECT_TRUE(again.snapshot().html.contains(u"<b>沙盒</b>")) << again.snapshot().html.toStdString();
  EXPECT_EQ(again.attachments().first().fileName, u"计划.txt");
  // The changed subject tells the sent mail from the stored draft: a mail that arrived without ",
  // edited" would be the old version.
  again.subjectText().setText(QStringLiteral("Sandbox letter, edited"));
  ASSERT_TRUE(waitUntil([&] { return again.editor().isReady(); }, 30s));
  QTest::qWait(800);  // the editor page paints its content
  settle();
  app.shoot(1280, true, QStringLiteral("compose-resumed-1280-dark"));
  app.root->resize(1280, 800);
  settle();
  ASSERT_TRUE(waitUntil([&] { return page()->findChild<QPushButton*>(QStringLiteral("compose-send"))->isEnabled(); }, 10s));
  page()->findChild<QPushButton*>(QStringLiteral("compose-send"))->click();
  ASSERT_TRUE(waitUntil([&] { return !page(); }, 30s));
  // The mail was addressed to the student, so one sending must show up twice: delivered to the
  // inbox and filed in Sent. Both come after the page has closed and are polled for.
  ASSERT_TRUE(waitUntil([&] { return doveadm(QStringLiteral("INBOX")).contains(u"Sandbox letter, edited"); }, 30s));
  EXPECT_TRUE(waitUntil([&] { return doveadm(QStringLiteral("Sent Messages")).contains(u"Sandbox letter, edited"); }, 10s))
      << doveadm(QStringLiteral("Sent Messages")).toStdString();
  // "Sandbox letter" is also the beginning of "Sandbox letter, edited", so this one search covers
  // the first draft as well as a version saved again after the edit.
  EXPECT_FALSE(doveadm(QStringLiteral("Drafts")).contains(u"Sandbox letter")) << "the sent draft left the drafts folder";
}

// Writing to a teacher from the directory: the compose page addressed to the teacher on a mail connection
// of its own, which stores a draft in the student's mailbox. (The directory itself reads the build's back
// end, which this in-process app does not reach.)
TEST(CampusSandboxUiTest, WritingToATeacherOpensTheComposePageOnItsOwnConnection) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  signInAsStudent(app, run.sandbox);
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
  AppRootState& state = app.root->state();
  // The action does not hold the services but a function that supplies them when asked. The
  // function refers to the app's state, so the action must not be used after the app has ended.
  const DirectoryMailAction write = teacherMailAction([&state]() -> TeacherMailServices {
    return {&state.session(), &state.mailServices()};
  });
  const QString address = QStringLiteral("yutong.pan@campus.test");
  write(app.shell(), address);
  const auto page = [&] { return app.root->findChild<ComposeMailPage*>(); };
  ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }, 30s));
  ComposeMailPageState& compose = page()->state();
  // Only the recipient is filled in; subject and body are the student's to write, so the subject
  // is expected to be empty.
  EXPECT_EQ(compose.toText().text(), address);
  EXPECT_TRUE(compose.subjectText().text().isEmpty());
  compose.subjectText().setText(QStringLiteral("Office hours"));
  testing::runTask(compose.saveComposeDraft(false));
  ASSERT_TRUE(compose.draftUid().has_value()) << "the page's own connection stores the draft";
  // Reads the To header of the drafts on the server, which shows that the draft went into the
  // signed-in student's mailbox with the teacher as its recipient.
  const QString drafts = QString::fromUtf8(run.sandbox.peers().mail->doveadm(
      {QStringLiteral("fetch"), QStringLiteral("-u"), run.sandbox.mailAddress(), QStringLiteral("hdr.to"),
       QStringLiteral("mailbox"), QStringLiteral("Drafts"), QStringLiteral("all")}));
  EXPECT_TRUE(drafts.contains(address)) << drafts.toStdString();
  page()->requestExit();
  EXPECT_TRUE(waitUntil([&] { return !page(); }, 10s)) << "a stored mail closes without a question";
}

// The campus-life hub on the sandbox's back end: once the catalog was refreshed every card shows the
// featured text of the next cursor. Then Kiwo's progress line of a turn in flight: it shimmers while the
// window is in front and stands still behind it.
TEST(CampusSandboxUiTest, TheHubsCardsFollowACatalogRefreshAndKiwosProgressLineShimmersOnlyInFront) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(signInWithKiwo(app, run.sandbox));
  HomeShell* shell = app.shell();
  ASSERT_TRUE(shell);

  // The hub as its home tile opens it, with a catalog service on the sandbox's back end.
  CampusCatalogService::Options catalogOptions;
  catalogOptions.baseUrl = run.sandbox.addresses().baseUrl(QStringLiteral("back-end"));
  catalogOptions.client = createHttpClient(6);
  catalogOptions.applicationSupportFolder = run.appFolder.filePath(QStringLiteral("catalog"));
  // Declared after the app and thus destroyed before it, while the hub page holds a pointer to it.
  // The hub therefore has to be popped before the test ends.
  CampusCatalogService catalog(catalogOptions);
  CampusLandmarksPage::Options hubOptions;
  hubOptions.session = app.session.get();
  hubOptions.service = &catalog;
  hubOptions.accountKey = run.sandbox.student().number;
  auto* hub = new CampusLandmarksPage(std::move(hubOptions));
  Navigator::of(shell->tabPage(AppTab::home))->pushPage(hub);
  // Each card's featured text, once every card has its spotlight.
  const auto featured = [&]() -> std::optional<QStringList> {
    // No answer until every card has its content: a single card without a spotlight makes the
    // whole result empty, so the polling goes on. The same holds for a grid without cards.
    if (!hub->grid() || hub->grid()->cards().isEmpty()) return std::nullopt;
    QStringList texts;
    for (const LifeUnitCard* card : hub->grid()->cards()) {
      const std::optional<LandmarkSpotlight>& spotlight = card->state()->spotlight();
      if (!spotlight || !spotlight->content) return std::nullopt;
      texts << QString::fromStdString(spotlight->content->value("text", std::string()));
    }
    return texts;
  };
  // Holds when the text occurs as often as there are texts, so for six cards it must be found six
  // times. A grid without cards cannot pass, as it gives no list at all.
  const auto allAre = [&](const QString& text) {
    const std::optional<QStringList> texts = featured();
    return texts && texts->count(text) == texts->size();
  };
  ASSERT_TRUE(waitUntil([&] { return allAre(QStringLiteral("本周人气上升")); }, 30s))
      << featured().value_or(QStringList()).join(u'|').toStdString();
  EXPECT_EQ(catalog.communityGeneration(), 1);
  hub->refreshButton()->click();
  // Text and generation are asked for together: the count going from 1 to 2 shows that the catalog
  // was read once more and just once, and the texts that the cards have followed it.
  ASSERT_TRUE(waitUntil([&] { return catalog.communityGeneration() == 2 && allAre(QStringLiteral("同学推荐")); }, 30s))
      << featured().value_or(QStringList()).join(u'|').toStdString();
  app.shootBothThemesAndWidths(QStringLiteral("life-hub-after-catalog-refresh"));
  app.root->resize(1280, 800);
  // The pictures changed the width, and the cards of the wide window fill themselves again.
  // Waiting here keeps the page from being popped in the middle of that.
  ASSERT_TRUE(waitUntil([&] { return allAre(QStringLiteral("同学推荐")); }, 30s)) << "the wide cards again";
  // Ends the page's use of the catalog service, which is a local of this test and goes before the
  // app does.
  Navigator::of(shell->tabPage(AppTab::home))->pop();
  settle();

  // A turn whose stream is held: the live progress line runs until the answer comes.
  AppRootState& root = app.root->state();
  AssistantController& kiwo = root.assistantController();
  testing::runTask(kiwo.ensureAssistantLoaded());
  ASSERT_TRUE(kiwo.isEnabled());
  testing::campus::FakeAssistantService& assistant = *run.sandbox.peers().assistant;
  const QString stream = testing::campus::FakeAssistantService::agentStreamPath;
  // Must come before the question is sent. Otherwise the stream could answer at once and the live
  // progress line would be gone before anyone could look.
  assistant.holdNext(stream);
  // Kept as a running task. Waiting for it here would never end, since the answer is released only
  // further down by this same test.
  QCoro::Task<void> turn = kiwo.sendAssistantTurn(QStringLiteral("我这周有什么课？"));
  // A label counts only if it is visible and moving. Finished steps use the same kind of label and
  // stand still, which is how the end of the turn is told from a turn in flight.
  const auto progressLine = [&]() -> ToolStepLabel* {
    for (ToolStepLabel* label : app.root->findChildren<ToolStepLabel*>())
      if (label->isVisible() && label->isAnimating()) return label;
    return nullptr;
  };
  // The panel is opened in each theme (it is built in the theme it opens in).
  for (const bool dark : {true, false}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    settle();
    root.assistantHost().openAssistant();
    ASSERT_TRUE(waitUntil([&] { return root.launcherState().isPanelOpen(); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return progressLine() != nullptr; }, 20s)) << "a live step shimmers";
    // The label must listen to this app's lifecycle object. The test sets the state on that object
    // below, and a label tied to another source would not react.
    EXPECT_EQ(progressLine()->lifecycleSource(), &app.lifecycle);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    app.shoot(1280, dark, QStringLiteral("assistant-progress-line-1280-") + theme);
    // Looked up again after the picture, since taking it may have rebuilt the panel and the
    // earlier label with it.
    ToolStepLabel* shown = progressLine();
    ASSERT_TRUE(shown);
    shown->parentWidget()->parentWidget()->grab().save(
        QDir(screenshotFolder()).filePath(QStringLiteral("assistant-progress-line-close-") + theme + QStringLiteral(".png")));
    // Only the dark round closes the panel, so that it is built anew in the light theme. After the
    // light round it stays open for the lifecycle checks that follow.
    if (dark) {
      testing::runTask(root.launcherState().closeAssistantPanel());
      ASSERT_TRUE(waitUntil([&] { return !root.launcherState().isPanelOpen(); }, 10s));
    }
  }
  settle();
  ToolStepLabel* line = progressLine();
  ASSERT_TRUE(line);
  // Guards the label through the state changes: if hiding the app deleted it, the assertion below
  // would fail in place of a read from a deleted widget.
  QPointer<ToolStepLabel> held(line);

  // Behind: the sweep stands where it is; in front again it goes on.
  app.lifecycle.setState(AppLifecycleState::hidden);
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->isAnimating());
  // Not animating must also mean not moving. The value is read twice with 300 ms in between and
  // has to be the same, so that the sweep stands where it was and does not jump back to its start.
  const qreal stopped = held->animationValue();
  QTest::qWait(300);
  EXPECT_EQ(held->animationValue(), stopped);
  app.lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(held->isAnimating());

  assistant.release(stream);
  // Waits for the held turn now that its stream is released. The task is moved in because a QCoro
  // task cannot be copied.
  testing::runTask(std::move(turn));
  ASSERT_TRUE(waitUntil([&] { return kiwo.pendingTurns().isEmpty(); }, 60s));
  settle();
  EXPECT_EQ(progressLine(), nullptr) << "a finished reply's steps stand still";
}

// A landmark's photos as a student opens them: a click on the page's photo tile shows the viewer over the
// whole window (navigation included), and Escape closes the viewer alone, back to the landmark's page.
TEST(CampusSandboxUiTest, TheLandmarkPhotoViewerFillsTheWindowAndEscapeClosesOnlyIt) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  SandboxApp app(run.sandbox, run.keyring, run.appFolder.path());
  ASSERT_TRUE(waitUntil([&] { return loginPageReady(app); }, 30s));
  ASSERT_TRUE(signInAndOpenTheShell(app, run.sandbox));
  HomeShell* shell = app.shell();
  ASSERT_TRUE(shell);
  CampusCatalogService::Options catalogOptions;
  catalogOptions.baseUrl = run.sandbox.addresses().baseUrl(QStringLiteral("back-end"));
  catalogOptions.client = createHttpClient(6);
  catalogOptions.applicationSupportFolder = run.appFolder.filePath(QStringLiteral("catalog"));
  CampusCatalogService catalog(catalogOptions);
  // Loaded before the page is made, so that the landmark asked for by its id can be found in the
  // catalog.
  testing::runTask(catalog.loadCampusCatalog());
  ASSERT_TRUE(catalog.catalog());
  // Holds pointers to things owned elsewhere, the catalog and the keyring among them, so the page
  // made from it must be gone before they are.
  HomeShellServices services;
  services.session = app.session.get();
  services.campusCatalog = &catalog;
  services.secureStorage = &run.keyring;
  services.qxAccount = app.qx.get();
  CampusLandmarkDetailPage* page = makeLandmarkDetailPage(services, QStringLiteral("north-canteen"));
  Navigator* tabStack = Navigator::of(shell->tabPage(AppTab::home));
  ASSERT_TRUE(tabStack);
  tabStack->pushPage(page);
  ASSERT_TRUE(waitUntil([&] { return page->isVisible() && page->galleryTile() && page->galleryTile()->isVisible(); }, 20s));
  settle();
  // Skips viewers that are not visible: one that was closed in an earlier round may still wait for
  // its deletion.
  const auto shownViewer = [&]() -> LandmarkPhotoViewer* {
    for (LandmarkPhotoViewer* viewer : app.root->findChildren<LandmarkPhotoViewer*>())
      if (viewer->isVisible()) return viewer;
    return nullptr;
  };
  for (const bool dark : {false, true})
    for (const int width : {1280, 600}) {
      // Theme and size are set before the tile is looked up, because either change can lay out or
      // rebuild the page's gallery.
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      app.root->resize(width, 800);
      settle();
      QWidget* tile = page->galleryTile();
      // The counter is compared with its own start value and not with 0, since others may hide the
      // button too. It must go up by one with the viewer and come back when the viewer closes.
      const int hidesBefore = app.root->state().launcherState().hideCount();
      QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
      ASSERT_TRUE(waitUntil([&] { return shownViewer() != nullptr; }, 10s)) << width;
      LandmarkPhotoViewer* viewer = shownViewer();
      settle();
      // Full screen: the viewer covers the window, the shell's navigation with it.
      EXPECT_EQ(viewer->mapTo(app.root.get(), QPoint(0, 0)), QPoint(0, 0)) << width;
      // The corner at (0, 0) and the window's full size together mean that nothing of the shell is
      // left uncovered.
      EXPECT_EQ(viewer->size(), app.root->size()) << width;
      EXPECT_EQ(app.root->state().launcherState().hideCount(), hidesBefore + 1) << "no floating button over the photos";
      auto* counter = viewer->findChild<QWidget*>(QStringLiteral("landmark-photo-counter"));
      ASSERT_TRUE(counter);
      // The arrow is not there in every layout, so the gap is measured only when it is visible.
      // Counter ending at x = 100 and arrow starting at 108 give 8, which just passes; 107 would
      // fail.
      if (auto* next = viewer->findChild<QWidget*>(QStringLiteral("landmark-photo-next")); next && next->isVisible()) {
        EXPECT_GE(next->geometry().left() - counter->geometry().right(), 8) << "room between the counter and the arrow";
      }
      app.shoot(width, dark, QStringLiteral("landmark-photo-viewer-%1-%2").arg(width).arg(dark ? "dark" : "light"));
      QPointer<LandmarkPhotoViewer> held(viewer);
      QWidget* focused = QApplication::focusWidget();
      // The key goes to the widget with the focus, as a real key press would, and to the viewer
      // itself when nothing has it.
      QTest::keyClick(focused ? focused : viewer, Qt::Key_Escape);
      // The viewer may be deleted or only hidden by now, and the QPointer covers both without
      // touching a deleted widget.
      ASSERT_TRUE(waitUntil([&] { return !held || !held->isVisible(); }, 5s)) << width;
      settle();
      EXPECT_EQ(app.root->state().launcherState().hideCount(), hidesBefore) << width;
      // Only the viewer went: the landmark's page is on top of its stack again.
      ASSERT_TRUE(tabStack->currentRoute());
      // The same page object as before must be on top. A closed viewer that had taken the
      // landmark's page with it would show up here as another page.
      EXPECT_EQ(tabStack->currentRoute()->content(), page) << width;
      EXPECT_TRUE(page->isVisible()) << width;
    }
  applyApplicationTheme(lightThemeData());
  // Takes the landmark's page down while the catalog it uses still exists; the locals of this test
  // end in the reverse order of their declaration.
  tabStack->pop();
}

// A student signs out, signs in again (the first session's pages go and new ones come) and quits, each time
// with every tab visited, a course open in the Lernio tab and the tabs' loads still running. Nothing of a
// page or service that went may be touched on the way (the sanitizer build stops at the first touch).
TEST(CampusSandboxUiTest, SigningOutSigningInAgainAndQuittingWithEveryTabVisitedAndItsLoadsRunning) {
  if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  SandboxRun run;
  ASSERT_TRUE(run.trusted());
  CampusSandbox& sandbox = run.sandbox;
  // Held by a unique_ptr so that the test can choose the moment of quitting and still run the
  // event loop afterwards.
  auto app = std::make_unique<SandboxApp>(sandbox, run.keyring, run.appFolder.path());
  const auto shown = [&](const QString& key) -> QWidget* {
    for (QWidget* candidate : app->root->findChildren<QWidget*>(key)) {
      if (candidate->isVisibleTo(app->root.get())) return candidate;
    }
    return nullptr;
  };
  const auto settingsRow = [&](const QString& title) -> SettingsEntry* {
    for (SettingsEntry* entry : app->root->findChildren<SettingsEntry*>()) {
      if (entry->options().title == title && entry->isVisibleTo(app->root.get())) return entry;
    }
    return nullptr;
  };
  // Taps a third of the way in from the left and at half the height: on a row 300 by 40 px that is
  // the point (100, 20).
  const auto tapOn = [](QWidget* target) {
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 3, target->height() / 2));
    settle();
  };
  // The side bar's destinations, as the student clicks them; the Lernio tab opens a course as well.
  const auto visitEveryTab = [&]() -> ::testing::AssertionResult {
    // The user tab comes last because the sign-out row is looked for there right after the visit.
    // No waiting is done between the tabs, so that their loads are still running when the next one
    // is opened.
    for (const QString& label : {QStringLiteral("邮箱"), QStringLiteral("Lernio"), QStringLiteral("课表"),
                                QStringLiteral("首页"), QStringLiteral("我的")}) {
      QWidget* destination = shown(QStringLiteral("root-side-navigation-destination-") + label);
      if (!destination) return ::testing::AssertionFailure() << "no destination " << label.toStdString();
      tapOn(destination);
      if (label == QStringLiteral("Lernio")) {
        QWidget* course = nullptr;
        // The one wait in the round: the course has to be in the rail before it can be tapped. A
        // lambda that returns a result cannot use the ASSERT macros, so the reason is handed back
        // as an AssertionFailure.
        if (!waitUntil([&] { return (course = shown(QStringLiteral("lernio-navigation-course-103"))) != nullptr; }, 30s))
          return ::testing::AssertionFailure() << "no course in the rail";
        tapOn(course);
      }
    }
    return ::testing::AssertionSuccess();
  };

  for (const int round : {1, 2}) {
    SCOPED_TRACE(round == 1 ? "first sign-in" : "second sign-in");
    ASSERT_TRUE(waitUntil([&] { return loginPageReady(*app); }, 30s));
    signInAsStudent(*app, sandbox);
    ASSERT_TRUE(waitUntil([&] { return app->branch() == HomeGate::Branch::shell; }, 30s))
        << app->session->sessionMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(visitEveryTab());
    // The second round stops here, signed in and with its loads running, which is the state the
    // app is to be quit in. The first round goes on to sign out instead.
    if (round == 2) break;
    // Signing out from the user tab's account section, once the session lets it.
    SettingsEntry* section = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (section = settingsRow(QStringLiteral("账户与安全"))) != nullptr; }, 10s));
    tapOn(section);
    SettingsEntry* signOut = nullptr;
    // The row is there before it can be used: the session allows signing out only at certain
    // times. It is looked up afresh in every poll, and the wait is long because the loads may have
    // to end first.
    ASSERT_TRUE(waitUntil([&] {
      signOut = settingsRow(QStringLiteral("退出登录"));
      return signOut && signOut->isInteractive();
    }, 60s));
    tapOn(signOut);
    // Asks for both the view and the session: the login page alone could be showing while the
    // session was still being taken down, and the next round signs in on this same app.
    ASSERT_TRUE(waitUntil([&] { return app->branch() == HomeGate::Branch::login && !app->session->isSignedIn(); }, 30s));
    settle();
  }
  // Quitting with the second session's loads running.
  app.reset();
  // Runs the event loop once more without the app, so that anything still queued for a deleted
  // page or service would come to light inside this test.
  settle();
}

}  // namespace
}  // namespace zota::sandbox
