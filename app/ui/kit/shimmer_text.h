// ShimmerText: a line of text over which a band of the highlight colour sweeps from left to right every
// 2 s: a linear gradient of the base, highlight and base colours at stops 0, 0.5 and 1, running from
// 6t − 3 to 6t − 1 across the width (−1 the left edge, 1 the right, t the animation value).
// updateLoopingAnimation runs it only while the view is active and not still, the application is resumed
// (or its state unknown), the window's accessibility settings allow animations and the widget is shown;
// otherwise it stops where it is, and a running sweep is never restarted. It re-checks on every setter,
// lifecycle change, show, hide and theme change. Wraps to its width. UI thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace zota {

class AppLifecycleSource;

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
  // None: the application's state is taken as unknown, which counts as resumed.
  void setLifecycleSource(AppLifecycleSource* source);

  bool isAnimating() const { return animating_; }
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
  QString text_;
  bool active_ = false;
  bool still_ = false;
  bool resumed_ = true;
  bool animating_ = false;
  QColor base_;
  QColor highlight_;
  QPointer<AppLifecycleSource> lifecycle_;
  QMetaObject::Connection lifecycleConnection_;
  QVariantAnimation* animation_;
};

}  // namespace zota
