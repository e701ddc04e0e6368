// The rotating gradient outline that marks content under review by the assistant.
//
// A value type: the rotation is a fraction of a full turn. The assistant's review frame animates it
// continuously, so the colours run around the outline; shouldRepaint keeps that cheap when a frame asks
// for the same value again. A rotation that is not a number always repaints (it never equals itself).
#pragma once

#include <QConicalGradient>
#include <QSizeF>

class QPainter;

namespace zota {

class GradientBorderPainter {
 public:
  static constexpr qreal strokeWidth = 3.0;
  static constexpr qreal cornerRadius = 3.0;

  explicit GradientBorderPainter(qreal rotation = 0.0) : rotation_(rotation) {}

  qreal rotation() const { return rotation_; }
  bool shouldRepaint(const GradientBorderPainter& previous) const;

  // The sweep over the whole size, turned clockwise by rotation × 2π.
  QConicalGradient gradient(const QSizeF& size) const;
  void paint(QPainter& painter, const QSizeF& size) const;

 private:
  qreal rotation_;
};

}  // namespace zota
