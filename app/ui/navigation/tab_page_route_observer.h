// TabPageRouteObserver: counts the page routes of a tab's nested stack and asks for a check after the
// frame whenever the stack changed.
//
// Only page routes enter the set; dialogs, sheets, menus and other pop-ups never do. Every change
// schedules its own post-frame check (several may run after one frame); a check does nothing once the
// guard object (the host) is gone. UI thread only.
#pragma once

#include "app/ui/navigation/route_observer.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

namespace zota {

class TabPageRouteObserver : public RouteObserver {
 public:
  // `onChange` runs after the frame of each change, while `guard` exists.
  TabPageRouteObserver(const QObject* guard, std::function<void()> onChange);

  const QSet<const Route*>& pageRoutes() const { return pageRoutes_; }

  void didPush(Route* route, Route* previous) override;
  void didPop(Route* route, Route* previous) override;
  void didRemove(Route* route, Route* previous) override;
  void didReplace(Route* newRoute, Route* oldRoute) override;

 private:
  void scheduleCheck();

  QPointer<const QObject> guard_;
  std::function<void()> onChange_;
  QSet<const Route*> pageRoutes_;
};

}  // namespace zota
