#include "app/ui/kit/loading_indicator_suppression.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace zota {

LoadingIndicatorSuppression::LoadingIndicatorSuppression(QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child) setChild(child);
}

void LoadingIndicatorSuppression::setChild(QWidget* child) {
  if (child_ == child) return;
  if (child_) child_->deleteLater();
  child_ = child;
  if (child) layout()->addWidget(child);
}

void LoadingIndicatorSuppression::setSuppressed(bool suppressed) {
  if (suppressed_ == suppressed) return;
  suppressed_ = suppressed;
  notifyLoadingSuppressionChanged(this);
}

bool loadingIndicatorsSuppressed(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (auto* scope = qobject_cast<const LoadingIndicatorSuppression*>(widget)) return scope->isSuppressed();
  }
  return false;
}

QEvent::Type loadingSuppressionChangeEvent() {
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

void notifyLoadingSuppressionChanged(QWidget* root) {
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    QEvent event(loadingSuppressionChangeEvent());
    QCoreApplication::sendEvent(widget, &event);
  }
}

}  // namespace zota

#include "moc_loading_indicator_suppression.cpp"
