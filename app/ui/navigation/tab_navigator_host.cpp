/*
 * Turns the events of a nested navigator's stack into one yes-or-no answer about going back. The
 * constructor registers the observer before it pushes the first route, so the tab's own page is
 * counted from the start. Later stack changes come back through check(), which reports only a
 * changed answer.
 */
#include "app/ui/navigation/tab_navigator_host.h"

#include "app/ui/navigation/navigator.h"

#include <QVBoxLayout>

namespace zota {

TabNavigatorHost::TabNavigatorHost(const QString& key, QWidget* page, bool active,
                                   std::function<void(bool)> onCanGoBackChanged, QWidget* parent)
    : QWidget(parent), navigator_(new Navigator(this)), active_(active),
      onCanGoBackChanged_(std::move(onCanGoBackChanged)) {
  setObjectName(key);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(navigator_);
  observer_ = std::make_unique<TabPageRouteObserver>(this, [this] { check(); });
  navigator_->addObserver(observer_.get());
  // Every route requested by name shows the tab's page.
  QPointer<QWidget> tabPage = page;
  navigator_->setRouteFactory([tabPage](const RouteSettings& settings) -> Route* {
    // The page can be on the stack only once.
    if (!tabPage || (Route::of(tabPage) && Route::of(tabPage)->isActive())) return nullptr;
    return new Route(RouteKind::page, settings, tabPage);
  });
  navigator_->pushNamed(QStringLiteral("/"));
}

// The observer member is destroyed before the navigator, a child widget that ~QWidget deletes, so
// it has to be unregistered first.
TabNavigatorHost::~TabNavigatorHost() { navigator_->removeObserver(observer_.get()); }

bool TabNavigatorHost::handleBackAction() {
  if (!active_) return false;
  return navigator_->maybePop();
}

void TabNavigatorHost::check() {
  // The tab's page itself counts as one, so going back needs a second page route.
  const bool canGoBack = observer_->pageRoutes().size() > 1;
  if (canGoBack == lastCanGoBack_) return;
  lastCanGoBack_ = canGoBack;
  // The callback may destroy the host; the guard then keeps the signal from being sent.
  QPointer<TabNavigatorHost> self(this);
  if (onCanGoBackChanged_) onCanGoBackChanged_(canGoBack);
  if (self) emit canGoBackChanged(canGoBack);
}

}  // namespace zota

#include "moc_tab_navigator_host.cpp"
