#include "app/settings/appearance_settings.h"

#include "app/base/async_latch.h"
#include "app/base/errors.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_habit_access.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;

// The account habit store lives above the settings objects' seam; this stands in for it.
class FakeHabits : public AccountHabitAccess {
 public:
  bool active = true;
  std::map<QString, Json> values;
  HabitScope scope{QStringLiteral("alice"), 3};
  std::vector<HabitScope> writeScopes;
  // While set and closed, writes wait for it before they check their scope.
  std::shared_ptr<detail::AsyncLatch> hold;

  bool isActive() const override { return active; }
  std::optional<QString> habitText(const QString& key) const override {
    const Json value = habitValue(key, Json(""));
    return values.contains(key) && value.is_string() ? std::optional(QString::fromStdString(value.get<std::string>()))
                                                     : std::nullopt;
  }
  Json habitValue(const QString& key, const Json& defaultValue) const override {
    auto found = values.find(key);
    return found != values.end() && found->second.type() == defaultValue.type() ? found->second : defaultValue;
  }
  HabitScope currentScope() const override { return scope; }
  QCoro::Task<void> setHabit(const QString& key, const Json& value, HabitScope writeScope) override {
    writeScopes.push_back(writeScope);
    if (auto latch = hold) co_await latch->wait();
    if (writeScope != scope) throw StateError(QStringLiteral("Account habits operation expired"));
    values[key] = value;
    co_return;
  }
};

// Holds the load in its wait for the platform's liquid-glass answer until released.
struct SupportGate {
  std::shared_ptr<detail::AsyncLatch> latch = std::make_shared<detail::AsyncLatch>();
  bool answer = false;
  LiquidGlassSupportQuery query() {
    return [this]() -> QCoro::Task<bool> {
      auto held = latch;
      co_await held->wait();
      co_return answer;
    };
  }
};

class AppearanceSettingsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  const QString themeKey = QString::fromLatin1(kThemeModeKey);
  const QString accentKey = QString::fromLatin1(kTodayAccentKey);
  const QString highlightKey = QString::fromLatin1(kTodayHighlightEnabledKey);
};

TEST_F(AppearanceSettingsTest, ASetterRunningWhileTheLoadWaitsKeepsTheUsersChoice) {
  runTask(preferences.setText(themeKey, QStringLiteral("dark")));
  runTask(preferences.setText(accentKey, QStringLiteral("teal")));
  SupportGate gate;
  AppearanceSettings settings(preferences, nullptr, gate.query());
  QSignalSpy changes(&settings, &AppearanceSettings::changed);

  auto load = settings.load();
  runTask(settings.setThemeMode(AppThemeMode::light));
  EXPECT_EQ(settings.themeWriteCount(), 1);
  EXPECT_EQ(changes.count(), 1);
  gate.latch->open();
  runTask(std::move(load));

  EXPECT_EQ(settings.themeMode(), AppThemeMode::light);           // the user's choice stays
  EXPECT_EQ(settings.todayAccent(), ScheduleTodayAccent::teal);   // untouched values still load
  EXPECT_TRUE(settings.isTodayHighlightEnabled());
  EXPECT_EQ(changes.count(), 2);                                  // one for the setter, one for the load
  EXPECT_EQ(preferences.readText(themeKey), QStringLiteral("light"));
}

TEST_F(AppearanceSettingsTest, StoredTextsLoadByExactName) {
  struct Case {
    std::optional<PreferenceValue> theme;
    AppThemeMode mode;
    std::optional<PreferenceValue> accent;
    ScheduleTodayAccent expectedAccent;
  };
  const std::vector<Case> cases = {
      {QString("Dark"), AppThemeMode::system, QString("Violet"), ScheduleTodayAccent::blue},
      {QString("dark"), AppThemeMode::dark, QString("violet"), ScheduleTodayAccent::violet},
      {QString("light"), AppThemeMode::light, QString("amber"), ScheduleTodayAccent::amber},
      {QString(" light"), AppThemeMode::system, QString(""), ScheduleTodayAccent::blue},
      {true, AppThemeMode::system, qint64(2), ScheduleTodayAccent::blue},
      {std::nullopt, AppThemeMode::system, std::nullopt, ScheduleTodayAccent::blue},
  };
  for (const Case& c : cases) {
    QTemporaryDir caseDir;
    PreferencesStore store(caseDir.filePath(QStringLiteral("preferences.json")));
    if (c.theme) runTask(store.setValue(themeKey, *c.theme));
    if (c.accent) runTask(store.setValue(accentKey, *c.accent));
    AppearanceSettings settings(store, nullptr);
    runTask(loadAppearanceSettings(settings));
    EXPECT_EQ(settings.themeMode(), c.mode) << (c.theme ? "stored" : "absent");
    EXPECT_EQ(settings.todayAccent(), c.expectedAccent);
  }
}

TEST_F(AppearanceSettingsTest, LoadNotifiesOnceAndOnlyForChanges) {
  runTask(preferences.setText(themeKey, QStringLiteral("dark")));
  runTask(preferences.setBool(highlightKey, false));
  AppearanceSettings settings(preferences, nullptr);
  QSignalSpy changes(&settings, &AppearanceSettings::changed);
  runTask(settings.load());
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(settings.themeMode(), AppThemeMode::dark);
  EXPECT_FALSE(settings.isTodayHighlightEnabled());
  EXPECT_FALSE(settings.isLiquidGlassEnabled());
  EXPECT_FALSE(settings.isLiquidGlassSupported());
  runTask(settings.load());
  EXPECT_EQ(changes.count(), 1);
}

TEST_F(AppearanceSettingsTest, LiquidGlassIsReadOnlyWhenSupported) {
  SupportGate gate;
  gate.answer = true;
  gate.latch->open();
  AppearanceSettings settings(preferences, nullptr, gate.query());
  runTask(settings.load());
  EXPECT_TRUE(settings.isLiquidGlassSupported());
  EXPECT_TRUE(settings.isLiquidGlassEnabled());  // the key's default
}

TEST_F(AppearanceSettingsTest, SettersNotifyOnChangeAndAlwaysStore) {
  AppearanceSettings settings(preferences, nullptr);
  QSignalSpy changes(&settings, &AppearanceSettings::changed);
  runTask(settings.setTodayHighlightEnabled(true));  // unchanged: stored, no notification
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(settings.todayHighlightWriteCount(), 1);
  EXPECT_EQ(preferences.readBool(highlightKey), true);
  runTask(settings.setTodayAccent(ScheduleTodayAccent::amber));
  runTask(settings.setThemeMode(AppThemeMode::dark));
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(preferences.readText(accentKey), QStringLiteral("amber"));
  EXPECT_EQ(preferences.readText(themeKey), QStringLiteral("dark"));

  settings.dispose();
  runTask(settings.setThemeMode(AppThemeMode::light));
  EXPECT_EQ(changes.count(), 2);
}

TEST_F(AppearanceSettingsTest, ActiveHabitsAreReadAndWrittenUnderTheScopeOfTheChange) {
  FakeHabits habits;
  habits.values[themeKey] = "light";
  habits.values[highlightKey] = false;
  runTask(preferences.setText(themeKey, QStringLiteral("dark")));
  AppearanceSettings settings(preferences, &habits);
  runTask(settings.load());
  EXPECT_EQ(settings.themeMode(), AppThemeMode::light);
  EXPECT_FALSE(settings.isTodayHighlightEnabled());

  runTask(settings.setTodayAccent(ScheduleTodayAccent::violet));
  EXPECT_EQ(habits.values[accentKey], Json("violet"));
  EXPECT_FALSE(preferences.contains(accentKey));
  ASSERT_EQ(habits.writeScopes.size(), 1u);
  EXPECT_EQ(habits.writeScopes[0], (HabitScope{QStringLiteral("alice"), 3}));

  // A write queued behind a slow one keeps the scope of its change: a re-binding meanwhile makes it
  // expire, and the failure reaches the caller after the in-memory change.
  habits.hold = std::make_shared<detail::AsyncLatch>();
  auto slow = settings.setTodayHighlightEnabled(true);
  auto queued = settings.setThemeMode(AppThemeMode::dark);
  EXPECT_EQ(settings.themeMode(), AppThemeMode::dark);
  habits.scope.generation = 4;
  habits.hold->open();
  EXPECT_THROW(runTask(std::move(slow)), StateError);
  EXPECT_THROW(runTask(std::move(queued)), StateError);
  EXPECT_EQ(habits.writeScopes.back(), (HabitScope{QStringLiteral("alice"), 3}));
  EXPECT_EQ(settings.themeMode(), AppThemeMode::dark);

  // Habits bound to nobody (signed out) take no write: the device preferences do.
  habits.scope = HabitScope{std::nullopt, 5};
  const size_t writes = habits.writeScopes.size();
  runTask(settings.setThemeMode(AppThemeMode::light));
  EXPECT_EQ(preferences.readText(themeKey), QStringLiteral("light"));
  EXPECT_EQ(habits.writeScopes.size(), writes);
}

TEST_F(AppearanceSettingsTest, AnUnreadablePreferencesFileFailsTheLoadAndKeepsTheDefaults) {
  const QString path = dir.filePath(QStringLiteral("broken.json"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{ not json");
  file.close();
  PreferencesStore broken(path);
  AppearanceSettings settings(broken, nullptr);
  QSignalSpy changes(&settings, &AppearanceSettings::changed);
  EXPECT_THROW(runTask(settings.load()), PreferencesError);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(settings.themeMode(), AppThemeMode::system);
  EXPECT_EQ(settings.todayAccent(), ScheduleTodayAccent::blue);
}

}  // namespace
}  // namespace zota
