// The dark rendering of a mail's own colours: light neutral surfaces become the dark page, other surfaces
// a dark version of their tint, and text is lifted until it reads on the dark page. Style sheets and style
// attributes are edited in place by declaration offsets, so everything but the colour tokens stays as the
// mail wrote it; a sheet the walk cannot handle stays whole.
#pragma once

#include "app/mail/screens/reader/css_syntax.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace zota {

// Channels and alpha as fractions from 0 to 1.
struct CssColor {
  double alpha = 1;
  double red = 0;
  double green = 0;
  double blue = 0;
  friend bool operator==(const CssColor&, const CssColor&) = default;
};

// A number, or a percentage of `scale` ("50%" of 255 is 127.5); none when the text is no number.
std::optional<double> parseCssNumber(QStringView text, double scale);
// Hex, rgb()/rgba(), hsl()/hsla(), "transparent" and the 147 named colours; none for anything else.
std::optional<CssColor> parseCssColor(QStringView token);
// The replacement of one token: "#rrggbb" or "#rrggbbaa" in lower case, or the token itself when it is no
// colour or a transparent one.
QString darkModeColor(QStringView token, bool background);
// Every colour token of a value replaced; variable references, url() values and strings stay whole.
QString rewriteColorTokens(QStringView value, bool background);

struct CssTextEdit {
  int start = 0;
  int end = 0;
  QString text;
};
// The edit for one declaration of `sheet`, appended to `edits` when its colours change.
void collectColorDeclaration(QStringView sheet, const CssDeclaration& declaration, std::vector<CssTextEdit>& edits);
// The sheet with its colour declarations rewritten; the input when anything fails.
QString rewriteStyleSheetColors(const QString& sheet);

}  // namespace zota
