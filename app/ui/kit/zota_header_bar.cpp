#include "app/ui/kit/zota_header_bar.h"

#include <QVBoxLayout>

namespace zota {

ZotaHeaderBar::ZotaHeaderBar(qreal scale, QWidget* parent) : QWidget(parent), scale_(scale) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void ZotaHeaderBar::setChild(QWidget* child) {
  if (child_) child_->deleteLater();
  child_ = child;
  if (child) layout()->addWidget(child);
}

qreal ZotaHeaderBar::scaleOf(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (auto* bar = qobject_cast<const ZotaHeaderBar*>(widget)) return bar->scale();
  }
  return 1.0;
}

}  // namespace zota

#include "moc_zota_header_bar.cpp"
