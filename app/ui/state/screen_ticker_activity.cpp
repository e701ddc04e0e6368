/*
 * Answers whether a widget's periodic work may run by climbing outwards through nested navigators,
 * then asking the nearest tab scope. The watch gathers route, tab and visibility changes into one
 * queued callback. It does not work out the answer itself, so the callback has to ask again.
 */
#include "app/ui/state/screen_ticker_activity.h"

#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/tab_active_scope.h"

#include <QEvent>

namespace zota {

bool isScreenTickerActive(const QWidget* context) {
  if (!context) return false;
  for (Route* route = Route::of(context); route;) {
    Navigator* navigator = route->navigator();
    if (!navigator) return false;  // already off its stack
    const QList<Route*>& routes = navigator->routes();
    // Looks just at routes stacked above this one. With [page, dialog] and the page asking, the
    // scan starts at index 1 and a dialog that is no page route does not stop the tickers.
    for (qsizetype index = routes.indexOf(route) + 1; index < routes.size(); ++index) {
      if (routes[index]->isPageRoute()) return false;
    }
    route = Route::of(navigator);
  }
  return isTabActiveOf(context);
}

ScreenTickerWatch::ScreenTickerWatch(QWidget* view, std::function<void()> changed)
    : QObject(view), view_(view), changed_(std::move(changed)) {
  view->installEventFilter(this);
  follow();
}

ScreenTickerWatch::~ScreenTickerWatch() {
  for (const auto& connection : connections_) disconnect(connection);
}

bool ScreenTickerWatch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ParentChange:
        follow();
        report();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void ScreenTickerWatch::follow() {
  // Old connections go first; a moved view would otherwise keep hearing its former ancestors, and
  // a repeated call would double the reports.
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  if (!view_) return;
  for (QWidget* widget = view_->parentWidget(); widget; widget = widget->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(widget)) {
      connections_.push_back(connect(navigator, &Navigator::routesChanged, this, &ScreenTickerWatch::report));
    }
  }
  if (TabActiveScope* scope = TabActiveScope::of(view_)) {
    connections_.push_back(connect(scope, &TabActiveScope::activeChanged, this, &ScreenTickerWatch::report));
  }
}

void ScreenTickerWatch::report() {
  if (reportQueued_) return;
  reportQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the callback runs, so a change made inside it queues another report.
        reportQueued_ = false;
        if (view_ && changed_) changed_();
      },
      Qt::QueuedConnection);
}

}  // namespace zota

#include "moc_screen_ticker_activity.cpp"
