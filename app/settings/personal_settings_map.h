// The personal settings map: the one flat JSON object per school account that personal sync carries.
//
// Keys: "name:<id>" (display name), "hidden:<id>" (true only), "order" (absent when empty),
// "entry:<id>" (a fixed schedule entry's record form), "habit:<key>" (a habit entry). Limits: 1,541
// keys, 524,288 bytes of UTF-8 JSON, 500 entries, 40 habits, and the course display limits.
// normalizePersonalSettings accepts a map only in its canonical form. Pure functions.
#pragma once

#include "app/base/json_helpers.h"
#include "app/settings/course_display_settings.h"
#include "app/settings/fixed_schedule_entry.h"

#include <QList>
#include <QString>

namespace zota {

struct PersonalSyncStatus {
  bool enabled = false;
  qint64 epoch = 0;
};

inline constexpr int kMaxPersonalSettingsKeys = 1541;
inline constexpr qsizetype kMaxPersonalSettingsBytes = 524288;
inline constexpr int kMaxFixedScheduleEntries = 500;

// The map without habits.
Json toPersonalSettingsMap(const CourseDisplaySettings& settings, const QList<FixedScheduleEntry>& entries);
// FormatError "Invalid personal settings", "Too many schedules", "Invalid schedule identity",
// "Unknown personal settings fields", or the errors of the entry, habit and course display readers.
Json normalizePersonalSettings(const Json& value);
// FormatError "Invalid sync control".
PersonalSyncStatus parseSyncStatus(const Json& answer);

// Preference keys of an owner key (the account trimmed and lower-cased).
QString personalSyncLegacyKey(const QString& ownerKey);
QString courseDisplayPreferenceKey(const QString& ownerKey);

}  // namespace zota
