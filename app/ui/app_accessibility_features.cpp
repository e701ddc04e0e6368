#include "app/ui/app_accessibility_features.h"

#include "app/ui/widget_scope.h"

namespace zota {

AppAccessibilityFeatures appAccessibilityFeaturesOf(const QWidget* context) {
  return scopeOf<AppAccessibilityFeatures>(context).value_or(AppAccessibilityFeatures{});
}

void setApplicationAccessibilityFeatures(const AppAccessibilityFeatures& features) {
  provideApplicationScope(features);
}

}  // namespace zota
