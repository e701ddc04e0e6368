#include "app/ui/kit/field_decoration.h"

#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"

namespace zota {

FieldDecoration fieldDecoration(const QWidget* context, const QString& caption, const QString& helperText,
                                const QString& suffixText, const QString& errorText) {
  const auto translated = [context](const QString& text) { return text.isEmpty() ? text : translateAppText(context, text); };
  FieldDecoration decoration;
  decoration.caption = translated(caption);
  decoration.helperText = translated(helperText);
  decoration.suffixText = translated(suffixText);
  decoration.errorText = translated(errorText);
  decoration.captionColor = appThemeTokensOf(context).textTertiary;
  return decoration;
}

BodyTextStyle bodyTextStyle(const QWidget* context) {
  BodyTextStyle style;
  style.color = appThemeTokensOf(context).textPrimary;
  return style;
}

QString fieldStyleSheet(const QWidget* context, const char* type, const FieldDecoration& decoration,
                        const BodyTextStyle& text) {
  const AppThemeTokens tokens = appThemeTokensOf(context);
  const QMargins& p = decoration.contentPadding;
  const QString padding = QStringLiteral("padding: %1px %2px %3px %4px;").arg(p.top()).arg(p.right()).arg(p.bottom()).arg(p.left());
  const QString border = decoration.bordersVisible ? QStringLiteral("border: 1px solid %1;").arg(tokens.border.name())
                                                   : QStringLiteral("border: none;");
  const QString fill = decoration.filled ? tokens.surfaceMuted.name() : QStringLiteral("transparent");
  return QStringLiteral("%1 { background: %2; %3 %4 color: %5; font-size: %6px; font-weight: %7;"
                        " selection-background-color: %8; }"
                        "%1:focus, %1:disabled { %3 %4 }")
      .arg(QLatin1String(type), fill, border, padding, text.color.name())
      .arg(text.pixelSize)
      .arg(text.weight)
      .arg(tokens.primary.name());
}

}  // namespace zota
