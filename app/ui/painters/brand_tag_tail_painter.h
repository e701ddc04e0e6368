// The little tail that hangs below the lower left corner of a brand-style tag. It is painted behind the
// tag, so it overflows the size it is given by 2.3 below. Value type; repaints only for a new colour.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>

class QPainter;

namespace zota {

class BrandTagTailPainter {
 public:
  explicit BrandTagTailPainter(QColor color) : color_(color) {}

  const QColor& color() const { return color_; }
  bool shouldRepaint(const BrandTagTailPainter& previous) const { return color_ != previous.color_; }

  static QPainterPath tailPath(const QSizeF& size);
  void paint(QPainter& painter, const QSizeF& size) const;

 private:
  QColor color_;
};

}  // namespace zota
