// LifeStyleTag: one catalog tag drawn in its style's template ("plain", "brand", "flame", "rank"; any
// other template draws as plain), every measure times the scale. The object name is "life-style-" and the
// style's template as the catalog gives it. The colours are the catalog's own, in both themes.
//
// Single line: the text is cut to one line with an ellipsis when the tag gets less than its natural width;
// otherwise it wraps (heightForWidth). A "brand" tag keeps room below itself for its accent tail.
// UI thread only.
#pragma once

#include "app/community/records/landmark_style.h"

#include <QWidget>

namespace zota {

// The measures of one template, in logical pixels for scale 1.
struct LifeStyleTagMetrics {
  qreal radius = 1.7;
  qreal paddingX = 5;
  qreal paddingY = 0.8;
  bool border = true;
  bool semibold = false;
  bool rankExtras = false;  // leading badge, trailing chevron, space at the end
};

LifeStyleTagMetrics lifeStyleTagMetrics(const QString& templateName);

class LifeStyleTag : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kFontSize = 12;
  static constexpr qreal kLineHeight = 1.18;
  static constexpr qreal kBadgeWidth = 25.3;
  static constexpr qreal kBadgeHeight = 17.3;
  static constexpr qreal kBadgeGap = 4;
  static constexpr qreal kChevronGap = 6;
  static constexpr qreal kChevronSize = 15;
  static constexpr qreal kRankEndSpace = 5;
  static constexpr qreal kBrandTail = 2.3;

  LifeStyleTag(QString text, LandmarkStyle style, qreal scale, bool singleLine, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  const LandmarkStyle& style() const { return style_; }
  qreal scale() const { return scale_; }
  bool isSingleLine() const { return singleLine_; }
  // The box around the text, without the brand tail below it.
  QSizeF naturalBoxSize() const;
  // The box fill as painted (the flame template lays its accent over the background).
  QColor boxFill() const;
  // The text as painted at the current width (elided when single line and short of room).
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return !singleLine_; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont textFont() const;
  qreal lineHeight() const;
  qreal extrasWidth() const;
  qreal tailRoom() const;
  qreal textRoom(qreal width) const;

  QString text_;
  LandmarkStyle style_;
  qreal scale_;
  bool singleLine_;
  LifeStyleTagMetrics metrics_;
};

}  // namespace zota
