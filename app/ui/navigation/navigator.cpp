#include "app/ui/navigation/navigator.h"

#include "app/base/errors.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/route_barrier.h"
#include "app/ui/state/widget_scope.h"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>

namespace zota {
namespace {

RouteBarrier* barrierOf(const Route* route) {
  QWidget* content = route->content();
  return content ? qobject_cast<RouteBarrier*>(content->parentWidget()) : nullptr;
}

}  // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent), overlay_(Overlay::forHost(this)) {}

Navigator::~Navigator() {
  // Waiting callers learn that their routes are gone; nobody is told of the stack any more.
  observers_.clear();
  const QList<Route*> routes = routes_;
  routes_.clear();
  for (Route* route : routes) route->orphan();
}

Navigator* Navigator::of(const QWidget* context, bool rootNavigator) {
  Navigator* found = nullptr;
  for (QWidget* widget = const_cast<QWidget*>(context); widget; widget = widget->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(widget)) {
      found = navigator;
      if (!rootNavigator) return found;
    }
  }
  return found;
}

void Navigator::registerPage(const QString& name, PageBuilder builder) { pages_.insert(name, std::move(builder)); }

Route* Navigator::pushNamed(const QString& name, const QVariant& arguments) {
  const RouteSettings settings{name, arguments};
  Route* route = nullptr;
  if (auto it = pages_.constFind(name); it != pages_.constEnd()) {
    route = new Route(RouteKind::page, settings, (*it)(settings));
  } else if (routeFactory_) {
    route = routeFactory_(settings);
  }
  if (!route) throw StateError(QStringLiteral("Unknown route name: ") + name);
  return push(route);
}

Route* Navigator::pushPage(QWidget* page, const QString& name) {
  return push(new Route(RouteKind::page, RouteSettings{name, {}}, page));
}

Route* Navigator::push(Route* route) {
  if (!route || route->isActive()) throw StateError(QStringLiteral("Route is already on a navigator"));
  Route* previous = currentRoute();
  route->attach(this);
  routes_.append(route);
  present(route);
  updatePresentation();
  for (RouteObserver* observer : QList<RouteObserver*>(observers_)) observer->didPush(route, previous);
  emit routesChanged();
  return route;
}

bool Navigator::pop(const QVariant& result) {
  if (!canPop()) return false;
  takeOff(currentRoute(), result, true);
  return true;
}

bool Navigator::maybePop(const QVariant& result) {
  if (!canPop()) return false;
  if (!currentRoute()->isPopAllowed()) {
    emit currentRoute()->popRefused();
    return true;
  }
  takeOff(currentRoute(), result, true);
  return true;
}

void Navigator::removeRoute(Route* route, const QVariant& result) {
  if (!route || route->navigator() != this) return;
  takeOff(route, result, false);
}

void Navigator::replace(Route* oldRoute, Route* newRoute, const QVariant& result) {
  if (!oldRoute || oldRoute->navigator() != this) throw StateError(QStringLiteral("Route is not on this navigator"));
  if (!newRoute || newRoute->isActive()) throw StateError(QStringLiteral("Route is already on a navigator"));
  const qsizetype index = routes_.indexOf(oldRoute);
  newRoute->attach(this);
  routes_[index] = newRoute;
  present(newRoute);
  withdraw(oldRoute);
  updatePresentation();
  for (RouteObserver* observer : QList<RouteObserver*>(observers_)) observer->didReplace(newRoute, oldRoute);
  emit routesChanged();
  oldRoute->complete(result);
  oldRoute->deleteLater();
}

void Navigator::takeOff(Route* route, const QVariant& result, bool popped) {
  const qsizetype index = routes_.indexOf(route);
  if (index < 0) return;
  const bool wasTop = index == routes_.size() - 1;
  routes_.removeAt(index);
  withdraw(route);
  updatePresentation();
  Route* previous = wasTop ? currentRoute() : (index < routes_.size() ? routes_[index] : nullptr);
  for (RouteObserver* observer : QList<RouteObserver*>(observers_)) {
    if (popped) {
      observer->didPop(route, previous);
    } else {
      observer->didRemove(route, previous);
    }
  }
  emit routesChanged();
  route->complete(result);
  route->deleteLater();
}

void Navigator::present(Route* route) {
  QWidget* content = route->content();
  if (!content) return;
  if (route->isPageRoute()) {
    content->setParent(this);
    content->setGeometry(rect());
    return;
  }
  auto* barrier = new RouteBarrier(route, this);
  // The floating launcher lies above the root navigator's pages and below its pop-ups; a nested stack's
  // pop-up lies below the launcher, so it hides the launcher instead while it is shown.
  if (Navigator::of(parentWidget())) barrier->keepLauncherHidden(serviceScopeOf<FloatingLauncherCover>(this));
  overlay_->insert(barrier);
  barrier->placeContent();
  if (Navigator* outer = Navigator::of(parentWidget(), true)) barrier->extendScrimOver(outer);
}

void Navigator::withdraw(Route* route) {
  route->detach();
  QWidget* content = route->content();
  if (!content) return;
  if (RouteBarrier* barrier = barrierOf(route)) {
    barrier->releaseLauncher();
    barrier->holdBackTheClosingClick();
    overlay_->remove(barrier);
  } else {
    content->hide();
    content->deleteLater();
  }
}

Route* Navigator::topPage() const {
  for (qsizetype i = routes_.size() - 1; i >= 0; --i) {
    if (routes_[i]->isPageRoute()) return routes_[i];
  }
  return nullptr;
}

int Navigator::pageCount() const {
  int count = 0;
  for (const Route* route : routes_) count += route->isPageRoute() ? 1 : 0;
  return count;
}

void Navigator::updatePresentation() {
  const qsizetype top = topPage() ? routes_.indexOf(topPage()) : -1;
  QWidget* focusTarget = nullptr;
  for (qsizetype i = 0; i < routes_.size(); ++i) {
    Route* route = routes_[i];
    QWidget* content = route->content();
    const bool shown = i >= top;
    if (route->isPageRoute()) {
      if (content) content->setVisible(shown);
    } else if (RouteBarrier* barrier = barrierOf(route)) {
      barrier->setVisible(shown);
    }
    route->setCurrent(i == routes_.size() - 1);
  }
  if (Route* current = currentRoute()) {
    if (RouteBarrier* barrier = barrierOf(current)) {
      barrier->raise();
      if (!barrier->isAncestorOf(QApplication::focusWidget())) barrier->takeFocus();
    } else if (current->content()) {
      focusTarget = current->content();
      QWidget* focused = QApplication::focusWidget();
      if (focused && isAncestorOf(focused) && !focusTarget->isAncestorOf(focused) && isVisible()) {
        focusTarget->setFocus(Qt::OtherFocusReason);
      }
    }
  }
  updateGeometry();
}

void Navigator::addObserver(RouteObserver* observer) {
  if (observer && !observers_.contains(observer)) observers_.append(observer);
}

void Navigator::removeObserver(RouteObserver* observer) { observers_.removeAll(observer); }

QSize Navigator::sizeHint() const {
  if (Route* page = topPage(); page && page->content()) return page->content()->sizeHint();
  return QWidget::sizeHint();
}

QSize Navigator::minimumSizeHint() const {
  if (Route* page = topPage(); page && page->content()) return page->content()->minimumSizeHint();
  return QWidget::minimumSizeHint();
}

void Navigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (Route* route : routes_) {
    if (route->isPageRoute() && route->content()) route->content()->setGeometry(rect());
  }
}

}  // namespace zota

#include "moc_navigator.cpp"
