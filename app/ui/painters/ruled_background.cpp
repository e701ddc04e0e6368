#include "app/ui/painters/ruled_background.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace zota {

RuledBackground::RuledBackground(QWidget* parent) : QWidget(parent) {}

void RuledBackground::setChild(QWidget* child) {
  if (child_ && child_ != child) child_->deleteLater();
  child_ = child;
  if (child) {
    child->setParent(this);
    child->setGeometry(rect());
    child->show();
  }
  follow(scrollBar_);
}

void RuledBackground::setScrollBar(QScrollBar* scrollBar) {
  scrollBar_ = scrollBar;
  follow(scrollBar);
}

QScrollBar* RuledBackground::followedScrollBar() const { return followed_; }

void RuledBackground::follow(QScrollBar* scrollBar) {
  QScrollBar* target = scrollBar;
  if (!target && child_) {
    auto* area = qobject_cast<QAbstractScrollArea*>(child_.data());
    if (!area) area = child_->findChild<QAbstractScrollArea*>();
    if (area) target = area->verticalScrollBar();
  }
  if (target == followed_) return;
  disconnect(scrollConnection_);
  followed_ = target;
  if (target) scrollConnection_ = connect(target, &QScrollBar::valueChanged, this, [this] { update(); });
  update();
}

void RuledBackground::setTopOffset(qreal offset) {
  topOffset_ = offset;
  update();
}

void RuledBackground::setLineSpacing(qreal spacing) {
  lineSpacing_ = spacing;
  update();
}

void RuledBackground::setLinePositions(std::optional<QList<qreal>> positions) {
  linePositions_ = std::move(positions);
  update();
}

void RuledBackground::setFillColor(const QColor& color) {
  fillColor_ = color;
  update();
}

void RuledBackground::setLineColor(const QColor& color) {
  lineColor_ = color;
  update();
}

qreal RuledBackground::scrollPosition() const { return followed_ ? followed_->value() : 0.0; }

QRectF RuledBackground::bandRect() const {
  const qreal top = std::max<qreal>(0, topOffset_ - scrollPosition());
  const qreal bottom = height();
  if (bottom <= top) return QRectF(0, top, width(), 0);
  return QRectF(0, top, width(), bottom - top);
}

QList<qreal> RuledBackground::ruledLines() const {
  const QRectF band = bandRect();
  const qreal scroll = scrollPosition();
  QList<qreal> lines;
  auto take = [&](qreal content) {
    const qreal y = content - scroll;
    if (y >= band.top() && y < band.bottom()) lines.append(y);
  };
  if (linePositions_) {
    for (qreal position : *linePositions_) take(position);
  } else if (lineSpacing_ > 0) {
    // Multiples of the spacing that land inside the band.
    for (qreal k = std::ceil((band.top() + scroll) / lineSpacing_); k * lineSpacing_ - scroll < band.bottom(); ++k) {
      take(k * lineSpacing_);
    }
  }
  return lines;
}

void RuledBackground::paintEvent(QPaintEvent*) {
  const QRectF band = bandRect();
  QPainter painter(this);
  painter.fillRect(band, fillColor_);
  QColor faint = lineColor_;
  faint.setAlphaF(lineColor_.alphaF() * 0.24);
  for (qreal y : ruledLines()) painter.fillRect(QRectF(band.left(), y, band.width(), 1), faint);
  if (band.height() >= 1) {
    painter.setPen(QPen(lineColor_, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(band.adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

void RuledBackground::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (child_) child_->setGeometry(rect());
}

}  // namespace zota

#include "moc_ruled_background.cpp"
