/*
 * Holds what the timetable page shows: the selected week, the layout, the deadline switch, the
 * current instant and the one-shot scroll requests. Changes go out through notifyChanged, or
 * through nowMoved when the clock moves within one day. A user's choice takes effect at once and
 * is then saved to the account habits or else the preferences, while loading finishes a turn or
 * more later and gives way to a choice made meanwhile. Shell requests are queued and matched by
 * counter, so none is applied twice. An adapter supplies the account, timeline and fixed entries.
 */
#include "app/schedule/screens/timetable_page_state.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/base/account_id.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_habit_access.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/post_frame.h"

#include <QCoroTimer>

namespace zota {

namespace {

// Both objects are owned elsewhere and held by QPointer, so if one is deleted its part reads as
// signed out or empty, just as if null had been given.
class SessionTimetablePageSources final : public TimetablePageSources {
 public:
  SessionTimetablePageSources(SchoolSessionController* session, FixedScheduleStore* fixedSchedule)
      : session_(session), fixedSchedule_(fixedSchedule) {
    if (session) connect(session, &SchoolSessionController::changed, this, &TimetablePageSources::changed);
    if (fixedSchedule) connect(fixedSchedule, &FixedScheduleStore::changed, this, &TimetablePageSources::changed);
  }

  std::optional<QString> accountId() const override {
    if (!session_ || !session_->isSignedIn()) return std::nullopt;
    return session_->userId();
  }
  QList<LernioActivityItem> timeline() const override { return session_ ? session_->timeline() : QList<LernioActivityItem>(); }
  QList<FixedScheduleEntry> fixedEntries() const override {
    return fixedSchedule_ ? fixedSchedule_->entries() : QList<FixedScheduleEntry>();
  }
  QCoro::Task<void> refreshTimeline() override {
    QPointer<SchoolSessionController> session = session_;
    if (session) co_await session->refreshTimeline();
  }

 private:
  QPointer<SchoolSessionController> session_;
  QPointer<FixedScheduleStore> fixedSchedule_;
};

}  // namespace

std::unique_ptr<TimetablePageSources> makeSessionTimetablePageSources(SchoolSessionController* session,
                                                                       FixedScheduleStore* fixedSchedule) {
  return std::make_unique<SessionTimetablePageSources>(session, fixedSchedule);
}

// The instant is read once, so today and the selected week cannot disagree across midnight. A
// Wednesday start selects that week's Monday.
TimetablePageState::TimetablePageState(std::function<Instant()> clock, QObject* parent)
    : ScreenState(parent), clock_(clock ? std::move(clock) : [] { return systemClock().now(); }) {
  now_ = clock_();
  selectedWeek_ = mondayOfWeek(campusDateOf(now_));
}

// Uses the stored instant, not the clock, so today moves on when refreshNow runs.
QDate TimetablePageState::campusToday() const { return campusDateOf(now_); }

// Neither saves nor raises the layout generation, so a load still under way can replace this
// value; setWeekLayout does both.
void TimetablePageState::setLayout(std::optional<ScheduleWeekLayout> layout) {
  if (assignIfChanged(layout_, layout)) notifyChanged();
}

void TimetablePageState::setShowDeadlines(bool show) {
  if (assignIfChanged(showDeadlines_, show)) notifyChanged();
}

void TimetablePageState::setHeaderHeight(int height) {
  if (assignIfChanged(headerHeight_, height)) notifyChanged();
}

// Notifies even when the same focus is set again, unlike the setters around it.
void TimetablePageState::setCourseFocus(std::optional<CourseFocusRequest> focus) {
  courseFocus_ = std::move(focus);
  notifyChanged();
}

void TimetablePageState::setPendingGridJump(bool pending) {
  if (assignIfChanged(pendingGridJump_, pending)) notifyChanged();
}

// A tick from 10:00 to 10:01 emits nowMoved alone; one that crosses midnight in campus time sends
// the full change, since today's date has changed.
void TimetablePageState::refreshNow() {
  const Instant now = clock_();
  if (now == now_) return;
  const bool sameDay = campusDateOf(now) == campusDateOf(now_);
  now_ = now;
  if (!sameDay) {
    notifyChanged();
  } else if (!isDisposed()) {
    emit nowMoved();
  }
}

void TimetablePageState::selectWeek(QDate date) {
  const QDate monday = weekStartOf(date);
  if (monday == selectedWeek_) return;
  selectedWeek_ = monday;
  // Assigned rather than just set, so choosing a week in the grid layout also drops an old list
  // jump.
  pendingListJump_ = effectiveLayout() == ScheduleWeekLayout::list;
  notifyChanged();
  QPointer<TimetablePageState> self(this);
  // The grid returns to the top after the next frame, once the board of the new week can be in
  // place. The scroll bar is looked up then, not now, because it may have been replaced.
  addPostFrameCallback(this, [self] {
    if (!self) return;
    QScrollBar* grid = self->gridScroll_;
    if (grid && grid->value() != grid->minimum()) grid->setValue(grid->minimum());
  });
}

namespace {

const QString kLayoutHabit = QStringLiteral("schedule.week_layout");
const QString kDeadlineHabit = QStringLiteral("schedule.show_deadlines");
// Once a device-wide switch; dropped on every load.
const QString kUnscopedDeadlineKey = QStringLiteral("schedule.show_deadlines");

// Decides where both switches live: active habits are used for reading and writing, otherwise the
// preferences are.
bool habitsActive(const AccountHabitAccess* habits) { return habits && habits->isActive(); }

// A missing or unknown name gives no layout, and the loader then leaves the current one alone.
std::optional<ScheduleWeekLayout> layoutNamed(const std::optional<QString>& name) {
  if (name == u"grid") return ScheduleWeekLayout::grid;
  if (name == u"list") return ScheduleWeekLayout::list;
  return std::nullopt;
}

QString layoutName(ScheduleWeekLayout layout) { return layout == ScheduleWeekLayout::list ? QStringLiteral("list") : QStringLiteral("grid"); }

// The preferences are read on a later turn of the event loop, after the page's first build.
QCoro::Task<void> preferencesHandle() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

}  // namespace

void TimetablePageState::bindViewPreferences(PreferencesStore* preferences, AccountHabitAccess* habits,
                                             std::function<std::optional<QString>()> account) {
  preferences_ = preferences;
  habits_ = habits;
  account_ = std::move(account);
}

// Worked out on each call, so the keys follow the account that is current at that moment.
QString TimetablePageState::preferenceScope() const { return timetableScopeKey(account_ ? account_() : std::nullopt); }

void TimetablePageState::setWeekLayout(ScheduleWeekLayout layout) {
  // Raising the generation makes a load that is still waiting discard its result, so a stored
  // value cannot undo the user's choice.
  ++layoutGeneration_;
  layout_ = layout;
  pendingListJump_ = layout == ScheduleWeekLayout::list;
  notifyChanged();
  saveWeekLayoutPreference(layout);
}

void TimetablePageState::toggleDeadlineOverlay() {
  const bool show = !showDeadlines_;
  ++deadlineGeneration_;
  showDeadlines_ = show;
  notifyChanged();
  saveDeadlineOverlayPreference(show);
}

void TimetablePageState::loadViewPreferences() {
  loadDeadlineOverlayPreference();
  loadWeekLayoutPreference();
}

QCoro::Task<void> TimetablePageState::loadWeekLayoutPreference() {
  QPointer<TimetablePageState> self(this);
  // Taken before the wait. If it is 0 here and the user picks a layout meanwhile, it is 1 at the
  // check below and the loaded value is dropped.
  const int generation = layoutGeneration_;
  try {
    QCoro::Task<void> handle = preferencesHandle();
    co_await std::move(handle);
    // The state may have been deleted or disposed during the wait, so members are reached through
    // self from here on.
    if (!self || self->isDisposed()) co_return;
    std::optional<QString> name;
    if (habitsActive(self->habits_)) {
      const Json value = self->habits_->habitValue(kLayoutHabit, Json("grid"));
      if (value.is_string()) name = QString::fromStdString(value.get<std::string>());
    } else if (self->preferences_) {
      name = missingIfOtherType([&] { return self->preferences_->readText(weekLayoutKey(self->preferenceScope())); });
    }
    const std::optional<ScheduleWeekLayout> mode = layoutNamed(name);
    // An unset layout differs from grid: the field becomes grid.
    if (self->layoutGeneration_ != generation || !mode || self->layout_ == mode) co_return;
    // Written directly and not through setWeekLayout, which would save the value just loaded and
    // raise the generation.
    self->layout_ = mode;
    self->pendingListJump_ = *mode == ScheduleWeekLayout::list;
    self->notifyChanged();
  } catch (...) {
  }
}

QCoro::Task<void> TimetablePageState::loadDeadlineOverlayPreference() {
  QPointer<TimetablePageState> self(this);
  const int generation = deadlineGeneration_;
  try {
    QCoro::Task<void> handle = preferencesHandle();
    co_await std::move(handle);
    if (!self || self->isDisposed()) co_return;
    PreferencesStore* preferences = self->preferences_;
    std::optional<bool> value;
    if (preferences) {
      const QString scoped = deadlineOverlayKey(self->preferenceScope());
      value = missingIfOtherType([&] { return preferences->readBool(scoped); });
      const std::optional<QString> account = accountKeyOf(self->account_ ? self->account_() : std::nullopt);
      // Falls back to the older key, built from the base64url form of the account, when the scoped
      // key has no value and someone is signed in.
      if (!value && account) {
        const QString legacy = deadlineOverlayKey(QString::fromLatin1(account->toUtf8().toBase64(QByteArray::Base64UrlEncoding)));
        const std::optional<bool> old = missingIfOtherType([&] { return preferences->readBool(legacy); });
        if (old) {
          value = old;
          // The new key is written before the old one is removed, so a failure in between loses
          // nothing.
          QCoro::Task<void> storing = preferences->setBool(scoped, *old);
          co_await std::move(storing);
          QCoro::Task<void> removing = preferences->remove(legacy);
          co_await std::move(removing);
        }
      }
      QCoro::Task<void> droppingUnscoped = preferences->remove(kUnscopedDeadlineKey);
      co_await std::move(droppingUnscoped);
    }
    // The writes above are further waits, so the check is repeated.
    if (!self || self->isDisposed()) co_return;
    // Active habits override what the preferences gave, with true as the default. The moving and
    // dropping of old keys above happens either way.
    if (habitsActive(self->habits_)) value = self->habits_->habitValue(kDeadlineHabit, Json(true)).get<bool>();
    if (self->deadlineGeneration_ != generation || !value || *value == self->showDeadlines_) co_return;
    self->showDeadlines_ = *value;
    self->notifyChanged();
  } catch (...) {
  }
}

// Nothing after the wait touches this object, so it may go away while the write runs. A step added
// there needs a guard like the loaders'.
QCoro::Task<void> TimetablePageState::saveWeekLayoutPreference(ScheduleWeekLayout layout) {
  try {
    if (habitsActive(habits_)) {
      QCoro::Task<void> writing = habits_->setHabit(kLayoutHabit, Json(layoutName(layout).toStdString()), habits_->currentScope());
      co_await std::move(writing);
    } else if (preferences_) {
      QCoro::Task<void> writing = preferences_->setText(weekLayoutKey(preferenceScope()), layoutName(layout));
      co_await std::move(writing);
    }
  } catch (...) {
  }
}

QCoro::Task<void> TimetablePageState::saveDeadlineOverlayPreference(bool show) {
  try {
    if (habitsActive(habits_)) {
      QCoro::Task<void> writing = habits_->setHabit(kDeadlineHabit, Json(show), habits_->currentScope());
      co_await std::move(writing);
    } else if (preferences_) {
      QCoro::Task<void> writing = preferences_->setBool(deadlineOverlayKey(preferenceScope()), show);
      co_await std::move(writing);
    }
  } catch (...) {
  }
}

// Unlike selectWeek, this asks for no list jump and leaves the grid's scroll position alone.
void TimetablePageState::showWeekDirectly(QDate date) {
  if (assignIfChanged(selectedWeek_, weekStartOf(date))) notifyChanged();
}

void TimetablePageState::examineShellRequests(ShellNavigationState* shell) {
  if (!shell || isDisposed()) return;
  QPointer<TimetablePageState> self(this);
  QPointer<ShellNavigationState> guard(shell);
  const bool scheduleSelected = shell->selectedTab() == AppTab::schedule;
  const std::optional<ScheduleOpenRequest>& open = shell->scheduleOpenRequest();
  if (scheduleSelected && open && open->counter > lastScheduleCounter_) {
    // Recorded before the queued call runs, so another examination in the meantime does not queue
    // the same request again.
    lastScheduleCounter_ = open->counter;
    const int counter = open->counter;
    QMetaObject::invokeMethod(
        this,
        [self, guard, counter] {
          if (!self || self->isDisposed() || !guard) return;
          const std::optional<ScheduleOpenRequest>& request = guard->scheduleOpenRequest();
          // If request 4 replaces request 3 before this runs, the call for 3 finds counter 4 and
          // does nothing.
          if (!request || request->counter != counter) return;
          // An invalid date keeps the week and an empty layout keeps the layout. "horizontal"
          // means the grid; any other name means the list.
          if (request->date.isValid()) self->selectedWeek_ = weekStartOf(request->date);
          if (!request->layout.isEmpty()) {
            ++self->layoutGeneration_;
            const ScheduleWeekLayout layout = request->layout == u"horizontal" ? ScheduleWeekLayout::grid : ScheduleWeekLayout::list;
            self->layout_ = layout;
            self->saveWeekLayoutPreference(layout);
          }
          self->pendingListJump_ = true;
          self->notifyChanged();
        },
        Qt::QueuedConnection);
  }
  // With another tab selected the focus counter is not advanced, so the request can still be taken
  // once the schedule tab is shown.
  if (!scheduleSelected) return;
  const std::optional<ScheduleCourseFocusRequest>& focus = shell->courseFocusRequest();
  // One check is queued at a time and reads the newest request when it runs: if 5 and then 6
  // arrive first, the handler gets 6 alone.
  if (focus && focus->counter > lastFocusId_ && !focusCheckScheduled_) {
    focusCheckScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [self, guard] {
          if (!self) return;
          self->focusCheckScheduled_ = false;
          if (self->isDisposed() || !guard || guard->selectedTab() != AppTab::schedule) return;
          const std::optional<ScheduleCourseFocusRequest> request = guard->courseFocusRequest();
          if (!request || request->counter <= self->lastFocusId_) return;
          // Marked as taken before the handler runs, so an examination started by the handler does
          // not queue it again.
          self->lastFocusId_ = request->counter;
          if (self->focusHandler_) self->focusHandler_(*request);
        },
        Qt::QueuedConnection);
  }
}

void TimetablePageState::stepWeek(int weeks) {
  if (weeks == 0) return;
  // Widening before multiplying avoids int overflow; a negative count goes back.
  selectWeek(selectedWeek_.addDays(7 * qint64(weeks)));
}

// Reads the clock afresh, as the stored instant may lag behind.
void TimetablePageState::jumpToCurrentWeek() { selectWeek(campusDateOf(clock_())); }

void TimetablePageState::locateNow(bool timetableLoaded) {
  // The jump is flagged and announced here because selectWeek returns without notifying when the
  // current week is already shown.
  if (timetableLoaded) {
    if (effectiveLayout() == ScheduleWeekLayout::grid) pendingGridJump_ = true;
    else pendingListJump_ = true;
    notifyChanged();
  }
  jumpToCurrentWeek();
}

void TimetablePageState::requestGridScrollToNow(std::function<void()> scrollGridToNow) {
  if (!pendingGridJump_) return;
  // Cleared before scheduling, so rebuilds do not repeat the scroll. An empty callback uses up the
  // request too.
  pendingGridJump_ = false;
  if (scrollGridToNow) addPostFrameCallback(this, std::move(scrollGridToNow));
}

void TimetablePageState::requestListScrollToToday(std::function<void()> scrollListToToday) {
  if (!pendingListJump_) return;
  pendingListJump_ = false;
  if (scrollListToToday) addPostFrameCallback(this, std::move(scrollListToToday));
}

}  // namespace zota

#include "moc_timetable_page_state.cpp"
