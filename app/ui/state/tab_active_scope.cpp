/*
 * Holds a tab's selected flag next to the page it applies to, and lets widgets below find it by
 * walking up their parents. Pages read the flag on demand and listen to the signal for later
 * changes.
 */
#include "app/ui/state/tab_active_scope.h"

#include "app/base/enum_text.h"

#include <QVBoxLayout>

namespace zota {

TabActiveScope::TabActiveScope(AppTab tab, bool active, QWidget* parent) : QWidget(parent), tab_(tab), active_(active) {
  setObjectName(QStringLiteral("tab-active-scope-") + enumValueName(tab));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void TabActiveScope::setActive(bool active) {
  if (active_ == active) return;
  // Stored before the signal goes out, so a slot that reads isActive already sees the new value.
  active_ = active;
  emit activeChanged(active);
}

void TabActiveScope::setContent(QWidget* content) {
  if (content_ == content) return;
  // The replaced page is destroyed at once, which also takes it out of the layout; passing null
  // just empties the slot.
  delete content_;
  content_ = content;
  if (content_) layout()->addWidget(content_);
  updateGeometry();
}

TabActiveScope* TabActiveScope::of(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (auto* scope = qobject_cast<TabActiveScope*>(const_cast<QWidget*>(widget))) return scope;
  }
  return nullptr;
}

// An empty slot is a box of zero size.
QSize TabActiveScope::sizeHint() const { return content_ ? QWidget::sizeHint() : QSize(0, 0); }
QSize TabActiveScope::minimumSizeHint() const { return content_ ? QWidget::minimumSizeHint() : QSize(0, 0); }

bool isTabActiveOf(const QWidget* context) {
  const TabActiveScope* scope = TabActiveScope::of(context);
  return !scope || scope->isActive();
}

}  // namespace zota

#include "moc_tab_active_scope.cpp"
