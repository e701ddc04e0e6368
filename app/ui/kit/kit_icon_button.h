// An icon button of the control kit: a Lucide glyph in a colour picked from the tokens in force, a
// translated tooltip (also its accessible name), and an optional fixed box. It follows theme and language
// changes. Shown disabled when it has no action (setAction with an empty function). UI thread only.
#pragma once

#include "app/ui/theme/app_theme_tokens.h"

#include <QToolButton>

#include <functional>

namespace zota {

class KitIconButton : public QToolButton {
  Q_OBJECT

 public:
  using ColorPicker = std::function<QColor(const AppThemeTokens&)>;

  KitIconButton(char32_t codePoint, int iconSize, const QString& tooltip, QWidget* parent = nullptr);

  void setColorPicker(ColorPicker color);
  void setCodePoint(char32_t codePoint);
  void setIconPixelSize(int size);
  // The press action; an empty one disables the button.
  void setAction(std::function<void()> action);
  const QString& tooltipSource() const { return tooltip_; }
  void setTooltipSource(const QString& tooltip);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  char32_t codePoint_;
  QString tooltip_;
  ColorPicker color_;
  std::function<void()> action_;
};

}  // namespace zota
