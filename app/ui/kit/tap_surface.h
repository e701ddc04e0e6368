// The kit's tappable surface: a rounded rectangle with a fill and a 1 px border picked from the tokens in
// force, hover and press feedback while tappable, and keyboard activation (Space or Enter) when focused.
//
// Cards, rows and menu entries build on it. Colour changes (a new fill, a theme change) animate over
// the transition time (none when animations are disabled). tapped is emitted on a release inside the
// surface, only while tappable; a surface without a tap action shows no feedback. UI thread only.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace zota {

class TapSurface : public QWidget {
  Q_OBJECT

 public:
  using ColorPicker = std::function<QColor(const AppThemeTokens&)>;

  explicit TapSurface(QWidget* parent = nullptr);

  void setFill(ColorPicker fill);
  void setBorder(ColorPicker border);  // none: no border
  void setRadius(qreal radius);
  void setBorderWidth(qreal width);
  qreal radius() const { return radius_; }
  qreal borderWidth() const { return borderWidth_; }
  void setTransitionMilliseconds(int milliseconds) { transition_ = milliseconds; }

  bool isTappable() const { return tappable_; }
  void setTappable(bool tappable);
  // The feedback tint over the fill while hovered or pressed (default: the text colour at 5 % / 10 %).
  void setFeedback(ColorPicker feedback) { feedback_ = std::move(feedback); }

  // The colours painted now (target colours once the transition is over).
  QColor shownFill() const;
  QColor shownBorder() const;

 signals:
  void tapped();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The outline the surface paints (the whole widget by default).
  virtual QRectF surfaceRect() const;
  // Paints on top of the fill, below the children (default: nothing).
  virtual void paintDecoration(QPainter& painter);
  void retarget();

 private:
  ColorPicker fill_;
  ColorPicker border_;
  ColorPicker feedback_;
  qreal radius_ = 12;
  qreal borderWidth_ = 1;
  int transition_ = 200;
  bool tappable_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  QColor fromFill_, fromBorder_, toFill_, toBorder_;
  QVariantAnimation* animation_;
};

}  // namespace zota
