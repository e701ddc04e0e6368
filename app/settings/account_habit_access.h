// What the app's settings need of the account habit store, which lives above this library: whether habits
// have taken over from the device preferences, reading a habit, and writing one guarded by the owner and
// generation it was read under. The account habit store implements it.
#pragma once

#include <QCoroTask>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace zota {

// The binding a habit write belongs to; a write whose scope is no longer current fails.
struct HabitScope {
  std::optional<QString> ownerKey;
  qint64 generation = 0;

  friend bool operator==(const HabitScope&, const HabitScope&) = default;
};

class AccountHabitAccess {
 public:
  virtual ~AccountHabitAccess() = default;

  // Set the first time the store is bound (to an account or to none), never cleared: from then on the
  // appearance and language settings live in the habits.
  virtual bool isActive() const = 0;
  // The habit's value when it is a text; none when absent or of another type.
  virtual std::optional<QString> habitText(const QString& key) const = 0;
  // The habit's value when loaded and of the default's JSON type, else the default.
  virtual nlohmann::ordered_json habitValue(const QString& key, const nlohmann::ordered_json& defaultValue) const = 0;
  virtual HabitScope currentScope() const = 0;
  // Validates and saves the habit; FormatError for a value the habit does not allow, StateError
  // "Account habits operation expired" when the scope is no longer current.
  virtual QCoro::Task<void> setHabit(const QString& key, const nlohmann::ordered_json& value, HabitScope scope) = 0;
};

}  // namespace zota
