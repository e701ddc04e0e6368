// Whether a view on screen may run its periodic refreshes: its route is not covered by a page route on any
// navigator around it, and the shell tab around it is the selected one. This stands in for the toolkit's
// ticker-mode scopes: hidden routes and tabs switch their tickers off; pop-ups over a page do not.
//
// ScreenTickerWatch tells a view when the answer may have changed: a navigator around it changed its
// routes, the tab scope around it changed its flag, or the view was shown, hidden or moved. It finds the
// navigators and the scope again on every such event, so a view made before it was placed follows the
// tree it ends up in. The callback runs after the event that caused it. UI thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace zota {

bool isScreenTickerActive(const QWidget* context);

class ScreenTickerWatch : public QObject {
  Q_OBJECT

 public:
  ScreenTickerWatch(QWidget* view, std::function<void()> changed);
  ~ScreenTickerWatch() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void report();

  QPointer<QWidget> view_;
  std::function<void()> changed_;
  std::vector<QMetaObject::Connection> connections_;
  bool reportQueued_ = false;
};

}  // namespace zota
