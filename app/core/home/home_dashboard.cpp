/*
 * Builds the home page from the session, timetable, campus catalog, assistant and tile layout, and
 * keeps it current. The state object listens to these sources and holds the current instant; its
 * change notifications lead to a rebuild, which makes the summary cards again but keeps the tile
 * panel while its tiles are the same. Automatic timetable loads and check-in prefetching are put
 * off until after a frame, so a burst of signals does not start them repeatedly. Tile layouts come
 * first from the stored copy and then from the back end, and one older than the layout on screen
 * is dropped. After each wait the coroutines check that the state and the service they began with
 * are still current before applying a result.
 */
#include "app/core/home/home_dashboard.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/base/app_lifecycle.h"
#include "app/base/iso_time.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/core/home/home_date_panel.h"
#include "app/core/home/home_summary_card.h"
#include "app/lernio/screens/timeline_summary_card.h"
#include "app/schedule/model/timetable_source.h"
#include "app/services/checkin/screens/checkin_page_states.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/zota_window_class.h"
#include "app/ui/state/alive_guard.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/page_scroll_area.h"
#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zota {
namespace {

// Started and left to run: the dashboard never waits for these, and their failures change nothing.
void detach(QCoro::Task<void> task) { Q_UNUSED(task); }

}  // namespace

HomeDashboardState::HomeDashboardState(HomeDashboardOptions& options, QObject* parent)
    : ScreenState(parent),
      options_(options),
      clock_(options.clock ? *options.clock : systemClock()),
      now_(clock_.now()),
      timer_(options.sleeper ? *options.sleeper : systemSleeper()),
      cardsService_(options.cards) {
  // The conditions are functions, not values, so the prefetch sees the layout, lifecycle and
  // disposal as they are when it asks.
  CheckinPrefetch::HomeConditions conditions;
  conditions.mounted = [this] { return !isDisposed(); };
  conditions.cardVisibilityLoaded = [this] { return cardsLoaded_; };
  conditions.checkinCardShown = [this] { return isServiceCardVisible(cardsLayout_, HomeServiceCard::checkIn); };
  conditions.appResumed = [this]() -> std::optional<bool> {
    // No value means that there is no lifecycle source to ask, which is different from an app
    // known not to be resumed.
    if (!options_.lifecycle) return std::nullopt;
    return options_.lifecycle->state() == AppLifecycleState::resumed;
  };
  checkin_ = new CheckinPrefetch(std::move(conditions),
                                 [this](std::function<void()> step) { addPostFrameCallback(this, std::move(step)); },
                                 this);
  checkin_->setController(options_.session);
  // The timer's callback captures this object, so the timer must stop when the state is released.
  addRelease([this] { timer_.stop(); });
}

bool HomeDashboardState::isCheckinStepPending() const { return checkin_->isScheduled(); }

void HomeDashboardState::start() {
  // A second run would start the timer again and add a second set of lifecycle and catalog
  // connections.
  if (started_ || isDisposed()) return;
  started_ = true;
  now_ = clock_.now();
  if (options_.lifecycle) {
    listen(options_.lifecycle.data(), &AppLifecycleSource::stateChanged, [this](AppLifecycleState state) {
      // Returning to the app asks the back end again. The stored copy is not read separately here,
      // since the fetch falls back to it.
      if (state == AppLifecycleState::resumed) detach(refreshHomeCards(cardsService_));
    });
  }
  timer_.start(kRefreshPeriod, [this] { tick(); });
  listenToSession();
  listenToCatalog();
  // Must come before the load below, which uses the service pointer and compares versions with the
  // layout set here.
  resetCards();
  detach(loadHomeCardVisibility());
  scheduleHomeTimetableLoad();
  scheduleCheckinPrefetch();
}

void HomeDashboardState::tick() {
  if (isDisposed()) return;
  // The date, the next course and the next deadline all depend on this instant, so the page must
  // be drawn again as time passes even when no source has changed. Between ticks each build uses
  // the same instant.
  now_ = clock_.now();
  notifyChanged();
}

void HomeDashboardState::listenToSession() {
  // Also called when the session or the timetable source is replaced. Both old connections are
  // dropped first, so the previous object no longer reports here and the one that stayed is not
  // connected twice.
  disconnect(sessionConnection_);
  disconnect(timetableConnection_);
  if (options_.session) {
    sessionConnection_ = connect(options_.session.data(), &SchoolSessionController::changed, this, [this] {
      // Runs before the notification: it may mark a timetable step as pending, and the build that
      // follows then already shows the timetable as loading.
      onHomeSessionChanged();
      notifyChanged();
    });
  }
  if (options_.timetable) {
    // The timetable is part of the session as the screen sees it.
    timetableConnection_ = connect(options_.timetable.data(), &TimetableSource::changed, this, [this] {
      onHomeSessionChanged();
      notifyChanged();
    });
  }
}

void HomeDashboardState::listenToCatalog() {
  CampusCatalogService* catalog = options_.campusCatalog;
  if (!catalog) return;
  // Connected before the load starts, so a change reported during the load is not missed. The
  // load's result reaches the page through this signal, not through the task.
  listen(catalog, &CampusCatalogService::changed, [this] { notifyChanged(); });
  detach(catalog->loadCampusCatalog());
}

QString HomeDashboardState::campusLifeTitle(const AppText& appText) const {
  const CampusCatalogService* service = options_.campusCatalog;
  // Empty until the catalog has loaded; the catalog's change signal then brings a new build with
  // the title.
  if (!service || !service->catalog()) return {};
  const CampusCatalog& catalog = *service->catalog();
  return localizedField(catalog.title, appText, catalog.defaultLanguage);
}

bool HomeDashboardState::isSignedIn() const { return options_.session && options_.session->isSignedIn(); }

bool HomeDashboardState::isTimelineLoading() const {
  const SchoolSessionController* session = options_.session;
  // Signing in and restoring a session count as loading too, since the timeline cannot be final
  // before they end.
  return session && (session->isTimelineLoading() || session->isLoginBusy() || session->isRestoring());
}

bool HomeDashboardState::isTimetableLoading() const {
  const TimetableSource* source = options_.timetable;
  if (!source) return false;
  if (source->isTimetableLoading()) return true;
  // A load that is due but not yet started counts as loading, so the card does not show an empty
  // timetable for a moment first. A timetable or an error that is already there takes precedence.
  if (!timetableStepPending_ || !isSignedIn() || source->timetable() || source->timetableErrorText()) return false;
  const QString userId = options_.session->userId();
  // Follows the rule of the step itself, which loads once per user. For a user already remembered
  // the pending step will start nothing, so the card must not claim to be loading.
  return !userId.isEmpty() && rememberedTimetableUser_ != userId;
}

bool HomeDashboardState::isLoading() const { return isTimelineLoading() || isTimetableLoading(); }

bool HomeDashboardState::isTileShown(HomeServiceCard card) const {
  // A tile needs both permission from the layout and something to open. A visible card without a
  // page or callback is left out.
  if (!isServiceCardVisible(cardsLayout_, card)) return false;
  if (card == HomeServiceCard::ecard) return false;  // phones only
  if (card == HomeServiceCard::lernio) return bool(options_.selectLernio);
  const auto page = options_.tilePages.find(card);
  // An entry that holds an empty function counts as no page.
  return page != options_.tilePages.end() && bool(page->second);
}

void HomeDashboardState::onHomeSessionChanged() {
  if (isDisposed()) return;
  if (isSignedIn()) {
    scheduleHomeTimetableLoad();
    scheduleCheckinPrefetch();
  } else {
    // Forgotten on sign-out, so that the next sign-in loads the timetable again even for the same
    // user.
    rememberedTimetableUser_.reset();
    checkin_->forgetLastTicket();
  }
}

void HomeDashboardState::scheduleHomeTimetableLoad() {
  // While a step is due, further signals add nothing: five changes before the step runs still lead
  // to one step.
  if (timetableStepPending_ || isDisposed()) return;
  timetableStepPending_ = true;
  addPostFrameCallback(this, [this] {
    if (isDisposed()) return;
    // The card showed the timetable as syncing while this step was due: it is drawn again when that changed.
    const bool shownLoading = isTimetableLoading();
    // Cleared after the loading state was read, because that state depends on this flag, and
    // before the step, so that a signal raised while the load starts can schedule another one.
    timetableStepPending_ = false;
    runHomeTimetableStep();
    if (!isDisposed() && isTimetableLoading() != shownLoading) notifyChanged();
  });
}

void HomeDashboardState::runHomeTimetableStep() {
  SchoolSessionController* session = options_.session;
  TimetableSource* source = options_.timetable;
  if (!session || !source || !session->isSignedIn()) return;
  const QString userId = session->userId();
  // An empty user ID is not remembered, so a later session change can still start the load once
  // the ID is known.
  if (userId.isEmpty() || source->timetable() || source->isTimetableLoading()) return;
  // One automatic load per user. Without this a failed load would start again at each change
  // signal, including the one that reports the failure. A pull to refresh does not pass through
  // here and can still retry.
  if (rememberedTimetableUser_ == userId) return;
  // Remembered before the load starts, because the load may report a change at once and lead back
  // to this step.
  rememberedTimetableUser_ = userId;
  ++timetableLoadsStarted_;
  detach(source->reloadTimetable());
}

void HomeDashboardState::scheduleCheckinPrefetch() {
  if (isDisposed()) return;
  checkin_->scheduleCheckinPrefetch();
}

void HomeDashboardState::resetCards() {
  // Until a layout is applied no tiles are listed, so the default layout set below is not shown as
  // if it were an answer. Its version 0 also lets the next service start afresh: after a layout of
  // version 9 from the old service, version 2 from the new one is accepted.
  cardsLoaded_ = false;
  cardsLayout_ = defaultHomeCardsLayout();
  cardsService_ = options_.cards;
}

void HomeDashboardState::applyLayout(const HomeCardsLayout& layout) {
  cardsLoaded_ = true;
  cardsLayout_ = layout;
  notifyChanged();
  // Both conditions that the prefetch takes from the layout, that it is loaded and that the
  // check-in card is shown, may have just become true.
  scheduleCheckinPrefetch();
}

QCoro::Task<void> HomeDashboardState::loadHomeCardVisibility() {
  QPointer<HomeCardsService> service = cardsService_;
  if (!service) co_return;
  AliveGuard alive(this);
  const std::optional<HomeCardsLayout> stored = co_await service->loadStoredHomeCardsLayout();
  // The state is checked first, because the comparison reads one of its members. The service may
  // also have been destroyed or replaced during the wait, and its answer must not be applied to
  // the new one's tiles.
  if (!alive || !service || cardsService_ != service) co_return;
  // With nothing stored the tiles wait for the back end's answer (or its fallback, every tile): showing
  // every tile first and then the fetched set moves tiles under a still pointer.
  if (stored && stored->version >= cardsLayout_.version) {
    applyLayout(*stored);
  }
  co_await refreshHomeCards(service);
}

QCoro::Task<void> HomeDashboardState::refreshHomeCards(QPointer<HomeCardsService> service) {
  if (!service) co_return;
  AliveGuard alive(this);
  const HomeCardsLayout fetched = co_await service->fetchHomeCardsLayout();
  if (!alive || !service || cardsService_ != service) co_return;
  // Equal versions are applied. With nothing stored and no back end, the fallback of version 0
  // meets the default of version 0, and applying it is what makes the tiles appear.
  if (fetched.version < cardsLayout_.version) co_return;
  applyLayout(fetched);
}

QCoro::Task<void> HomeDashboardState::refreshHomeDashboard() {
  AliveGuard alive(this);
  // The tasks are all started before the first co_await and so run side by side. The refresh ends
  // when the slowest has ended.
  QCoro::Task<void> cards = refreshHomeCards(cardsService_);
  if (isSignedIn()) {
    QPointer<SchoolSessionController> session = options_.session;
    QPointer<TimetableSource> source = options_.timetable;
    QCoro::Task<void> timeline = session->refreshTimeline();
    std::optional<QCoro::Task<void>> timetable;
    // Reloads without looking at the remembered user, so a pull fetches the timetable again even
    // when one is already shown. Without a source the optional stays empty and is not awaited.
    if (source) timetable.emplace(source->reloadTimetable());
    co_await cards;
    co_await timeline;
    if (timetable) co_await *timetable;
    co_return;
  }
  co_await cards;
  // Needed because the options are read after the wait. The signed-in branch reads no members
  // after its awaits and needs no such check.
  if (!alive) co_return;
  if (options_.selectUser) options_.selectUser();
}

void HomeDashboardState::setCardsService(HomeCardsService* service) {
  if (cardsService_ == service || isDisposed()) return;
  // Set first, because the reset copies the service from the options. Once it has been swapped,
  // answers still on their way from the old service fail the comparison in the coroutines and are
  // dropped.
  options_.cards = service;
  resetCards();
  notifyChanged();
  detach(loadHomeCardVisibility());
}

void HomeDashboardState::setSession(SchoolSessionController* session) {
  if (options_.session == session || isDisposed()) return;
  options_.session = session;
  checkin_->setController(session);
  listenToSession();
  // What was remembered belongs to the old session. The new one gets its own first load even if
  // the user ID is the same.
  rememberedTimetableUser_.reset();
  checkin_->forgetLastTicket();
  notifyChanged();
  scheduleHomeTimetableLoad();
  scheduleCheckinPrefetch();
}

void HomeDashboardState::setTimetableSource(TimetableSource* source) {
  if (options_.timetable == source || isDisposed()) return;
  options_.timetable = source;
  listenToSession();
  notifyChanged();
  scheduleHomeTimetableLoad();
}

void HomeDashboardState::setAssistantController(AssistantController* controller) {
  // Called at each show and parent change, usually with the same controller, so the repeat must
  // not connect or load again. A null controller just ends the old connection.
  if (assistantController_ == controller || isDisposed()) return;
  disconnect(assistantConnection_);
  assistantController_ = controller;
  if (!controller) return;
  assistantConnection_ = connect(controller, &AssistantController::changed, this, [this] { notifyChanged(); });
  detach(controller->ensureAssistantLoaded());
}

HomeDashboard::HomeDashboard(HomeDashboardOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("home-dashboard"));
  state_ = new HomeDashboardState(options_, this);

  const PageScrollArea page = makePageScrollArea(QStringLiteral("home-scroll-view"));
  scroll_ = page.area;
  content_ = page.content;
  contentLayout_ = page.layout;
  // The pointer is guarded because a pull can reach this callback after the state has gone; the
  // refresh then ends at once.
  refresh_ = new PullToRefreshArea([state = QPointer<HomeDashboardState>(state_)]() -> QCoro::Task<void> {
    if (state) co_await state->refreshHomeDashboard();
  }, scroll_);
  // The loading bar hides while the pull indicator shows, wherever it sits on the screen.
  auto* owner = new RefreshActivityOwner(refresh_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(owner);

  // Bound before the start, so that changes reported while starting already reach the page.
  bindScreenState(this, state_, [this] { rebuild(); });
  state_->start();
}

// The state is a child object and would otherwise be destroyed by the base class, after this
// widget's own members are gone. Disposing it here ends its work while they still exist.
HomeDashboard::~HomeDashboard() { state_->dispose(); }

int HomeDashboard::wideRowHeight(qreal textScale) {
  // The row grows with larger text but does not shrink below 276 for smaller text. At a scale of
  // 1.5 it is 276 + 200 * 0.5 = 376.
  if (textScale <= 1) return 276;
  return qRound(276 + 200 * (textScale - 1));
}

void HomeDashboard::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The assistant is looked up from the widget's place in the tree, so a new parent can mean a
  // different one.
  if (event->type() == QEvent::ParentChange) resolveDependencies();
}

void HomeDashboard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  resolveDependencies();
}

void HomeDashboard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Within one window class the layouts adapt by themselves. Crossing into another class changes
  // margins and card arrangement, which needs a build.
  if (zotaWindowClassForWidth(width()) != windowClass_) rebuild();
}

void HomeDashboard::resolveDependencies() {
  state_->setAssistantController(serviceScopeOf<AssistantController>(this));
}

void HomeDashboard::rebuild() {
  if (state_->isDisposed()) return;
  ++builds_;
  windowClass_ = zotaWindowClassForWidth(width());
  const bool compact = windowClass_ == ZotaWindowClass::compact;
  const int side = compact ? 16 : windowClass_ == ZotaWindowClass::medium ? 24 : 32;
  contentLayout_->setContentsMargins(side, compact ? 12 : 24, side, 32);
  // The page frame is made once and kept; later builds change its margins, its name and the two
  // widgets inside.
  if (!body_) {
    page_ = new QWidget;
    pageColumn_ = new QVBoxLayout(page_);
    pageColumn_->setContentsMargins(0, 0, 0, 0);
    pageColumn_->setSpacing(0);
    body_ = new ZotaPageWidth(page_, 1440);
    contentLayout_->insertWidget(0, body_);
    // The stretch below the body takes up spare height and keeps the content at the top. A count
    // of 1 means that the body is alone in the layout.
    if (contentLayout_->count() == 1) contentLayout_->addStretch(1);
  }
  page_->setObjectName(compact ? QString() : QStringLiteral("home-wide-workspace"));
  QWidget* cards = buildCards(compact);
  // The cards go in at index 0 before the panel at index 1, so on the first build the panel
  // already has a widget to follow.
  replaceInPage(cards_, cards, 0);
  cards_ = cards;
  // The tiles stay while they are the same ones: a build between a press and its release would take the
  // tile from under the pointer, and the click with it.
  QList<HomeServiceTile> shown = tiles();
  if (!panel_ || !panel_->shows(shown, compact)) {
    auto* panel = new HomeQuickAccessPanel(std::move(shown), compact);
    replaceInPage(panel_, panel, 1);
    panel_ = panel;
  }
  body_->show();
}

void HomeDashboard::replaceInPage(QWidget* old, QWidget* next, int index) {
  if (old) {
    // Out of the tree at once (lookups find only the new widget); deleted once the event that may be
    // running inside it has returned.
    old->hide();
    pageColumn_->removeWidget(old);
    // Without a parent the widget is no longer deleted along with the page, so the deferred delete
    // below is what frees it.
    old->setParent(nullptr);
    old->deleteLater();
  }
  pageColumn_->insertWidget(index, next);
  // In the same frame: a layout shows a widget added to a shown parent one queued call later.
  next->show();
}

QWidget* HomeDashboard::buildCards(bool compact) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new LoadingBar(body, 2);
  bar->setObjectName(QStringLiteral("home-loading-bar"));
  bar->setLoading(state_->isLoading());
  const AppText appText = appTextOf(this);
  // Taken from the same instant as the cards below, so around midnight the date and the cards
  // agree.
  const QDate today = campusDateOf(state_->now());

  // Without a timetable source there is no course card at all, while the deadline card is made in
  // each build.
  QWidget* course = options_.timetable ? nextCourseCard() : nullptr;
  QWidget* deadline = nextDeadlineCard();
  if (compact) {
    auto* dateLine = new ToneText(homeDateLine(today, appText), appTextStyleSpec(AppTextStyle::headlineSmall).pixelSize,
                                  700, tone::of(&AppThemeTokens::textPrimary), body);
    dateLine->setObjectName(QStringLiteral("home-date-line"));
    column->addWidget(dateLine);
    column->addWidget(bar);
    column->addSpacing(16);
    if (course) {
      column->addWidget(course);
      column->addSpacing(12);
    }
    column->addWidget(deadline);
    column->addSpacing(24);
  } else {
    column->addWidget(bar);
    auto* row = new QWidget(body);
    row->setObjectName(QStringLiteral("home-wide-row"));
    row->setFixedHeight(wideRowHeight(options_.textScale));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(24);
    rowLayout->addWidget(new HomeDatePanel(today, row));
    auto* cards = new QVBoxLayout;
    cards->setSpacing(12);
    // Equal stretch shares the height. At 276 with the spacing of 12, two cards get 132 each if
    // their contents allow it; without a course card the deadline card fills the column.
    if (course) cards->addWidget(course, 1);
    cards->addWidget(deadline, 1);
    rowLayout->addLayout(cards, 1);
    column->addWidget(row);
    column->addSpacing(24);
  }
  return body;
}

QWidget* HomeDashboard::nextCourseCard() {
  // Called only when a timetable source is set, so it is used here without a check. The timetable
  // itself can still be null while nothing is loaded.
  TimetableSource* source = options_.timetable;
  const Instant now = state_->now();
  const TimetableSnapshot* timetable = source->timetable();
  const std::optional<NextCourseEntry> entry = findNextCourse(timetable, now, source->dayRule());
  const HomeSummaryCardContent content = buildNextCourseCard(
      {entry, timetable, state_->isTimetableLoading(), source->timetableErrorText(), state_->isSignedIn()}, now,
      appThemeTokensOf(this));
  std::function<void()> onTap;
  if (entry) {
    // Course, meeting and start are copied into the callback, so a tap opens what this card shows
    // even if the timetable has changed since.
    onTap = [this, course = entry->course, meeting = entry->meeting, start = entry->start] {
      if (!options_.showCourseInSchedule) return;
      options_.showCourseInSchedule(QVariant::fromValue(course), QVariant::fromValue(meeting),
                                    campusDateTime(start));
    };
  } else {
    onTap = [this] {
      if (options_.selectSchedule) options_.selectSchedule();
    };
  }
  return new HomeSummaryCard(content, std::move(onTap), options_.textScale);
}

QWidget* HomeDashboard::nextDeadlineCard() {
  SchoolSessionController* session = options_.session;
  const Instant now = state_->now();
  const QList<LernioActivityItem> noItems;
  // Without a session the timeline reads as empty, and the card is still built.
  const std::optional<NextDeadlineEntry> entry = findNextDeadline(session ? session->timeline() : noItems, now);
  auto card = buildNextDeadlineCard(entry, state_->isTimelineLoading(), state_->isSignedIn(), now,
                                    appThemeTokensOf(this), appTextOf(this));
  // The builder returns one of two kinds of card: the options of a timeline card, which gets the
  // text scale and the tap here, or plain content, which gets no tap action.
  if (auto* options = std::get_if<TimelineSummaryCard::Options>(&card)) {
    options->textScale = options_.textScale;
    // The tap is set only when there is both an item to open and a callback to open it.
    if (entry && options_.openHomeActivityDetail) {
      options->onTap = [self = QPointer<HomeDashboard>(this), item = entry->item] {
        if (self) self->openHomeActivityDetail(item);
      };
    }
    auto* widget = new TimelineSummaryCard(*options);
    widget->setObjectName(QStringLiteral("home-recent-task-card"));
    return widget;
  }
  return new HomeSummaryCard(std::get<HomeSummaryCardContent>(card), nullptr, options_.textScale);
}

QList<HomeServiceTile> HomeDashboard::tiles() {
  QList<HomeServiceTile> tiles;
  // An empty list means that the layout is not known yet, so the panel stays empty instead of
  // showing tiles that may vanish a moment later.
  if (!state_->cardsLoaded()) return tiles;
  // The table decides the order of the tiles; the layout decides only which of them appear.
  for (const HomeServiceTileRow& row : homeServiceTileTable()) {
    if (!state_->isTileShown(row.card)) continue;
    HomeServiceTile tile;
    tile.card = row.card;
    tile.icon = row.icon;
    tile.sourceTitle = QString::fromUtf16(row.title);
    if (row.card == HomeServiceCard::campusLandmarks) tile.shownTitle = state_->campusLifeTitle(appTextOf(this));
    if (row.card == HomeServiceCard::lernio) {
      // This tile has no entry in the page table: its tap goes straight to the callback whose
      // presence made the tile visible.
      tile.onTap = options_.selectLernio;
    } else {
      tile.onTap = [self = QPointer<HomeDashboard>(this), card = row.card] {
        if (self) self->openTilePage(card);
      };
    }
    tiles << tile;
  }
  return tiles;
}

void HomeDashboard::openHomeActivityDetail(LernioActivityItem item) {
  // The navigator is looked up at the tap, from the widget's place in the tree at that time.
  if (options_.openHomeActivityDetail) options_.openHomeActivityDetail(Navigator::of(this), std::move(item));
}

void HomeDashboard::openTilePage(HomeServiceCard card) {
  const auto page = options_.tilePages.find(card);
  if (page == options_.tilePages.end() || !page->second) return;
  Navigator* navigator = Navigator::of(this);
  // Checked before the page is made, because a page created without a navigator would have nowhere
  // to go and no owner.
  if (!navigator) return;
  // The page function may return null, in which case the tap does nothing.
  if (QWidget* widget = page->second()) navigator->pushPage(widget);
}

}  // namespace zota

#include "moc_home_dashboard.cpp"
