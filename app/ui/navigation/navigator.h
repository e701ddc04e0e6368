// Navigator: a page stack with named routes, pushes that return results, and route observers.
//
// A Navigator is a widget; its page routes fill it (only the topmost page is shown, the ones below stay
// alive, hidden), its pop-up routes (dialogs, sheets, menus) are entries of its own overlay above the
// pages. The window's root view places one navigator as the root page stack; a tab may hold a nested one
// (TabNavigatorHost). Navigator::of finds the nearest (or the outermost) navigator above a widget.
//
// The bottom route is the navigator's own: pop() and the back action never remove it (removeRoute can).
// Observers hear of every change after the stack changed; a route's result is delivered after the
// observers (route.h). A navigator that is destroyed completes every route still on it without a value,
// from the event loop (route.h).
// UI thread only.
#pragma once

#include "app/ui/navigation/route.h"
#include "app/ui/navigation/route_observer.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

namespace zota {

class Overlay;

class Navigator : public QWidget {
  Q_OBJECT

 public:
  using PageBuilder = std::function<QWidget*(const RouteSettings& settings)>;
  // Makes the route for a name that has no registered page (the route generator); nullptr: unknown name.
  using RouteFactory = std::function<Route*(const RouteSettings& settings)>;

  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  // The nearest navigator at or above `context`, or the outermost one with `rootNavigator`.
  static Navigator* of(const QWidget* context, bool rootNavigator = false);

  void registerPage(const QString& name, PageBuilder builder);
  void setRouteFactory(RouteFactory factory) { routeFactory_ = std::move(factory); }

  // Pushes the route for the name; a name neither registered nor known to the factory raises StateError.
  Route* pushNamed(const QString& name, const QVariant& arguments = {});
  // Takes ownership of the route (and its content) and puts it on top.
  Route* push(Route* route);
  Route* pushPage(QWidget* page, const QString& name = {});

  // Pops the top route with the result; false (and nothing) when it is the only route.
  bool pop(const QVariant& result = {});
  // Like pop, but a top route that refuses (isPopAllowed false) stays; returns false only when there
  // was nothing that could be popped, true when the request was handled (popped or refused).
  bool maybePop(const QVariant& result = {});
  bool canPop() const { return routes_.size() > 1; }
  // Takes the route off wherever it is in the stack, with the result.
  void removeRoute(Route* route, const QVariant& result = {});
  // Puts `newRoute` where `oldRoute` is; the old one completes with `result`.
  void replace(Route* oldRoute, Route* newRoute, const QVariant& result = {});

  // The platform's back action (Escape on the desktop goes to the current pop-up first): maybePop.
  bool handleBackAction() { return maybePop(); }

  Route* currentRoute() const { return routes_.isEmpty() ? nullptr : routes_.last(); }
  bool isCurrent(const Route* route) const { return route && currentRoute() == route; }
  const QList<Route*>& routes() const { return routes_; }
  // Routes of kind page on the stack.
  int pageCount() const;

  void addObserver(RouteObserver* observer);
  void removeObserver(RouteObserver* observer);

  Overlay* overlay() const { return overlay_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // After every push, pop, remove or replace.
  void routesChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void present(Route* route);
  void withdraw(Route* route);
  void updatePresentation();
  Route* topPage() const;
  void takeOff(Route* route, const QVariant& result, bool popped);

  QList<Route*> routes_;
  QList<RouteObserver*> observers_;
  QHash<QString, PageBuilder> pages_;
  RouteFactory routeFactory_;
  Overlay* overlay_;
};

}  // namespace zota
