#include "app/ui/painters/gradient_border_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zota {

bool GradientBorderPainter::shouldRepaint(const GradientBorderPainter& previous) const {
  // NaN compares unequal to everything, itself included, so it always repaints.
  return !(rotation_ == previous.rotation_);
}

QConicalGradient GradientBorderPainter::gradient(const QSizeF& size) const {
  // The sweep runs clockwise on screen; Qt's conical gradient runs counter-clockwise, so the stops are
  // mirrored (f -> 1 - f) and the start angle turns the other way.
  const qreal turn = std::isfinite(rotation_) ? rotation_ : 0.0;
  QConicalGradient gradient(QPointF(size.width() / 2, size.height() / 2), -turn * 360.0);
  const QColor blue = QColor::fromRgba(0xFF2378FF);
  gradient.setColorAt(0.0, blue);
  gradient.setColorAt(1.0 - 0.72, QColor::fromRgba(0xFFB64CFF));
  gradient.setColorAt(1.0 - 0.36, QColor::fromRgba(0xFF7357FF));
  gradient.setColorAt(1.0, blue);
  return gradient;
}

void GradientBorderPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (size.width() <= 0 || size.height() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal inset = strokeWidth / 2;
  const QRectF stroke = QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset);
  QPen pen(QBrush(gradient(size)), strokeWidth);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(stroke, cornerRadius, cornerRadius);
  painter.restore();
}

}  // namespace zota
