// Renders the timetable page (the board stand-in of a teaching week, and an exam week; the syncing,
// empty and failed states and the error banner over a board) and the week chooser as a dialog and as a
// sheet, the detail modals and a swipe caught mid-way, light and dark, 1280 and 600 px, Chinese and
// English, and saves the screenshots into the build folder (ZOTA_BUILD_DIR/screenshots).
#include "app/schedule/screens/timetable_page.h"

#include "app/schedule/screens/timetable_detail_sheets.h"

#include "app/schedule/screens/timetable_page_test_support.h"
#include "app/schedule/screens/week_chooser.h"
#include "app/ui/navigation/navigator.h"
#include "app/schedule/screens/week_swipe_surface.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

#include "app/campus/directory/back_end_directory_client.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

namespace zota {
namespace {

using namespace schedule_screens_test;

// The demo student's page on the timetable, with its fixed entries and deadlines when it holds a week.
TimetablePageInputs shotInputs(PageTimetable& timetable) {
  // The fixed entries are derived from the snapshot here, so a test has to set or alter the
  // snapshot before calling this. Without a snapshot both lists stay empty.
  auto sources = std::make_unique<PageSources>();
  sources->account = QStringLiteral("student.one");
  if (timetable.snapshot) {
    sources->entries = pageEntries(*timetable.snapshot);
    sources->events = pageDeadlines();
  }
  TimetablePageInputs inputs;
  // The page gets a plain pointer it does not own, so the timetable has to outlive the page. The
  // tests keep to this by declaring the timetable before the page or the navigator, as locals are
  // destroyed in reverse order.
  inputs.timetable = &timetable;
  inputs.sources = std::move(sources);
  // A fixed instant keeps today's highlight and the selected week the same on every run.
  inputs.clock = [] { return pageNow(); };
  return inputs;
}

// A post-frame callback can cause new layout or paint events, and those can queue further
// callbacks. Alternating the two four times lets such chains run out before a grab.
void settleShot() {
  for (int i = 0; i < 4; ++i) {
    QApplication::processEvents();
    flushPostFrameCallbacks();
  }
}

TEST(TimetablePageScreenshotTest, TeachingAndExamWeeksInBothThemesAndWidths) {
  // The defaults let a row leave out its tail: a row ending at the name is a grid, 900 px high and
  // not scrolled. To give a scroll offset, a row must also spell out the layout and the height
  // before it.
  struct Case {
    int width;
    bool dark;
    bool exams;
    bool english;
    const char* name;
    ScheduleWeekLayout layout = ScheduleWeekLayout::grid;
    int height = 900;
    int scroll = 0;
  };
  const Case cases[] = {
      {1280, false, false, false, "timetable-week-1280-light"}, {1280, true, false, false, "timetable-week-1280-dark"},
      {600, false, false, false, "timetable-week-600-light"},   {600, true, false, false, "timetable-week-600-dark"},
      {1280, false, true, false, "timetable-exams-1280-light"}, {1280, true, true, false, "timetable-exams-1280-dark"},
      {600, false, true, true, "timetable-exams-600-light-english"}, {600, true, true, false, "timetable-exams-600-dark"},
      {1280, false, false, false, "timetable-list-1280-light", ScheduleWeekLayout::list},
      {1280, true, false, false, "timetable-list-1280-dark", ScheduleWeekLayout::list},
      {600, false, true, false, "timetable-list-600-light", ScheduleWeekLayout::list},
      {600, true, true, true, "timetable-list-600-dark-english", ScheduleWeekLayout::list},
      {420, false, false, false, "timetable-compact-420-light"},
      {420, true, false, false, "timetable-compact-420-dark"},
      {600, false, true, false, "timetable-holiday-scrolled-600-light", ScheduleWeekLayout::grid, 600, 420},
      {1280, true, true, false, "timetable-holiday-scrolled-1280-dark", ScheduleWeekLayout::grid, 600, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The theme and the language are application-wide, so they are set before the page is built
    // and put back after the loop for the tests that follow.
    applyApplicationTheme(c.dark ? darkThemeData() : lightThemeData());
    AppTextScope::instance()->setApplicationAppText(c.english ? AppText(AppLocale{"en", {}, {}}) : AppText::chinese());
    PageTimetable timetable;
    timetable.snapshot = pageTimetable(c.exams);
    TimetablePageInputs inputs = shotInputs(timetable);
    TimetablePage page(std::move(inputs));
    // setLayout changes the state without saving a preference, unlike setWeekLayout, which the
    // user's choice goes through.
    page.state().setLayout(c.layout);
    page.resize(c.width, c.height);
    page.show();
    settleShot();
    // Scrolling comes after settling because a scroll bar clamps its value to its range, and that
    // range is known only once the content is laid out. Set earlier, 420 could end up as 0.
    if (c.scroll) {
      page.scrollView()->verticalScrollBar()->setValue(c.scroll);
      QApplication::processEvents();
    }
    ASSERT_TRUE(page.pager());
    // The limit is exclusive and matches TimetablePage::kSwipeMaxWidth: 420 and 600 px swipe, 1280
    // px does not.
    EXPECT_EQ(page.pager()->surface()->isSwipeEnabled(), c.width < 700);
    const QImage image = page.grab().toImage();
    // The page background at the bottom-left corner below the board.
    EXPECT_EQ(image.pixelColor(2, image.height() - 2).rgb(),
              (c.dark ? darkAppThemeTokens() : lightAppThemeTokens()).background.rgb());
    image.save(QDir(screenshotFolder()).filePath(QString::fromLatin1(c.name) + ".png"));
  }
  // Later tests in the same process would otherwise inherit the last row's language and theme.
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  applyApplicationTheme(lightThemeData());
}

TEST(TimetablePageScreenshotTest, StatesAndTheWeekChooserInBothThemesWidthsAndLanguages) {
  enum class Shown { loading, empty, failure, banner, chooser };
  // Five states, two widths, two themes and two languages give 40 images. They are not compared
  // with stored ones; the test checks that each grab yields an image, and the look is judged by
  // eye.
  const std::pair<Shown, const char*> shown[] = {{Shown::loading, "loading"}, {Shown::empty, "empty"},
                                                 {Shown::failure, "failure"}, {Shown::banner, "banner"},
                                                 {Shown::chooser, "chooser"}};
  for (const auto& [what, what_name] : shown) {
    for (const int width : {1280, 600}) {
      for (const bool dark : {false, true}) {
        for (const bool english : {false, true}) {
          // The parts fill in order, for example "timetable-banner-600-dark-en". Every loop
          // variable has to appear in the name, or one combination would overwrite another's file.
          const QString name = QStringLiteral("timetable-%1-%2-%3-%4")
                                   .arg(QString::fromLatin1(what_name))
                                   .arg(width)
                                   .arg(dark ? "dark" : "light")
                                   .arg(english ? "en" : "zh");
          SCOPED_TRACE(name.toStdString());
          applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
          AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale{"en", {}, {}}) : AppText::chinese());
          PageTimetable timetable;
          // The state follows from three fields: an error with a snapshot gives the banner over a
          // board, an error alone the failure notice, loading alone the syncing notice, and none
          // of them the empty notice. The chooser needs just the snapshot.
          if (what == Shown::banner || what == Shown::chooser) timetable.snapshot = pageTimetable(false);
          if (what == Shown::loading) timetable.loading = true;
          if (what == Shown::failure || what == Shown::banner) timetable.error = QStringLiteral("MIS 暂时无法访问（HTTP 503）");
          TimetablePageInputs inputs = shotInputs(timetable);
          // The page sits in a navigator here because the chooser opens over it. The grab is
          // therefore taken from the navigator, as one of the page alone would miss what lies on
          // top.
          Navigator navigator;
          navigator.resize(width, 900);
          auto* page = new TimetablePage(std::move(inputs));
          navigator.pushPage(page, QStringLiteral("timetable"));
          navigator.show();
          settleShot();
          if (what == Shown::chooser) {
            // The chooser is not waited for, since it has to be still open when the image is
            // taken.
            showWeekChooser(page, page->state().selectedWeek(), [] { return pageNow(); });
            settleShot();
            // Processing events does not make time pass. The wait lets timed transitions advance,
            // and the settling after it draws their last state.
            QTest::qWait(400);
            settleShot();
          }
          const QImage image = navigator.grab().toImage();
          EXPECT_FALSE(image.isNull());
          image.save(QDir(screenshotFolder()).filePath(name + ".png"));
        }
      }
    }
  }
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  applyApplicationTheme(lightThemeData());
}

TEST(TimetablePageScreenshotTest, TheDetailSheetsInBothThemes) {
  const TimetableSnapshot timetable = pageTimetable(false);
  // The sheets are built directly from data, with no page or navigator, so this test covers their
  // content and not how they open.
  ScheduleBoardEntry course;
  course.color = QColor(38, 132, 120);
  course.course = timetable.courses[0];
  course.course.teacher = QStringLiteral("Dr. Chan; Dr. Lee");
  course.course.units = QStringLiteral("3");
  // The meeting is taken from the edited copy of the course, so both parts of the entry describe
  // the same course. The sample course must have at least one meeting.
  course.meeting = course.course.meetings[0];
  LernioActivityItem deadline = pageDeadlines()[1];
  deadline.typeText = QStringLiteral("作业");
  deadline.description = QStringLiteral("Implement insertion and deletion with rotations; submit the code and a short report.");
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    const AppThemeTokens tokens = dark ? darkAppThemeTokens() : lightAppThemeTokens();
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    struct Sheet {
      QString name;
      QWidget* widget;
    };
    // Both sheets are built anew for each theme, because a sheet passes to its frame when added to
    // the layout and is deleted with that frame at the end of the inner loop.
    const Sheet sheets[] = {{QStringLiteral("timetable-course-sheet-"), buildCourseDetailSheet(course, AppText::chinese())},
                            {QStringLiteral("timetable-deadline-sheet-"),
                             buildDeadlineDetailSheet(deadline, AppText::chinese(), tokens)}};
    for (const Sheet& sheet : sheets) {
      std::unique_ptr<QWidget> frame(new QWidget);
      // A plain widget does not paint its palette's window colour unless told to. Together with
      // the palette below this puts the sheet on the theme's surface colour.
      frame->setAutoFillBackground(true);
      QPalette palette = frame->palette();
      palette.setColor(QPalette::Window, tokens.surface);
      frame->setPalette(palette);
      auto* layout = new QVBoxLayout(frame.get());
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(sheet.widget);
      frame->resize(600, 640);
      frame->show();
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
      // QImage::save does not create folders, so a missing one would make the save below fail.
      QDir().mkpath(folder);
      EXPECT_TRUE(frame->grab().toImage().save(QDir(folder).filePath(sheet.name + theme + ".png")));
    }
  }
  applyApplicationTheme(lightThemeData());
}

// The teacher picker of a course with three teachers and of one with thirty, as a dialog and as a sheet.
TEST(TimetablePageScreenshotTest, TheTeacherPickerInBothThemesAndWidths) {
  // The names run from "Teacher 1" to "Teacher 30", which shows the picker with far more rows than
  // the three-name list.
  QStringList thirty;
  for (int i = 1; i <= 30; ++i) thirty << QStringLiteral("Teacher %1").arg(i);
  const std::pair<const char*, QStringList> lists[] = {
      {"three", {QStringLiteral("Dr. Chan"), QStringLiteral("Dr. Lee"), QStringLiteral("王小明")}}, {"thirty", thirty}};
  for (const auto& [count, names] : lists) {
    for (const int width : {1280, 600}) {
      for (const bool dark : {false, true}) {
        applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
        Navigator navigator;
        navigator.resize(width, 800);
        // A blank page gives the chooser a widget inside the navigator to open from, without a
        // timetable behind it.
        auto* host = new QWidget;
        navigator.pushPage(host, QStringLiteral("host"));
        navigator.show();
        settleShot();
        showTeacherChooser(names, host);
        settleShot();
        QTest::qWait(400);
        settleShot();
        const QImage image = navigator.grab().toImage();
        EXPECT_FALSE(image.isNull());
        image.save(QDir(screenshotFolder())
                       .filePath(QStringLiteral("timetable-teacher-picker-%1-%2-%3.png")
                                     .arg(QString::fromLatin1(count))
                                     .arg(width)
                                     .arg(dark ? "dark" : "light")));
      }
    }
  }
  applyApplicationTheme(lightThemeData());
}

// The course and deadline modals as the board opens them (a dialog at 1280 px, a sheet at 600 px) and a
// narrow week dragged 40 % towards the next one, light and dark.
TEST(TimetablePageScreenshotTest, TheDetailModalsAndAMidwaySwipeInBothThemesAndWidths) {
  for (const int width : {1280, 600}) {
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      const QString suffix = QStringLiteral("%1-%2").arg(width).arg(dark ? "dark" : "light");
      PageTimetable timetable;
      timetable.snapshot = pageTimetable(false);
      // The names are joined by a full-width semicolon and a slash, so the sheet is shown with
      // mixed separators. The edit comes before shotInputs and before the course is copied below,
      // so both see it.
      timetable.snapshot->courses[0].teacher = QStringLiteral("陈大文；李小明/王芳");
      timetable.snapshot->courses[0].units = QStringLiteral("3");
      TimetablePageInputs inputs = shotInputs(timetable);
      // No directory in a screenshot: the detail opens without look-ups.
      inputs.directoryClient = []() -> std::shared_ptr<BackEndDirectoryClient> { throw std::runtime_error("offline"); };
      Navigator navigator;
      navigator.resize(width, 900);
      auto* page = new TimetablePage(std::move(inputs));
      navigator.pushPage(page, QStringLiteral("timetable"));
      navigator.show();
      settleShot();
      // The lambda adds the width and the theme to the name, as in
      // "timetable-course-modal-600-dark.png". It settles on both sides of the wait so that the
      // modal is first built and then drawn in its final place.
      const auto shoot = [&](const QString& name) {
        settleShot();
        QTest::qWait(400);
        settleShot();
        const QImage image = navigator.grab().toImage();
        EXPECT_FALSE(image.isNull());
        image.save(QDir(screenshotFolder()).filePath(name + suffix + ".png"));
      };
      ScheduleBoardEntry course;
      course.color = QColor(38, 132, 120);
      course.course = timetable.snapshot->courses[0];
      course.meeting = course.course.meetings[0];
      // This flow completes when the detail has closed, so waiting for it here would block the
      // test. The dropped task does not stop the coroutine, which goes on in the event loop.
      page->openCourseDetail(course);
      shoot(QStringLiteral("timetable-course-modal-"));
      // The modal has to be the top route before it is closed; otherwise close() would act on the
      // timetable page itself.
      ASSERT_TRUE(navigator.currentRoute() && !navigator.currentRoute()->isPageRoute());
      navigator.currentRoute()->close();
      LernioActivityItem deadline = pageDeadlines()[1];
      deadline.typeText = QStringLiteral("作业");
      page->openDeadlineDetail(deadline);
      shoot(QStringLiteral("timetable-deadline-modal-"));
      navigator.currentRoute()->close();
      // Settling after the close lets the modal leave the screen before the swipe is drawn.
      settleShot();
      if (width < TimetablePage::kSwipeMaxWidth) {
        WeekSwipeSurface* surface = page->pager()->surface();
        surface->onWeekSwipeStart();
        // A negative distance moves towards the next week. A surface 576 px wide, for instance, is
        // dragged by -230.4 px.
        surface->onWeekSwipeUpdate(-0.4 * surface->surfaceWidth());
        shoot(QStringLiteral("timetable-swipe-midway-"));
        // The drag is ended once the image is saved, so none is in progress when the page is torn
        // down.
        surface->cancelWeekDrag();
      }
    }
  }
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
