// LiveActivityPreferences: the lock-screen live activity settings of the phone builds. This platform has
// no live activities: nothing offers, shows or schedules them. The root state still creates, loads and
// disposes the object, and its values reach the home-screen panel bridge (which does nothing here).
//
// load() reads the device preferences once; a value absent or of another type keeps its initial value.
// The deadline lead comes from the minutes key, else from the older hours key times 60. Notifies (changed) when a load
// changed a value, never once disposed. The reads are synchronous, so no load can overtake another. UI thread only.
#pragma once

#include "app/base/preferences_store.h"

#include <QObject>

namespace zota {

class LiveActivityPreferences : public QObject {
  Q_OBJECT

 public:
  explicit LiveActivityPreferences(PreferencesStore& preferences, QObject* parent = nullptr);

  bool isEnabled() const { return enabled_; }
  bool isCourseEnabled() const { return courseEnabled_; }
  bool isDeadlineEnabled() const { return deadlineEnabled_; }
  int classLeadMinutes() const { return classLeadMinutes_; }
  int courseDismissAfterStartMinutes() const { return courseDismissAfterStartMinutes_; }
  int deadlineLeadMinutes() const { return deadlineLeadMinutes_; }

  void load();
  void dispose();
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  PreferencesStore& preferences_;
  bool enabled_ = true;
  bool courseEnabled_ = true;
  bool deadlineEnabled_ = false;
  int classLeadMinutes_ = 15;
  int courseDismissAfterStartMinutes_ = 5;
  int deadlineLeadMinutes_ = 720;
  bool disposed_ = false;
};

}  // namespace zota
