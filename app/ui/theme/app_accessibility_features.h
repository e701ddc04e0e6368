// The platform's accessibility requests that the controls follow: "disable animations" and "high contrast".
//
// Qt 6.4 cannot read them; the desktop settings layer provides them application-wide, a test or a screen
// may provide them for a subtree (widget_scope.h). Without a provider every feature is off. Most controls
// read them when an animation starts; a looping one follows AppAccessibilityNotifier, which tells when the
// application-wide value really changed.
#pragma once

#include <QObject>
#include <QWidget>

namespace zota {

struct AppAccessibilityFeatures {
  bool disableAnimations = false;
  // Surfaces drop translucency and blur for plain colours with borders.
  bool highContrast = false;

  friend bool operator==(const AppAccessibilityFeatures&, const AppAccessibilityFeatures&) = default;
};

AppAccessibilityFeatures appAccessibilityFeaturesOf(const QWidget* context);
void setApplicationAccessibilityFeatures(const AppAccessibilityFeatures& features);

class AppAccessibilityNotifier : public QObject {
  Q_OBJECT

 public:
  // Process-wide, created on first use. UI thread only.
  static AppAccessibilityNotifier& instance();

 signals:
  void changed();
};

}  // namespace zota
