/*
 * Keeps a set of page routes in step with the stack's events and puts the reaction off until after
 * the frame, so that the check reads the set as it stands then.
 */
#include "app/ui/navigation/tab_page_route_observer.h"

#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"

namespace zota {

TabPageRouteObserver::TabPageRouteObserver(const QObject* guard, std::function<void()> onChange)
    : guard_(guard), onChange_(std::move(onChange)) {}

void TabPageRouteObserver::didPush(Route* route, Route*) {
  if (route->isPageRoute()) pageRoutes_.insert(route);
  scheduleCheck();
}

void TabPageRouteObserver::didPop(Route* route, Route*) {
  // A pop-up was not inserted, so removing it changes nothing.
  pageRoutes_.remove(route);
  scheduleCheck();
}

void TabPageRouteObserver::didRemove(Route* route, Route*) {
  pageRoutes_.remove(route);
  scheduleCheck();
}

void TabPageRouteObserver::didReplace(Route* newRoute, Route* oldRoute) {
  pageRoutes_.remove(oldRoute);
  if (newRoute->isPageRoute()) pageRoutes_.insert(newRoute);
  scheduleCheck();
}

void TabPageRouteObserver::scheduleCheck() {
  if (!guard_ || !onChange_) return;
  // The guard is the context: a check scheduled before the host went away is skipped.
  auto onChange = onChange_;
  // The lambda holds its own copy of the callback and does not use this observer.
  addPostFrameCallback(guard_, [onChange] { onChange(); });
}

}  // namespace zota
