/*
 * Shows one of five tab pages at a time and keeps the pages it has built. A click on a navigation
 * control or a shortcut key goes through selectShellTab to the shared ShellNavigationState; its
 * change notification comes back to onShellNavigationChanged, which calls rebuild to bring the
 * slots, the stack and both navigation forms in line with the selection. The hide-navigation flags
 * live in HomeShellState, and a change of one leads to the same rebuild. Crossing the width limit
 * moves the one page stack between two prepared layouts, so pages are not made again.
 */
#include "app/core/shell/home_shell.h"

#include "app/core/shell/root_navigation.h"
#include "app/ui/state/tab_active_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/base/enum_text.h"
#include "app/ui/app_state/screen_context_host.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/tab_navigator_host.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/state/widget_scope.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zota {
namespace {

// The order has to equal the enum's values: slots enter the stack in this order, and rebuild picks
// one by int(selected).
constexpr std::array<AppTab, 5> kTabs{AppTab::home, AppTab::mail, AppTab::lernio, AppTab::schedule, AppTab::user};

bool hasNavigatorHost(AppTab tab) { return tab == AppTab::home || tab == AppTab::schedule; }

// Gives the schedule key for anything but home, so call it only for a tab that hasNavigatorHost
// accepts.
QString navigatorHostKey(AppTab tab) {
  return tab == AppTab::home ? QStringLiteral("home-navigation-stack") : QStringLiteral("schedule-navigation-stack");
}

}  // namespace

// Indexes the navigation items by the tab's value, so that table has to keep the same order as
// AppTab.
QString appTabTitle(AppTab tab) {
  return QString::fromUtf16(rootNavigationItems()[std::size_t(tab)].sourceLabel);
}

AssistantPageContext shellScreenContext(AppTab selected) {
  return AssistantPageContext{.pageType = enumValueName(selected), .title = appTabTitle(selected)};
}

QWidget* makePlaceholderTabPage(AppTab tab, HomeShell&) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("tab-page-") + enumValueName(tab));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 24, 24, 24);
  auto* heading = new TranslatedText(appTabTitle(tab), page);
  heading->setObjectName(QStringLiteral("tab-page-title-") + enumValueName(tab));
  heading->setTextStyle(AppTextStyle::headlineSmall);
  layout->addWidget(heading);
  layout->addStretch(1);
  return page;
}

bool HomeShellState::isNavigationHidden(AppTab tab) const { return tab != AppTab::user && hidden_[std::size_t(tab)]; }

void HomeShellState::setNavigationHidden(AppTab tab, bool hidden) {
  if (tab == AppTab::user || isDisposed()) return;
  // Storing the same value again stops here, so a page that repeats its report causes no rebuild.
  if (!assignIfChanged(hidden_[std::size_t(tab)], hidden)) return;
  notifyChanged();
}

// The slots and both layouts have to exist before applyLayout places the stack, and the listeners
// are connected before the first rebuild, so a flag reported while the first page is built is
// already heard.
HomeShell::HomeShell(HomeShellServices services, HomeShellOptions options, QWidget* parent)
    : QWidget(parent), services_(services), options_(std::move(options)), state_(new HomeShellState(this)),
      navigation_(services.navigation) {
  Q_ASSERT(services_.navigation);
  if (!options_.pageFactory) options_.pageFactory = makePlaceholderTabPage;
  const AppTab selected = selectedTab();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  stack_ = new QStackedWidget(this);
  stack_->setObjectName(QStringLiteral("root-page-stack"));
  for (AppTab tab : kTabs) {
    auto* slot = new TabActiveScope(tab, tab == selected, stack_);
    slots_[std::size_t(tab)] = slot;
    stack_->addWidget(slot);
  }

  auto select = [this](AppTab tab) { selectShellTab(tab); };
  const QString logoPath = sidebarLogoPath(options_.assetsFolder);

  wideRow_ = new QWidget(this);
  wideRow_->setObjectName(QStringLiteral("root-wide-row"));
  wideLayout_ = new QHBoxLayout(wideRow_);
  wideLayout_->setContentsMargins(0, 0, 0, 0);
  wideLayout_->setSpacing(0);
  // Both navigation forms exist for the shell's whole life and share one select callback;
  // applyLayout merely shows one parent and hides the other.
  sideNavigation_ = new RootNavigation(true, selected, select, logoPath, wideRow_);
  wideLayout_->addWidget(sideNavigation_);
  outer->addWidget(wideRow_);

  compactScaffold_ = new QWidget(this);
  compactScaffold_->setObjectName(QStringLiteral("root-compact-scaffold"));
  compactLayout_ = new QVBoxLayout(compactScaffold_);
  compactLayout_->setContentsMargins(0, 0, 0, 0);
  compactLayout_->setSpacing(0);
  bottomNavigation_ = new RootNavigation(false, selected, select, {}, compactScaffold_);
  compactLayout_->addWidget(bottomNavigation_);
  outer->addWidget(compactScaffold_);

  // Holds the keyboard focus between tabs so the shortcuts keep working after a switch.
  focusHolder_ = new QWidget(this);
  focusHolder_->setObjectName(QStringLiteral("root-shortcuts"));
  focusHolder_->setFocusPolicy(Qt::ClickFocus);
  focusHolder_->setGeometry(0, 0, 0, 0);
  focusHolder_->lower();

  // The width here is what the widget has before a layout or the caller sizes it; resizeEvent
  // corrects the choice later.
  wide_ = width() > kCompactMaxWidth;
  applyLayout();

  connect(state_, &ScreenState::changed, this, [this] { rebuild(); });
  state_->listen(services_.navigation, &ShellNavigationState::changed, [this] { onShellNavigationChanged(); });
  // The filter sits on the application because key events go to the focused child, not to the
  // shell; eventFilter therefore has to sort out foreign widgets itself.
  qApp->installEventFilter(this);
  rebuild();
}

HomeShell::~HomeShell() {
  qApp->removeEventFilter(this);
  if (state_->screenContextRegistration) state_->screenContextRegistration->unregister();
  state_->screenContextRegistration.reset();
  // The pages and their navigators go after this; their late reports must find a disposed state.
  state_->dispose();
}

// The pointer clears itself when the navigation state is destroyed before the shell; home is then
// reported.
AppTab HomeShell::selectedTab() const { return navigation_ ? navigation_->selectedTab() : AppTab::home; }

void HomeShell::selectShellTab(AppTab tab) {
  if (navigation_) navigation_->selectTab(tab);
}

void HomeShell::setMailSelectionMode(bool selecting) { state_->setNavigationHidden(AppTab::mail, selecting); }

void HomeShell::setLernioNavigationHidden(bool hidden) { state_->setNavigationHidden(AppTab::lernio, hidden); }

TabNavigatorHost* HomeShell::navigatorHost(AppTab tab) const { return hosts_[std::size_t(tab)]; }

// The factory runs only while the tab's entry is null. When it returns null nothing is stored, so
// the next rebuild on that tab asks it again.
void HomeShell::buildTabPage(AppTab tab) {
  const std::size_t index = std::size_t(tab);
  if (pages_[index]) return;
  QWidget* page = options_.pageFactory(tab, *this);
  if (!page) return;
  pages_[index] = page;
  if (hasNavigatorHost(tab)) {
    // A disposed state ignores the report, so a host torn down with the shell changes nothing.
    HomeShellState* state = state_;
    auto* host = new TabNavigatorHost(navigatorHostKey(tab), page, tab == selectedTab(),
                                      [state, tab](bool canGoBack) { state->setNavigationHidden(tab, canGoBack); });
    // For home and schedule the slot holds the navigator host, while pages_ keeps the factory's
    // own page for tabPage.
    hosts_[index] = host;
    slots_[index]->setContent(host);
  } else {
    slots_[index]->setContent(page);
  }
}

// The navigation state also notifies without a tab change, so the selection is compared with
// lastTabSeen. That starts empty, which makes the first notification count as a change even when
// the tab is the one the shell started on.
void HomeShell::onShellNavigationChanged() {
  const AppTab selected = selectedTab();
  const bool changed = state_->lastTabSeen != selected;
  // Focus leaves the old page before rebuild hides it; otherwise Qt would choose the next focus
  // widget itself.
  if (changed) focusHolder_->setFocus(Qt::OtherFocusReason);
  if (changed && selected == AppTab::user && options_.requestArtworkRefresh) options_.requestArtworkRefresh();
  state_->lastTabSeen = selected;
  rebuild();
}

// Brings all parts in line with the current selection and flags, and may run repeatedly with the
// same result. The page is built first, so its host and slot get their active flag in the same
// pass.
void HomeShell::rebuild() {
  if (state_->isDisposed()) return;
  const AppTab selected = selectedTab();
  buildTabPage(selected);
  for (AppTab tab : kTabs) {
    const bool active = tab == selected;
    if (TabNavigatorHost* host = hosts_[std::size_t(tab)]) host->setActive(active);
    slots_[std::size_t(tab)]->setActive(active);
  }
  stack_->setCurrentIndex(int(selected));
  sideNavigation_->setSelectedTab(selected);
  bottomNavigation_->setSelectedTab(selected);
  // In the wide layout the parent scaffold is hidden, so this has no visible effect there, but the
  // bar is already right when the window becomes compact.
  bottomNavigation_->setVisible(state_->showsBottomNavigation(selected));
}

void HomeShell::applyLayout() {
  // Moving the stack between the two layouts keeps every page (and its state); only the focus inside it
  // has to be put back, since hiding its parent for the move takes it away.
  QPointer<QWidget> focused = QApplication::focusWidget();
  const bool focusInStack = focused && stack_->isAncestorOf(focused);
  // Removing a widget from a layout that does not hold it does nothing, so both calls fit the
  // first run as well as either direction of a switch.
  wideLayout_->removeWidget(stack_);
  compactLayout_->removeWidget(stack_);
  if (wide_) {
    wideLayout_->addWidget(stack_, 1);
  } else {
    // Index 0 puts the stack above the bottom navigation, and the stretch of 1 gives it the
    // remaining height.
    compactLayout_->insertWidget(0, stack_, 1);
  }
  // Qt hides a widget when it gets a new parent, so the stack has to be shown again.
  stack_->show();
  wideRow_->setVisible(wide_);
  compactScaffold_->setVisible(!wide_);
  layoutApplied_ = true;
  if (focusInStack && focused) focused->setFocus(Qt::OtherFocusReason);
}

void HomeShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A width of 700 is wide and 699 is compact; sizes on the same side of the limit return below
  // without touching the layouts.
  const bool wide = width() > kCompactMaxWidth;
  if (wide == wide_ && layoutApplied_) return;
  wide_ = wide;
  applyLayout();
}

void HomeShell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), appThemeTokensOf(this).background);
}

void HomeShell::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show takes the focus; a later one, such as after re-parenting, leaves it where
  // it is.
  if (!focusedOnce_) {
    focusedOnce_ = true;
    focusHolder_->setFocus(Qt::OtherFocusReason);
  }
  updateScreenContextRegistration();
}

void HomeShell::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) updateScreenContextRegistration();
  // The background colour is read while painting, so a repaint is enough to pick up a new theme.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) update();
}

// The provider reads the selected tab when it is asked, so a tab change needs no new registration.
// It holds a guarded pointer and answers home once the navigation state is gone.
void HomeShell::updateScreenContextRegistration() {
  if (state_->isDisposed()) return;
  QPointer<ShellNavigationState> navigation = navigation_;
  followScreenContextRegistry(this, state_->screenContextRegistration,
                              ScreenContextProvider{.page = [navigation] {
                                return shellScreenContext(navigation ? navigation->selectedTab() : AppTab::home);
                              }},
                              ScreenContextMove::keepWhenNone);
}

std::optional<AppTab> HomeShell::shortcutTab(const QKeyEvent& event) const {
  const int key = event.key();
  if (key < Qt::Key_1 || key > Qt::Key_5) return std::nullopt;
  // Exactly one of the two modifiers; a keypad digit carries KeypadModifier and so never matches.
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  if (modifiers != Qt::ControlModifier && modifiers != Qt::MetaModifier) return std::nullopt;
  // The digit keys have consecutive codes: Key_3 - Key_1 is 2, which is the Lernio tab.
  return AppTab(key - Qt::Key_1);
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Windows and other objects pass through here too; the cast below holds only after the
  // isWidgetType check.
  if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType()) {
    return QWidget::eventFilter(watched, event);
  }
  auto* target = static_cast<QWidget*>(watched);
  // isAncestorOf stops at window borders, so a dialog with a window of its own does not trigger
  // the shortcuts even when the shell is its parent.
  if (target != this && !isAncestorOf(target)) return QWidget::eventFilter(watched, event);
  const auto tab = shortcutTab(*static_cast<QKeyEvent*>(event));
  if (!tab) return QWidget::eventFilter(watched, event);
  event->accept();
  // The override only claims the key for the key press that follows, ahead of any QShortcut.
  if (type == QEvent::KeyPress) selectShellTab(*tab);
  // Stopping the event keeps the focused widget, such as a text field, from handling the same key.
  return true;
}

}  // namespace zota

#include "moc_home_shell.cpp"
