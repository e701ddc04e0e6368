/*
 * Holds the fixed option tables behind the compose toolbar and converts between them and the
 * editor's formatting state. Each table is a function-local static built on first use and returned
 * by reference, so references stay valid and positions never change, which matters because
 * controls are keyed by index. Sizes leave as pixels through fontSizeCommandValue and come back as
 * points through fontSizeLabel: 12 is sent as 16, and "16px" is shown as "12".
 */
#include "app/mail/screens/compose/compose_toolbar_values.h"

#include "app/ui/icons/lucide_icons.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zota {
namespace {

// An unknown icon name gives code point 0, the same as FormattingMenuItem's default, and raises no
// error.
char32_t icon(const char* name) { return lucideCodePoint(QString::fromLatin1(name)).value_or(0); }

FormattingMenuItem item(const char* label, const char* iconName, const char* command,
                        std::optional<Json> value = std::nullopt) {
  return FormattingMenuItem{QString::fromUtf8(label), icon(iconName), QString::fromLatin1(command), std::move(value)};
}

}  // namespace

const QList<FontFamilyOption>& composeFontFamilies() {
  static const QList<FontFamilyOption> fonts{
      {QStringLiteral("默认字体"), QStringLiteral("system-ui")},
      {QStringLiteral("苹方"), QStringLiteral("PingFang SC, sans-serif")},
      {QStringLiteral("宋体"), QStringLiteral("Songti SC, serif")},
      {QStringLiteral("楷体"), QStringLiteral("Kaiti SC, serif")},
      {QStringLiteral("Helvetica Neue"), QStringLiteral("Helvetica Neue, Arial, sans-serif")},
      {QStringLiteral("Arial"), QStringLiteral("Arial, sans-serif")},
      {QStringLiteral("Times New Roman"), QStringLiteral("Times New Roman, serif")},
  };
  return fonts;
}

// Ignores case and surrounding blanks, keeps the table's order and returns copies. Positions in
// the result are therefore not positions in composeFontFamilies.
QList<FontFamilyOption> fontFamiliesMatching(const QString& query) {
  const QString needle = query.trimmed().toLower();
  QList<FontFamilyOption> matching;
  for (const FontFamilyOption& option : composeFontFamilies()) {
    if (needle.isEmpty() || option.label.toLower().contains(needle) || option.value.toLower().contains(needle)) {
      matching.append(option);
    }
  }
  return matching;
}

// A missing or empty family selects only the "system-ui" row. Otherwise the whole value must match
// exactly, so "Arial" alone does not mark "Arial, sans-serif" as current.
bool isCurrentFontFamily(const FontFamilyOption& option, const std::optional<QString>& stateFamily) {
  if (stateFamily && option.value == *stateFamily) return true;
  return option.value == u"system-ui" && (!stateFamily || stateFamily->isEmpty());
}

const QList<int>& composeFontSizes() {
  static const QList<int> sizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 24};
  return sizes;
}

double fontSizeCommandValue(int points) { return points * 96.0 / 72.0; }

const QStringList& composeColorSwatches() {
  static const QStringList swatches{QStringLiteral("#172235"), QStringLiteral("#3187F4"), QStringLiteral("#D94841"),
                                    QStringLiteral("#1E9A5B"), QStringLiteral("#8A52D7"), QStringLiteral("#E18A20")};
  return swatches;
}

bool isHexColorInput(const QString& text) {
  static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  return hex.match(text.trimmed()).hasMatch();
}

// A number without a unit is read as pixels. Missing, unparsable, zero or negative sizes fall back
// to "11", so "1.2em" and "0px" both show it.
QString fontSizeLabel(const std::optional<QString>& fontSize) {
  const QString fallback = QStringLiteral("11");
  if (!fontSize || fontSize->trimmed().isEmpty()) return fallback;
  static const QRegularExpression size(QStringLiteral("^(\\d+(?:\\.\\d+)?)(px|pt)?$"));
  const QRegularExpressionMatch match = size.match(fontSize->trimmed().toLower());
  if (!match.hasMatch()) return fallback;
  bool ok = false;
  double value = match.captured(1).toDouble(&ok);
  if (!ok || !std::isfinite(value) || value <= 0) return fallback;
  if (match.captured(2) != u"pt") value = value * 72.0 / 96.0;
  const double whole = std::round(value);
  // Absorbs the rounding of sizes such as 11 points sent as 14.67px: 14.67 * 0.75 = 11.0025 shows
  // as "11". Larger differences keep one decimal, so "10.5pt" stays "10.5".
  if (std::abs(value - whole) <= 0.05) return QString::number(qint64(whole));
  return QString::number(value, 'f', 1);
}

// Known families are found anywhere in the value, with case respected. Any other value shows its
// first name without double quotes: "Helvetica Neue, Arial, sans-serif" gives "Helvetica Neue".
QString fontFamilyLabel(const std::optional<QString>& fontFamily) {
  if (!fontFamily || fontFamily->isEmpty() || *fontFamily == u"system-ui") return QStringLiteral("默认字体");
  if (fontFamily->contains(u"PingFang")) return QStringLiteral("苹方");
  if (fontFamily->contains(u"Songti")) return QStringLiteral("宋体");
  if (fontFamily->contains(u"Kaiti")) return QStringLiteral("楷体");
  QString first = fontFamily->section(u',', 0, 0);
  first.remove(u'"');
  return first.trimmed();
}

const QList<FormattingMenuItem>& alignmentMenuItems() {
  static const QList<FormattingMenuItem> items{
      item("左对齐", "align-left", "align", Json("left")),
      item("居中", "align-center", "align", Json("center")),
      item("右对齐", "align-right", "align", Json("right")),
      item("两端对齐", "align-justify", "align", Json("justify")),
  };
  return items;
}

const QList<FormattingMenuItem>& listMenuItems() {
  static const QList<FormattingMenuItem> items{
      item("项目列表", "list", "bulletList"),
      item("编号列表", "list-ordered", "orderedList"),
  };
  return items;
}

const QList<FormattingMenuItem>& lineHeightMenuItems() {
  static const QList<FormattingMenuItem> items{
      item("紧凑行距", "fold-vertical", "lineHeight", Json("1.4")),
      item("标准行距", "move-vertical", "lineHeight", Json("1.6")),
      item("宽松行距", "unfold-vertical", "lineHeight", Json("2")),
  };
  return items;
}

const QList<FormattingMenuItem>& tableMenuItems() {
  static const QList<FormattingMenuItem> items{
      item("表格前插入行", "between-horizontal-start", "addRowBefore"),
      item("表格后插入行", "between-horizontal-end", "addRowAfter"),
      item("删除当前行", "trash-2", "deleteRow"),
      item("表格前插入列", "between-vertical-start", "addColumnBefore"),
      item("表格后插入列", "between-vertical-end", "addColumnAfter"),
      item("删除当前列", "trash-2", "deleteColumn"),
      item("合并或拆分单元格", "table-cells-merge", "mergeOrSplit"),
      item("切换表头行", "heading", "toggleHeaderRow"),
      item("删除表格", "trash", "deleteTable"),
  };
  return items;
}

// Keeps 64 pixels of the window free, within fixed bounds: a height of 560 gives 496, 700 is cut
// to 560, and 100 is raised to 48, more than the 36 left.
int compactMoreMenuMaximumHeight(int windowHeight, int insets) {
  return std::clamp(windowHeight - insets - 64, 48, 560);
}

}  // namespace zota
