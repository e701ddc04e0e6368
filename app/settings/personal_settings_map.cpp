#include "app/settings/personal_settings_map.h"

#include "app/base/account_id.h"
#include "app/base/errors.h"
#include "app/settings/account_habit_values.h"

namespace zota {

Json toPersonalSettingsMap(const CourseDisplaySettings& settings, const QList<FixedScheduleEntry>& entries) {
  Json map = Json::object();
  for (const auto& [id, name] : settings.names()) map["name:" + std::to_string(id)] = utf8Of(name);
  for (qint64 id : settings.hidden()) map["hidden:" + std::to_string(id)] = true;
  if (!settings.order().isEmpty()) {
    Json order = Json::array();
    for (qint64 id : settings.order()) order.push_back(id);
    map["order"] = std::move(order);
  }
  for (const FixedScheduleEntry& entry : entries) map["entry:" + utf8Of(entry.id)] = fixedEntryToRecord(entry);
  return map;
}

Json normalizePersonalSettings(const Json& value) {
  if (!value.is_object() || value.size() > size_t(kMaxPersonalSettingsKeys) ||
      toJsonBytes(value).size() > kMaxPersonalSettingsBytes) {
    throw FormatError(QStringLiteral("Invalid personal settings"));
  }
  const QList<FixedScheduleEntry> entries = parseEntryRecords(value);
  if (entries.size() > kMaxFixedScheduleEntries) throw FormatError(QStringLiteral("Too many schedules"));
  for (const FixedScheduleEntry& entry : entries) {
    if (!value.contains("entry:" + utf8Of(entry.id))) throw FormatError(QStringLiteral("Invalid schedule identity"));
  }
  Json habits = Json::object();
  for (const auto& item : value.items()) {
    if (item.key().rfind("habit:", 0) == 0) habits[item.key().substr(6)] = item.value();
  }
  habits = parseHabitValues(habits);
  Json rebuilt = toPersonalSettingsMap(courseDisplayFromPersonalSettings(value), entries);
  for (const auto& item : habits.items()) rebuilt["habit:" + item.key()] = item.value();
  if (!jsonDeepEquals(value, rebuilt)) {
    throw FormatError(QStringLiteral("Unknown personal settings fields"));
  }
  return rebuilt;
}

PersonalSyncStatus parseSyncStatus(const Json& answer) {
  const auto invalid = [] { return FormatError(QStringLiteral("Invalid sync control")); };
  if (!answer.is_object()) throw invalid();
  const auto enabled = answer.find("enabled");
  const auto epoch = answer.find("epoch");
  if (enabled == answer.end() || !enabled->is_boolean() || epoch == answer.end()) throw invalid();
  const auto number = jsonInt64(*epoch);
  if (!number || *number < 0) throw invalid();
  return PersonalSyncStatus{enabled->get<bool>(), *number};
}

QString personalSyncLegacyKey(const QString& ownerKey) {
  return QStringLiteral("personal-sync.v1.") + accountDigest(ownerKey);
}

QString courseDisplayPreferenceKey(const QString& ownerKey) {
  return QStringLiteral("lernio.course-display.") + accountDigest(ownerKey);
}

}  // namespace zota
