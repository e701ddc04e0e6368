// The timetable page: its states without a timetable, with an error and with a week; the pager key and
// swipe by width, account and layout; the loading line; the pull that reloads both sources; and a week
// change by dragging on a narrow window.
#include "app/schedule/screens/timetable_page.h"

#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/model/exam_timetable.h"
#include "app/schedule/screens/timetable_page_fixture.h"
#include "app/schedule/screens/week_swipe_surface.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "testing/coroutine_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace schedule_screens_test;

QString noticeTitle(QWidget* notice) {
  auto* icon = qobject_cast<IconNotice*>(notice);
  return icon ? icon->titleText()->sourceText() : QString();
}

TEST(TimetablePageTest, WithoutATimetableTheNoticeTellsWhy) {
  TimetablePageFixture fixture;
  EXPECT_EQ(fixture.page->pager(), nullptr);
  // The first frame starts the load of a timetable that is neither held nor loading.
  EXPECT_EQ(fixture.timetable.reloads, 1);
  auto* empty = qobject_cast<IconNotice*>(fixture.find(QStringLiteral("schedule-empty-state")));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->titleText()->sourceText(), QStringLiteral("还没有加载到课表"));
  EXPECT_EQ(empty->messageText()->sourceText(), QStringLiteral("下拉刷新后，会自动从 MIS 拉取当前学期课表。"));

  // Loading wins over an error left from before.
  fixture.timetable.loading = true;
  fixture.timetable.error = QStringLiteral("上次失败");
  fixture.timetable.notify();
  fixture.settle();
  EXPECT_EQ(noticeTitle(fixture.find(QStringLiteral("schedule-empty-state"))), QStringLiteral("正在同步课表…"));
  EXPECT_TRUE(fixture.page->loadingLine()->isLoading());
  EXPECT_EQ(fixture.page->loadingLine()->geometry(), QRect(0, 42, 1280, 2));

  fixture.timetable.loading = false;
  fixture.timetable.error = QStringLiteral("课表加载失败，请稍后重试。");
  fixture.timetable.notify();
  fixture.settle();
  auto* failure = qobject_cast<IconNotice*>(fixture.find(QStringLiteral("schedule-empty-state")));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->titleText()->sourceText(), QStringLiteral("课表加载失败"));
  EXPECT_EQ(failure->messageText()->sourceText(), QStringLiteral("课表加载失败，请稍后重试。"));
  EXPECT_FALSE(fixture.page->loadingLine()->isLoading());
  EXPECT_EQ(fixture.find(QStringLiteral("schedule-error-banner")), nullptr);
  auto* retry = fixture.find<QAbstractButton>(QStringLiteral("schedule-retry-button"));
  ASSERT_TRUE(retry);
  retry->click();
  EXPECT_EQ(fixture.timetable.reloads, 2);
}

TEST(TimetablePageTest, AFailedReloadKeepsTheBoardUnderABanner) {
  TimetablePageFixture fixture;
  fixture.showWeek();
  ASSERT_TRUE(fixture.page->pager());
  fixture.timetable.error = QStringLiteral("课表加载失败，请稍后重试。");
  fixture.timetable.notify();
  fixture.settle();
  QWidget* banner = fixture.find(QStringLiteral("schedule-error-banner"));
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_TRUE(fixture.page->pager());
  EXPECT_EQ(fixture.page->pager()->surface()->page(0)->objectName(), QStringLiteral("schedule-week-board"));
  auto* retry = banner->findChild<QAbstractButton*>(QStringLiteral("schedule-retry-button"));
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->isEnabled());
  const int reloads = fixture.timetable.reloads;
  retry->click();
  EXPECT_EQ(fixture.timetable.reloads, reloads + 1);

  // While the reload runs the board and banner stay, the retry waits.
  fixture.timetable.loading = true;
  fixture.timetable.notify();
  fixture.settle();
  banner = fixture.find(QStringLiteral("schedule-error-banner"));
  ASSERT_TRUE(banner);
  retry = banner->findChild<QAbstractButton*>(QStringLiteral("schedule-retry-button"));
  ASSERT_TRUE(retry);
  EXPECT_FALSE(retry->isEnabled());
  EXPECT_TRUE(fixture.page->pager());
}

TEST(TimetablePageTest, TheWeekShowsEntriesHolidaysDeadlinesAndExams) {
  TimetablePageFixture fixture;
  fixture.page->state().setLayout(ScheduleWeekLayout::list);
  fixture.showWeek();
  QWidget* board = fixture.page->pager()->surface()->page(0);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->objectName(), QStringLiteral("schedule-mac-agenda-board"));
  const auto day = [&](const char* date) { return board->findChild<QWidget*>(QStringLiteral("schedule-list-day-") + QLatin1String(date)); };
  // Wednesday's classes give way to the holiday; the fixed entry stays; Sunday makes up Friday.
  QWidget* wednesday = day("2026-03-11");
  ASSERT_TRUE(wednesday);
  EXPECT_TRUE(wednesday->findChild<QWidget*>(QStringLiteral("schedule-list-day-label-2026-03-11")));
  EXPECT_TRUE(wednesday->findChild<QWidget*>(QStringLiteral("schedule-list-2026-03-11-course-schedule:gym-1080")));
  EXPECT_FALSE(wednesday->findChild<QWidget*>(QStringLiteral("schedule-list-2026-03-11-course-CS2010-540")));
  QWidget* sunday = day("2026-03-15");
  ASSERT_TRUE(sunday);
  EXPECT_TRUE(sunday->findChild<QWidget*>(QStringLiteral("schedule-list-2026-03-15-course-MA2001-840")));
  // Today (Tuesday) carries the today title; Saturday has nothing.
  ASSERT_TRUE(day("2026-03-10"));
  EXPECT_TRUE(day("2026-03-10")->findChild<QWidget*>(QStringLiteral("schedule-list-today-title")));
  EXPECT_TRUE(day("2026-03-14")->findChild<QWidget*>(QStringLiteral("schedule-list-empty-2026-03-14")));
  EXPECT_TRUE(board->findChild<QWidget*>(QStringLiteral("schedule-list-2026-03-09-deadline-0")));
  const ExamTimetableEntry exam = fixture.timetable.snapshot->exams[0];
  EXPECT_EQ(board->findChildren<QWidget*>(QStringLiteral("schedule-exam-") + examIdentityKey(exam)).size(), 1);

  // Deadlines off: none shown, and Monday (only an overdue deadline besides its class) keeps its class.
  fixture.page->state().setShowDeadlines(false);
  fixture.settle();
  board = fixture.page->pager()->surface()->page(0);
  EXPECT_FALSE(board->findChild<QWidget*>(QStringLiteral("schedule-list-2026-03-09-deadline-0")));
  EXPECT_TRUE(board->findChild<QWidget*>(QStringLiteral("schedule-list-2026-03-09-course-CS2010-540")));

  // A week after the term without fixed entries has nothing on any day.
  fixture.sources->entries.clear();
  fixture.sources->notify();
  fixture.page->state().selectWeek(QDate(2026, 7, 1));
  fixture.settle();
  board = fixture.page->pager()->surface()->page(0);
  int empty = 0;
  for (QWidget* child : board->findChildren<QWidget*>()) empty += child->objectName().startsWith(QStringLiteral("schedule-list-empty-"));
  EXPECT_EQ(empty, 7);
}

// The built-in semester's National Day: Thursday 1 October to the next Wednesday off, Saturday 10 October
// holding Monday's classes.
TEST(TimetablePageTest, TheNationalDayWeeksFollowTheBuiltInCalendar) {
  TimetableSnapshot timetable = pageTimetable(false);
  timetable.selectedSemesterId = QStringLiteral("2026-27-A");
  timetable.selectedSemesterName = QStringLiteral("2026-27 Semester 1");
  ASSERT_TRUE(semesterForTimetable(&timetable));
  const WeekBoardSources sources{&timetable, {}, {}, &academicCalendarDayRule(), true};
  const WeekBoardData holidayWeek = buildWeekBoardData(sources, lightAppThemeTokens(), QDate(2026, 9, 28));
  for (int weekday = 4; weekday <= 7; ++weekday) {
    EXPECT_TRUE(holidayWeek.entriesByWeekday[weekday].isEmpty()) << weekday;
    EXPECT_EQ(holidayWeek.holidayLabels.value(weekday), QStringLiteral("国庆假期")) << weekday;
  }
  EXPECT_EQ(holidayWeek.entriesByWeekday[1].size(), 1);
  EXPECT_EQ(holidayWeek.entriesByWeekday[2].size(), 2);

  const WeekBoardData afterWeek = buildWeekBoardData(sources, lightAppThemeTokens(), QDate(2026, 10, 5));
  EXPECT_TRUE(afterWeek.entriesByWeekday[1].isEmpty());
  EXPECT_EQ(afterWeek.entriesByWeekday[4].size(), 1);
  ASSERT_EQ(afterWeek.entriesByWeekday[6].size(), 1);
  EXPECT_EQ(afterWeek.entriesByWeekday[6][0].course.code, QStringLiteral("CS2010"));
  EXPECT_EQ(afterWeek.entriesByWeekday[6][0].meeting.dayLabel, QStringLiteral("Sat（补Mon）"));
  EXPECT_FALSE(afterWeek.holidayLabels.contains(6));  // a make-up day has classes
}

// The 30 s clock: a later time of the same campus day moves the now line and builds nothing again; a new
// day builds the week again with its own today (the line hidden before 8:00, shown once 8:00 is past).
TEST(TimetablePageTest, TheClockMovesTheNowLineAndANewDayRebuildsTheWeek) {
  TimetablePageFixture host;
  host.showWeek();
  QPointer<QWidget> marker = host.shown(QStringLiteral("schedule-now-marker"));
  ASSERT_TRUE(marker);
  QPointer<QWidget> tuesday = host.shown(QStringLiteral("schedule-day-header-2026-03-10"));
  ASSERT_TRUE(tuesday);
  const int at10 = marker->y();

  host.now = parseIsoInstant(u"2026-03-10T03:30:00Z");  // Tuesday 11:30
  host.page->state().refreshNow();
  host.settle();
  EXPECT_EQ(host.shown(QStringLiteral("schedule-now-marker")), marker.data()) << "the same line, moved";
  EXPECT_GT(marker->y(), at10);
  EXPECT_EQ(marker->accessibleName(), QStringLiteral("当前时间 11:30"));
  EXPECT_TRUE(tuesday && tuesday->isVisibleTo(host.page.get())) << "nothing built again";

  host.now = parseIsoInstant(u"2026-03-11T23:50:00Z");  // Thursday 07:50
  host.page->state().refreshNow();
  host.settle();
  EXPECT_FALSE(tuesday && tuesday->isVisibleTo(host.page.get())) << "the week built again";
  EXPECT_FALSE(host.shown(QStringLiteral("schedule-now-marker"))) << "no line before 8:00";
  QWidget* thursday = host.shown(QStringLiteral("schedule-day-header-2026-03-12"));
  ASSERT_TRUE(thursday);

  host.now = parseIsoInstant(u"2026-03-12T00:05:00Z");  // Thursday 08:05
  host.page->state().refreshNow();
  host.settle();
  QWidget* line = host.shown(QStringLiteral("schedule-now-marker"));
  ASSERT_TRUE(line);
  EXPECT_NEAR(line->x(), thursday->x(), 1.0);
  EXPECT_EQ(line->accessibleName(), QStringLiteral("当前时间 8:05"));
  EXPECT_TRUE(thursday->isVisibleTo(host.page.get())) << "nothing built again";
}

TEST(TimetablePageTest, ThePagerKeyFollowsAccountLayoutAndWidth) {
  TimetablePageFixture fixture(1280);
  fixture.showWeek();
  WeekPager* pager = fixture.page->pager();
  ASSERT_TRUE(pager);
  const int width = pager->contentsRect().width();
  EXPECT_EQ(width, fixture.page->scrollView()->viewport()->width() - 24);
  EXPECT_EQ(pager->pagerKey(), QStringLiteral("week-pager-signed-out-grid-false-%1.0").arg(width));
  EXPECT_EQ(pager->surface()->objectName(), pager->pagerKey());
  EXPECT_FALSE(pager->surface()->isSwipeEnabled());
  QPointer<WeekSwipeSurface> wide = pager->surface();

  fixture.page->resize(600, 800);
  fixture.settle();
  EXPECT_NE(pager->pagerKey(), QStringLiteral("week-pager-signed-out-grid-false-%1.0").arg(width));
  EXPECT_EQ(pager->pagerKey(), QStringLiteral("week-pager-signed-out-grid-false-%1.0").arg(pager->contentsRect().width()));
  EXPECT_NE(pager->surface(), wide.data());
  EXPECT_TRUE(pager->surface()->isSwipeEnabled());

  fixture.sources->account = QStringLiteral(" Student.One ");
  fixture.page->state().setLayout(ScheduleWeekLayout::list);
  fixture.sources->notify();
  fixture.settle();
  EXPECT_EQ(pager->pagerKey(), QStringLiteral("week-pager-%1-list-false-%2.0")
                                   .arg(timetableScopeKey(QStringLiteral("student.one")))
                                   .arg(pager->contentsRect().width()));
  EXPECT_EQ(pager->surface()->page(0)->objectName(), QStringLiteral("schedule-mac-agenda-board"));
}

TEST(TimetablePageTest, PullingReloadsTheTimelineAndTheTimetable) {
  TimetablePageFixture fixture;
  fixture.showWeek();
  const int reloads = fixture.timetable.reloads;
  fixture.page->pullToRefresh()->refresh();
  EXPECT_FALSE(fixture.page->pullToRefresh()->spinner()->isVisibleTo(fixture.page.get()));
  ASSERT_TRUE(testing::waitUntil([&] { return !fixture.page->pullToRefresh()->isActive(); }));
  EXPECT_EQ(fixture.timetable.reloads, reloads + 1);
  EXPECT_EQ(fixture.sources->timelineRefreshes, 1);
}

TEST(TimetablePageTest, DraggingOnANarrowWindowMovesAWeek) {
  TimetablePageFixture fixture(600);
  fixture.showWeek();
  WeekSwipeSurface* surface = fixture.page->pager()->surface();
  ASSERT_TRUE(surface->isSwipeEnabled());
  const auto send = [&](QEvent::Type type, double x, qint64 time, Qt::MouseButtons buttons, QWidget* target) {
    const QPointF global = surface->mapToGlobal(QPointF(x, 100));
    QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    event.setTimestamp(quint64(time));
    QApplication::sendEvent(target, &event);
  };
  QWidget* target = surface->childAt(300, 100);
  ASSERT_TRUE(target);
  send(QEvent::MouseButtonPress, 400, 1000, Qt::LeftButton, target);
  for (int step = 1; step <= 10; ++step) send(QEvent::MouseMove, 400 - step * 30, 1000 + step * 40, Qt::LeftButton, target);
  send(QEvent::MouseButtonRelease, 100, 1600, Qt::NoButton, target);
  ASSERT_TRUE(testing::waitUntil([&] { return fixture.page->state().selectedWeek() == kPageMonday.addDays(7); }));
  // Only the list layout scrolls to today after a week change.
  EXPECT_FALSE(fixture.page->state().pendingListJump());
  fixture.settle();
  // The shown surface is centred on the next week (a new one when the scroll bar changed the width).
  EXPECT_EQ(fixture.page->pager()->surface()->currentWeek(), kPageMonday.addDays(7));
}

TEST(TimetablePageTest, AFocusRequestShowsItsWeekAndHighlightsTheMeeting) {
  ShellNavigationState shell;
  TimetablePageFixture fixture(1280, &shell);
  fixture.showWeek();
  const TimetableCourse algebra = fixture.timetable.snapshot->courses[1];
  const TimetableCourseMeeting friday = algebra.meetings[1];
  const auto focusAt = [&](const TimetableCourse& course, const TimetableCourseMeeting& meeting, const char* iso) {
    shell.showCourseInSchedule(QVariant::fromValue(course), QVariant::fromValue(meeting),
                               QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(parseIsoInstant(QString::fromLatin1(iso)))));
    fixture.settle();
  };

  // Friday's class held on the next week's Friday: that week, that block.
  focusAt(algebra, friday, "2026-03-20T06:00:00Z");
  EXPECT_EQ(fixture.page->state().selectedWeek(), QDate(2026, 3, 16));
  ASSERT_TRUE(fixture.page->state().courseFocus());
  EXPECT_EQ(fixture.page->state().courseFocus()->courseCode, QStringLiteral("MA2001"));
  EXPECT_EQ(fixture.page->state().courseFocus()->weekday, 5);

  // Made up on Sunday 15 March: the block on that Sunday.
  focusAt(algebra, friday, "2026-03-15T06:00:00Z");
  EXPECT_EQ(fixture.page->state().selectedWeek(), kPageMonday);
  EXPECT_EQ(fixture.page->state().courseFocus()->weekday, 7);

  // A course or meeting the timetable lacks is consumed and changes nothing.
  fixture.page->state().setCourseFocus(std::nullopt);
  TimetableCourse unknown = algebra;
  unknown.code = QStringLiteral("XX9999");
  unknown.name = QStringLiteral("Nothing");
  const int before = fixture.page->state().lastFocusRequestId();
  focusAt(unknown, friday, "2026-03-20T06:00:00Z");
  TimetableCourseMeeting moved = friday;
  moved.startMinutes += 30;
  focusAt(algebra, moved, "2026-03-20T06:00:00Z");
  EXPECT_EQ(fixture.page->state().lastFocusRequestId(), before + 2);
  EXPECT_FALSE(fixture.page->state().courseFocus());
  EXPECT_EQ(fixture.page->state().selectedWeek(), kPageMonday);
}

}  // namespace
}  // namespace zota
