// What the settings page's reminder rows show and change: both switches with their loading and busy
// flags, the course lead and the deadline policy. One per session controller, made beside the reminder
// service; the session's side (its timeline sync gate, the timeline and timetable loads) is reached only
// through the hooks, so the controller knows nothing of this object.
//
// The stored values are read synchronously, so a load is never overtaken; the generations still let a save
// or a switch change mark a load started before it as stale. Each switch allows one change at a time (a
// second one returns the busy text); saves have no guard. Rebuilds started here are not awaited: they run
// under the service's lock. Every change emits changed(). UI thread only.
#pragma once

#include "app/schedule/reminders/local_reminder_service.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace zota {

class ReminderSettingsState final : public QObject {
  Q_OBJECT

 public:
  struct SessionHooks {
    // The session's timeline sync runs only while this was last told true.
    std::function<void(bool)> deadlineSwitch;
    // Syncs the deadline reminders with the stored timeline events, else loads the timeline (which syncs).
    std::function<void()> rebuildDeadlines;
    // Reschedules the course reminders with the held timetable, else loads the timetable.
    std::function<void()> rebuildCourses;
    // Reschedules the course reminders only while a timetable is held.
    std::function<void()> rescheduleHeldCourses;
  };

  ReminderSettingsState(LocalReminderService& service, SessionHooks hooks, QObject* parent = nullptr);

  bool deadlineEnabled() const { return deadlineEnabled_; }
  const DeadlineReminderPolicy& deadlinePolicy() const { return deadlinePolicy_; }
  bool deadlineLoading() const { return deadlineLoading_; }
  bool deadlineBusy() const { return deadlineBusy_; }
  bool courseEnabled() const { return courseEnabled_; }
  int courseLeadMinutes() const { return courseLeadMinutes_; }
  bool courseLoading() const { return courseLoading_; }
  bool courseBusy() const { return courseBusy_; }

  // A stored value that cannot be read shows the switch off.
  void loadDeadlineReminderSettings();
  void loadCourseReminderSettings();

  // None on success, else the text to show.
  QCoro::Task<std::optional<QString>> setDeadlineRemindersEnabled(bool enabled);
  QCoro::Task<std::optional<QString>> setCourseRemindersEnabled(bool enabled);
  QCoro::Task<std::optional<QString>> saveDeadlineReminderPolicy(DeadlineReminderPolicy policy);
  QCoro::Task<std::optional<QString>> saveCourseLeadMinutes(int minutes);

  // Later completions change nothing and notify no one.
  void dispose();

 signals:
  void changed();

 private:
  struct SwitchKind;
  QCoro::Task<std::optional<QString>> setEnabled(SwitchKind kind, bool enabled);
  void notify();
  void tellDeadlineSwitch();

  LocalReminderService& service_;
  SessionHooks hooks_;
  bool disposed_ = false;

  bool deadlineEnabled_ = false;
  DeadlineReminderPolicy deadlinePolicy_;
  bool deadlineLoading_ = true;
  bool deadlineBusy_ = false;
  int deadlineGeneration_ = 0;

  bool courseEnabled_ = false;
  int courseLeadMinutes_ = kDefaultCourseLeadMinutes;
  bool courseLoading_ = true;
  bool courseBusy_ = false;
  int courseGeneration_ = 0;
};

}  // namespace zota
