/*
 * Puts together the weekly timetable screen and runs the flows that lead from a tapped entry to
 * detail sheets and teacher profiles. Changes in the timetable, the other sources, the appearance
 * or the page state end in render(), which brings the toolbar, the banner or notice and the pager
 * up to date. The pager has a swipe surface build its weeks through buildWeekBoard, with a context
 * made fresh by boardContext(). Taps go the other way, through the actions in that context into
 * coroutines that may outlast the page. These therefore hold the page or its state in a QPointer
 * and check it before using it after a wait.
 */
#include "app/schedule/screens/timetable_page.h"

#include "app/base/async_latch.h"
#include "app/base/iso_time.h"
#include "app/campus/directory/back_end_directory_client.h"
#include "app/campus/directory/screens/official_teacher_detail_page.h"
#include "app/schedule/screens/timetable_board_parts.h"
#include "app/schedule/screens/list_board.h"
#include "app/schedule/screens/ta_course_manager_page.h"
#include "app/schedule/screens/timetable_detail_sheets.h"
#include "app/schedule/screens/timetable_toolbar.h"
#include "app/schedule/screens/week_chooser.h"
#include "app/schedule/screens/week_grid.h"
#include "app/schedule/screens/week_swipe_surface.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/appearance_settings.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/calendar_labels.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/toast_messenger.h"
#include "app/ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zota {

// The layout is read from the state while building, not passed in. WeekPager puts the same layout
// into its key, so a switch between grid and list gets a new surface instead of mixed pages.
QWidget* buildWeekBoard(TimetablePageState& state, const WeekBoardContext& context, QDate weekStart, bool isCurrentPage,
                        bool swipeEnabled, int viewportHeight) {
  const WeekBoardData board = buildWeekBoardData(context.sources, context.tokens, weekStart);
  if (state.effectiveLayout() == ScheduleWeekLayout::grid) {
    return buildWeekGrid(board, state, context, context.boardWidth, viewportHeight, isCurrentPage, swipeEnabled,
                         context.actions);
  }
  return buildListBoard(board, state, context, isCurrentPage, viewportHeight, context.actions);
}

namespace {

constexpr int kTeacherSearchLimit = 20;
// Caps the searches openCourseDetail() starts ahead of time. With 11 names the first 8 are
// searched at once and the other 3 get no lookup.
constexpr int kPrefetchedTeachers = 8;

// A teacher search started at once and read later, when the profile page opens; a failure reads as none.
class PendingTeacherSearch {
 public:
  static std::shared_ptr<PendingTeacherSearch> start(std::shared_ptr<BackEndDirectoryClient> client, QString name) {
    auto search = std::make_shared<PendingTeacherSearch>();
    // run() holds its own shared pointers to the search and the client, so both last until the
    // answer is in, even if the caller drops the search.
    run(search, std::move(client), std::move(name));  // runs on by itself
    return search;
  }
  // Static with a shared pointer by value, so that the waiting coroutine itself keeps the search
  // alive. An empty result means that the search threw.
  static QCoro::Task<std::optional<DirectoryTeacherPage>> result(std::shared_ptr<PendingTeacherSearch> search) {
    co_await search->latch_.wait();
    // A copy: the answer stays for another reader.
    co_return std::optional<DirectoryTeacherPage>(search->page_);
  }

 private:
  static QCoro::Task<void> run(std::shared_ptr<PendingTeacherSearch> search, std::shared_ptr<BackEndDirectoryClient> client,
                               QString name) {
    try {
      DirectoryTeacherPage page = co_await client->searchTeacherPage(kTeacherSearchLimit, name);
      search->page_ = std::move(page);
    } catch (...) {
    }
    // Opened after a failure too, with page_ still empty; otherwise a reader in result() would
    // wait for good. It comes after page_ is set, so that a woken reader finds the answer.
    search->latch_.open();
  }

  detail::AsyncLatch latch_;
  std::optional<DirectoryTeacherPage> page_;
};

QCoro::Task<std::optional<QString>> chooseTeacher(QStringList names, QWidget* context) {
  Route* chooser = showTeacherChooser(names, context);
  const QVariant picked = co_await chooser->result();
  // The exact type is checked because QVariant converts freely: a number would also pass
  // toString(). A chooser that ends with something other than a string counts as no choice.
  if (picked.metaType() != QMetaType::fromType<QString>()) co_return std::nullopt;
  co_return picked.toString();
}

// A flow the board started: nobody awaits it, so a failure to open a teacher's profile ends here.
QCoro::Task<void> runBoardFlow(QPointer<TimetablePage> page, QCoro::Task<void> flow) {
  bool failed = false;
  try {
    // A QCoro task starts when it is called, so the flow is already under way here. Awaiting it
    // waits for its end and brings out its exception.
    co_await std::move(flow);
  } catch (...) {
    failed = true;
  }
  if (failed && page) ToastMessenger(page).showText(QStringLiteral("教师档案加载失败"));
}

}  // namespace

// Both halves are needed: the state can be disposed while the widget still exists, and without a
// navigator there is nowhere to push a page.
bool TimetablePage::isMounted() const { return !state_->isDisposed() && Navigator::of(this); }

// Starts the teacher searches before the sheet opens, so they run while the user reads. The
// sheet's answer picks the path: a list of one name goes straight to the profile, a longer one
// through the chooser, and an empty list or another type ends the flow.
QCoro::Task<void> TimetablePage::openCourseDetail(ScheduleBoardEntry item) {
  if (!isMounted()) co_return;
  QPointer<TimetablePage> self(this);
  // A fixed entry yields no names, so neither a client nor a search is started for it.
  const QStringList names = item.fixedEntry ? QStringList() : splitTeacherNames(item.course.teacher);
  std::shared_ptr<BackEndDirectoryClient> client;
  QHash<QString, TeacherLookup> lookups;
  if (!names.isEmpty()) {
    try {
      client = inputs_.directoryClient ? inputs_.directoryClient()
                                       : std::shared_ptr<BackEndDirectoryClient>(BackEndDirectoryClient::loadSharedPublicDirectoryConfig());
    } catch (...) {
      // Without a client there is nothing to look up now; the profile tries again when asked for.
      client.reset();
    }
  }
  if (client) {
    for (int i = 0; i < std::min<qsizetype>(kPrefetchedTeachers, names.size()); ++i) {
      std::shared_ptr<PendingTeacherSearch> search = PendingTeacherSearch::start(client, names[i]);
      // The lookup shares ownership of its search, so the answer stays readable for as long as the
      // lookup is kept.
      lookups.insert(names[i], [search] { return PendingTeacherSearch::result(search); });
    }
  }
  Route* modal = showCourseDetailSheet(item, this, appTextOf(this));
  const QVariant result = co_await modal->result();
  if (!self || !self->isMounted() || result.metaType() != QMetaType::fromType<QStringList>()) co_return;
  const QStringList chosen = result.toStringList();
  std::optional<QString> name;
  if (chosen.size() == 1) {
    name = chosen.first();
  } else if (!chosen.isEmpty()) {
    name = co_await chooseTeacher(chosen, self);
  }
  if (!name || !self || !self->isMounted()) co_return;
  // A name without a started search gets a default-constructed lookup here. The client may be null
  // as well, in which case pushTeacherDetailPage() makes one.
  co_await self->openTeacherProfile(*name, lookups.value(*name), client);
}

QCoro::Task<void> TimetablePage::openTeacherProfile(QString name, TeacherLookup lookup,
                                                    std::shared_ptr<BackEndDirectoryClient> client) {
  // The flag in the state lets one teacher page open at a time; a second request meanwhile ends
  // quietly. It stays set until the pushed page is closed, because pushTeacherDetailPage() waits
  // for the route's result.
  if (!isMounted() || state_->isTeacherPageOpening()) co_return;
  QPointer<TimetablePageState> state(state_);
  state_->setTeacherPageOpening(true);
  try {
    co_await pushTeacherDetailPage(std::move(name), std::move(lookup), std::move(client));
  } catch (...) {
    // Cleared on the failure path as well, or no further profile could be opened from this page.
    // The exception then goes on to the caller; for flows started from the board, runBoardFlow()
    // turns it into a toast.
    if (state) state->setTeacherPageOpening(false);
    throw;
  }
  if (state) state->setTeacherPageOpening(false);
}

QCoro::Task<void> TimetablePage::pushTeacherDetailPage(QString name, TeacherLookup lookup,
                                                       std::shared_ptr<BackEndDirectoryClient> client) {
  const QString trimmed = name.trimmed();
  Navigator* navigator = Navigator::of(this);
  // Checked before the client is made, so a name of nothing but spaces costs no configuration
  // load.
  if (trimmed.isEmpty() || !navigator) co_return;
  // Reached with a null client when the flow had none to pass on or could not load one earlier. A
  // failure is not caught here, unlike in openCourseDetail(), since the page cannot be opened
  // without a client.
  if (!client) {
    client = inputs_.directoryClient ? inputs_.directoryClient()
                                     : std::shared_ptr<BackEndDirectoryClient>(BackEndDirectoryClient::loadSharedPublicDirectoryConfig());
  }
  OfficialTeacherDetailPage::Options options;
  options.teacherName = trimmed;
  options.context = inputs_.directory;
  options.client = std::move(client);
  options.prefetched = std::move(lookup);
  Route* route = navigator->pushPage(new OfficialTeacherDetailPage(std::move(options)), kOfficialTeacherDetailRouteName);
  // Waiting for the page to close is what keeps the opening flag in openTeacherProfile() set for
  // the whole visit.
  co_await route->result();
}

// The way in for several names tapped on the board itself. No search runs ahead here, so the
// profile opens without a lookup.
QCoro::Task<void> TimetablePage::chooseAndOpenTeacher(QStringList names) {
  if (!isMounted()) co_return;
  QPointer<TimetablePage> self(this);
  const std::optional<QString> name = co_await chooseTeacher(names, this);
  if (!name || !self || !self->isMounted()) co_return;
  co_await self->openTeacherProfile(*name);
}

QCoro::Task<void> TimetablePage::openDeadlineDetail(LernioActivityItem event) {
  if (!isMounted()) co_return;
  QPointer<TimetablePage> self(this);
  Route* modal = showDeadlineDetailSheet(event, this, appTextOf(this), appThemeTokensOf(this));
  const QVariant result = co_await modal->result();
  // Only a true answer from the sheet leads on to the activity; closing it with no value or with
  // false ends the flow.
  if (!self || !self->isMounted() || result.metaType() != QMetaType::fromType<bool>() || !result.toBool()) co_return;
  if (!self->inputs_.openActivity) co_return;
  QWidget* page = self->inputs_.openActivity(Navigator::of(self), std::move(event));
  // The opener may return null or a widget that has no route. There is then nothing to wait for
  // and the flow ends at once.
  if (Route* route = page ? Route::of(page) : nullptr) co_await route->result();
}

QCoro::Task<void> TimetablePage::openFocusedCourse(int focusId, ScheduleBoardEntry item) {
  QPointer<TimetablePage> self(this);
  // Tells whether this flow still belongs to the newest focus request. If flow 4 is running when
  // request 5 arrives, flow 4 sees the other number and leaves the new focus alone.
  const auto pending = [self, focusId] {
    return self && self->isMounted() && self->state_->lastFocusRequestId() == focusId && self->state_->courseFocus();
  };
  if (!pending()) co_return;
  if (pager_) {
    for (QWidget* block : pager_->findChildren<QWidget*>(QStringLiteral("schedule-focused-course-block"))) {
      // A surface replaced by WeekPager::refresh() is hidden but stays a child until it is
      // deleted, so its blocks still turn up in this search. The visibility test passes over them.
      if (!block->isVisibleTo(this)) continue;
      // 32 % of the room the block leaves lies above it.
      QScrollBar* bar = scroll_->verticalScrollBar();
      const int top = block->mapTo(scroll_->widget(), QPoint(0, 0)).y();
      const int room = scroll_->viewport()->height() - block->height();
      // With a viewport of 700, a block 100 high and its top at 900, the room is 600, so 192
      // pixels stay above it and the bar goes to 708. For a block taller than the viewport the
      // room counts as 0 and its top meets the upper edge.
      bar->setValue(top - int(std::lround(0.32 * std::max(0, room))));
      break;
    }
  }
  co_await openCourseDetail(std::move(item));
  // The focus is dropped only once the sheet and whatever was opened from it have closed, and only
  // if no newer request has taken its place.
  if (pending()) self->state_->setCourseFocus(std::nullopt);
}

TimetablePage::TimetablePage(TimetablePageInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), state_(new TimetablePageState(inputs_.clock, this)) {
  // The state is built from inputs_.clock in the initializer list above, so inputs_ must be
  // declared before state_ in the class.
  setObjectName(QStringLiteral("timetable-page"));
  setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  TimetableToolbarActions actions;
  actions.toggleLayout = [this] {
    state_->setWeekLayout(state_->effectiveLayout() == ScheduleWeekLayout::grid ? ScheduleWeekLayout::list : ScheduleWeekLayout::grid);
  };
  actions.locate = [this] { state_->locateNow(inputs_.timetable && inputs_.timetable->timetable()); };
  actions.previousWeek = [this] { state_->stepWeek(-1); };
  actions.nextWeek = [this] { state_->stepWeek(1); };
  actions.openWeekPicker = [this] { openWeekPicker(); };
  actions.toggleDeadlines = [this] { state_->toggleDeadlineOverlay(); };
  actions.openFixedSchedules = [this] { openFixedSchedules(); };
  toolbar_ = new TimetableToolbar(std::move(actions), this);
  layout->addWidget(toolbar_);

  const PageScrollArea scrolling = makePageScrollArea(QStringLiteral("schedule-scroll-view"));
  scroll_ = scrolling.area;
  content_ = scrolling.content;
  contentLayout_ = scrolling.layout;
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  // This stretch has to stay the last item. render() puts banners and notices at the front and the
  // pager just before the stretch, counting back from the end.
  contentLayout_->addStretch(1);
  QPointer<TimetablePage> self(this);
  pull_ = new PullToRefreshArea(
      [self]() -> QCoro::Task<void> {
        if (self) co_await self->refreshTimetableScreen();
      },
      scroll_, this);
  // The page's loading line shows the reload; the pull has no spinner of its own.
  pull_->setSpinnerShown(false);
  layout->addWidget(pull_, 1);

  // Kept out of the layout so that it can lie over the toolbar's lower edge without moving the
  // board; placeLoadingLine() sets its place.
  loading_ = new LoadingBar(this, 2);
  loading_->setObjectName(QStringLiteral("schedule-loading-progress"));
  loading_->raise();

  if (inputs_.timetable) state_->listen(inputs_.timetable, &TimetableSource::changed, [this] { render(); });
  if (inputs_.sources) state_->listen(inputs_.sources.get(), &TimetablePageSources::changed, [this] { render(); });
  if (inputs_.appearance) state_->listen(inputs_.appearance, &AppearanceSettings::changed, [this] { render(); });
  if (inputs_.fixedSchedule) {
    state_->listen(inputs_.fixedSchedule, &FixedScheduleStore::changed, [this] { showFixedScheduleFeedback(); });
  }
  bindScreenState(this, state_, [this] { render(); });

  TimetablePageSources* sources = inputs_.sources.get();
  // The account is asked for through a callback instead of being read once, so a later change of
  // account is seen. Without sources there is no account.
  state_->bindViewPreferences(inputs_.preferences, inputs_.habits, [sources]() -> std::optional<QString> {
    return sources ? sources->accountId() : std::nullopt;
  });
  if (inputs_.habits) state_->listen(inputs_.habits, &AccountHabitStore::changed, [this] { state_->loadViewPreferences(); });

  // The clock moves now, today and the overdue deadlines along.
  clock_ = new QTimer(this);
  // At 30 seconds a tick, the shown time lags by about half a minute at most.
  clock_->setInterval(30'000);
  connect(clock_, &QTimer::timeout, this, [this] {
    if (!state_->isDisposed()) state_->refreshNow();
  });
  clock_->start();
  // Within the day a tick only moves the now lines of the built pages.
  connect(state_, &TimetablePageState::nowMoved, this, [this] {
    if (!pager_) return;
    // The lines are looked up on each move instead of being kept in a list, because the pages that
    // own them are rebuilt often.
    for (ScheduleNowLine* line : pager_->findChildren<ScheduleNowLine*>()) line->showTime(state_->now());
  });
  state_->addRelease([timer = QPointer<QTimer>(clock_)] {
    if (timer) timer->stop();
  });

  // Set before the shell requests are examined just below, so the handler is in place for a
  // request that is already waiting.
  state_->setFocusRequestHandler([this](const ScheduleCourseFocusRequest& request) { applyFocusRequest(request); });
  ShellNavigationState* navigation = inputs_.navigation;
  state_->examineShellRequests(navigation);
  if (navigation) state_->listen(navigation, &ShellNavigationState::changed, [this, navigation] { state_->examineShellRequests(navigation); });
  state_->loadViewPreferences();

  // Put off because a page under construction has not been pushed yet, so Navigator::of() would
  // have no navigator to find for the route registration.
  addPostFrameCallback(this, [self, navigation = QPointer<ShellNavigationState>(navigation)] {
    if (!self || self->state_->isDisposed()) return;
    TimetableSource* timetable = self->inputs_.timetable;
    // Loads only when there is no timetable and no load is running, so opening the page neither
    // repeats a finished load nor doubles a running one.
    if (timetable && !timetable->timetable() && !timetable->isTimetableLoading()) timetable->reloadTimetable();
    self->state_->examineShellRequests(navigation);
    if (self->inputs_.fixedSchedule) registerTaCourseManagerRoute(Navigator::of(self), self->fixedSchedulesInputs());
  });
}

// Shared by the registered route and the toolbar button, so that both open the fixed schedules
// with the same store, file selector and references.
TaCourseManagerPageInputs TimetablePage::fixedSchedulesInputs() const {
  TaCourseManagerPageInputs page;
  page.store = inputs_.fixedSchedule;
  page.fileSelector = inputs_.fileSelector;
  page.references = inputs_.assistantReferences;
  return page;
}

// Finds the requested class in the loaded timetable, moves to its week, marks it and has its sheet
// opened a frame later. Without a snapshot, with other value types or with no matching course and
// meeting, it returns before it touches the state.
void TimetablePage::applyFocusRequest(const ScheduleCourseFocusRequest& request) {
  const TimetableSnapshot* snapshot = inputs_.timetable ? inputs_.timetable->timetable() : nullptr;
  if (!snapshot || !request.course.canConvert<TimetableCourse>() || !request.timeSlot.canConvert<TimetableCourseMeeting>()) return;
  const TimetableCourse wanted = request.course.value<TimetableCourse>();
  const TimetableCourseMeeting slot = request.timeSlot.value<TimetableCourseMeeting>();
  const TimetableCourse* course = nullptr;
  for (const TimetableCourse& candidate : snapshot->courses) {
    // An empty code is not compared, since two courses without a code would otherwise count as the
    // same one. The name alone is enough for a match, and the first match wins.
    if ((!wanted.code.isEmpty() && candidate.code == wanted.code) || candidate.name == wanted.name) {
      course = &candidate;
      break;
    }
  }
  if (!course) return;
  const TimetableCourseMeeting* meeting = nullptr;
  for (const TimetableCourseMeeting& candidate : course->meetings) {
    if (candidate.weekday == slot.weekday && candidate.startMinutes == slot.startMinutes && candidate.endMinutes == slot.endMinutes) {
      meeting = &candidate;
      break;
    }
  }
  if (!meeting) return;
  const Instant start = fromEpochMilliseconds(request.startTime.toMSecsSinceEpoch());
  // The day comes from the requested start, while the minutes come from the meeting. A Monday
  // class held on a Saturday thus gets weekday 6 with Monday's start and end.
  const QDate day = campusDateOf(start);
  // A make-up class keeps its own weekday's times on the day it is held.
  CourseFocusRequest focus{course->code, course->name, day.dayOfWeek(), meeting->startMinutes, meeting->endMinutes, start};
  state_->showWeekDirectly(day);
  state_->setCourseFocus(focus);
  // The block as the board shows it, with its colour.
  const std::optional<CourseFocusRequest> pendingFocus = focus;
  // The entry is taken from freshly computed board data, so this does not depend on the pager
  // having built that week's widgets.
  const WeekBoardData board = buildWeekBoardData(boardContext().sources, appThemeTokensOf(this), weekStartOf(day));
  for (const ScheduleBoardEntry& entry : board.entries) {
    if (!isFocusedCourseEntry(pendingFocus, entry)) continue;
    QPointer<TimetablePage> self(this);
    // Read after setCourseFocus(), so that it is the number of this request; openFocusedCourse()
    // compares it with the latest one.
    const int focusId = state_->lastFocusRequestId();
    addPostFrameCallback(this, [self, focusId, entry] {
      if (self) self->openFocusedCourse(focusId, entry);
    });
    break;
  }
}

// As a child object the state would be deleted only in the QWidget part of destruction, after
// inputs_ and the other members are gone. Disposing it here ends its work while they still exist.
TimetablePage::~TimetablePage() { state_->dispose(); }

QCoro::Task<void> TimetablePage::refreshTimetableScreen() {
  QPointer<TimetableSource> timetable = inputs_.timetable;
  QPointer<TimetablePageSources> sources = inputs_.sources.get();
  // Both start before either is awaited, so they run together.
  std::optional<QCoro::Task<void>> timeline;
  // Creating the task already starts it, and it runs to its first wait before the reload below
  // begins. The weak pointers are there because the page can close during either wait.
  if (sources) timeline.emplace(sources->refreshTimeline());
  std::optional<QCoro::Task<void>> reload;
  if (timetable) reload.emplace(timetable->reloadTimetable());
  if (timeline) co_await std::move(*timeline);
  if (reload) co_await std::move(*reload);
}

ZotaButton* TimetablePage::retryButton() {
  QPointer<TimetableSource> timetable = inputs_.timetable;
  auto* button = new ZotaButton(ZotaButtonStyle::outlined, QStringLiteral("重试"), [timetable] {
    if (timetable) timetable->reloadTimetable();
  });
  button->setObjectName(QStringLiteral("schedule-retry-button"));
  return button;
}

void TimetablePage::openFixedSchedules() {
  if (!inputs_.fixedSchedule || state_->isDisposed()) return;
  Navigator* navigator = Navigator::of(this);
  if (!navigator) return;
  navigator->pushPage(new TaCourseManagerPage(fixedSchedulesInputs()));
}

void TimetablePage::showFixedScheduleFeedback() {
  if (state_->isDisposed() || !inputs_.fixedSchedule) return;
  const std::optional<QString> message = fixedScheduleFeedbackText(*inputs_.fixedSchedule);
  if (!message) return;
  // While another page (the fixed schedules list) lies above, the failure stays for that page.
  const Route* route = Route::of(this);
  const Navigator* navigator = Navigator::of(this);
  if (route && navigator && !navigator->isCurrent(route)) return;
  ToastMessenger(this).showText(*message);
  // Cleared only after it was shown here; the return above leaves the message in the store. Should
  // clearing signal a change, the repeated call finds no message and ends.
  clearFixedScheduleFeedback(*inputs_.fixedSchedule);
}

QCoro::Task<void> TimetablePage::openWeekPicker() {
  QPointer<TimetablePage> self(this);
  QCoro::Task<std::optional<QDate>> choosing = chooseWeekInModal(this, state_->selectedWeek());
  const std::optional<QDate> picked = co_await std::move(choosing);
  if (!self || self->state_->isDisposed() || !picked) co_return;
  self->state_->selectWeek(*picked);
}

// Part of the key in WeekPager::refresh(), so a change of account replaces the swipe surface.
QString TimetablePage::scopeKey() const {
  return timetableScopeKey(inputs_.sources ? inputs_.sources->accountId() : std::nullopt);
}

// Made for a single build and not for keeping: the timetable and the day rule are plain pointers
// into the source. The board width is left to WeekPager, which knows it.
WeekBoardContext TimetablePage::boardContext() const {
  WeekBoardContext context;
  context.sources.timetable = inputs_.timetable ? inputs_.timetable->timetable() : nullptr;
  context.sources.dayRule = inputs_.timetable ? &inputs_.timetable->dayRule() : nullptr;
  if (inputs_.sources) {
    context.sources.fixedEntries = inputs_.sources->fixedEntries();
    context.sources.timeline = inputs_.sources->timeline();
  }
  context.sources.showDeadlines = state_->showDeadlines();
  context.tokens = appThemeTokensOf(this);
  context.today = todayAccentColors(inputs_.appearance, appBrightnessOf(this) == AppBrightness::dark);
  context.appText = appTextOf(this);
  QPointer<QScrollArea> scroll = scroll_;
  context.scrollIntoView = [scroll](QWidget* target) {
    if (scroll && target) scroll->ensureWidgetVisible(target, 0, 12);
  };
  // The const is cast away because the actions start flows that change the page. They run later,
  // on a tap, and not during this call.
  QPointer<TimetablePage> self(const_cast<TimetablePage*>(this));
  context.actions.openCourse = [self](const ScheduleBoardEntry& entry, QWidget*) {
    if (self) runBoardFlow(self, self->openCourseDetail(entry));
  };
  context.actions.openDeadline = [self](const LernioActivityItem& deadline, QWidget*) {
    if (self) runBoardFlow(self, self->openDeadlineDetail(deadline));
  };
  context.actions.openTeachers = [self](const QStringList& names) {
    if (!self || names.isEmpty()) return;
    // One name goes straight to the profile and several go through the chooser. The empty list has
    // to be turned away first, as first() needs an element.
    runBoardFlow(self, names.size() == 1 ? self->openTeacherProfile(names.first()) : self->chooseAndOpenTeacher(names));
  };
  return context;
}

void TimetablePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!state_->isDisposed()) toolbar_->update(*state_, width());
  placeLoadingLine();
}

void TimetablePage::placeLoadingLine() {
  // The line covers the last two pixels of the header: with a header height of 56 it starts at 54.
  loading_->setGeometry(0, state_->headerHeight() - 2, width(), 2);
  loading_->raise();
}

namespace {

// Gone at once for lookups, deleted once the current event is over.
void retire(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  widget->setObjectName(QString());
  // The retry button can lead here from its own click, when the reload signals a change and
  // render() retires the view holding that button. Deleting at once would destroy the button while
  // its handler is still running.
  widget->deleteLater();
}

}  // namespace

// Can run at any change, so it replaces a view only when its key differs. A snapshot alone shows
// the pager, a snapshot with an error adds the banner above it, and no snapshot leaves just a
// notice.
void TimetablePage::render() {
  if (state_->isDisposed()) return;
  const TimetableSnapshot* snapshot = inputs_.timetable ? inputs_.timetable->timetable() : nullptr;
  const std::optional<QString> error = inputs_.timetable ? inputs_.timetable->timetableErrorText() : std::nullopt;
  const bool loading = inputs_.timetable && inputs_.timetable->isTimetableLoading();
  toolbar_->update(*state_, width());
  // The order matters: the metrics are read after the toolbar's update, and placeLoadingLine()
  // reads the height stored here.
  state_->setHeaderHeight(int(toolbar_->metrics().height));
  placeLoadingLine();
  loading_->setLoading(loading);

  // The old board stays under a banner when a reload failed; its retry waits for a running load.
  const QString bannerText = snapshot && error ? *error : QString();
  // The loading mark is part of the key because the retry button depends on it. When a reload
  // starts, the same text goes from "|idle" to "|loading", so the banner is rebuilt with its
  // button disabled.
  const QString bannerKey = bannerText.isEmpty() ? QString() : bannerText + (loading ? QStringLiteral("|loading") : QStringLiteral("|idle"));
  if (bannerKey != bannerText_) {
    bannerText_ = bannerKey;
    retire(banner_);
    banner_ = nullptr;
    if (!bannerText.isEmpty()) {
      auto* retry = retryButton();
      retry->setEnabled(!loading);
      banner_ = new StatusNotice(bannerText, ZotaStatusKind::danger, std::nullopt, retry);
      banner_->setObjectName(QStringLiteral("schedule-error-banner"));
      contentLayout_->insertWidget(0, banner_);
    }
  }

  QString noticeKey;
  // Loading comes before an error, so a retry replaces the error view with the loading view. An
  // empty key means that a snapshot exists and no notice is needed; the branches below keep the
  // same order.
  if (!snapshot) noticeKey = loading ? QStringLiteral("loading") : error ? QStringLiteral("error:") + *error : QStringLiteral("empty");
  if (noticeKey != noticeKey_) {
    noticeKey_ = noticeKey;
    retire(notice_);
    notice_ = nullptr;
    if (!noticeKey.isEmpty()) {
      if (loading) {
        notice_ = new LoadingStateView(QStringLiteral("正在同步课表…"));
      } else if (error) {
        notice_ = new StatusMessageView(QStringLiteral("课表加载失败"), *error, retryButton());
      } else {
        notice_ = new EmptyStateView(QStringLiteral("还没有加载到课表"), QStringLiteral("下拉刷新后，会自动从 MIS 拉取当前学期课表。"));
      }
      notice_->setObjectName(QStringLiteral("schedule-empty-state"));
      // Fills the viewport but keeps at least 240 pixels: a viewport of 180 gives 240, one of 600
      // gives 600.
      notice_->setMinimumHeight(std::max(240, scroll_->viewport()->height()));
      contentLayout_->insertWidget(banner_ ? 1 : 0, notice_);
    }
  }

  if (!snapshot) {
    // Without a snapshot there is no board to keep. Setting the pointer to null at once makes the
    // next render with a timetable build a new pager.
    retire(pager_);
    pager_ = nullptr;
    return;
  }
  if (!pager_) {
    pager_ = new WeekPager(this);
    pager_->setObjectName(QStringLiteral("schedule-week-pager-holder"));
    pager_->setContentsMargins(12, 0, 12, 0);
    // The last index is the stretch, so the pager lands just above it: at 0 when the stretch is
    // alone, at 1 below a banner.
    contentLayout_->insertWidget(contentLayout_->count() - 1, pager_);
  }
  pager_->refresh();
}

WeekPager::WeekPager(TimetablePage* page, QWidget* parent) : QWidget(parent), page_(page) {}

// Judged by the width inside the margins: with 12 pixels on each side, a pager 600 wide counts as
// 576.
bool WeekPager::isSwipeEnabled() const { return contentsRect().width() < TimetablePage::kSwipeMaxWidth; }

int WeekPager::heightForWidth(int width) const {
  if (!surface_) return 0;
  const QMargins margins = contentsMargins();
  // The surface is asked about its own width: 400 with side margins of 12 becomes 376. The upper
  // and lower margins are then added to its answer.
  return surface_->heightForWidth(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QSize WeekPager::sizeHint() const { return {width(), heightForWidth(width())}; }

// The key joins account, layout and width. When one of them changes, a new surface is built;
// otherwise the present one stays and its pages are rebuilt with current data.
void WeekPager::refresh() {
  if (!page_) return;
  TimetablePage* page = page_;
  const int width = std::max(1, contentsRect().width());
  const ScheduleWeekLayout layout = page->state().effectiveLayout();
  const QString key = QStringLiteral("week-pager-%1-%2-false-%3.0")
                          .arg(page->scopeKey(), enumValueName(layout))
                          .arg(width);
  if (key != key_ || !surface_) {
    key_ = key;
    retire(surface_);
    QPointer<TimetablePage> guard(page);
    // Captured by value without going stale, since it follows from the width and a new width leads
    // to a new surface.
    const bool swipe = isSwipeEnabled();
    auto builder = [guard, swipe, width](QDate weekStart, bool isCentre) -> QWidget* {
      if (!guard) return nullptr;
      const int viewportHeight = guard->scrollView()->viewport()->height();
      // Fetched for each page built, so a surface that is kept still shows the latest timetable
      // and settings.
      WeekBoardContext context = guard->boardContext();
      context.boardWidth = width;
      return buildWeekBoard(guard->state(), context, weekStart, isCentre, swipe, viewportHeight);
    };
    auto onWeekChanged = [guard](QDate week) {
      // A swipe changes the week in the state, not in the pager, so the toolbar and the board
      // follow the same value.
      if (guard) guard->state().selectWeek(week);
    };
    WeekSwipeSurface::InnerScroll inner;
    if (layout == ScheduleWeekLayout::grid) {
      // Only the grid scrolls sideways within a page, so the list passes no inner scroll bar. It
      // is asked for at each use because a rebuild may replace it.
      inner = [guard]() -> QScrollBar* { return guard ? guard->state().gridHorizontalScroll() : nullptr; };
    }
    surface_ = new WeekSwipeSurface(page->state().selectedWeek(), builder, onWeekChanged, swipe, inner, this);
    surface_->setObjectName(key);
    surface_->setGeometry(contentsRect());
    surface_->show();
  } else {
    // The week is set first, so that the rebuild below works on the selected week.
    surface_->setWeekStart(page->state().selectedWeek());
    surface_->rebuildAllPages();
  }
  // The new pages may have another height, so the layout is told to ask for the size again.
  updateGeometry();
}

void WeekPager::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (surface_) surface_->setGeometry(contentsRect());
  // Only the width counts here. A refresh can itself change the height through updateGeometry(),
  // and answering that resize too would start one rebuild after another.
  if (event->size().width() != event->oldSize().width()) refresh();
}

}  // namespace zota

#include "moc_timetable_page.cpp"
