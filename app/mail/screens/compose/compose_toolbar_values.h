// What the compose toolbar offers and sends: the fonts, sizes and colour swatches, the rows of the more
// panel's menus, the labels the toolbar shows for the current font and size, and the checks of the
// colour input and the font search. Pure; any thread.
#pragma once

#include "app/base/json_helpers.h"
#include "app/mail/screens/compose/mail_editor_values.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

// The signature under a composed mail: none, or the university's.
enum class ComposeSignature { none, zotaQx };

// One editor command: its name and, for some, a value.
struct EditorCommand {
  QString name;
  std::optional<Json> value;
  friend bool operator==(const EditorCommand&, const EditorCommand&) = default;
};

struct FontFamilyOption {
  QString label;
  QString value;
};
const QList<FontFamilyOption>& composeFontFamilies();
// The fonts the search lists: all for a blank query, else those whose label or value contains it.
QList<FontFamilyOption> fontFamiliesMatching(const QString& query);
// The font counts as current: its value is the state's, or it is the default and the state has none.
bool isCurrentFontFamily(const FontFamilyOption& option, const std::optional<QString>& stateFamily);

// The sizes offered, in points, and the pixel value sent for one.
const QList<int>& composeFontSizes();
double fontSizeCommandValue(int points);

// The six swatches (upper-case "#RRGGBB"), the same for text colour and highlight.
const QStringList& composeColorSwatches();
inline constexpr char kComposeColorInputStart[] = "#3187F4";
// The hex input's buttons apply: the trimmed text is "#" and six hex digits.
bool isHexColorInput(const QString& text);

// The current size in points as the size menu shows it ("11" when unknown).
QString fontSizeLabel(const std::optional<QString>& fontSize);
// The current font as the font menu shows it.
QString fontFamilyLabel(const std::optional<QString>& fontFamily);

struct FormattingMenuItem {
  QString label;
  char32_t icon = 0;
  QString command;
  std::optional<Json> value;
};
const QList<FormattingMenuItem>& alignmentMenuItems();
const QList<FormattingMenuItem>& listMenuItems();
const QList<FormattingMenuItem>& lineHeightMenuItems();
const QList<FormattingMenuItem>& tableMenuItems();

// The compact layout's "更多" menu: its height for a window of that height, and its width range.
inline constexpr int kCompactMoreMenuMinimumWidth = 224;
inline constexpr int kCompactMoreMenuMaximumWidth = 320;
int compactMoreMenuMaximumHeight(int windowHeight, int insets = 0);

}  // namespace zota
