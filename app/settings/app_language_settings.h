// The UI language choice and the locale it resolves to.
//
// AppLanguageSettings holds the mode (simplified Chinese, traditional Chinese, English, or following the
// system until a choice is made), loads and stores it under "app.appearance.language_mode" — in the device
// preferences until the account habits are active, in the habits afterwards — and notifies (changed) at
// every change; the root view then installs the new AppText (AppTextScope) and every widget re-translates.
// It keeps no locale: every locale is computed on request from the device's preferred locales.
//
// Owned by the root state; never notifies once disposed. UI thread. Write failures of the preferences
// store and of the habit store reach the caller of load or setLanguageMode.
#pragma once

#include "app/ui/text/app_enumerations.h"
#include "app/ui/text/app_locale.h"

#include <QCoroTask>
#include <QObject>

#include <vector>

namespace zota {

class AccountHabitAccess;
class PreferencesStore;

inline constexpr char kLanguageModeKey[] = "app.appearance.language_mode";

// The locales the app produces: zh_CN, zh_TW and en.
AppLocale chineseAppLocale();
AppLocale traditionalChineseAppLocale();
AppLocale englishAppLocale();
// What the root view declares as supported, in order: en, zh_Hans, zh_CN, zh_Hant, zh_TW, zh_HK, zh_MO.
std::vector<AppLocale> supportedAppLocales();

// Only the first device locale counts: not Chinese gives en, Chinese in the traditional script or in
// TW, HK or MO gives zh_TW, other Chinese zh_CN; no locales give en.
AppLocale resolveDeviceLocale(const std::vector<AppLocale>& deviceLocales);
// zh_TW gives traditionalChinese, other zh chinese, anything else english.
AppLanguageMode resolveLanguageSetting(const AppLocale& locale);
// "zh-Hant" for zh_TW, "zh-Hans" for other zh, "en" otherwise.
QString languageTagOf(const AppLocale& locale);

class AppLanguageSettings : public QObject {
  Q_OBJECT

 public:
  // habits may be null (no account habit store yet: the device preferences are used).
  AppLanguageSettings(PreferencesStore& preferences, AccountHabitAccess* habits, QObject* parent = nullptr);

  AppLanguageMode mode() const { return mode_; }
  bool isLoaded() const { return loaded_; }

  // Reads the stored mode; a missing or unknown value (and "system") becomes the mode derived from the
  // device, which is written back to the device preferences when the habits are not active. Afterwards
  // the mode is never system.
  QCoro::Task<void> load(std::vector<AppLocale> deviceLocales);
  // Changes the mode, notifies, then stores it (as a habit under the scope taken before the change when
  // the habits are active). Does nothing when the mode is unchanged, loaded and the habits not active.
  QCoro::Task<void> setLanguageMode(AppLanguageMode mode);

  // zh_CN, zh_TW or en; for system the device's resolution.
  AppLocale resolveAppLocale(const std::vector<AppLocale>& deviceLocales) const;
  // The tag services send to the back end: "en", "zh-Hans" or "zh-Hant".
  QString languageTagFor(const std::vector<AppLocale>& deviceLocales) const;

  void dispose() { disposed_ = true; }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  void notify();

  PreferencesStore& preferences_;
  AccountHabitAccess* habits_;
  AppLanguageMode mode_ = AppLanguageMode::system;
  bool loaded_ = false;
  bool disposed_ = false;
};

}  // namespace zota
