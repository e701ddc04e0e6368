// A locale as the app reasons about it: a language code, an optional script code and an optional region
// code. Values are compared field by field exactly as stored; canonical() maps deprecated subtags to their
// current ones ("iw" -> "he", "TP" -> "TL") and is what the language rules compare. Cheap to copy.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace zota {

struct AppLocale {
  QString languageCode;
  QString scriptCode;  // empty when none
  QString regionCode;  // empty when none

  // Reads a BCP 47 tag or a POSIX-like name: "zh-Hant-HK", "zh_TW", "en", "zh_CN.UTF-8", "en_US@euro".
  // The language is the first subtag; a four-letter subtag is the script, a two-letter or three-digit
  // subtag the region; other subtags (variants, extensions) are ignored. Letter case is normalised
  // ("zh", "Hant", "TW"); a tag without a readable language gives an empty locale.
  static AppLocale fromTag(QStringView tag);
  // Tags in order, typically from QLocale::uiLanguages(); unreadable entries are skipped.
  static std::vector<AppLocale> fromTags(const QStringList& tags);

  // Deprecated language and region subtags replaced by their current ones; letter case kept as given.
  AppLocale canonical() const;
  // "zh_Hant_HK", "zh_CN", "en".
  QString name() const;

  friend bool operator==(const AppLocale&, const AppLocale&) = default;
};

// The device's preferred locales, most preferred first (QLocale::system().uiLanguages()).
std::vector<AppLocale> devicePreferredLocales();

}  // namespace zota
