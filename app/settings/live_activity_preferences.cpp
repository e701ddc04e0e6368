#include "app/settings/live_activity_preferences.h"

#include <limits>
#include <tuple>

namespace zota {

namespace {

std::optional<int> readSmallInt(const PreferencesStore& preferences, const QString& key) {
  const auto value = missingIfOtherType([&] { return preferences.readInt(key); });
  if (!value || *value < std::numeric_limits<int>::min() / 60 || *value > std::numeric_limits<int>::max() / 60) {
    return std::nullopt;
  }
  return int(*value);
}

}  // namespace

LiveActivityPreferences::LiveActivityPreferences(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {}

void LiveActivityPreferences::load() {
  if (disposed_) return;
  const QString prefix = QStringLiteral("app.notifications.ios_live_activity_");
  const auto readBool = [&](const char* name) {
    return missingIfOtherType([&] { return preferences_.readBool(prefix + QLatin1String(name)); });
  };
  const auto enabled = readBool("enabled");
  const auto course = readBool("course_enabled");
  const auto deadline = readBool("deadline_enabled");
  const auto classLead = readSmallInt(preferences_, prefix + "class_lead_minutes");
  const auto dismiss = readSmallInt(preferences_, prefix + "course_dismiss_after_start_minutes");
  auto deadlineLead = readSmallInt(preferences_, prefix + "deadline_lead_minutes");
  if (!deadlineLead) {
    if (const auto hours = readSmallInt(preferences_, prefix + "deadline_lead_hours")) deadlineLead = *hours * 60;
  }
  const auto before = std::tuple(enabled_, courseEnabled_, deadlineEnabled_, classLeadMinutes_,
                                 courseDismissAfterStartMinutes_, deadlineLeadMinutes_);
  enabled_ = enabled.value_or(enabled_);
  courseEnabled_ = course.value_or(courseEnabled_);
  deadlineEnabled_ = deadline.value_or(deadlineEnabled_);
  classLeadMinutes_ = classLead.value_or(classLeadMinutes_);
  courseDismissAfterStartMinutes_ = dismiss.value_or(courseDismissAfterStartMinutes_);
  deadlineLeadMinutes_ = deadlineLead.value_or(deadlineLeadMinutes_);
  if (before != std::tuple(enabled_, courseEnabled_, deadlineEnabled_, classLeadMinutes_,
                           courseDismissAfterStartMinutes_, deadlineLeadMinutes_)) {
    emit changed();
  }
}

void LiveActivityPreferences::dispose() { disposed_ = true; }

}  // namespace zota

#include "moc_live_activity_preferences.cpp"
