#include "app/ui/theme/surrounding_theme.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zota {

namespace {

class SurroundingThemeFollower : public QObject {
 public:
  SurroundingThemeFollower(QWidget* widget, std::function<AppTheme(AppBrightness)> themeFor)
      : QObject(widget), widget_(widget), themeFor_(std::move(themeFor)) {
    widget->installEventFilter(this);
    follow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange ||
                               event->type() == QEvent::Show)) {
      follow();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void follow() {
    if (!widget_ || applying_) return;
    const AppBrightness brightness = surroundingBrightnessOf(widget_);
    if (applied_ == brightness) return;
    applied_ = brightness;
    // Applying sends StyleChange through the subtree, this widget first.
    applying_ = true;
    applyAppTheme(widget_, themeFor_(brightness));
    applying_ = false;
  }

  QPointer<QWidget> widget_;
  std::function<AppTheme(AppBrightness)> themeFor_;
  std::optional<AppBrightness> applied_;
  bool applying_ = false;
};

}  // namespace

AppBrightness surroundingBrightnessOf(const QWidget* widget) { return appBrightnessOf(widget ? widget->parentWidget() : nullptr); }

void followSurroundingTheme(QWidget* widget, std::function<AppTheme(AppBrightness)> themeFor) {
  if (widget) new SurroundingThemeFollower(widget, std::move(themeFor));
}

}  // namespace zota
