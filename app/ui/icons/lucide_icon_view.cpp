#include "app/ui/icons/lucide_icon_view.h"

#include <QPainter>

namespace zota {

LucideIconView::LucideIconView(char32_t codePoint, int size, ColorPicker color, QWidget* parent, LucideWeight weight)
    : QWidget(parent), codePoint_(codePoint), size_(size), color_(std::move(color)), weight_(weight) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LucideIconView::setCodePoint(char32_t codePoint) {
  codePoint_ = codePoint;
  update();
}

void LucideIconView::setColorPicker(ColorPicker color) {
  color_ = std::move(color);
  update();
}

void LucideIconView::setIconSize(int size) {
  size_ = size;
  setFixedSize(size, size);
  update();
}

QColor LucideIconView::shownColor() const {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  return color_ ? color_(tokens) : tokens.textPrimary;
}

void LucideIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor color = shownColor();
  if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.38);
  const int side = std::min(width(), height());
  const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
  paintLucideIcon(painter, square, codePoint_, color, weight_);
}

}  // namespace zota

#include "moc_lucide_icon_view.cpp"
