/*
 * Turns a JSON chip style into a LandmarkStyle, starting from the struct's defaults.
 * parseLandmarkStyle throws FormatError for members of the wrong type, while colours go through
 * parseCatalogColor, which refuses nothing and returns the fallback it was given.
 */
#include "app/community/records/landmark_style.h"

#include "app/base/errors.h"

namespace zota {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hexByte(const std::string& text, std::size_t at) { return std::stoi(text.substr(at, 2), nullptr, 16); }

}  // namespace

LandmarkStyle fallbackLandmarkStyle() {
  LandmarkStyle style;
  style.id = QStringLiteral("fallback");
  return style;
}

QColor parseCatalogColor(const Json& value, const QColor& fallback) {
  if (!value.is_string()) return fallback;
  const std::string& text = value.get_ref<const std::string&>();
  // The leading # plus 6 or 8 digits. Length and digits are checked before hexByte runs, because
  // std::stoi throws its own exceptions, not FormatError, on text that is no number.
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return fallback;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!isHexDigit(text[i])) return fallback;
  }
  return QColor(hexByte(text, 1), hexByte(text, 3), hexByte(text, 5), text.size() == 9 ? hexByte(text, 7) : 255);
}

LandmarkStyle parseLandmarkStyle(const Json& object) {
  if (!object.is_object()) throw FormatError(QStringLiteral("Invalid JSON object"));
  LandmarkStyle style;
  style.id = requireText(object, "id");
  // The names are checked and not kept: one that is no text refuses the style.
  if (const Json* names = optionalObject(object, "names")) {
    for (const auto& [key, text] : names->items()) {
      if (!text.is_string()) throw FormatError(QStringLiteral("Invalid JSON member: names"));
    }
  }
  style.templateName = optionalText(object, "template").value_or(QStringLiteral("plain"));
  // Compared after the default is filled in, so a missing template counts as "plain" and allows
  // details.
  const bool plainByDefault = style.templateName != u"brand" && style.templateName != u"flame";
  style.detailAllowed = optionalBool(object, "detail_allowed").value_or(plainByDefault);
  const LandmarkStyle defaults;
  auto colour = [&object](const char* key, const QColor& fallback) {
    const auto found = object.find(key);
    return found == object.end() ? fallback : parseCatalogColor(*found, fallback);
  };
  style.foreground = colour("foreground", defaults.foreground);
  style.background = colour("background", defaults.background);
  style.border = colour("border", defaults.border);
  style.accent = colour("accent", defaults.accent);
  return style;
}

}  // namespace zota
