// RouteBarrier: how a navigator shows a pop-up route — an overlay entry over the navigator's area that
// dims what lies below, holds the route's content where the route places it, takes the keyboard focus
// and keeps Tab inside, closes the route on a barrier tap (when dismissible), on Escape (when the route
// allows popping) and, for bottom sheets, on a downward drag. A nested navigator's barrier extends its
// dimming over the rest of the outer navigator's area (a tap there counts as a barrier tap), so a modal
// dims everything below it, not just its own stack. Internal to Navigator.
#pragma once

#include "app/ui/app_state/floating_launcher_cover.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <utility>

namespace zota {

class Navigator;
class Route;

class RouteBarrier : public QWidget {
  Q_OBJECT

 public:
  RouteBarrier(Route* route, QWidget* parent);
  ~RouteBarrier() override;

  Route* route() const { return route_; }
  void placeContent();
  void takeFocus();
  // Keeps the floating launcher hidden until the barrier goes (releaseLauncher or destruction).
  void keepLauncherHidden(FloatingLauncherCover* cover) { launcherHide_ = FloatingLauncherHide(cover); }
  void releaseLauncher() { launcherHide_.release(); }
  // Dims the part of `outer`'s area that lies outside this barrier while the barrier is visible.
  void extendScrimOver(Navigator* outer);
  // A tap on the dimming outside the content: closes the route when dismissible.
  void dismissByBarrierTap();
  // The route is taken off: the rest of the click that closed it (the second click of a double click)
  // is dropped instead of reaching what the barrier covered.
  void holdBackTheClosingClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<Route> route_;
  QPointer<QWidget> content_;
  bool pressedOnBarrier_ = false;
  bool dragging_ = false;
  int dragStartY_ = 0;
  int dragOffset_ = 0;
  FloatingLauncherHide launcherHide_;
  QPointer<QWidget> outerScrim_;
  // The window's last mouse release while the barrier was shown: where and when.
  QPointer<QWindow> watchedWindow_;
  std::optional<std::pair<QPointF, quint64>> lastRelease_;
};

}  // namespace zota
