// The schedule tab's timetable page: a pinned 44 px title row, then a scroll view that holds the error
// banner (a timetable and an error together), the notice when there is no timetable, or the week pager
// inset 12 px at the sides. Pulling the view down reloads the timeline and the timetable together; the
// 2 px loading line "schedule-loading-progress" lies just above the header's bottom edge while the
// timetable loads.
//
// WeekPager: the width-aware holder of the WeekSwipeSurface; swipe is on below 700 px, and the surface
// is keyed "week-pager-<scope>-<layout>-false-<width>.0", so a new account, layout or width builds a new
// one. Every page of the surface is a buildWeekBoard of its week; the boards are rebuilt on every change
// of the sources, the state, the language, the theme or the size, and nothing is kept between builds.
//
// buildWeekBoard: the board of one week ("schedule-week-board" in the grid layout,
// "schedule-mac-agenda-board" in the list layout): buildWeekGrid or buildListBoard; taps run the page's
// detail flows (the course detail with the teachers' profiles, the deadline detail with its activity).
// UI thread only.
#pragma once

#include "app/campus/directory/official_teacher_lookup.h"
#include "app/campus/directory/screens/directory_person_views.h"
#include "app/schedule/model/timetable_source.h"
#include "app/schedule/model/week_board.h"
#include "app/schedule/model/assistant_ta_course_intent.h"
#include "app/schedule/screens/timetable_page_state.h"
#include "app/schedule/screens/week_grid.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace zota {

namespace plugins {
class FileSelectorService;
}

class AccountHabitStore;
class AppearanceSettings;
class BackEndDirectoryClient;
struct DirectoryTeacherPage;
class Navigator;
struct TaCourseManagerPageInputs;
class PreferencesStore;
class ShellNavigationState;
struct ScheduleCourseFocusRequest;
class LoadingBar;
class PullToRefreshArea;
class TimetableToolbar;
class ZotaButton;
class WeekPager;
class WeekSwipeSurface;

struct TimetablePageInputs {
  TimetableSource* timetable = nullptr;            // not owned; null shows the no-timetable notice
  std::unique_ptr<TimetablePageSources> sources;   // owned; null reads as signed out with nothing
  AppearanceSettings* appearance = nullptr;         // null: today's highlight in the first accent
  std::function<Instant()> clock;                  // default the system clock
  // Where the layout and deadline switches are kept (either null: not kept there).
  PreferencesStore* preferences = nullptr;
  AccountHabitStore* habits = nullptr;
  // The shell's requests for the schedule tab (null: none come).
  ShellNavigationState* navigation = nullptr;
  // The fixed schedules page opened from the toolbar, and the failures it leaves in the store (null: the
  // toolbar's "固定日程" does nothing).
  FixedScheduleStore* fixedSchedule = nullptr;
  plugins::FileSelectorService* fileSelector = nullptr;  // the page's export and import dialogs
  // How the assistant's fixed schedule references read now (none: every assistant intent is stale).
  TaCourseReferences assistantReferences;
  // What the teacher profiles show around the person (the session for their mail actions).
  DirectoryViewContext directory;
  // The directory client of one course detail; empty: one with the app's settings. May raise.
  std::function<std::shared_ptr<BackEndDirectoryClient>()> directoryClient;
  // Pushes the activity page of a deadline on the navigator and answers it (null: nothing opened); empty:
  // a deadline opens its detail only.
  std::function<QWidget*(Navigator*, LernioActivityItem)> openActivity;
};

// What a board of any week is built from, gathered once per build of the pager.
struct WeekBoardContext {
  WeekBoardSources sources;
  std::optional<TodayAccentColors> today;
  AppThemeTokens tokens;
  AppText appText;
  qreal textScale = 1.0;  // how large one pixel of text renders
  int boardWidth = 0;     // the pager's width
  // Brings a widget of the current page into view (the page's scroll view).
  std::function<void(QWidget*)> scrollIntoView;
  // What a tap on a course, a deadline or a list card's teacher names opens.
  WeekGridActions actions;
};

QWidget* buildWeekBoard(TimetablePageState& state, const WeekBoardContext& context, QDate weekStart, bool isCurrentPage,
                        bool swipeEnabled, int viewportHeight);

class TimetablePage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSwipeMaxWidth = 700;

  explicit TimetablePage(TimetablePageInputs inputs, QWidget* parent = nullptr);
  ~TimetablePage() override;

  TimetablePageState& state() { return *state_; }
  TimetableSource* timetable() const { return inputs_.timetable; }
  TimetablePageSources* sources() const { return inputs_.sources.get(); }
  // Null without a timetable.
  WeekPager* pager() const { return pager_; }
  QScrollArea* scrollView() const { return scroll_; }
  PullToRefreshArea* pullToRefresh() const { return pull_; }
  LoadingBar* loadingLine() const { return loading_; }

  TimetableToolbar* toolbar() const { return toolbar_; }

  // The timeline and the timetable reloads, run together.
  QCoro::Task<void> refreshTimetableScreen();
  // Shows the week of one course meeting with its block highlighted; a request whose course or meeting
  // the timetable lacks is dropped.
  void applyFocusRequest(const ScheduleCourseFocusRequest& request);

  // Pushes the fixed schedules page for the same store onto the nearest navigator, without a route name;
  // after the first frame the same page is registered there under its route name for the assistant.
  void openFixedSchedules();
  TaCourseManagerPageInputs fixedSchedulesInputs() const;
  // The week chooser at the shown week; a picked week is shown.
  QCoro::Task<void> openWeekPicker();
  // The detail flows of the boards. Each completes when everything it opened has closed; every step after
  // a wait first checks that the page is still there.
  // The course's detail, with the first 8 teachers looked up meanwhile; a teacher picked there opens
  // its profile.
  QCoro::Task<void> openCourseDetail(ScheduleBoardEntry item);
  // The deadline's detail; its "打开 Lernio 活动详情" opens the activity page.
  QCoro::Task<void> openDeadlineDetail(LernioActivityItem event);
  // One profile page at a time: a request while one is being opened is ignored. A blank name opens nothing.
  using TeacherLookup = PrefetchedTeacherPage;
  QCoro::Task<void> openTeacherProfile(QString name, TeacherLookup lookup = {},
                                       std::shared_ptr<BackEndDirectoryClient> client = {});
  // The teacher chooser, then the chosen teacher's profile (searched by the page itself).
  QCoro::Task<void> chooseAndOpenTeacher(QStringList names);
  // The scope of the pager and the view preferences.
  QString scopeKey() const;
  WeekBoardContext boardContext() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  // A failure the fixed schedule store holds, shown once while this page is the current route.
  void showFixedScheduleFeedback();
  void placeLoadingLine();
  // "重试": reloads the timetable.
  ZotaButton* retryButton();
  bool isMounted() const;
  QCoro::Task<void> pushTeacherDetailPage(QString name, TeacherLookup lookup,
                                          std::shared_ptr<BackEndDirectoryClient> client);
  // The focus flow's last step: the focused block into view, its detail, then the highlight cleared.
  QCoro::Task<void> openFocusedCourse(int focusId, ScheduleBoardEntry item);

  TimetablePageInputs inputs_;
  TimetablePageState* state_;
  TimetableToolbar* toolbar_;
  QTimer* clock_;
  QScrollArea* scroll_;
  PullToRefreshArea* pull_;
  QWidget* content_;
  QVBoxLayout* contentLayout_;
  QWidget* banner_ = nullptr;
  QString bannerText_;
  QWidget* notice_ = nullptr;
  QString noticeKey_;
  WeekPager* pager_ = nullptr;
  LoadingBar* loading_;
};

class WeekPager : public QWidget {
  Q_OBJECT

 public:
  explicit WeekPager(TimetablePage* page, QWidget* parent = nullptr);

  WeekSwipeSurface* surface() const { return surface_; }
  QString pagerKey() const { return key_; }
  bool isSwipeEnabled() const;
  // Builds the surface again when its key changed, else rebuilds its pages from the current data.
  void refresh();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<TimetablePage> page_;
  WeekSwipeSurface* surface_ = nullptr;
  QString key_;
};

}  // namespace zota
