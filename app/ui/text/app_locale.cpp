/*
 * Turns locale tags from the platform into language, script and region fields, and maps deprecated
 * subtags to current ones. Parsing normalises letter case but leaves deprecated codes alone;
 * callers that compare languages apply canonical() as a separate step. A tag whose language cannot
 * be read becomes an empty locale, which the list reader then drops.
 */
#include "app/ui/text/app_locale.h"

#include <QLocale>

namespace zota {
namespace {

struct Replacement {
  QStringView from;
  QStringView to;
};

// The deprecated subtags that still occur in locale data from platforms and users.
constexpr Replacement kDeprecatedLanguages[] = {
    {u"in", u"id"}, {u"iw", u"he"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"},
    {u"no", u"nb"}, {u"sh", u"sr"}, {u"tl", u"fil"}, {u"cmn", u"zh"},
};
constexpr Replacement kDeprecatedRegions[] = {
    {u"BU", u"MM"}, {u"DD", u"DE"}, {u"FX", u"FR"}, {u"TP", u"TL"}, {u"YD", u"YE"}, {u"ZR", u"CD"},
};

// Matches in any letter case and returns the table's spelling, so "IW" gives "he"; a code without
// an entry comes back as it was. The result is not looked up again.
template <std::size_t N>
QString replaced(const QString& code, const Replacement (&table)[N]) {
  for (const auto& entry : table) {
    if (code.compare(entry.from, Qt::CaseInsensitive) == 0) return entry.to.toString();
  }
  return code;
}

// Empty text is refused, so an empty first subtag does not pass as a language.
bool isAsciiLetters(QStringView text) {
  for (QChar c : text) {
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
  }
  return !text.isEmpty();
}

bool isAsciiDigits(QStringView text) {
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return !text.isEmpty();
}

}  // namespace

AppLocale AppLocale::fromTag(QStringView tag) {
  // POSIX names carry an encoding and a modifier that are not part of the locale.
  if (qsizetype cut = tag.indexOf(u'.'); cut >= 0) tag = tag.left(cut);
  // Without this cut "en_US@euro" would yield the subtag "US@euro", which fits no rule, and the
  // region would be lost.
  if (qsizetype cut = tag.indexOf(u'@'); cut >= 0) tag = tag.left(cut);
  AppLocale locale;
  bool first = true;
  // Splits on hyphens and then on underscores, so mixed tags work too. Empty parts are kept so
  // that "-en" fails on its empty first subtag instead of taking "en" as the language.
  for (QStringView part : tag.tokenize(u'-', Qt::KeepEmptyParts)) {
    for (QStringView subtag : part.tokenize(u'_', Qt::KeepEmptyParts)) {
      if (first) {
        first = false;
        if (!isAsciiLetters(subtag) || subtag.size() > 8) return {};
        locale.languageCode = subtag.toString().toLower();
        continue;
      }
      // The first script wins and must come before the region. For "de-CH-1996" the last part has
      // four characters but no letters, so it is ignored.
      if (subtag.size() == 4 && isAsciiLetters(subtag) && locale.scriptCode.isEmpty() &&
          locale.regionCode.isEmpty()) {
        locale.scriptCode = subtag.left(1).toString().toUpper() + subtag.mid(1).toString().toLower();
      } else if (((subtag.size() == 2 && isAsciiLetters(subtag)) || (subtag.size() == 3 && isAsciiDigits(subtag))) &&
                 locale.regionCode.isEmpty()) {
        locale.regionCode = subtag.toString().toUpper();
      }
    }
  }
  return locale;
}

std::vector<AppLocale> AppLocale::fromTags(const QStringList& tags) {
  std::vector<AppLocale> locales;
  for (const QString& tag : tags) {
    AppLocale locale = fromTag(tag);
    // Skipping empty locales keeps the order of the remaining preferences.
    if (!locale.languageCode.isEmpty()) locales.push_back(std::move(locale));
  }
  return locales;
}

AppLocale AppLocale::canonical() const {
  return AppLocale{replaced(languageCode, kDeprecatedLanguages), scriptCode, replaced(regionCode, kDeprecatedRegions)};
}

QString AppLocale::name() const {
  QString result = languageCode;
  if (!scriptCode.isEmpty()) result += u'_' + scriptCode;
  if (!regionCode.isEmpty()) result += u'_' + regionCode;
  return result;
}

std::vector<AppLocale> devicePreferredLocales() { return AppLocale::fromTags(QLocale::system().uiLanguages()); }

}  // namespace zota
