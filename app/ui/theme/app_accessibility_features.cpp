#include "app/ui/theme/app_accessibility_features.h"

#include "app/ui/state/widget_scope.h"

namespace zota {

AppAccessibilityFeatures appAccessibilityFeaturesOf(const QWidget* context) {
  return scopeOf<AppAccessibilityFeatures>(context).value_or(AppAccessibilityFeatures{});
}

void setApplicationAccessibilityFeatures(const AppAccessibilityFeatures& features) {
  const AppAccessibilityFeatures before = appAccessibilityFeaturesOf(nullptr);
  provideApplicationScope(features);
  if (!(before == features)) emit AppAccessibilityNotifier::instance().changed();
}

AppAccessibilityNotifier& AppAccessibilityNotifier::instance() {
  static auto* notifier = new AppAccessibilityNotifier;
  return *notifier;
}

}  // namespace zota

#include "moc_app_accessibility_features.cpp"
