/*
 * Draws a bold character and two mirrored columns of four leaves in 24-unit coordinates. paint()
 * first maps that grid onto the given size, so the later numbers are grid units, and the outer
 * save and restore keep the mapping from the caller.
 */
#include "app/ui/painters/rank_badge_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace zota {

bool RankBadgePainter::shouldRepaint(const RankBadgePainter& previous) const {
  return styleName_ != previous.styleName_ || color_ != previous.color_ || fontFamily_ != previous.fontFamily_;
}

void RankBadgePainter::paint(QPainter& painter, const QSizeF& size) const {
  if (size.height() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The shift comes before the scale because it is in the caller's units: 72 × 24 moves the grid
  // right by 24.
  painter.translate((size.width() - size.height()) / 2, 0);
  painter.scale(size.height() / 24.0, size.height() / 24.0);

  QFont font(fontFamily_);
  font.setPixelSize(15);
  font.setWeight(QFont::Bold);
  const QString glyph = QStringLiteral("榜");
  const QFontMetricsF metrics(font);
  const qreal textWidth = metrics.horizontalAdvance(glyph);
  const qreal textHeight = metrics.height();
  painter.setFont(font);
  painter.setPen(color_);
  painter.drawText(QRectF((24 - textWidth) / 2, (24 - textHeight) / 2, textWidth, textHeight),
                   Qt::AlignLeft | Qt::AlignTop, glyph);

  QColor leaf = color_;
  leaf.setAlphaF(color_.alphaF() * 0.72);
  painter.setPen(Qt::NoPen);
  painter.setBrush(leaf);
  for (const int side : {-2, 2}) {
    for (int index = 0; index < 4; ++index) {
      painter.save();
      // Each leaf starts again from the grid's own transform. Centres run from 6 down to 15.6, and
      // the tilt grows from 1.3 to 1.9 radians.
      painter.translate(side < 0 ? -2.0 : 26.0, 6.0 + 3.2 * index);
      // Radians to Qt's degrees; the sign of the side mirrors the two sprays.
      painter.rotate((0.65 + 0.1 * index) * side * 180.0 / M_PI);
      painter.drawEllipse(QRectF(QPointF(-0.7, -1.8), QPointF(0.7, 1.8)));
      painter.restore();
    }
  }
  painter.restore();
}

}  // namespace zota
