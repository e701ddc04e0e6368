#include "app/ui/painters/brand_tag_tail_painter.h"

#include <QPainter>

namespace zota {

QPainterPath BrandTagTailPainter::tailPath(const QSizeF& size) {
  const qreal h = size.height();
  QPainterPath path(QPointF(0, h - 3));
  path.lineTo(2.3, h + 2.3);
  path.lineTo(2.3, h - 3);
  path.closeSubpath();
  return path;
}

void BrandTagTailPainter::paint(QPainter& painter, const QSizeF& size) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(tailPath(size), color_);
  painter.restore();
}

}  // namespace zota
