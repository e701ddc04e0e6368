// RouteObserver: told of every change of a navigator's stack, after the stack has changed.
//
// `previous` is the route below the pushed one / the route that became the top one (may be nullptr).
// Observers are not owned by the navigator; remove one before destroying it. UI thread only.
#pragma once

namespace zota {

class Route;

class RouteObserver {
 public:
  virtual ~RouteObserver() = default;
  virtual void didPush(Route* route, Route* previous) {
    (void)route;
    (void)previous;
  }
  virtual void didPop(Route* route, Route* previous) {
    (void)route;
    (void)previous;
  }
  virtual void didRemove(Route* route, Route* previous) {
    (void)route;
    (void)previous;
  }
  virtual void didReplace(Route* newRoute, Route* oldRoute) {
    (void)newRoute;
    (void)oldRoute;
  }
};

}  // namespace zota
