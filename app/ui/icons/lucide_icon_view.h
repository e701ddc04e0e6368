// A Lucide glyph as a widget: a square of the given size, the glyph drawn in a colour picked from the
// tokens in force (so it follows theme changes) at one of the set's weights. Decorative: it takes no
// input and is left out of the accessibility tree unless given a name.
#pragma once

#include "app/ui/theme/app_theme.h"
#include "app/ui/icons/lucide_icons.h"

#include <QWidget>

#include <functional>

namespace zota {

// Code points of the glyphs the control kit draws.
namespace lucide {
inline constexpr char32_t close = 0xE1B2;          // x
inline constexpr char32_t search = 0xE151;         // search
inline constexpr char32_t upload = 0xE19E;         // upload
inline constexpr char32_t refresh = 0xE145;        // refresh-cw
inline constexpr char32_t back = 0xE06E;           // chevron-left
inline constexpr char32_t check = 0xE06C;          // check
inline constexpr char32_t circleCheck = 0xE226;    // 57894, success notice
inline constexpr char32_t triangleAlert = 0xE193;  // 57747, warning notice
inline constexpr char32_t circleAlert = 0xE077;    // 57463, danger notice and error state
inline constexpr char32_t info = 0xE0F9;           // 57593, info notice
inline constexpr char32_t circle = 0xE076;         // 57462, neutral notice
inline constexpr char32_t inbox = 0xE0F7;          // 57591, empty state
inline constexpr char32_t chevronDown = 0xE06D;    // chevron-down
inline constexpr char32_t plus = 0xE13D;           // plus
inline constexpr char32_t ellipsis = 0xE0B6;       // ellipsis, the more menu
inline constexpr char32_t folder = 0xE0D7;         // folder
}  // namespace lucide

class LucideIconView : public QWidget {
  Q_OBJECT

 public:
  using ColorPicker = std::function<QColor(const AppThemeTokens&)>;

  LucideIconView(char32_t codePoint, int size, ColorPicker color, QWidget* parent = nullptr,
                 LucideWeight weight = LucideWeight::regular);

  char32_t codePoint() const { return codePoint_; }
  void setCodePoint(char32_t codePoint);
  void setColorPicker(ColorPicker color);
  void setIconSize(int size);
  int iconSize() const { return size_; }
  QColor shownColor() const;

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char32_t codePoint_;
  int size_;
  ColorPicker color_;
  LucideWeight weight_;
};

}  // namespace zota
