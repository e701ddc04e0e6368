/*
 * Rewrites the colours in a mail's CSS for a dark page: backgrounds and borders become dark, text
 * becomes light, and the hue is kept where there is one. A style sheet is walked declaration by
 * declaration, the property name decides between background and text, and each colour token in the
 * value is parsed, changed through its HSL form and written back as hex. Colours are held as
 * fractions from 0 to 1 throughout. Text that does not parse as a colour passes through unchanged,
 * so the token search may be generous. The edits are gathered first and applied afterwards, from
 * the end of the sheet to its start.
 */
#include "app/mail/screens/reader/mail_dark_colors.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <exception>

namespace zota {
namespace {

// The value is packed as 0xRRGGBB without alpha. The table below has to stay sorted by lower case
// name, since parseCssColor finds entries with a binary search.
struct NamedColor {
  const char* name;
  unsigned rgb;
};
// CSS Color Level 3's named colours, in name order.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// Hue runs from 0 to below 360, saturation and lightness from 0 to 1. The defaults describe black,
// and greys keep a hue and saturation of 0.
struct Hsl {
  double hue = 0;  // degrees
  double saturation = 0;
  double lightness = 0;
};

// Below this saturation a colour counts as grey and is replaced by a fixed one instead of being
// shaded.
constexpr double kGreySaturation = 0.12;
// A grey background must be lighter than this to become the dark surface; darker greys are only
// capped.
constexpr double kLightSurface = 0.7;
// The highest lightness that a shaded background may keep.
constexpr double kDarkestSurface = 0.15;
// Text is brightened until it reaches this relative luminance.
constexpr double kTextLuminance = 0.52;
// At this step the way from black to white takes about 40 rounds at most.
constexpr double kLightnessStep = 0.025;
const CssColor kDarkSurface{1, 0x18 / 255.0, 0x19 / 255.0, 0x1b / 255.0};
const CssColor kLightText{1, 0xf2 / 255.0, 0xf3 / 255.0, 0xf5 / 255.0};

// Takes lightness from the middle of the highest and lowest channel and hue from which channel is
// highest. For #3366cc the channels are 0.2, 0.4 and 0.8: lightness 0.5, saturation 0.6 / 1.0 =
// 0.6, hue (0.2 - 0.4) / 0.6 + 4, about 3.67 sixths, so 220 degrees.
Hsl toHsl(const CssColor& color) {
  const double high = std::max({color.red, color.green, color.blue});
  const double low = std::min({color.red, color.green, color.blue});
  Hsl out;
  out.lightness = (high + low) / 2;
  // Equal channels have no hue, and going on would divide by a range of zero.
  if (high == low) return out;
  const double range = high - low;
  out.saturation = out.lightness > 0.5 ? range / (2 - high - low) : range / (high + low);
  double hue;
  // With red highest and blue above green the quotient is negative, so a full turn of six sixths
  // is added.
  if (high == color.red) hue = (color.green - color.blue) / range + (color.green < color.blue ? 6 : 0);
  else if (high == color.green) hue = (color.blue - color.red) / range + 2;
  else hue = (color.red - color.green) / range + 4;
  out.hue = hue * 60;
  return out;
}

// Gives one channel from its place on the colour circle, counted in turns: it rises from m1 to m2
// in the first sixth, stays until one half, falls back until two thirds and rests at m1.
double hueToChannel(double m1, double m2, double h) {
  // Callers shift the hue by a third of a turn at most, so a single wrap either way is enough.
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

// The reverse of toHsl. Hue 220, saturation 0.6 and lightness 0.15 give m2 = 0.24 and m1 = 0.06,
// and so the channels 0.06, 0.12 and 0.24, which is #0f1f3d.
CssColor fromHsl(double alpha, const Hsl& hsl) {
  const double h = hsl.hue / 360, s = hsl.saturation, l = hsl.lightness;
  const double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
  const double m1 = l * 2 - m2;
  return {alpha, hueToChannel(m1, m2, h + 1.0 / 3), hueToChannel(m1, m2, h), hueToChannel(m1, m2, h - 1.0 / 3)};
}

// Undoes the sRGB curve, which is a straight line close to black and a power above it. Luminance
// has to be summed from linear light, not from the stored values.
double linearChannel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double relativeLuminance(const CssColor& color) {
  return 0.2126 * linearChannel(color.red) + 0.7152 * linearChannel(color.green) +
         0.0722 * linearChannel(color.blue);
}

int byteOf(double fraction) { return std::clamp(int(std::lround(fraction * 255)), 0, 255); }

// Writes the alpha passed in, not the one inside the colour. It goes last, as CSS wants it, and is
// left out when opaque: 0.5 becomes the final pair 80.
QString hexText(const CssColor& color, double alpha) {
  QString out = QStringLiteral("#");
  auto append = [&](double fraction) { out += QStringLiteral("%1").arg(byteOf(fraction), 2, 16, QLatin1Char('0')); };
  append(color.red);
  append(color.green);
  append(color.blue);
  if (alpha < 1) append(alpha);
  return out;
}

// The number parser also accepts words such as inf and nan, which must not reach the clamping and
// rounding.
bool finite(const std::optional<double>& value) { return value && std::isfinite(*value); }

// Expects the digits without the hash and in lower case, as parseCssColor hands them over.
std::optional<CssColor> parseHex(QStringView digits) {
  QString full;
  if (digits.size() == 3 || digits.size() == 4) {
    // The short form doubles each digit, so f80 becomes ff8800. Lengths such as 5 or 7 are refused
    // just below.
    for (QChar c : digits) full += QString(2, c);
  } else {
    full = digits.toString();
  }
  if (full.size() != 6 && full.size() != 8) return std::nullopt;
  for (QChar c : full) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return std::nullopt;
  }
  auto pair = [&](int k) { return full.mid(k * 2, 2).toInt(nullptr, 16) / 255.0; };
  return CssColor{full.size() == 8 ? pair(3) : 1, pair(0), pair(1), pair(2)};
}

std::optional<CssColor> parseFunction(const QString& name, const QString& arguments) {
  static const QRegularExpression separators(QStringLiteral("[,\\s/]+"));
  // Commas, blanks and slashes all separate, so the old form with commas and the newer "1 2 3 /
  // 50%" give the same pieces.
  const QStringList pieces = arguments.split(separators, Qt::SkipEmptyParts);
  if (pieces.size() != 3 && pieces.size() != 4) return std::nullopt;
  // A missing alpha means opaque. With a scale of 1, both 50% and 0.5 become 0.5.
  std::optional<double> alpha = pieces.size() == 4 ? parseCssNumber(pieces[3], 1) : std::optional<double>(1);
  if (!finite(alpha)) return std::nullopt;
  const double a = std::clamp(*alpha, 0.0, 1.0);
  if (name.startsWith(u"hsl")) {
    bool ok = false;
    // The hue may be bare or in degrees. Another unit stays in the text, fails to parse and
    // refuses the whole colour.
    const double hue = QString(pieces[0]).remove(QStringLiteral("deg")).toDouble(&ok);
    const std::optional<double> saturation = parseCssNumber(pieces[1], 1);
    const std::optional<double> lightness = parseCssNumber(pieces[2], 1);
    if (!ok || !std::isfinite(hue) || !finite(saturation) || !finite(lightness)) return std::nullopt;
    // The remainder keeps its sign, so -30 stays -30 and needs the extra turn to become 330.
    double wrapped = std::fmod(hue, 360.0);
    if (wrapped < 0) wrapped += 360;
    return fromHsl(a, {wrapped, std::clamp(*saturation, 0.0, 1.0), std::clamp(*lightness, 0.0, 1.0)});
  }
  double channels[3];
  for (int k = 0; k < 3; ++k) {
    const std::optional<double> value = parseCssNumber(pieces[k], 255);
    if (!finite(value)) return std::nullopt;
    // Rounds to a whole byte value before scaling, so 50% goes from 127.5 to 128, and 300 is cut
    // to 255.
    channels[k] = std::clamp(std::round(*value), 0.0, 255.0) / 255;
  }
  return CssColor{a, channels[0], channels[1], channels[2]};
}

}  // namespace

// The scale applies to percentages alone: with 255, "50%" gives 127.5 while "128" stays 128. Text
// that is not a number gives nothing.
std::optional<double> parseCssNumber(QStringView text, double scale) {
  const bool percent = text.endsWith(u'%');
  bool ok = false;
  const double value = (percent ? text.chopped(1) : text).toDouble(&ok);
  if (!ok) return std::nullopt;
  return percent ? value * scale / 100 : value;
}

std::optional<CssColor> parseCssColor(QStringView token) {
  const QString text = token.trimmed().toString().toLower();
  if (text == u"transparent") return CssColor{0, 0, 0, 0};
  if (text.startsWith(u'#')) return parseHex(QStringView(text).mid(1));
  static const QRegularExpression function(QStringLiteral("^(rgba?|hsla?)\\((.*)\\)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = function.match(text);
  if (match.hasMatch()) return parseFunction(match.captured(1), match.captured(2));
  const QByteArray name = text.toLatin1();
  const auto found = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), name,
                                      [](const NamedColor& entry, const QByteArray& key) { return key > entry.name; });
  // The search ends at the first entry not below the name, which may be a neighbour: "blu" stops
  // at "blue". Equality must therefore be checked, after ruling out the end of the table.
  if (found == std::end(kNamedColors) || name != found->name || text.size() != name.size()) return std::nullopt;
  return CssColor{1, ((found->rgb >> 16) & 0xff) / 255.0, ((found->rgb >> 8) & 0xff) / 255.0,
                  (found->rgb & 0xff) / 255.0};
}

// Returns the token untouched when it is not a colour or is fully transparent, which lets callers
// pass in words such as "solid".
QString darkModeColor(QStringView token, bool background) {
  const std::optional<CssColor> parsed = parseCssColor(token);
  if (!parsed || parsed->alpha == 0) return token.toString();
  const double alpha = parsed->alpha;
  const Hsl hsl = toHsl(*parsed);
  if (background) {
    // Light greys and white all become the one opaque dark surface, so nested boxes do not stand
    // apart. A cream such as #fff8e1 has full saturation and takes the next line instead, which
    // keeps its hue.
    if (hsl.saturation < kGreySaturation && hsl.lightness > kLightSurface) return hexText(kDarkSurface, 1);
    // Lowers the lightness to the cap but never raises it: #3366cc becomes #0f1f3d, while a colour
    // already darker keeps its lightness.
    return hexText(fromHsl(alpha, {hsl.hue, hsl.saturation, std::min(hsl.lightness, kDarkestSurface)}), alpha);
  }
  // Grey text becomes the light text colour whatever its lightness, as black and mid grey would
  // both be hard to read on dark.
  CssColor color = hsl.saturation < kGreySaturation ? kLightText : *parsed;
  Hsl current = toHsl(color);
  // Steps the lightness up because luminance depends on the hue: yellow passes at once, blue needs
  // several rounds. The check against 1 ends the loop at white.
  while (relativeLuminance(color) < kTextLuminance && current.lightness < 1) {
    current.lightness = std::clamp(current.lightness + kLightnessStep, 0.0, 1.0);
    color = fromHsl(alpha, current);
  }
  return hexText(color, alpha);
}

QString rewriteColorTokens(QStringView value, bool background) {
  // The order of the alternatives matters. var(), url() and quoted strings are taken whole first,
  // so the word in url(red.png) is never seen as a colour; they do not parse and come back
  // unchanged.
  static const QRegularExpression tokens(
      QStringLiteral(R"re(var\([^)]*\)|url\((?:[^()"']|"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')*\)|"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|(?:rgba?|hsla?)\([^)]*\)|#[0-9a-fA-F]{3,8}\b|\b[a-zA-Z]+\b)re"),
      QRegularExpression::CaseInsensitiveOption);
  QString out;
  out.reserve(value.size());
  // Marks how far the input has been copied, so the text between tokens is kept exactly: "1px
  // solid #ddd" as a background value becomes "1px solid #18191b".
  qsizetype copied = 0;
  QRegularExpressionMatchIterator it = tokens.globalMatch(value);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    out += value.mid(copied, match.capturedStart() - copied);
    out += darkModeColor(match.capturedView(), background);
    copied = match.capturedEnd();
  }
  out += value.mid(copied);
  return out;
}

void collectColorDeclaration(QStringView sheet, const CssDeclaration& declaration, std::vector<CssTextEdit>& edits) {
  const QString name = declaration.name.toString().toLower();
  bool background;
  if (name == u"color" || name == u"-webkit-text-fill-color") {
    background = false;
  } else if (name == u"background" || name == u"background-color" || name == u"background-image" ||
             name == u"border" || (name.startsWith(u"border") && name.endsWith(u"color"))) {
    background = true;
  } else {
    return;
  }
  const QStringView source = sheet.mid(declaration.start, declaration.end - declaration.start);
  const qsizetype colon = source.indexOf(u':');
  if (colon < 0) return;
  // Offsets count from the start of the sheet: a declaration at 10 with its colon at 5 has its
  // value at 16, including any blank after the colon.
  const int valueStart = declaration.start + int(colon) + 1;
  const QStringView value = sheet.mid(valueStart, declaration.end - valueStart);
  QString rewritten = rewriteColorTokens(value, background);
  // Values that come out the same make no edit, so their text is left alone.
  if (rewritten != value) edits.push_back({valueStart, declaration.end, std::move(rewritten)});
}

QString rewriteStyleSheetColors(const QString& sheet) {
  try {
    std::vector<CssTextEdit> edits;
    walkCssDeclarations(sheet, [&](const CssDeclaration& declaration) {
      collectColorDeclaration(sheet, declaration, edits);
    });
    QString out = sheet;
    // Goes from the last edit to the first, because a replacement may change the length and would
    // shift the offsets of everything behind it. This needs the edits in sheet order.
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
      out.replace(edit->start, edit->end - edit->start, edit->text);
    }
    return out;
  } catch (const std::exception&) {
    // When the walk or an edit throws, the whole sheet is returned as it came, never a half
    // rewritten one.
    return sheet;
  }
}

}  // namespace zota
