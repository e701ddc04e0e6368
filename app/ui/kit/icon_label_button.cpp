#include "app/ui/kit/icon_label_button.h"

#include "app/ui/theme/app_theme.h"

#include <QEvent>

namespace zota {

IconLabelButton::IconLabelButton(const QString& label, char32_t icon, std::function<void()> onPressed, QWidget* parent)
    : KitIconButton(icon, 18, label, parent) {
  setFixedSize(40, 40);
  setColorPicker([this](const AppThemeTokens& tokens) { return isEnabled() ? tokens.textPrimary : tokens.textTertiary; });
  setAction(std::move(onPressed));
  restyle();
}

void IconLabelButton::changeEvent(QEvent* event) {
  KitIconButton::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::EnabledChange ||
      event->type() == QEvent::ParentChange) {
    restyle();
  }
}

void IconLabelButton::restyle() {
  const AppThemeTokens t = appThemeTokensOf(this);
  const QString sheet = QStringLiteral(
                            "QToolButton { min-width: 40px; min-height: 40px; padding: 0px; background: %1;"
                            " border: 1px solid %2; border-radius: %3px; }"
                            "QToolButton:hover { background: %4; }"
                            "QToolButton:disabled { background: %4; }")
                            .arg(t.surface.name(), t.border.name(), QString::number(t.radiusS), t.surfaceMuted.name());
  if (sheet != applied_) {
    applied_ = sheet;
    setStyleSheet(sheet);
  }
}

}  // namespace zota

#include "moc_icon_label_button.cpp"
