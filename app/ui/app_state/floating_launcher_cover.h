// FloatingLauncherCover: what a screen may do to the floating assistant launcher without knowing the
// launcher: keep it hidden while the screen covers it, keep it off an area the screen reserves at the
// bottom, and learn where the button rests so that its own actions stay clear of it. The launcher state
// implements it and the root provides it in the widget scope under this interface: a screen below the
// composition root looks it up with serviceScopeOf and holds the hide it gives (a hide made from a null
// cover holds nothing). UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>

#include <optional>

namespace zota {

class FloatingLauncherCover;

// Keeps the launcher hidden while it is held; release() (or destruction) lowers the count once.
class FloatingLauncherHide {
 public:
  FloatingLauncherHide() = default;
  explicit FloatingLauncherHide(FloatingLauncherCover* cover);
  ~FloatingLauncherHide() { release(); }
  FloatingLauncherHide(FloatingLauncherHide&& other) noexcept;
  FloatingLauncherHide& operator=(FloatingLauncherHide&& other) noexcept;
  FloatingLauncherHide(const FloatingLauncherHide&) = delete;
  FloatingLauncherHide& operator=(const FloatingLauncherHide&) = delete;

  bool isHeld() const { return held_; }
  void release();

 private:
  QPointer<FloatingLauncherCover> cover_;
  bool held_ = false;
};

class FloatingLauncherCover : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~FloatingLauncherCover() override;

  FloatingLauncherHide hideFloatingLauncher() { return FloatingLauncherHide(this); }
  // The area an open panel reserves at the bottom, as a rectangle or a height, with its owner's token; a
  // release by any other owner does nothing.
  virtual void registerLauncherObstacle(const void* owner, std::optional<QRectF> rect, double height = 0) = 0;
  virtual void releaseLauncherObstacle(const void* owner) = 0;

  // The button's resting place in its window's coordinates; none while it is hidden. The launcher's layer
  // reports it after each placement.
  const std::optional<QRect>& launcherArea() const { return launcherArea_; }
  void setLauncherArea(std::optional<QRect> area);

 signals:
  void launcherAreaChanged();

 protected:
  virtual void raiseHideCount() = 0;
  virtual void lowerHideCount() = 0;

 private:
  friend class FloatingLauncherHide;
  std::optional<QRect> launcherArea_;
};

}  // namespace zota
