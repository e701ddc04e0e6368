// ShimmerText: a line of text over which a band of the highlight colour sweeps from left to right every
// 2 s: a linear gradient of the base, highlight and base colours at stops 0, 0.5 and 1, running from
// 6t − 3 to 6t − 1 across the width (−1 the left edge, 1 the right, t the animation value).
// updateLoopingAnimation runs it only while the view is active and not still, the application is resumed
// (or its state unknown), the window's accessibility settings allow animations and its screen's tickers
// are on (shown, its route on top, its tab selected: isScreenTickerActive); otherwise it stops where it is
// and goes on from there later, and a running sweep is never restarted. It re-checks on every setter,
// lifecycle change, change of the application's accessibility features, show, hide, route or tab change
// and theme change. The lifecycle is the one set, else the AppLifecycleSource of the nearest service scope
// (the app root provides the application's), looked up again when the widget is shown or moved.
// Wraps to its width. UI thread only.
#pragma once

#include "app/base/app_lifecycle.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace zota {

class ShimmerText : public QWidget {
  Q_OBJECT

 public:
  explicit ShimmerText(QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setActive(bool active);
  void setStill(bool still);
  void setColors(const QColor& base, const QColor& highlight);
  const QColor& baseColor() const { return base_; }
  // Overrides the scope's source. With neither, the application's state is taken as unknown, which counts
  // as resumed.
  void setLifecycleSource(AppLifecycleSource* source);
  AppLifecycleSource* lifecycleSource() const { return lifecycle_; }

  bool isAnimating() const { return animating_; }
  bool isResumed() const { return resumed_; }
  qreal animationValue() const;
  void updateLoopingAnimation();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void followLifecycle(AppLifecycleSource* source);
  void followScopeLifecycle();

  QString text_;
  bool active_ = false;
  bool still_ = false;
  bool resumed_ = true;
  bool animating_ = false;
  QColor base_;
  QColor highlight_;
  QPointer<AppLifecycleSource> lifecycle_;
  bool lifecycleSet_ = false;
  QMetaObject::Connection lifecycleConnection_;
  QVariantAnimation* animation_;
};

}  // namespace zota
