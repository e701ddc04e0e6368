// CourseDisplayPreferenceStore: one account's course display settings, kept in the device preferences
// under courseDisplayPreferenceKey(owner) as the JSON text of {"value": settings JSON, "pending": the
// change map not yet taken over by sync, "accepted": bool}.
//
// bindCourseDisplayOwner switches owner (trimmed, lower-cased; a new generation, everything reset,
// notified) and reads the record: "value" with "pending" applied becomes the settings. A record that
// does not read leaves empty settings with the error flag set (personal sync then reports the local
// settings as not ready). Saves run one after another; a failed save keeps the new settings in memory,
// sets the error flag, notifies and reaches its caller. After dispose() nothing notifies.
// Owned by the local settings controller. UI thread only.
#pragma once

#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/base/serial_chain.h"
#include "app/settings/course_display_settings.h"

#include <QObject>

#include <optional>

namespace zota {

class CourseDisplayPreferenceStore : public QObject {
  Q_OBJECT

 public:
  explicit CourseDisplayPreferenceStore(PreferencesStore& preferences, QObject* parent = nullptr);

  const CourseDisplaySettings& settings() const { return settings_; }
  const Json& pendingEdits() const { return pending_; }
  const std::optional<QString>& ownerKey() const { return owner_; }
  bool isLoaded() const { return loaded_; }
  bool hasError() const { return error_; }
  bool isAccepted() const { return accepted_; }
  bool isDisposed() const { return disposed_; }
  qint64 generation() const { return generation_; }

  void bindCourseDisplayOwner(const std::optional<QString>& account);
  // Writes the record after the previous save. Nothing without an owner.
  QCoro::Task<void> saveCourseDisplayPreferences();
  // Takes over synced settings: pending edits cleared, saved, notified. StateError "Preferences not ready"
  // when not loaded, without an owner, or disposed.
  QCoro::Task<void> applyCourseDisplaySettings(CourseDisplaySettings settings);
  // An edit of the course display editor: the changes are applied, added to the pending edits, accepted
  // turns false, listeners are notified and the record is saved.
  QCoro::Task<void> recordCourseDisplayEdits(Json changes);
  // Waits for the pending save; StateError "Preferences not saved" when the last load or save failed.
  QCoro::Task<void> ensureCourseDisplaySaved();
  // Writes the record again as it stands (after a failed write), then notifies while the binding holds.
  QCoro::Task<void> rewriteCourseDisplayRecord();
  void dispose();
  // The hook screens run periodically and on resume to pick up settings changed elsewhere. The settings
  // only change through this store today, so it completes at once without a notification.
  QCoro::Task<void> refreshCourseDisplayInBackground() { co_return; }

 signals:
  void changed();

 private:
  void notifyCourseDisplayListeners();

  PreferencesStore& preferences_;
  std::optional<QString> owner_;
  CourseDisplaySettings settings_;
  bool loaded_ = false;
  bool error_ = false;
  bool accepted_ = false;
  bool disposed_ = false;
  qint64 generation_ = 0;
  Json pending_ = Json::object();
  SerialChain writes_;
};

}  // namespace zota
