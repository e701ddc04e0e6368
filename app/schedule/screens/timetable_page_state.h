// TimetablePageState: what the schedule tab's week boards read (the selected week, now, the layout, the
// deadline switch, the header height, the one-shot scroll requests and a pending course focus) and the
// week change of the pager.
//
// TimetablePageSources: what the page reads from the signed-in session and the fixed schedule store
// (account, timeline events, fixed entries, the timeline reload), with one change notifier; the shell's
// is makeSessionTimetablePageSources, tests bring their own. UI thread only.
#pragma once

#include "app/base/instant.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/schedule/model/week_board.h"
#include "app/settings/fixed_schedule_entry.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QScrollBar>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AccountHabitAccess;
class ShellNavigationState;
struct ScheduleCourseFocusRequest;
class FixedScheduleStore;
class PreferencesStore;
class SchoolSessionController;

enum class ScheduleWeekLayout { grid, list };
constexpr auto zotaEnumInfo(ScheduleWeekLayout) { return EnumInfo<2>{"ScheduleWeekLayout", {"grid", "list"}}; }

class TimetablePageSources : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // None when signed out.
  virtual std::optional<QString> accountId() const = 0;
  virtual QList<LernioActivityItem> timeline() const = 0;
  virtual QList<FixedScheduleEntry> fixedEntries() const = 0;
  virtual QCoro::Task<void> refreshTimeline() = 0;

 signals:
  void changed();
};

// Reads the session and the store (either may be null) and notifies when either changed.
std::unique_ptr<TimetablePageSources> makeSessionTimetablePageSources(SchoolSessionController* session,
                                                                       FixedScheduleStore* fixedSchedule);

// The Monday of the week (Monday to Sunday) that holds the date.
inline QDate weekStartOf(QDate date) { return mondayOfWeek(date); }

class TimetablePageState : public ScreenState {
  Q_OBJECT

 public:
  static constexpr int kDefaultHeaderHeight = 44;

  // clock: the current instant (tests pin it); default the system clock.
  explicit TimetablePageState(std::function<Instant()> clock = {}, QObject* parent = nullptr);

  QDate selectedWeek() const { return selectedWeek_; }
  Instant now() const { return now_; }
  QDate campusToday() const;
  std::optional<ScheduleWeekLayout> layout() const { return layout_; }
  // None reads as grid.
  ScheduleWeekLayout effectiveLayout() const { return layout_.value_or(ScheduleWeekLayout::grid); }
  bool showDeadlines() const { return showDeadlines_; }
  int headerHeight() const { return headerHeight_; }
  bool pendingGridJump() const { return pendingGridJump_; }
  bool pendingListJump() const { return pendingListJump_; }
  const std::optional<CourseFocusRequest>& courseFocus() const { return courseFocus_; }
  // A teacher profile is being opened: a second one is not.
  bool isTeacherPageOpening() const { return teacherPageOpening_; }
  void setTeacherPageOpening(bool opening) { teacherPageOpening_ = opening; }

  void setLayout(std::optional<ScheduleWeekLayout> layout);
  void setShowDeadlines(bool show);
  void setHeaderHeight(int height);
  void setCourseFocus(std::optional<CourseFocusRequest> focus);
  void setPendingGridJump(bool pending);
  // Reads the clock again. A new campus day notifies changed (today's column and list move); a later time
  // of the same day only emits nowMoved, for the now line.
  void refreshNow();

  // Where the layout and deadline switches are kept: the account habits while they are active, else the
  // device preferences under the account's scope. Either may be null (nothing is read or kept there).
  void bindViewPreferences(PreferencesStore* preferences, AccountHabitAccess* habits,
                           std::function<std::optional<QString>()> account);
  // "signed-out" or the SHA-256 hex of the account.
  QString preferenceScope() const;
  static QString weekLayoutKey(const QString& scope) { return QStringLiteral("schedule.week_layout.v1.") + scope; }
  static QString deadlineOverlayKey(const QString& scope) { return QStringLiteral("schedule.show_deadlines.v2.") + scope; }

  // The user's changes: shown at once, stored without waiting; a read started earlier is dropped.
  void setWeekLayout(ScheduleWeekLayout layout);
  void toggleDeadlineOverlay();
  int layoutPreferenceGeneration() const { return layoutGeneration_; }
  int deadlinePreferenceGeneration() const { return deadlineGeneration_; }

  // Takes up the shell's pending requests while the schedule tab is selected, each counter at most once
  // and after the notification that announced it (a queued call). An open request moves the week
  // (directly) and the layout; a focus request goes to the focus handler.
  void examineShellRequests(ShellNavigationState* shell);
  void setFocusRequestHandler(std::function<void(const ScheduleCourseFocusRequest&)> handler) { focusHandler_ = std::move(handler); }
  int lastScheduleRequestCounter() const { return lastScheduleCounter_; }
  int lastFocusRequestId() const { return lastFocusId_; }
  // Shows the week without the scroll reset of a week change (requests and the focus flow).
  void showWeekDirectly(QDate date);

  // Starts both reads (the deadline switch first), not awaited.
  void loadViewPreferences();
  // Every error is swallowed: the page keeps what it shows.
  QCoro::Task<void> loadWeekLayoutPreference();
  QCoro::Task<void> loadDeadlineOverlayPreference();
  QCoro::Task<void> saveWeekLayoutPreference(ScheduleWeekLayout layout);
  QCoro::Task<void> saveDeadlineOverlayPreference(bool show);

  // The grid's horizontal scroll of the current page, attached by the grid while it is shown.
  QScrollBar* gridHorizontalScroll() const { return gridScroll_; }
  void attachGridHorizontalScroll(QScrollBar* bar) { gridScroll_ = bar; }

  // The Monday of the date's week becomes the selected week (the list scrolls to today once); after the
  // frame the grid's horizontal scroll goes back to its start. The week already shown changes nothing.
  void selectWeek(QDate date);
  // Moves by calendar weeks, so months and years roll over; 0 does nothing.
  void stepWeek(int weeks);
  // Reads the clock afresh rather than the 30 s tick.
  void jumpToCurrentWeek();
  // The toolbar's locate action: with a timetable the board scrolls to now after its next build, then the
  // current week is shown.
  void locateNow(bool timetableLoaded);
  // Called while the current page's grid or list is built: a pending jump is cleared and its scroll
  // runs once after the frame.
  void requestGridScrollToNow(std::function<void()> scrollGridToNow);
  void requestListScrollToToday(std::function<void()> scrollListToToday);

 signals:
  void nowMoved();

 private:
  std::function<Instant()> clock_;
  Instant now_;
  QDate selectedWeek_;
  std::optional<ScheduleWeekLayout> layout_;
  bool showDeadlines_ = true;
  int headerHeight_ = kDefaultHeaderHeight;
  bool pendingGridJump_ = false;
  bool pendingListJump_ = false;
  std::optional<CourseFocusRequest> courseFocus_;
  bool teacherPageOpening_ = false;
  QPointer<QScrollBar> gridScroll_;
  PreferencesStore* preferences_ = nullptr;
  AccountHabitAccess* habits_ = nullptr;
  std::function<std::optional<QString>()> account_;
  int layoutGeneration_ = 0;
  int deadlineGeneration_ = 0;
  int lastScheduleCounter_ = 0;
  int lastFocusId_ = 0;
  bool focusCheckScheduled_ = false;
  std::function<void(const ScheduleCourseFocusRequest&)> focusHandler_;
};

}  // namespace zota
