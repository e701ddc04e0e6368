// The glass surface of the iOS sheet style. The desktop never uses that style, so it shows its child
// unchanged; the radius and tint are kept for callers that pass them.
#pragma once

#include <QColor>
#include <QVBoxLayout>
#include <QWidget>

namespace zota {

class LiquidGlassSurface : public QWidget {
  Q_OBJECT

 public:
  LiquidGlassSurface(QWidget* child, qreal borderRadius = 0, QColor tint = {}, QWidget* parent = nullptr)
      : QWidget(parent), borderRadius_(borderRadius), tint_(tint) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) layout->addWidget(child);
  }
  qreal borderRadius() const { return borderRadius_; }
  QColor tint() const { return tint_; }

 private:
  qreal borderRadius_;
  QColor tint_;
};

}  // namespace zota
