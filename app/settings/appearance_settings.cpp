#include "app/settings/appearance_settings.h"

#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/base/serial_chain.h"
#include "app/settings/account_habit_access.h"

#include <QPointer>

#include <optional>

namespace zota {

namespace {

QString keyOf(const char* key) { return QString::fromLatin1(key); }

QString textOf(const Json& value, const QString& defaultValue) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : defaultValue;
}

bool boolOf(const Json& value, bool defaultValue) { return value.is_boolean() ? value.get<bool>() : defaultValue; }

struct StoredAppearance {
  QString themeMode;
  bool liquidGlassEnabled = false;
  bool todayHighlightEnabled = true;
  QString todayAccent;
};

StoredAppearance readStoredAppearance(const PreferencesStore& preferences, const AccountHabitAccess* habits,
                                      bool liquidGlassSupported) {
  const QString system = QStringLiteral("system");
  const QString blue = QStringLiteral("blue");
  StoredAppearance stored;
  if (habits && habits->isActive()) {
    stored.themeMode = textOf(habits->habitValue(keyOf(kThemeModeKey), Json(system.toStdString())), system);
    if (liquidGlassSupported) {
      stored.liquidGlassEnabled = boolOf(habits->habitValue(keyOf(kLiquidGlassEnabledKey), Json(true)), true);
    }
    stored.todayHighlightEnabled = boolOf(habits->habitValue(keyOf(kTodayHighlightEnabledKey), Json(true)), true);
    stored.todayAccent = textOf(habits->habitValue(keyOf(kTodayAccentKey), Json(blue.toStdString())), blue);
    return stored;
  }
  stored.themeMode = missingIfOtherType([&] { return preferences.readText(keyOf(kThemeModeKey)); }).value_or(system);
  if (liquidGlassSupported) {
    stored.liquidGlassEnabled =
        missingIfOtherType([&] { return preferences.readBool(keyOf(kLiquidGlassEnabledKey)); }).value_or(true);
  }
  stored.todayHighlightEnabled =
      missingIfOtherType([&] { return preferences.readBool(keyOf(kTodayHighlightEnabledKey)); }).value_or(true);
  stored.todayAccent = missingIfOtherType([&] { return preferences.readText(keyOf(kTodayAccentKey)); }).value_or(blue);
  return stored;
}

}  // namespace

AppThemeMode themeModeFromStoredText(const QString& text) {
  if (text == u"light") return AppThemeMode::light;
  if (text == u"dark") return AppThemeMode::dark;
  return AppThemeMode::system;
}

ScheduleTodayAccent todayAccentFromStoredText(const QString& text) {
  return enumFromValueName<ScheduleTodayAccent>(text).value_or(ScheduleTodayAccent::blue);
}

namespace {

struct TodayAccentRow {
  QRgb accentLight, accentDark, tintLight, tintDark;
};

// By ScheduleTodayAccent: blue, teal, amber, violet.
constexpr TodayAccentRow kTodayAccents[] = {
    {0x075EA8, 0x78B9FF, 0xE4F2FF, 0x102D47},
    {0x087A6A, 0x65D7C4, 0xE1F7F2, 0x113630},
    {0x8A5700, 0xFFC85A, 0xFFF2CE, 0x3A2B0E},
    {0x6741B0, 0xC2A3FF, 0xF0E8FF, 0x2B2042},
};

const TodayAccentRow& todayAccentRow(ScheduleTodayAccent accent) {
  const int index = int(accent);
  return kTodayAccents[index >= 0 && index < 4 ? index : 0];
}

}  // namespace

QColor todayAccentColor(ScheduleTodayAccent accent, bool dark) {
  const TodayAccentRow& row = todayAccentRow(accent);
  return QColor(dark ? row.accentDark : row.accentLight);
}

QColor todayAccentTintBase(ScheduleTodayAccent accent, bool dark) {
  const TodayAccentRow& row = todayAccentRow(accent);
  return QColor(dark ? row.tintDark : row.tintLight);
}

AppearanceSettings::AppearanceSettings(PreferencesStore& preferences, AccountHabitAccess* habits,
                                       LiquidGlassSupportQuery liquidGlassSupported, QObject* parent)
    : QObject(parent),
      preferences_(preferences),
      habits_(habits),
      liquidGlassSupportedQuery_(std::move(liquidGlassSupported)),
      writes_(std::make_unique<SerialChain>()) {}

AppearanceSettings::~AppearanceSettings() = default;

void AppearanceSettings::notify() {
  if (!disposed_) emit changed();
}

QCoro::Task<void> AppearanceSettings::setThemeMode(AppThemeMode mode) {
  ++themeWrites_;
  if (themeMode_ != mode) {
    themeMode_ = mode;
    notify();
  }
  auto write = persist(keyOf(kThemeModeKey), Json(enumValueName(mode).toStdString()));
  co_await std::move(write);
}

QCoro::Task<void> AppearanceSettings::setTodayHighlightEnabled(bool enabled) {
  ++todayHighlightWrites_;
  if (todayHighlightEnabled_ != enabled) {
    todayHighlightEnabled_ = enabled;
    notify();
  }
  auto write = persist(keyOf(kTodayHighlightEnabledKey), Json(enabled));
  co_await std::move(write);
}

QCoro::Task<void> AppearanceSettings::setTodayAccent(ScheduleTodayAccent accent) {
  ++todayAccentWrites_;
  if (todayAccent_ != accent) {
    todayAccent_ = accent;
    notify();
  }
  auto write = persist(keyOf(kTodayAccentKey), Json(enumValueName(accent).toStdString()));
  co_await std::move(write);
}

QCoro::Task<void> AppearanceSettings::persist(QString key, Json value) {
  // The scope is taken now, so that a re-binding before the queued write runs makes it expire. Habits
  // bound to no account (signed out) hold nothing: the device preferences take the value then.
  std::optional<HabitScope> scope;
  if (habits_ && habits_->isActive() && habits_->currentScope().ownerKey) scope = habits_->currentScope();
  // The job outlives this object when it is destroyed with writes queued: it holds no `this`.
  PreferencesStore* preferences = &preferences_;
  AccountHabitAccess* habits = habits_;
  auto job = [preferences, habits, scope, key, value]() -> QCoro::Task<void> {
    if (scope) {
      auto write = habits->setHabit(key, value, *scope);
      co_await std::move(write);
    } else if (value.is_boolean()) {
      auto write = preferences->setBool(key, value.get<bool>());
      co_await std::move(write);
    } else {
      auto write = preferences->setText(key, QString::fromStdString(value.get<std::string>()));
      co_await std::move(write);
    }
  };
  auto queued = writes_->run(std::move(job));
  co_await std::move(queued);
}

QCoro::Task<void> AppearanceSettings::load() {
  QPointer<AppearanceSettings> self(this);
  const int themeWrites = themeWrites_;
  const int liquidGlassWrites = liquidGlassWrites_;
  const int todayHighlightWrites = todayHighlightWrites_;
  const int todayAccentWrites = todayAccentWrites_;
  bool supported = false;
  if (liquidGlassSupportedQuery_) {
    auto query = liquidGlassSupportedQuery_();
    supported = co_await std::move(query);
  }
  if (!self || disposed_) co_return;
  // Everything is read before anything is applied: a failed read keeps all values as they are.
  const StoredAppearance stored = readStoredAppearance(preferences_, habits_, supported);

  bool changedAny = false;
  const AppThemeMode mode = themeModeFromStoredText(stored.themeMode);
  if (themeWrites == themeWrites_ && mode != themeMode_) {
    themeMode_ = mode;
    changedAny = true;
  }
  if (liquidGlassWrites == liquidGlassWrites_ &&
      (stored.liquidGlassEnabled != liquidGlassEnabled_ || supported != liquidGlassSupported_)) {
    liquidGlassEnabled_ = stored.liquidGlassEnabled;
    liquidGlassSupported_ = supported;
    changedAny = true;
  }
  if (todayHighlightWrites == todayHighlightWrites_ && stored.todayHighlightEnabled != todayHighlightEnabled_) {
    todayHighlightEnabled_ = stored.todayHighlightEnabled;
    changedAny = true;
  }
  const ScheduleTodayAccent accent = todayAccentFromStoredText(stored.todayAccent);
  if (todayAccentWrites == todayAccentWrites_ && accent != todayAccent_) {
    todayAccent_ = accent;
    changedAny = true;
  }
  if (changedAny) notify();
}

QCoro::Task<void> loadAppearanceSettings(AppearanceSettings& settings) { return settings.load(); }

}  // namespace zota

#include "moc_appearance_settings.cpp"
