/*
 * Keeps one child centred and no wider than a limit, and answers the outer layout's size questions
 * from the child's own.
 */
#include "app/ui/kit/zota_page_width.h"

#include <QEvent>

namespace zota {

ZotaPageWidth::ZotaPageWidth(QWidget* child, int maxWidth, QWidget* parent)
    : QWidget(parent), child_(child), maxWidth_(maxWidth) {
  child->setParent(this);
  child->show();
}

QSize ZotaPageWidth::sizeHint() const {
  const QSize hint = child_->sizeHint();
  return {std::min(hint.width(), maxWidth_), hint.height()};
}

QSize ZotaPageWidth::minimumSizeHint() const { return child_->minimumSizeHint(); }

bool ZotaPageWidth::hasHeightForWidth() const { return child_->hasHeightForWidth(); }

int ZotaPageWidth::heightForWidth(int width) const { return child_->heightForWidth(std::min(width, maxWidth_)); }

void ZotaPageWidth::place() {
  // At 1600 wide with a limit of 1440 the child starts at x = 80; at 1000 it starts at 0.
  const int width = std::min(this->width(), maxWidth_);
  child_->setGeometry((this->width() - width) / 2, 0, width, height());
}

void ZotaPageWidth::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

bool ZotaPageWidth::event(QEvent* event) {
  // The child sits in no layout, so its changed size hint arrives here and is passed up.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

}  // namespace zota

#include "moc_zota_page_width.cpp"
