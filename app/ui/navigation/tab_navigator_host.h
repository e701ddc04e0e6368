// TabNavigatorHost: the nested page stack of the home and schedule tabs.
//
// The host's first route is a page route holding the tab's page (built once by the shell); pages pushed
// from within the tab open on this stack, inside the tab's area. While the tab is active the host takes the
// back action to its stack (handleBackAction); otherwise the action is not its own. After the frame of a
// stack change it reports, when the answer changed, whether the stack holds more than one page
// (onCanGoBackChanged, and the canGoBackChanged signal); dialogs and sheets never count. The object name
// is the key ("home-navigation-stack", "schedule-navigation-stack"). UI thread only.
#pragma once

#include "app/ui/navigation/tab_page_route_observer.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace zota {

class Navigator;

class TabNavigatorHost : public QWidget {
  Q_OBJECT

 public:
  TabNavigatorHost(const QString& key, QWidget* page, bool active, std::function<void(bool)> onCanGoBackChanged,
                   QWidget* parent = nullptr);
  ~TabNavigatorHost() override;

  Navigator* navigator() const { return navigator_; }
  bool isActive() const { return active_; }
  void setActive(bool active) { active_ = active; }
  bool lastCanGoBack() const { return lastCanGoBack_; }
  const TabPageRouteObserver& observer() const { return *observer_; }

  // The platform's back action: pops the nested stack's top route when active and the route allows it.
  // Returns false when the action is not handled here (inactive, or nothing above the tab's page).
  bool handleBackAction();

 signals:
  void canGoBackChanged(bool canGoBack);

 private:
  void check();

  Navigator* navigator_;
  bool active_;
  bool lastCanGoBack_ = false;
  std::function<void(bool)> onCanGoBackChanged_;
  std::unique_ptr<TabPageRouteObserver> observer_;
};

}  // namespace zota
