/*
 * Keeps one owner's settings in memory and mirrors them to a text record. Binding loads the
 * record; edits and synced values change the members first and then save through a serial chain.
 * Every change of owner raises a generation number, which a save compares after its wait so that a
 * late result cannot alter the state of the next owner.
 */
#include "app/settings/course_display_preference_store.h"

#include "app/base/account_id.h"
#include "app/base/errors.h"
#include "app/settings/personal_settings_map.h"

#include <exception>

namespace zota {

CourseDisplayPreferenceStore::CourseDisplayPreferenceStore(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {}

void CourseDisplayPreferenceStore::notifyCourseDisplayListeners() {
  if (!disposed_) emit changed();
}

void CourseDisplayPreferenceStore::bindCourseDisplayOwner(const std::optional<QString>& account) {
  const std::optional<QString> owner = accountKeyOf(account);
  // The normalized keys are compared, so the same account written in another letter case keeps its
  // settings and generation.
  if (owner == owner_) return;
  ++generation_;
  owner_ = owner;
  settings_ = CourseDisplaySettings();
  pending_ = Json::object();
  loaded_ = accepted_ = error_ = false;
  // Listeners first see the empty, unloaded state, then get a second signal once the record has
  // been read. Without an owner the store stays unloaded.
  notifyCourseDisplayListeners();
  if (!owner || disposed_) return;
  try {
    if (const auto text = preferences_.readText(courseDisplayPreferenceKey(*owner))) {
      const Json record = parseJson(text->toUtf8());
      if (!record.is_object()) throw FormatError(QStringLiteral("Invalid course display record"));
      const auto value = record.find("value");
      const auto pending = record.find("pending");
      const Json edits = pending == record.end() ? Json::object() : *pending;
      // A missing "value" becomes null, which the parser rejects, so it ends in the catch below; a
      // missing "pending" just means no edits. With name 4 stored as "A" and pending {"name:4":
      // null}, the result has no name 4.
      settings_ = applyCourseDisplayEdits(parseCourseDisplaySettings(value == record.end() ? Json() : *value), edits);
      pending_ = edits;
      const auto accepted = record.find("accepted");
      accepted_ = accepted != record.end() && accepted->is_boolean() && accepted->get<bool>();
    }
  } catch (const std::exception&) {
    settings_ = CourseDisplaySettings();
    pending_ = Json::object();
    error_ = true;
  }
  // Set even after a failed read, so edits are accepted on top of the empty settings while error_
  // records the failure.
  loaded_ = true;
  notifyCourseDisplayListeners();
}

QCoro::Task<void> CourseDisplayPreferenceStore::saveCourseDisplayPreferences() {
  if (!owner_) co_return;
  const qint64 generation = generation_;
  const QString key = courseDisplayPreferenceKey(*owner_);
  // The key and text are fixed before the write is queued, so a rebinding during the wait cannot
  // mix one owner's key with another's settings.
  const QString text = QString::fromUtf8(
      toJsonBytes(Json{{"value", courseDisplayToJson(settings_)}, {"pending", pending_}, {"accepted", accepted_}}));
  PreferencesStore* preferences = &preferences_;
  auto write = [preferences, key, text]() -> QCoro::Task<void> {
    QCoro::Task<void> writing = preferences->setText(key, text);
    co_await std::move(writing);
  };
  QCoro::Task<void> saving = writes_.run(std::move(write));
  std::exception_ptr failure;
  try {
    co_await std::move(saving);
  } catch (...) {
    // The exception is held so that the flag and the notification are done before the caller
    // receives it.
    failure = std::current_exception();
  }
  // After a rebinding, error_ belongs to the new owner, so an outdated save leaves it alone,
  // though its failure is still rethrown.
  const bool current = !disposed_ && generation == generation_;
  if (failure) {
    if (current) {
      error_ = true;
      notifyCourseDisplayListeners();
    }
    std::rethrow_exception(failure);
  }
  if (current) error_ = false;
}

QCoro::Task<void> CourseDisplayPreferenceStore::applyCourseDisplaySettings(CourseDisplaySettings settings) {
  if (!loaded_ || !owner_ || disposed_) throw StateError(QStringLiteral("Preferences not ready"));
  settings_ = std::move(settings);
  pending_ = Json::object();
  QCoro::Task<void> saving = saveCourseDisplayPreferences();
  co_await std::move(saving);
  notifyCourseDisplayListeners();
}

QCoro::Task<void> CourseDisplayPreferenceStore::recordCourseDisplayEdits(Json changes) {
  if (!loaded_ || !owner_ || disposed_) throw StateError(QStringLiteral("Preferences not ready"));
  // An invalid change throws before the assignment, leaving settings_ and pending_ as they were.
  settings_ = applyCourseDisplayEdits(settings_, changes);
  // Only the latest value per key is kept: "hidden:9" true followed by false leaves false.
  for (const auto& item : changes.items()) pending_[item.key()] = item.value();
  accepted_ = false;
  // Sent before the save, so listeners see the edit without waiting for the disk; a failed save
  // signals again.
  notifyCourseDisplayListeners();
  QCoro::Task<void> saving = saveCourseDisplayPreferences();
  co_await std::move(saving);
}

QCoro::Task<void> CourseDisplayPreferenceStore::ensureCourseDisplaySaved() {
  // An empty task takes its turn behind the writes already queued, so error_ is read only after
  // they have finished.
  QCoro::Task<void> barrier = writes_.run([]() -> QCoro::Task<void> { co_return; });
  co_await std::move(barrier);
  if (error_) throw StateError(QStringLiteral("Preferences not saved"));
}

QCoro::Task<void> CourseDisplayPreferenceStore::rewriteCourseDisplayRecord() {
  const qint64 generation = generation_;
  QCoro::Task<void> saving = saveCourseDisplayPreferences();
  co_await std::move(saving);
  // Reached only on success; a failed save has already notified and thrown.
  if (!disposed_ && generation == generation_) notifyCourseDisplayListeners();
}

void CourseDisplayPreferenceStore::dispose() { disposed_ = true; }

}  // namespace zota

#include "moc_course_display_preference_store.cpp"
