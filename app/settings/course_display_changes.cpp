/*
 * Turns the difference between two course display values into a change map and sends it to the
 * store. Both write operations check the store's binding first and reduce their input to a diff. A
 * diff with entries goes to recordCourseDisplayEdits, which saves it; an empty one writes nothing,
 * except when a rename finds the store's error flag set.
 */
#include "app/settings/course_display_changes.h"

#include "app/base/errors.h"
#include "app/settings/course_display_preference_store.h"

#include <set>

namespace zota {

namespace {

// recordCourseDisplayEdits throws StateError in these same states, so callers test here first and
// choose their own outcome: a quiet return or the expiry message.
bool holdsBinding(const CourseDisplayPreferenceStore& store) {
  return store.isLoaded() && store.ownerKey() && !store.isDisposed();
}

std::string courseKey(const char* prefix, qint64 id) { return prefix + std::to_string(id); }

}  // namespace

Json diffCourseDisplaySettings(const CourseDisplaySettings& newer, const CourseDisplaySettings& base) {
  Json changes = Json::object();
  // Ids come from both sides, since a name present only in base must still produce a null entry
  // that removes it.
  std::set<qint64> named;
  for (const auto& entry : base.names()) named.insert(entry.first);
  for (const auto& entry : newer.names()) named.insert(entry.first);
  for (qint64 id : named) {
    const auto was = base.names().find(id);
    const auto now = newer.names().find(id);
    const std::optional<QString> before = was == base.names().end() ? std::nullopt : std::optional(was->second);
    const std::optional<QString> after = now == newer.names().end() ? std::nullopt : std::optional(now->second);
    if (before != after) changes[courseKey("name:", id)] = after ? Json(utf8Of(*after)) : Json();
  }
  std::set<qint64> hidden = base.hidden();
  hidden.insert(newer.hidden().begin(), newer.hidden().end());
  for (qint64 id : hidden) {
    const bool after = newer.hidden().contains(id);
    if (after != base.hidden().contains(id)) changes[courseKey("hidden:", id)] = after;
  }
  // The order travels whole, never per course: [3,1] against [1,3] yields one "order" entry
  // holding the complete newer list.
  const Json newerOrder = courseDisplayToJson(newer)["order"];
  if (toJsonBytes(newerOrder) != toJsonBytes(courseDisplayToJson(base)["order"])) changes["order"] = newerOrder;
  return changes;
}

QCoro::Task<void> applyCourseDisplayEdits(CourseDisplayPreferenceStore& store, CourseDisplaySettings newer,
                                          CourseDisplaySettings base) {
  if (!holdsBinding(store)) co_return;
  Json changes = diffCourseDisplaySettings(newer, base);
  if (changes.empty()) co_return;
  QCoro::Task<void> recording = store.recordCourseDisplayEdits(std::move(changes));
  co_await std::move(recording);
}

QCoro::Task<void> setCourseDisplayName(CourseDisplayPreferenceStore& store, qint64 courseId,
                                       std::optional<QString> name, qint64 generation) {
  if (!holdsBinding(store) || generation != store.generation()) {
    throw StateError(QStringLiteral("Preferences binding expired"));
  }
  const Json change{{courseKey("name:", courseId), name ? Json(utf8Of(*name)) : Json()}};
  CourseDisplaySettings current = store.settings();
  // Building the candidate validates the name, so a bad one throws FormatError here while the
  // store is still untouched.
  CourseDisplaySettings candidate = applyCourseDisplayEdits(current, change);
  if (!diffCourseDisplaySettings(candidate, current).empty()) {
    QCoro::Task<void> applying = applyCourseDisplayEdits(store, std::move(candidate), std::move(current));
    co_await std::move(applying);
  } else if (store.hasError()) {
    QCoro::Task<void> rewriting = store.rewriteCourseDisplayRecord();
    co_await std::move(rewriting);
  }
}

}  // namespace zota
