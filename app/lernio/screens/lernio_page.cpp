#include "app/lernio/screens/lernio_page.h"

#include "app/base/app_lifecycle.h"
#include "app/base/clock.h"
#include "app/base/iso_time.h"
#include "app/lernio/client/course_module_route.h"
#include "app/lernio/screens/course_display_editor.h"
#include "app/lernio/screens/course_workspace.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/lernio/screens/timeline_summary_card.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/course_display_preference_store.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/progress_spinner.h"
#include "app/ui/kit/pull_refresh_list.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_menu_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/navigation/route_observer.h"
#include "app/ui/notices/icon_notice.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <type_traits>

namespace zota {

namespace {

constexpr char32_t kMenuGlyph = 0xE115;       // menu
constexpr char32_t kTodoGlyph = 0xE4C3;       // list-todo
constexpr char32_t kCoursesGlyph = 0xE234;    // graduation-cap
constexpr char32_t kBlogGlyph = 0xE348;       // newspaper
constexpr char32_t kBadgeGlyph = 0xE04F;      // award
constexpr char32_t kTagGlyph = 0xE17F;        // tag
constexpr char32_t kAnnounceGlyph = 0xE235;   // megaphone
constexpr int kDrawerWidth = 304;
constexpr int kEdgeSwipeWidth = 20;
constexpr std::chrono::seconds kOverviewPeriod(45);

// A plain box painted with a token colour (with an opacity) and an optional 1 px edge line.
class TintedBox : public QWidget {
 public:
  TintedBox(std::function<QColor(const AppThemeTokens&)> fill, qreal opacity, Qt::Edge line, QWidget* parent = nullptr,
            int cornerRadius = 0)
      : QWidget(parent), fill_(std::move(fill)), opacity_(opacity), line_(line), radius_(cornerRadius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeTokens tokens = appThemeTokensOf(this);
    QColor color = fill_(tokens);
    color.setAlphaF(color.alphaF() * opacity_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (radius_ > 0) {
      // Rounded on the right side only: the left edge sits on the window's edge.
      QPainterPath path;
      const QRectF r = rect();
      path.addRoundedRect(r.adjusted(-radius_, 0, 0, 0), radius_, radius_);
      painter.drawPath(path);
    } else {
      painter.drawRect(rect());
    }
    painter.setPen(QPen(tokens.border, 1));
    if (line_ == Qt::RightEdge) painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
    if (line_ == Qt::BottomEdge) painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
  }

 private:
  std::function<QColor(const AppThemeTokens&)> fill_;
  qreal opacity_;
  Qt::Edge line_;
  int radius_;
};

constexpr Qt::Edge kNoEdge = Qt::Edge(0);

QColor alternatingFill(const AppThemeTokens& tokens, int position) {
  return position % 2 == 0 ? tokens.surfaceMuted : tokens.surface;
}

// A rail entry: icon, one-line label, optional trailing widget; the accent colour marks the selected one.
TapSurface* railEntry(const QString& key, std::optional<char32_t> glyph, const QString& label, bool selected,
                      std::function<QColor(const AppThemeTokens&)> fill, QWidget* trailing = nullptr,
                      const QString& subtitle = {}, bool translatedLabel = true) {
  auto* entry = new TapSurface();
  entry->setObjectName(key);
  entry->setTappable(true);
  entry->setRadius(10);
  entry->setBorder(nullptr);
  entry->setFill([selected, fill](const AppThemeTokens& tokens) {
    if (selected) {
      QColor tint = tokens.primary;
      tint.setAlphaF(0.14);
      return tint;
    }
    return fill ? fill(tokens) : QColor(Qt::transparent);
  });
  entry->setProperty("selected", selected);
  auto* layout = new QHBoxLayout(entry);
  layout->setContentsMargins(12, 8, trailing ? 4 : 12, 8);
  layout->setSpacing(12);
  if (glyph) {
    layout->addWidget(new LucideIconView(*glyph, 18,
                                         selected ? tone::of(&AppThemeTokens::primary) : tone::of(&AppThemeTokens::textSecondary),
                                         entry));
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  auto* text = new ToneText(label, 14, selected ? 600 : 400,
                            selected ? tone::of(&AppThemeTokens::primary) : tone::of(&AppThemeTokens::textPrimary), entry);
  text->setTranslated(translatedLabel);
  text->setElideMode(Qt::ElideRight);
  text->setMaximumLines(1);
  text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(text);
  if (!subtitle.isEmpty()) {
    // Wraps within the rail rather than widening it.
    auto* second = new ToneText(subtitle, 12, 400, tone::of(&AppThemeTokens::textTertiary), entry);
    second->setWordWrap(true);
    second->setMaximumLines(2);
    second->setElideMode(Qt::ElideRight);
    second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(second);
  }
  layout->addLayout(texts, 1);
  if (trailing) layout->addWidget(trailing);
  entry->setMinimumHeight(44);
  return entry;
}

QWidget* groupHeader(char32_t glyph, const QString& label) {
  auto* header = new QWidget();
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(12, 6, 4, 6);
  layout->setSpacing(12);
  layout->addWidget(new LucideIconView(glyph, 18, tone::of(&AppThemeTokens::textSecondary), header));
  layout->addWidget(new ToneText(label, 14, 500, tone::of(&AppThemeTokens::textPrimary), header), 1);
  return header;
}

QString sectionLabel(LernioSection section) {
  switch (section) {
    case LernioSection::sitePagesBlogs: return QStringLiteral("站点博客");
    case LernioSection::sitePagesBadges: return QStringLiteral("站点徽章");
    case LernioSection::sitePagesTags: return QStringLiteral("标签");
    case LernioSection::sitePagesAnnouncements: return QStringLiteral("站点公告");
    default: return {};
  }
}

QString sectionKeyPart(LernioSection section) {
  switch (section) {
    case LernioSection::sitePagesBlogs: return QStringLiteral("blogs");
    case LernioSection::sitePagesBadges: return QStringLiteral("badges");
    case LernioSection::sitePagesTags: return QStringLiteral("tags");
    case LernioSection::sitePagesAnnouncements: return QStringLiteral("announcements");
    case LernioSection::myCourses: return QStringLiteral("courses");
    case LernioSection::dashboard: return QStringLiteral("dashboard");
  }
  return {};
}

// The controller's error text as a banner in the danger tone.
QWidget* dangerBanner(const QString& text, const QString& key) {
  auto* box = new TintedBox([](const AppThemeTokens& tokens) { return tokens.dangerBackground; }, 1.0, kNoEdge);
  box->setObjectName(key);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new StatusNotice(text, ZotaStatusKind::danger, std::nullopt, nullptr, box));
  return box;
}

// A top-bar menu over the values of one choice: its face shows the current label, its entries all labels.
template <typename Value, std::size_t N>
ZotaMenuButton* choiceMenu(const QString& key, const Value (&values)[N], Value current, QString (*nameOf)(Value),
                           QString (*labelOf)(Value), const QWidget* context, std::type_identity_t<std::function<void(Value)>> onChoose) {
  auto* menu = new ZotaMenuButton([&values, nameOf, labelOf]() {
    QList<ZotaMenuEntry> entries;
    for (Value value : values) {
      PlainMenuEntry entry;
      entry.value = nameOf(value);
      entry.text = labelOf(value);
      entries.append(entry);
    }
    return entries;
  });
  menu->setObjectName(key);
  menu->setInitialValue(nameOf(current));
  menu->setToolButtonStyle(Qt::ToolButtonTextOnly);
  menu->setText(translateAppText(context, labelOf(current)) + QStringLiteral("  ▾"));
  menu->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  menu->setMinimumHeight(40);
  QObject::connect(menu, &ZotaMenuButton::selected, menu, [&values, nameOf, onChoose](const QVariant& chosen) {
    for (Value value : values) {
      if (nameOf(value) == chosen.toString()) onChoose(value);
    }
  });
  QObject::connect(menu, &QToolButton::clicked, menu, &ZotaMenuButton::openMenu);
  return menu;
}

// What an empty list shows: a spinner while its load runs, else the empty state ("<key>-loading" or
// "<key>-empty").
QWidget* placeholderRow(bool loading, const QString& key, const QString& title, const QString& message) {
  if (loading) {
    auto* spinner = new CenteredSpinner();
    spinner->setObjectName(key + QStringLiteral("-loading"));
    spinner->setMinimumHeight(160);
    return spinner;
  }
  auto* empty = new EmptyStateView(title, message);
  empty->setObjectName(key + QStringLiteral("-empty"));
  return empty;
}

bool controllerBusy(const SchoolSessionController& controller) { return !controller.isControllerIdle(); }

QCoro::Task<void> noWork() { co_return; }

}  // namespace

// Keeps the inner stack's routes and asks for one check after the frame in which they changed.
class LernioPage::RouteWatcher : public RouteObserver {
 public:
  explicit RouteWatcher(LernioPage* page) : page_(page) {}
  void didPush(Route* route, Route*) override {
    routes_.append(route);
    schedule();
  }
  void didPop(Route* route, Route*) override { drop(route); }
  void didRemove(Route* route, Route*) override { drop(route); }
  void didReplace(Route* newRoute, Route* oldRoute) override {
    const qsizetype at = routes_.indexOf(oldRoute);
    if (at >= 0) routes_[at] = newRoute; else routes_.append(newRoute);
    schedule();
  }
  const QList<Route*>& routes() const { return routes_; }

 private:
  void drop(Route* route) {
    routes_.removeAll(route);
    schedule();
  }
  void schedule() {
    if (scheduled_ || !page_) return;
    scheduled_ = true;
    QPointer<LernioPage> page = page_;
    addPostFrameCallback(page_, [this, page] {
      if (!page) return;
      scheduled_ = false;
      page->checkRoutes();
    });
  }
  QPointer<LernioPage> page_;
  QList<Route*> routes_;
  bool scheduled_ = false;
};

LernioPage::LernioPage(LernioPageInputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("lernio-page"));
  LernioPageState::Stores stores;
  stores.habits = inputs_.habits;
  stores.preferences = inputs_.preferences;
  stores.courseDisplay = inputs_.courseDisplayStore;
  // Start steps: preferences and habits, the owner (bound to the display store), lifecycle, timer, filters.
  state_ = new LernioPageState(*inputs_.controller, stores, this);
  if (inputs_.habits) {
    connect(inputs_.habits, &AccountHabitStore::changed, this, [this] {
      if (state_->isMounted()) loadDashboardFilters(*state_);
    });
  }
  connect(inputs_.controller, &SchoolSessionController::changed, this, &LernioPage::scheduleRender);
  overviewTimer_ = new QTimer(this);
  overviewTimer_->setInterval(std::chrono::milliseconds(kOverviewPeriod));
  connect(overviewTimer_, &QTimer::timeout, this, &LernioPage::runOverviewTick);
  if (inputs_.lifecycle) {
    connect(inputs_.lifecycle, &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState lifecycle) {
      if (lifecycle == AppLifecycleState::resumed) {
        scheduleOverviewRefresh();
        runOverviewTick();
      } else {
        overviewTimer_->stop();
      }
    });
  }
  scheduleOverviewRefresh();
  loadDashboardFilters(*state_);
  connect(state_, &LernioPageState::changed, this, &LernioPage::scheduleRender);
  if (inputs_.navigation) connect(inputs_.navigation, &ShellNavigationState::changed, this, &LernioPage::scheduleRender);
  if (inputs_.courseDisplayStore) {
    connect(inputs_.courseDisplayStore, &CourseDisplayPreferenceStore::changed, this, &LernioPage::scheduleRender);
  }

  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  inner_ = new Navigator(this);
  inner_->setObjectName(QStringLiteral("lernio-inner-navigator"));
  watcher_ = std::make_unique<RouteWatcher>(this);
  inner_->addObserver(watcher_.get());
  rootPage_ = new QWidget();
  rootPage_->setObjectName(QStringLiteral("lernio-workspace-root"));
  rootPage_->setAutoFillBackground(true);
  rootLayout_ = new QVBoxLayout(rootPage_);
  rootLayout_->setContentsMargins(0, 0, 0, 0);
  rootLayout_->setSpacing(0);
  inner_->pushPage(rootPage_, QStringLiteral("lernio-workspace-root"));
  row_->addWidget(inner_, 1);
  state_->setInnerNavigator(inner_);
  inner_->installEventFilter(this);
  layout_ = lernioLayoutFor(width(), state_->state().navigationPaneVisible);
  render();
}

LernioPage::~LernioPage() {
  // End steps: nothing reaches a page that is going.
  state_->unmount();
  overviewTimer_->stop();
  if (drawerRoute_) drawerRoute_->close();
  inner_->removeObserver(watcher_.get());
  disconnect(inputs_.controller, nullptr, this, nullptr);
}

Navigator* LernioPage::lernioNavigatorContext() const { return inner_; }

void LernioPage::scheduleOverviewRefresh() {
  overviewTimer_->stop();
  overviewTimer_->start();
}

bool LernioPage::isOverviewTimerActive() const { return overviewTimer_->isActive(); }

void LernioPage::openSiteAnnouncements() {
  if (!inputs_.openActivity || !inputs_.controller) return;
  inputs_.openActivity(lernioNavigatorContext(), siteNewsForumItem(inputs_.controller->moodleClient().baseUrl()));
}

void LernioPage::runOverviewTick() {
  if (!inputs_.courseDisplayStore) return;
  QCoro::Task<void> hook = inputs_.courseDisplayStore->refreshCourseDisplayInBackground();
  Q_UNUSED(hook);
}

void LernioPage::scheduleRender() {
  if (renderQueued_) return;
  renderQueued_ = true;
  QMetaObject::invokeMethod(this, [this] {
    if (renderQueued_) render();
  }, Qt::QueuedConnection);
}

void LernioPage::renderNow() { render(); }

void LernioPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const LernioLayout next = lernioLayoutFor(width(), state_->state().navigationPaneVisible);
  if (next.wide != layout_.wide || next.paneShown != layout_.paneShown || next.compactWindow != layout_.compactWindow) {
    render();
  }
}

bool LernioPage::eventFilter(QObject* watched, QEvent* event) {
  // The drawer's edge swipe: a press near the left edge dragged to the right.
  if (watched == inner_ && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    const LernioPageState::State& now = state_->state();
    if (!layout_.wide && press->position().x() <= kEdgeSwipeWidth && now.section == LernioSection::dashboard &&
        !now.hasPushedPage && !now.popupOpen) {
      openDrawer();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void LernioPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Back && handleBackRequest()) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void LernioPage::pressNavigationButton() {
  if (layout_.wide) {
    state_->update([](LernioPageState::State& state) { state.navigationPaneVisible = !state.navigationPaneVisible; });
  } else {
    openDrawer();
  }
}

void LernioPage::openDrawer() {
  if (layout_.wide || drawerRoute_) return;
  Navigator* context = Navigator::of(this);
  if (!context || context == inner_) return;
  auto* drawer = new TintedBox([](const AppThemeTokens& tokens) { return tokens.surface; }, 1.0, kNoEdge, nullptr, 20);
  drawer->setObjectName(QStringLiteral("lernio-navigation-drawer"));
  auto* layout = new QVBoxLayout(drawer);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->addWidget(buildRail(true));
  auto* route = new Route(RouteKind::popup, RouteSettings{QStringLiteral("lernio-navigation-drawer"), {}}, drawer);
  route->setPlacement([](const QRect& area, QWidget*) {
    return QRect(area.left(), area.top(), std::min(kDrawerWidth, area.width() - 56), area.height());
  });
  drawerRoute_ = route;
  QPointer<LernioPage> self(this);
  route->onCompleted(this, [self](const QVariant&) {
    if (!self) return;
    self->drawerRoute_ = nullptr;
    self->state_->update([](LernioPageState::State& state) { state.drawerOpen = false; });
  });
  context->push(route);
  state_->update([](LernioPageState::State& state) { state.drawerOpen = true; });
}

void LernioPage::closeDrawer() {
  if (drawerRoute_) drawerRoute_->close();
}

bool LernioPage::handleBackRequest() {
  if (!inputs_.navigation || inputs_.navigation->selectedTab() != AppTab::lernio) return false;
  if (state_->state().drawerOpen) return false;
  return inner_->maybePop();
}

void LernioPage::checkRoutes() {
  if (!state_->isMounted()) return;
  int pages = 0;
  bool popup = false;
  for (Route* route : watcher_->routes()) {
    if (route->isPageRoute()) ++pages; else popup = true;
  }
  if (state_->noteInnerRoutes(pages > 1, popup) && inputs_.onSubpageChanged) inputs_.onSubpageChanged(pages > 1);
}

void LernioPage::refreshTimelineNow() {
  QCoro::Task<void> refreshing = inputs_.controller->refreshTimeline();
  Q_UNUSED(refreshing);
}

QWidget* LernioPage::navigationButton() {
  auto* button = new KitIconButton(kMenuGlyph, 20, QStringLiteral("Lernio 导航"));
  button->setObjectName(QStringLiteral("lernio-top-bar-navigation-button"));
  button->setFixedSize(40, 40);
  QPointer<LernioPage> self(this);
  button->setAction([self] {
    if (self) self->pressNavigationButton();
  });
  return button;
}

void LernioPage::render() {
  renderQueued_ = false;
  layout_ = lernioLayoutFor(width(), state_->state().navigationPaneVisible);
  if (layout_.wide && drawerRoute_) drawerRoute_->close();
  // The side pane.
  if (pane_) {
    pane_->hide();
    pane_->deleteLater();
    pane_ = nullptr;
  }
  if (layout_.paneShown) {
    auto* pane = new TintedBox([](const AppThemeTokens& tokens) { return tokens.surface; }, 0.86, Qt::RightEdge, this);
    pane->setObjectName(QStringLiteral("lernio-desktop-navigation-pane"));
    pane->setFixedWidth(kLernioPaneWidth);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 8, 1, 0);
    layout->addWidget(buildRail(false));
    row_->insertWidget(0, pane);
    pane_ = pane;
  }
  // The root page: the header (signed out) and the dashboard or the sign-in content.
  while (QLayoutItem* item = rootLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const bool signedIn = inputs_.controller->isSignedIn();
  if (!signedIn) {
    rootLayout_->addWidget(buildSectionHeader());
    rootLayout_->addWidget(buildSignInContent(), 1);
  } else {
    rootLayout_->addWidget(buildDashboard(), 1);
  }
  syncSectionPage();
  // An open drawer shows the rail as it is now.
  if (drawerRoute_ && drawerRoute_->content()) {
    QWidget* drawer = drawerRoute_->content();
    if (QLayout* layout = drawer->layout()) {
      while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
          widget->hide();
          widget->deleteLater();
        }
        delete item;
      }
      layout->addWidget(buildRail(true));
    }
  }
}

void LernioPage::syncSectionPage() {
  const LernioSection section = state_->state().section;
  if (section == LernioSection::dashboard) {
    if (sectionRoute_ && sectionRoute_->isActive()) {
      poppingSectionOurselves_ = true;
      inner_->removeRoute(sectionRoute_);
      poppingSectionOurselves_ = false;
    }
    sectionRoute_ = nullptr;
    return;
  }
  if (!sectionRoute_ || !sectionRoute_->isActive()) {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("lernio-section"));
    page->setAutoFillBackground(true);
    sectionLayout_ = new QVBoxLayout(page);
    sectionLayout_->setContentsMargins(0, 0, 0, 0);
    sectionLayout_->setSpacing(0);
    sectionPage_ = page;
    sectionRoute_ = inner_->pushPage(page, QStringLiteral("lernio-section"));
    QPointer<LernioPage> self(this);
    Route* route = sectionRoute_;
    route->onCompleted(this, [self, route](const QVariant&) {
      if (!self || self->poppingSectionOurselves_) return;
      if (self->sectionRoute_ == route) self->sectionRoute_ = nullptr;
      self->state_->noteSectionPagePopped();
    });
  }
  while (QLayoutItem* item = sectionLayout_->takeAt(0)) {
    if (QWidget* widget = item->widget(); widget && widget != courseWorkspace_.data()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const QPointer<CourseWorkspace> previousWorkspace = courseWorkspace_;
  sectionLayout_->addWidget(buildSectionHeader());
  sectionLayout_->addWidget(inputs_.controller->isSignedIn() ? buildSectionContent() : buildSignInContent(), 1);
  if (previousWorkspace && previousWorkspace != courseWorkspace_) {
    previousWorkspace->hide();
    previousWorkspace->deleteLater();
  }
}

QWidget* LernioPage::buildSectionHeader() {
  auto* header = new QWidget();
  header->setObjectName(QStringLiteral("lernio-section-header"));
  header->setMinimumHeight(44);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(4, 2, 12, 2);
  layout->setSpacing(4);
  const LernioSection section = state_->state().section;
  if (!layout_.wide && section != LernioSection::dashboard) {
    auto* back = new KitIconButton(lucide::back, 22, QStringLiteral("返回"));
    back->setObjectName(QStringLiteral("lernio-section-back"));
    back->setFixedSize(48, 48);
    QPointer<Navigator> inner = inner_;
    back->setAction([inner] {
      if (inner && inner->canPop()) inner->maybePop();
    });
    layout->addWidget(back);
  }
  layout->addWidget(navigationButton());
  if (section == LernioSection::myCourses) {
    auto* title = new ToneText(QStringLiteral("课程"), 17, 500, tone::of(&AppThemeTokens::textPrimary), header);
    layout->addWidget(title);
  }
  layout->addStretch(1);
  return header;
}

QWidget* LernioPage::buildSignInContent() {
  QPointer<LernioPage> self(this);
  auto* button = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("去我的登录"), [self] {
    if (self && self->inputs_.onOpenUserTab) self->inputs_.onOpenUserTab();
  });
  button->setObjectName(QStringLiteral("lernio-sign-in"));
  auto* view = new EmptyStateView(QStringLiteral("请先登录 Lernio"), {}, button);
  view->setObjectName(QStringLiteral("lernio-signed-out"));
  return view;
}

QWidget* LernioPage::buildRail(bool inDrawer) {
  const LernioPageState::State& now = state_->state();
  QPointer<LernioPage> self(this);
  const auto closeFirst = [self, inDrawer]() -> Navigator* {
    if (!inDrawer || !self || !self->drawerRoute_) return nullptr;
    return self->drawerRoute_->navigator();
  };
  auto* scroll = new QScrollArea();
  scroll->setObjectName(inDrawer ? QStringLiteral("lernio-drawer-rail") : QStringLiteral("lernio-pane-rail"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* column = new QWidget();
  column->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(8, 4, 8, 12);
  layout->setSpacing(2);

  KitIconButton* refresh = nullptr;
  if (!inDrawer) {
    refresh = new KitIconButton(lucide::refresh, 18, QStringLiteral("刷新"));
    refresh->setObjectName(QStringLiteral("lernio-workspace-refresh"));
    refresh->setFixedSize(36, 36);
    refresh->setAction([self] {
      if (!self) return;
      QCoro::Task<void> refreshing = refreshCurrentSection(self->state());
      Q_UNUSED(refreshing);
    });
  }
  auto* todo = railEntry(QStringLiteral("lernio-timeline-navigation-item"), kTodoGlyph, QStringLiteral("待办"),
                         now.section == LernioSection::dashboard, nullptr, refresh);
  connect(todo, &TapSurface::tapped, this, [self, closeFirst] {
    if (self) selectLernioSection(self->state(), LernioSection::dashboard, closeFirst());
  });
  layout->addWidget(todo);

  // "课程": one entry per shown course.
  auto* courses = new QWidget();
  auto* coursesLayout = new QVBoxLayout(courses);
  coursesLayout->setContentsMargins(0, 0, 0, 0);
  coursesLayout->setSpacing(2);
  const CourseDisplaySettings settings =
      inputs_.courseDisplayStore ? inputs_.courseDisplayStore->settings() : CourseDisplaySettings();
  const QList<MoodleCourse> shown = visibleCourses(settings, inputs_.controller->courses());
  coursesLayout->addWidget(manageCoursesEntry(inDrawer));
  for (int position = 0; position < shown.size(); ++position) {
    const MoodleCourse& course = shown[position];
    const bool selected = now.section == LernioSection::myCourses && now.selectedCourse && now.selectedCourse->id == course.id;
    auto* entry = railEntry(QStringLiteral("lernio-navigation-course-") + QString::number(course.id), std::nullopt,
                            lernioCourseTitle(settings, course, true), selected,
                            [position](const AppThemeTokens& tokens) { return alternatingFill(tokens, position); },
                            nullptr, {}, false);  // the course's own name
    entry->setContentsMargins(20, 0, 0, 0);
    const MoodleCourse copy = course;
    connect(entry, &TapSurface::tapped, this, [self, copy, closeFirst] {
      if (!self) return;
      QCoro::Task<void> selecting = selectCourseWorkspace(self->state(), copy, closeFirst());
      Q_UNUSED(selecting);
    });
    coursesLayout->addWidget(entry);
  }
  auto* coursesGroup = new ExpandableTile(groupHeader(kCoursesGlyph, QStringLiteral("课程")), courses);
  coursesGroup->setObjectName(QStringLiteral("lernio-courses-navigation-group"));
  coursesGroup->setExpanded(now.coursesGroupExpanded);
  connect(coursesGroup, &ExpandableTile::expandedChanged, this, [self](bool open) {
    if (self) self->state().update([open](LernioPageState::State& state) { state.coursesGroupExpanded = open; });
  });
  layout->addWidget(coursesGroup);

  // "更多": the site pages and the announcements.
  auto* more = new QWidget();
  auto* moreLayout = new QVBoxLayout(more);
  moreLayout->setContentsMargins(0, 0, 0, 0);
  moreLayout->setSpacing(2);
  const std::pair<LernioSection, char32_t> sitePages[] = {{LernioSection::sitePagesBlogs, kBlogGlyph},
                                                          {LernioSection::sitePagesBadges, kBadgeGlyph},
                                                          {LernioSection::sitePagesTags, kTagGlyph},
                                                          {LernioSection::sitePagesAnnouncements, kAnnounceGlyph}};
  for (const auto& [section, glyph] : sitePages) {
    auto* entry = railEntry(QStringLiteral("lernio-navigation-") + sectionKeyPart(section), glyph, sectionLabel(section),
                            now.section == section, nullptr);
    const LernioSection chosen = section;
    connect(entry, &TapSurface::tapped, this, [self, chosen, closeFirst] {
      if (self) selectLernioSection(self->state(), chosen, closeFirst());
    });
    moreLayout->addWidget(entry);
  }
  auto* moreGroup = new ExpandableTile(groupHeader(lucide::ellipsis, QStringLiteral("更多")), more);
  moreGroup->setObjectName(QStringLiteral("lernio-more-navigation-group"));
  moreGroup->setExpanded(now.moreGroupExpanded);
  connect(moreGroup, &ExpandableTile::expandedChanged, this, [self](bool open) {
    if (self) self->state().update([open](LernioPageState::State& state) { state.moreGroupExpanded = open; });
  });
  layout->addWidget(moreGroup);
  layout->addStretch(1);
  scroll->setWidget(column);
  // setWidget turns the fill on; the rail shows the pane or drawer behind it.
  column->setAutoFillBackground(false);
  return scroll;
}

QWidget* LernioPage::buildDashboard() {
  const LernioPageState::State& now = state_->state();
  QPointer<LernioPage> self(this);
  auto* dashboard = new QWidget();
  dashboard->setObjectName(QStringLiteral("lernio-dashboard"));
  auto* column = new QVBoxLayout(dashboard);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  QWidget* bar = layout_.wide
                     ? static_cast<QWidget*>(new TintedBox([](const AppThemeTokens& tokens) { return tokens.surface; },
                                                           0.82, Qt::BottomEdge))
                     : new QWidget();
  bar->setObjectName(layout_.wide ? QStringLiteral("lernio-desktop-top-bar") : QStringLiteral("lernio-compact-top-bar"));
  bar->setFixedHeight(48);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(4, 4, 8, 4);
  barLayout->setSpacing(4);
  barLayout->addWidget(navigationButton());

  auto* filter = choiceMenu(QStringLiteral("lernio-timeline-filter-control"), kTimelineDateFilters, now.dateFilter,
                            timelineDateFilterName, timelineDateFilterLabel, this, [self](TimelineDateFilter chosen) {
                              if (!self) return;
                              QCoro::Task<void> changing = changeDateFilter(self->state(), chosen);
                              Q_UNUSED(changing);
                            });
  auto* sort = choiceMenu(QStringLiteral("lernio-timeline-sort-control"), kTimelineSortModes, now.sortMode,
                          timelineSortModeName, timelineSortModeLabel, this, [self](TimelineSortMode chosen) {
                            if (!self) return;
                            QCoro::Task<void> changing = changeSortMode(self->state(), chosen);
                            Q_UNUSED(changing);
                          });
  barLayout->addWidget(filter, 1);
  barLayout->addWidget(sort, 1);
  if (layout_.topBarRefreshShown) {
    auto* refresh = new KitIconButton(lucide::refresh, 20, QStringLiteral("刷新"));
    refresh->setObjectName(QStringLiteral("lernio-workspace-refresh"));
    refresh->setFixedSize(40, 40);
    if (controllerBusy(*inputs_.controller)) {
      refresh->setAction(nullptr);
    } else {
      refresh->setAction([self] {
        if (self) self->refreshTimelineNow();
      });
    }
    barLayout->addWidget(refresh);
  }
  column->addWidget(bar);

  if (const std::optional<QString>& error = inputs_.controller->sessionMessage(); error && !error->isEmpty()) {
    column->addWidget(dangerBanner(*error, QStringLiteral("lernio-timeline-error")));
  }

  const Instant nowInstant = (inputs_.clock ? *inputs_.clock : systemClock()).now();
  const QList<TimelineRow> rows =
      buildTimelineRows(inputs_.controller->timeline(), now.dateFilter, now.sortMode, nowInstant, appTextOf(this));
  auto* list = new PullRefreshList(QStringLiteral("lernio-timeline-list"), QMargins(16, 8, 16, 16),
                                   [self]() -> QCoro::Task<void> {
                                     if (!self) return noWork();
                                     return self->inputs_.controller->refreshTimeline();
                                   });
  std::function<void(LernioActivityItem)> onOpen;
  if (inputs_.openActivity) {
    onOpen = [self](LernioActivityItem item) {
      if (self && self->inputs_.openActivity) self->inputs_.openActivity(self->lernioNavigatorContext(), std::move(item));
    };
  }
  const bool barActive = inputs_.controller->isTimelineLoading() && !rows.isEmpty();
  if (!rows.isEmpty()) {
    feedTimelineRows(*list, rows, nowInstant, onOpen, barActive);
  } else {
    const QList<QWidget*> widgets = {placeholderRow(inputs_.controller->isTimelineLoading(), QStringLiteral("lernio-timeline"),
                                                    QStringLiteral("暂无进行中的课程"), QStringLiteral("当前筛选条件下没有数据"))};
    list->setRows(widgets, barActive);
  }
  column->addWidget(list, 1);
  return dashboard;
}

void feedTimelineRows(PullRefreshList& list, QList<TimelineRow> rows, Instant now,
                      std::function<void(LernioActivityItem)> onOpen, bool loadingBarActive) {
  const qsizetype total = rows.size();
  QPointer<PullRefreshList> owner(&list);
  list.feedRows(total, kTimelineRowsPerChunk,
                [owner, rows = std::move(rows), now, onOpen = std::move(onOpen)](qsizetype from, qsizetype count) {
                  return makeTimelineRowWidgets(rows.mid(from, count), now, owner, onOpen);
                },
                loadingBarActive);
}

QList<QWidget*> makeTimelineRowWidgets(const QList<TimelineRow>& rows, Instant now, const QWidget* context,
                                       const std::function<void(LernioActivityItem)>& onOpen) {
  const AppText appText = appTextOf(context);
  const AppThemeTokens tokens = appThemeTokensOf(context);
  QList<QWidget*> widgets;
  widgets.reserve(rows.size());
  for (const TimelineRow& row : rows) {
    if (const auto* heading = std::get_if<TimelineHeadingRow>(&row)) {
      auto* label = new ToneText(heading->label, 14, 600, tone::of(&AppThemeTokens::textSecondary));
      label->setObjectName(QStringLiteral("lernio-timeline-heading"));
      label->setContentsMargins(4, 12, 4, 4);
      widgets.append(label);
      continue;
    }
    const LernioActivityItem& item = std::get<LernioActivityItem>(row);
    TimelineSummaryCard::Options options;
    options.item = item;
    options.timeText = timelineTimeText(item, appText);
    options.statusText = timelineRemainingText(item, now);
    options.accentColor = isTimelineEventLate(item, now) ? tokens.dangerForeground : tokens.primary;
    options.showLernioLabel = false;
    options.showChevron = true;
    options.hint = QStringLiteral("打开 Lernio 活动详情");
    if (onOpen) options.onTap = [onOpen, item] { onOpen(item); };
    auto* card = new TimelineSummaryCard(std::move(options));
    card->setObjectName(QStringLiteral("lernio-timeline-card-") + QString::number(item.id));
    widgets.append(card);
  }
  return widgets;
}

TapSurface* LernioPage::manageCoursesEntry(bool inDrawer) {
  CourseDisplayPreferenceStore* store = inputs_.courseDisplayStore;
  QString subtitle;
  if (store && store->hasError()) {
    subtitle = QStringLiteral("本机保存失败，请重试");
  } else if (store && !store->pendingEdits().empty()) {
    subtitle = QStringLiteral("已保存在本机，等待同步");
  }
  auto* entry = railEntry(QStringLiteral("lernio-manage-courses"), std::nullopt, QStringLiteral("管理课程"), false,
                          nullptr, nullptr, subtitle);
  entry->setContentsMargins(20, 0, 0, 0);
  entry->setTappable(store && store->isLoaded() && store->ownerKey());
  QPointer<LernioPage> self(this);
  connect(entry, &TapSurface::tapped, this, [self, inDrawer] {
    if (!self) return;
    if (inDrawer) self->closeDrawer();
    QCoro::Task<void> editing = self->openCourseDisplayEditor();
    Q_UNUSED(editing);
  });
  return entry;
}

QCoro::Task<void> LernioPage::openCourseDisplayEditor() {
  if (!inputs_.courseDisplayStore) co_return;
  QPointer<LernioPage> self(this);
  QPointer<CourseDisplayPreferenceStore> store(inputs_.courseDisplayStore);
  Route* route = showCourseDisplayEditor(lernioNavigatorContext(), *store, inputs_.controller->courses());
  QCoro::Task<QVariant> closing = route->result();
  co_await std::move(closing);
  if (!self || !store) co_return;
  QCoro::Task<void> hook = store->refreshCourseDisplayInBackground();
  co_await std::move(hook);
}

QWidget* LernioPage::buildCourseList() {
  QPointer<LernioPage> self(this);
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("lernio-my-courses-content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget();
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(16, 8, 16, 8);
  headerLayout->addWidget(new ToneText(QStringLiteral("我的课程"), 22, 600, tone::of(&AppThemeTokens::textPrimary), header));
  headerLayout->addStretch(1);
  auto* manage = new ZotaButton(ZotaButtonStyle::text, QStringLiteral("管理课程"), [self] {
    if (!self) return;
    QCoro::Task<void> editing = self->openCourseDisplayEditor();
    Q_UNUSED(editing);
  });
  manage->setObjectName(QStringLiteral("lernio-course-list-manage"));
  manage->setEnabled(inputs_.courseDisplayStore && inputs_.courseDisplayStore->isLoaded());
  headerLayout->addWidget(manage);
  column->addWidget(header);
  if (const std::optional<QString>& error = inputs_.controller->sessionMessage(); error && !error->isEmpty()) {
    column->addWidget(dangerBanner(*error, QStringLiteral("lernio-courses-error")));
  }
  const CourseDisplaySettings settings =
      inputs_.courseDisplayStore ? inputs_.courseDisplayStore->settings() : CourseDisplaySettings();
  const QList<MoodleCourse> shown = visibleCourses(settings, inputs_.controller->courses());
  auto* list = new PullRefreshList(QStringLiteral("lernio-course-list"), QMargins(12, 0, 12, 16),
                                   [self]() -> QCoro::Task<void> {
                                     if (!self) return noWork();
                                     return self->inputs_.controller->loadEnrolledCourses();
                                   });
  QList<QWidget*> rows;
  for (int position = 0; position < shown.size(); ++position) {
    const MoodleCourse& course = shown[position];
    auto* row = new TapSurface();
    row->setObjectName(QStringLiteral("lernio-course-") + QString::number(course.id));
    row->setTappable(true);
    row->setRadius(10);
    row->setBorder(nullptr);
    row->setFill([position](const AppThemeTokens& tokens) { return alternatingFill(tokens, position); });
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 10, 12, 10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new ToneText(lernioCourseTitle(settings, course), 17, 500, tone::of(&AppThemeTokens::textPrimary), row);
    title->setWordWrap(true);
    texts->addWidget(title);
    if (!course.shortName.isEmpty()) {
      texts->addWidget(new ToneText(course.shortName, 13, 400, tone::of(&AppThemeTokens::textSecondary), row));
    }
    rowLayout->addLayout(texts, 1);
    rowLayout->addWidget(new LucideIconView(kLucideChevronRight, 18, tone::of(&AppThemeTokens::textTertiary), row));
    const MoodleCourse copy = course;
    connect(row, &TapSurface::tapped, this, [self, copy] {
      if (!self) return;
      QCoro::Task<void> selecting = selectCourseWorkspace(self->state(), copy);
      Q_UNUSED(selecting);
    });
    rows.append(row);
  }
  if (rows.isEmpty()) {
    rows.append(placeholderRow(inputs_.controller->isCoursesLoading(), QStringLiteral("lernio-courses"),
                               QStringLiteral("暂无课程数据"), QStringLiteral("下拉刷新或稍后重试")));
  }
  list->setRows(rows, inputs_.controller->isCoursesLoading() && !shown.isEmpty());
  column->addWidget(list, 1);
  return content;
}

QWidget* LernioPage::buildSectionContent() {
  const LernioPageState::State& now = state_->state();
  QPointer<LernioPage> self(this);
  switch (now.section) {
    case LernioSection::dashboard: return new QWidget();
    case LernioSection::myCourses: {
      if (!now.selectedCourse) return buildCourseList();
      CourseWorkspaceInputs workspace;
      workspace.course = *now.selectedCourse;
      workspace.sections = now.courseSections;
      workspace.controller = inputs_.controller;
      workspace.loading = now.courseContentsLoading;
      workspace.errorText = now.courseContentsError;
      workspace.showHeader = true;
      workspace.onRefresh = [self]() -> QCoro::Task<void> {
        if (!self) return noWork();
        return refreshLernioPage(self->state());
      };
      workspace.habits = inputs_.habits;
      workspace.downloads = inputs_.downloads;
      if (inputs_.openModule) {
        workspace.onOpenModule = [self](MoodleModule module) -> QCoro::Task<void> {
          if (self && self->state().state().selectedCourse) {
            const LernioPageState::State& at = self->state().state();
            self->inputs_.openModule(self->lernioNavigatorContext(), *at.selectedCourse, std::move(module),
                                     at.courseSections);
          }
          return noWork();
        };
      }
      const QString key = QStringLiteral("lernio-course-workspace-") + QString::number(now.selectedCourse->id);
      if (courseWorkspace_ && courseWorkspace_->objectName() == key) {
        courseWorkspace_->setInputs(std::move(workspace));
        return courseWorkspace_;
      }
      auto* page = new CourseWorkspace(std::move(workspace));
      page->setObjectName(key);
      courseWorkspace_ = page;
      return page;
    }
    case LernioSection::sitePagesBlogs:
    case LernioSection::sitePagesBadges:
    case LernioSection::sitePagesTags: {
      // The host of the site page's web view, named by section and reload count so a reload replaces it.
      auto* host = new QWidget();
      const auto reloads = now.sitePageReloads.find(now.section);
      const int count = reloads == now.sitePageReloads.end() ? 0 : reloads->second;
      host->setObjectName(QStringLiteral("lernio-site-page-") + sectionKeyPart(now.section) + QLatin1Char('-') +
                          QString::number(count));
      host->setProperty("sitePath", lernioSitePath(now.section));
      auto* hostLayout = new QVBoxLayout(host);
      hostLayout->setContentsMargins(0, 0, 0, 0);
      HtmlContentViewInputs site;
      site.session = inputs_.controller;
      site.source = lernioSitePath(now.section);
      site.extraAuthorities = inputs_.siteAuthorities;
      site.onOpenLink = [self](QString url) {
        if (self && self->inputs_.openLink) self->inputs_.openLink(self->lernioNavigatorContext(), std::move(url));
      };
      hostLayout->addWidget(new HtmlContentView(std::move(site), host));
      return host;
    }
    case LernioSection::sitePagesAnnouncements: {
      auto* holder = new QWidget();
      holder->setObjectName(QStringLiteral("lernio-site-announcements"));
      auto* layout = new QVBoxLayout(holder);
      layout->setContentsMargins(16, 16, 16, 16);
      auto* open = new ZotaButton(ZotaButtonStyle::filled, QStringLiteral("打开论坛详情"));
      open->setObjectName(QStringLiteral("lernio-open-site-announcements"));
      open->setEnabled(static_cast<bool>(inputs_.openActivity));
      connect(open, &ZotaButton::clicked, this, [self] {
        if (self) self->openSiteAnnouncements();
      });
      layout->addWidget(open, 0, Qt::AlignLeft);
      layout->addStretch(1);
      return holder;
    }
  }
  return new QWidget();
}

}  // namespace zota

#include "moc_lernio_page.cpp"
