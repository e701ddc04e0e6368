// Account habit values: the vocabulary and check of every habit, and the three-way merges that reconcile
// local changes with the back end's copy.
//
// Habit values are a JSON object from habit key to an entry {"value": ..., "source": "explicit"|"legacy"},
// at most 40 entries, keys from the 17 of habitKeys(). All functions are pure and synchronous.
//
// Limits of merged results (a merge of two valid sides can pass a limit that each side keeps):
// - a merged "mail.radar.rules" list keeps at most 100 rules: the senders the local side has come first,
//   then the others in ascending sender order, and the list is then ordered by sender;
// - a merged personal settings map keeps at most 500 "entry:", 500 "name:" and 500 "hidden:" members, at
//   most 64 KiB of course display JSON and at most 512 KiB of JSON in all: members the local side holds
//   always stay; members only the remote side brought are dropped, greatest key first, until every limit
//   holds. Both rules give the same result on every device for the same inputs.
#pragma once

#include "app/base/json_helpers.h"

#include <QString>
#include <QStringList>

namespace zota {

// The 17 habit keys, in table order.
const QStringList& habitKeys();
// The nine text-valued keys, then the four boolean keys (the order the legacy migration reads them in).
const QStringList& enumeratedHabitKeys();
const QStringList& booleanHabitKeys();

// FormatError "Invalid account habit: <key>" unless the vocabulary allows value for key.
void validateHabit(const QString& key, const Json& value);
// FormatError "Invalid habits", "Invalid habit source" or validateHabit's error, for the first entry
// that fails, in the object's order. Returns the object.
Json parseHabitValues(const Json& value);

// Three-way merges of base, local and remote (missing keys count as null). See the header comment for
// the limits that the merged result is cut to.
Json mergeHabitValues(const Json& base, const Json& local, const Json& remote);
Json mergePersonalSettings(const Json& base, const Json& local, const Json& remote);
// Any side may be missing (null) or not an object. FormatError "Invalid radar rule" for a rule that is
// not an object with a text "sender".
Json mergeRadarRules(const Json& base, const Json& local, const Json& remote);

inline constexpr int kMaxHabitEntries = 40;
inline constexpr int kMaxRadarRules = 100;

}  // namespace zota
