#include "app/ui/kit/kit_icon_button.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/icons/lucide_icons.h"

#include <QEvent>

namespace zota {

KitIconButton::KitIconButton(char32_t codePoint, int iconSize, const QString& tooltip, QWidget* parent)
    : QToolButton(parent), codePoint_(codePoint), tooltip_(tooltip) {
  setIconSize(QSize(iconSize, iconSize));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QToolButton::clicked, this, [this] {
    if (action_) action_();
  });
  setEnabled(false);
  refresh();
}

void KitIconButton::setColorPicker(ColorPicker color) {
  color_ = std::move(color);
  refresh();
}

void KitIconButton::setCodePoint(char32_t codePoint) {
  codePoint_ = codePoint;
  refresh();
}

void KitIconButton::setTooltipSource(const QString& tooltip) {
  tooltip_ = tooltip;
  refresh();
}

void KitIconButton::setIconPixelSize(int size) { setIconSize(QSize(size, size)); }

void KitIconButton::setAction(std::function<void()> action) {
  action_ = std::move(action);
  setEnabled(bool(action_));
}

void KitIconButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::StyleChange ||
      event->type() == QEvent::ParentChange) {
    refresh();
  }
}

void KitIconButton::refresh() {
  const AppThemeTokens tokens = appThemeTokensOf(this);
  const QColor color = color_ ? color_(tokens) : tokens.textPrimary;
  const uint glyph = uint(codePoint_);
  if (property("zotaIconColor").value<QColor>() != color || property("zotaIconGlyph").toUInt() != glyph ||
      icon().isNull()) {
    setProperty("zotaIconColor", color);
    setProperty("zotaIconGlyph", glyph);
    setIcon(lucideIcon(codePoint_, color));
  }
  const QString text = translateAppText(this, tooltip_);
  if (toolTip() != text) {
    setToolTip(text);
    setAccessibleName(text);
  }
}

}  // namespace zota

#include "moc_kit_icon_button.cpp"
