/*
 * Checks the locale rules as plain functions, then AppLanguageSettings against a real preferences
 * store in a temporary folder and an in-memory habit store. The tests follow a mode from where it
 * is stored, through load or setLanguageMode, to the changed signal and back to storage. Several
 * put a different value in the store that should not be used, so that reading or writing the wrong
 * one shows.
 */
#include "app/settings/app_language_settings.h"

#include "app/base/errors.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_habit_access.h"
#include "testing/coroutine_runner.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

namespace zota {
namespace {

using testing::runTask;

std::vector<AppLocale> locales(const QStringList& tags) { return AppLocale::fromTags(tags); }

TEST(LanguageResolutionTest, DeviceLocales) {
  struct Case {
    QStringList tags;
    AppLocale expected;
  };
  // The pair fr-FR, zh-CN must give English, since a later Chinese entry does not count. For
  // cmn-TW the language code has to be made canonical before it is compared, and the empty list
  // covers a device that reports nothing.
  const Case cases[] = {
      {{"zh-Hant-HK"}, traditionalChineseAppLocale()}, {{"zh-HK"}, traditionalChineseAppLocale()},
      {{"zh-MO"}, traditionalChineseAppLocale()},      {{"zh-TW"}, traditionalChineseAppLocale()},
      {{"zh-Hant"}, traditionalChineseAppLocale()},    {{"zh-SG"}, chineseAppLocale()},
      {{"zh"}, chineseAppLocale()},                    {{"zh-Hans-CN"}, chineseAppLocale()},
      {{"en-GB"}, englishAppLocale()},                 {{"fr-FR", "zh-CN"}, englishAppLocale()},
      {{}, englishAppLocale()},                        {{"cmn-TW"}, traditionalChineseAppLocale()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveDeviceLocale(locales(c.tags)), c.expected) << c.tags.join(u',').toStdString();
  }
}

TEST(LanguageResolutionTest, SettingsAndTags) {
  EXPECT_EQ(resolveLanguageSetting(traditionalChineseAppLocale()), AppLanguageMode::traditionalChinese);
  EXPECT_EQ(resolveLanguageSetting(chineseAppLocale()), AppLanguageMode::chinese);
  // HK without the device step is plain Chinese here; the contrast with the device path is checked
  // further down through languageTagOf.
  EXPECT_EQ(resolveLanguageSetting(AppLocale{"zh", {}, "HK"}), AppLanguageMode::chinese);
  EXPECT_EQ(resolveLanguageSetting(AppLocale{"zh", {}, {}}), AppLanguageMode::chinese);
  EXPECT_EQ(resolveLanguageSetting(AppLocale{"iw", {}, "IL"}), AppLanguageMode::english);
  EXPECT_EQ(languageTagOf(traditionalChineseAppLocale()), QStringLiteral("zh-Hant"));
  EXPECT_EQ(languageTagOf(chineseAppLocale()), QStringLiteral("zh-Hans"));
  EXPECT_EQ(languageTagOf(englishAppLocale()), QStringLiteral("en"));
  // HK and MO devices resolve to zh_TW first, so their tag is "zh-Hant".
  EXPECT_EQ(languageTagOf(resolveDeviceLocale(locales({"zh-HK"}))), QStringLiteral("zh-Hant"));
  ASSERT_EQ(supportedAppLocales().size(), 7u);
  EXPECT_EQ(supportedAppLocales()[1], (AppLocale{"zh", "Hans", {}}));
  EXPECT_EQ(supportedAppLocales()[6], (AppLocale{"zh", {}, "MO"}));
}

// The account habit store lives above this library; this stands in for it.
class LanguageHabits : public AccountHabitAccess {
 public:
  // Tests may change these members directly, which stands for the store being bound, filled or
  // re-bound from elsewhere.
  bool active = true;
  std::map<QString, nlohmann::ordered_json> values;
  HabitScope scope{QStringLiteral("owner"), 1};
  // Holds the scope of each attempted write, including those refused as expired, because setHabit
  // records it before checking.
  std::vector<HabitScope> writeScopes;

  bool isActive() const override { return active; }
  std::optional<QString> habitText(const QString& key) const override {
    auto found = values.find(key);
    // A habit that is not a text reads as missing, so load falls back to the device.
    if (found == values.end() || !found->second.is_string()) return std::nullopt;
    return QString::fromStdString(found->second.get<std::string>());
  }
  nlohmann::ordered_json habitValue(const QString& key, const nlohmann::ordered_json& defaultValue) const override {
    auto found = values.find(key);
    return found != values.end() && found->second.type() == defaultValue.type() ? found->second : defaultValue;
  }
  HabitScope currentScope() const override { return scope; }
  QCoro::Task<void> setHabit(const QString& key, const nlohmann::ordered_json& value, HabitScope writeScope) override {
    writeScopes.push_back(writeScope);
    // Thrown inside the coroutine, the error surfaces where the task is awaited and so passes
    // through setLanguageMode to its caller.
    if (writeScope != scope) throw StateError(QStringLiteral("Account habits operation expired"));
    values[key] = value;
    co_return;
  }
};

class AppLanguageSettingsTest : public ::testing::Test {
 protected:
  // Must come before preferences, whose file lies in this folder.
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  const QString key = QString::fromLatin1(kLanguageModeKey);
};

TEST_F(AppLanguageSettingsTest, UnknownStoredValuesFollowTheDeviceAndAreWrittenBack) {
  // Names must match exactly: "English" is unknown although "english" is a mode. "system" is a
  // known name but is resolved like a missing one.
  for (const char* stored : {"system", "zh_CN", "English", ""}) {
    runTask(preferences.setText(key, QString::fromUtf8(stored)));
    AppLanguageSettings settings(preferences, nullptr);
    QSignalSpy changed(&settings, &AppLanguageSettings::changed);
    // zh-HK becomes zh_TW, which becomes traditionalChinese; that name, not "system", then
    // replaces the stored text.
    runTask(settings.load(locales({"zh-HK"})));
    EXPECT_EQ(settings.mode(), AppLanguageMode::traditionalChinese) << stored;
    EXPECT_TRUE(settings.isLoaded());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preferences.readText(key), QStringLiteral("traditionalChinese")) << stored;
  }
}

TEST_F(AppLanguageSettingsTest, StoredModeIsKept) {
  runTask(preferences.setText(key, QStringLiteral("english")));
  AppLanguageSettings settings(preferences, nullptr);
  // Until load or setLanguageMode has run, the mode is system and isLoaded tells that it is not
  // yet a real choice.
  EXPECT_EQ(settings.mode(), AppLanguageMode::system);
  EXPECT_FALSE(settings.isLoaded());
  runTask(settings.load(locales({"zh-CN"})));
  EXPECT_EQ(settings.mode(), AppLanguageMode::english);
  // The stored English wins over a Chinese device, and below even an empty device list makes no
  // difference, since a fixed mode does not consult it.
  EXPECT_EQ(settings.resolveAppLocale(locales({"zh-CN"})), englishAppLocale());
  EXPECT_EQ(settings.languageTagFor({}), QStringLiteral("en"));
}

TEST_F(AppLanguageSettingsTest, StoredValueOfAnotherTypeIsUnknown) {
  // A boolean under the key makes a text read fail by type; load must treat this as missing and
  // overwrite it with the derived name, which the last check reads back as text.
  runTask(preferences.setBool(key, true));
  AppLanguageSettings settings(preferences, nullptr);
  runTask(settings.load(locales({"en-US"})));
  EXPECT_EQ(settings.mode(), AppLanguageMode::english);
  EXPECT_EQ(preferences.readText(key), QStringLiteral("english"));
}

TEST_F(AppLanguageSettingsTest, SystemModeResolvesThroughTheDevice) {
  // load is not called, so the mode stays system and each call resolves the locales it is given.
  AppLanguageSettings settings(preferences, nullptr);
  EXPECT_EQ(settings.resolveAppLocale(locales({"zh-Hant-HK"})), traditionalChineseAppLocale());
  EXPECT_EQ(settings.resolveAppLocale({}), englishAppLocale());
  EXPECT_EQ(settings.languageTagFor(locales({"zh-MO"})), QStringLiteral("zh-Hant"));
  EXPECT_EQ(settings.languageTagFor(locales({"zh-SG"})), QStringLiteral("zh-Hans"));
}

TEST_F(AppLanguageSettingsTest, WithHabitsActiveTheHabitIsReadAndNothingIsWrittenOnLoad) {
  LanguageHabits habits;
  // A decoy: were the preferences consulted, the mode would be english instead of the one derived
  // from zh-CN.
  runTask(preferences.setText(key, QStringLiteral("english")));
  AppLanguageSettings settings(preferences, &habits);
  runTask(settings.load(locales({"zh-CN"})));
  // The habit is absent: derived from the device, stored nowhere.
  EXPECT_EQ(settings.mode(), AppLanguageMode::chinese);
  EXPECT_TRUE(habits.values.empty());
  EXPECT_EQ(preferences.readText(key), QStringLiteral("english"));

  habits.values[key] = "traditionalChinese";
  // load can be repeated; it reads the store anew, and the habit found now replaces the mode
  // derived before.
  runTask(settings.load(locales({"zh-CN"})));
  EXPECT_EQ(settings.mode(), AppLanguageMode::traditionalChinese);
}

TEST_F(AppLanguageSettingsTest, SetLanguageModeStoresWhereTheSettingLives) {
  AppLanguageSettings settings(preferences, nullptr);
  QSignalSpy changed(&settings, &AppLanguageSettings::changed);
  // Works without a load before it: the choice itself marks the settings as loaded, so a repeat of
  // the same mode can return early.
  runTask(settings.setLanguageMode(AppLanguageMode::english));
  EXPECT_EQ(settings.mode(), AppLanguageMode::english);
  EXPECT_TRUE(settings.isLoaded());
  EXPECT_EQ(preferences.readText(key), QStringLiteral("english"));
  EXPECT_EQ(changed.count(), 1);
  // Unchanged, loaded and without habits: nothing happens.
  runTask(settings.setLanguageMode(AppLanguageMode::english));
  EXPECT_EQ(changed.count(), 1);

  LanguageHabits habits;
  AppLanguageSettings habitSettings(preferences, &habits);
  runTask(habitSettings.setLanguageMode(AppLanguageMode::chinese));
  EXPECT_EQ(habits.values.at(key), "chinese");
  // The earlier english remains, so a write with habits active goes to the habits alone.
  EXPECT_EQ(preferences.readText(key), QStringLiteral("english"));
  // With habits active the same mode is stored again.
  runTask(habitSettings.setLanguageMode(AppLanguageMode::chinese));
  EXPECT_EQ(habits.writeScopes.size(), 2u);
}

TEST_F(AppLanguageSettingsTest, ExpiredHabitWriteReachesTheCallerAfterTheChange) {
  LanguageHabits habits;
  AppLanguageSettings settings(preferences, &habits);
  // The store re-binds while the write is on its way: the scope taken before the change has expired.
  QObject::connect(&settings, &AppLanguageSettings::changed, [&] { habits.scope.generation = 2; });
  // The scope is taken at generation 1, the slot moves the store to 2 during notify, and setHabit
  // then compares 1 with 2 and throws.
  EXPECT_THROW(runTask(settings.setLanguageMode(AppLanguageMode::english)), StateError);
  // The error does not roll the mode back: the interface keeps the new language although it was
  // not stored.
  EXPECT_EQ(settings.mode(), AppLanguageMode::english);
  EXPECT_EQ(habits.writeScopes.at(0).generation, 1);
}

}  // namespace
}  // namespace zota
