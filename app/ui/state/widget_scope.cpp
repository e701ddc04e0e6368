/*
 * Stores scope values as dynamic properties and finds them again by walking up the parents.
 */
#include "app/ui/state/widget_scope.h"

namespace zota::scope_detail {

QVariant nearestValue(const QWidget* context, const QByteArray& key, bool includeApplication) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    QVariant value = widget->property(key.constData());
    // The first valid value ends the walk, even one holding a cleared service pointer, so a
    // destroyed service still hides providers further up.
    if (value.isValid()) return value;
  }
  if (!includeApplication) return {};
  const QCoreApplication* app = QCoreApplication::instance();
  return app ? app->property(key.constData()) : QVariant();
}

void setValue(QObject* provider, const QByteArray& key, const QVariant& value) {
  if (!provider) return;
  // An invalid value removes the dynamic property.
  provider->setProperty(key.constData(), value);
}

}  // namespace zota::scope_detail
