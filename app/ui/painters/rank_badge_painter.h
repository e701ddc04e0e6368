// The ranking glyph of the campus-life style tags: the character "榜" between two laurel sprays of four
// leaves, drawn on a 24 × 24 design grid that is centred in the size and fills its height.
// Value type; repaints when the style name, the colour or the font family changes.
#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>

class QPainter;

namespace zota {

class RankBadgePainter {
 public:
  RankBadgePainter(QString styleName, QColor color, QString fontFamily)
      : styleName_(std::move(styleName)), color_(color), fontFamily_(std::move(fontFamily)) {}

  const QString& styleName() const { return styleName_; }
  const QColor& color() const { return color_; }
  const QString& fontFamily() const { return fontFamily_; }

  bool shouldRepaint(const RankBadgePainter& previous) const;
  void paint(QPainter& painter, const QSizeF& size) const;

 private:
  QString styleName_;
  QColor color_;
  QString fontFamily_;
};

}  // namespace zota
