/*
 * Reduces device locales to the three the app produces and keeps the chosen mode in step with its
 * store. On load, a stored name is used if it is known; otherwise the device list passes through
 * resolveDeviceLocale and then resolveLanguageSetting. load publishes after its write,
 * setLanguageMode before it, and both go through notify. Where to read and write is decided once
 * per call, from whether the habits are active at its start.
 */
#include "app/settings/app_language_settings.h"

#include "app/base/preferences_store.h"
#include "app/settings/account_habit_access.h"

#include <QPointer>

#include <nlohmann/json.hpp>

namespace zota {

AppLocale chineseAppLocale() { return AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")}; }
AppLocale traditionalChineseAppLocale() { return AppLocale{QStringLiteral("zh"), {}, QStringLiteral("TW")}; }
AppLocale englishAppLocale() { return AppLocale{QStringLiteral("en"), {}, {}}; }

std::vector<AppLocale> supportedAppLocales() {
  const QString zh = QStringLiteral("zh");
  return {englishAppLocale(),
          AppLocale{zh, QStringLiteral("Hans"), {}},
          chineseAppLocale(),
          AppLocale{zh, QStringLiteral("Hant"), {}},
          traditionalChineseAppLocale(),
          AppLocale{zh, {}, QStringLiteral("HK")},
          AppLocale{zh, {}, QStringLiteral("MO")}};
}

AppLocale resolveDeviceLocale(const std::vector<AppLocale>& deviceLocales) {
  if (deviceLocales.empty()) return englishAppLocale();
  // Made canonical before the comparison, so that a tag such as cmn-TW is recognised as Chinese.
  const AppLocale first = deviceLocales.front().canonical();
  if (first.languageCode.toLower() != u"zh") return englishAppLocale();
  // The script is tested by itself because a tag such as zh-Hant carries no region to go by.
  if (first.scriptCode.toLower() == u"hant") return traditionalChineseAppLocale();
  const QString region = first.regionCode.toUpper();
  if (region == u"TW" || region == u"HK" || region == u"MO") return traditionalChineseAppLocale();
  return chineseAppLocale();
}

AppLanguageMode resolveLanguageSetting(const AppLocale& locale) {
  const AppLocale canonical = locale.canonical();
  if (canonical.languageCode != u"zh") return AppLanguageMode::english;
  // TW alone counts as traditional here. A raw zh_HK would give chinese, so device locales must
  // first go through resolveDeviceLocale, which turns HK into TW.
  return canonical.regionCode == u"TW" ? AppLanguageMode::traditionalChinese : AppLanguageMode::chinese;
}

QString languageTagOf(const AppLocale& locale) {
  const AppLocale canonical = locale.canonical();
  if (canonical.languageCode != u"zh") return QStringLiteral("en");
  return canonical.regionCode == u"TW" ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
}

AppLanguageSettings::AppLanguageSettings(PreferencesStore& preferences, AccountHabitAccess* habits, QObject* parent)
    : QObject(parent), preferences_(preferences), habits_(habits) {}

QCoro::Task<void> AppLanguageSettings::load(std::vector<AppLocale> deviceLocales) {
  // The settings may be destroyed while the write below is awaited; this pointer then becomes
  // null.
  QPointer<AppLanguageSettings> self(this);
  const bool habitsActive = habits_ && habits_->isActive();
  const QString key = QString::fromLatin1(kLanguageModeKey);
  std::optional<QString> stored;
  if (habitsActive) {
    stored = habits_->habitText(key);
  } else {
    // A value of another type is as unknown as an unknown name.
    stored = missingIfOtherType([&] { return preferences_.readText(key); });
  }
  AppLanguageMode mode = stored ? enumFromValueName<AppLanguageMode>(*stored).value_or(AppLanguageMode::system)
                                : AppLanguageMode::system;
  if (mode == AppLanguageMode::system) {
    mode = resolveLanguageSetting(resolveDeviceLocale(deviceLocales));
    if (!habitsActive) co_await preferences_.setText(key, enumValueName(mode));
  }
  // self is tested first because disposed_ can be read only while the object exists. The mode has
  // already been stored by then.
  if (!self || disposed_) co_return;
  mode_ = mode;
  loaded_ = true;
  notify();
}

QCoro::Task<void> AppLanguageSettings::setLanguageMode(AppLanguageMode mode) {
  const bool habitsActive = habits_ && habits_->isActive();
  // With habits active, an unchanged mode is still written.
  if (mode == mode_ && loaded_ && !habitsActive) co_return;
  // The scope is taken before the change so that a re-binding meanwhile makes the write expire.
  const std::optional<HabitScope> scope = habitsActive ? std::optional(habits_->currentScope()) : std::nullopt;
  // The new mode is visible before the write, so a failing write leaves it in place and the caller
  // gets the error.
  mode_ = mode;
  loaded_ = true;
  notify();
  const QString key = QString::fromLatin1(kLanguageModeKey);
  if (scope) {
    co_await habits_->setHabit(key, nlohmann::ordered_json(enumValueName(mode).toStdString()), *scope);
  } else {
    co_await preferences_.setText(key, enumValueName(mode));
  }
}

// Callers set mode_ and loaded_ first, so slots already read the new state.
void AppLanguageSettings::notify() {
  if (!disposed_) emit changed();
}

AppLocale AppLanguageSettings::resolveAppLocale(const std::vector<AppLocale>& deviceLocales) const {
  switch (mode_) {
    case AppLanguageMode::chinese: return chineseAppLocale();
    case AppLanguageMode::traditionalChinese: return traditionalChineseAppLocale();
    case AppLanguageMode::english: return englishAppLocale();
    // Only system reaches the device list; a chosen language ignores it.
    case AppLanguageMode::system: break;
  }
  return resolveDeviceLocale(deviceLocales);
}

QString AppLanguageSettings::languageTagFor(const std::vector<AppLocale>& deviceLocales) const {
  return languageTagOf(resolveAppLocale(deviceLocales));
}

}  // namespace zota

#include "moc_app_language_settings.cpp"
