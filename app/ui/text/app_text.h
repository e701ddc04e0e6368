// Translation of shown texts into the UI language.
//
// There are no message identifiers: every shown text is written in the source as simplified Chinese (the
// sign-in form's eight texts in English) and that exact text is the key. translateAppText turns it into
// the language of an AppText:
// - English: the English message table (translations/en.json) by exact key, else the ordered pattern
//   rules for texts composed at run time (counts, names, dates inside a sentence), else the text itself;
// - simplified Chinese: the sign-in form's English texts become Chinese, everything else is kept;
// - traditional Chinese: as simplified, then a phrase table for whole texts with different wording, else
//   a character-by-character conversion.
// Lookups are exact: no trimming, case folding or normalisation. Tables are built and every rule compiled
// once per process, on first use; translation is thread-safe and never throws.
//
// Adding a shown text: write it in simplified Chinese where it is shown, and add its English row to
// app/ui/text/translations/en.json in the same change (the table test checks the file's form).
#pragma once

#include "app/ui/text/app_locale.h"

#include <QMap>
#include <QString>

namespace zota {

// The locale of the place where a text is shown. Immutable; equal locales translate identically.
class AppText {
 public:
  explicit AppText(AppLocale locale) : locale_(std::move(locale)) {}
  // Language "zh" without script or region: what a text outside every localisation scope gets.
  AppText() : locale_{QStringLiteral("zh"), {}, {}} {}
  static AppText chinese() { return AppText(); }

  const AppLocale& locale() const { return locale_; }

  friend bool operator==(const AppText&, const AppText&) = default;

 private:
  AppLocale locale_;
};

// The one translation entry point; returns the text unchanged when nothing applies.
QString translateAppText(const AppText& appText, const QString& text);

// The language code (canonical form) is "en".
bool isEnglishLocale(const AppText& appText);
// The language code is "zh" and the script is "Hant" or the region TW, HK or MO (canonical forms).
bool isTraditionalChinese(const AppText& appText);

// A back-end text given per language ("en", "zh-Hant", "zh-Hans") in the language of the AppText when
// present and not blank, else the default language's text as it stands, else empty. Never translated.
QString localizedField(const QMap<QString, QString>& values, const AppText& appText, const QString& defaultLanguage);

}  // namespace zota
