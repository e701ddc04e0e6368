// LocalReminderService: the one owner of the app's scheduled local notifications. Three kinds live in
// their own id ranges (reminder_notification.h): course reminders, deadline reminders and digests, and the
// assistant's confirmed reminders. A rebuild of one kind cancels exactly that range on the platform and
// schedules the new list; the platform's pending list is the only record.
//
// Every public operation runs under one lock, in call order (a SerialChain): a rebuild, a switch change,
// an assistant reminder and the sign-out's cancel never interleave, and a failing operation frees the next.
// The steps inside (initialisation, migration, cancel by range) take no lock of their own.
//
// Initialisation runs once when it succeeds; a failed one is not kept, so the next operation tries again
// (a kept failure would leave the switches reading on while nothing is ever scheduled). Within a rebuild a
// request the platform refuses (its time passed meanwhile, or any other error) is skipped and the rest of
// the list is still scheduled. Course reminders cover four weeks from this campus week's Monday, so the
// last course rebuild is run again when the campus date changes.
//
// One per session controller, made by the composition root beside it and never disposed. When the service
// goes with operations still queued or waiting (a preferences write on its worker), each stops at its next
// step with ReminderServiceClosed and touches nothing of the service or its neighbours. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/base/clock.h"
#include "app/base/serial_chain.h"
#include "app/schedule/model/calendar_day_rule.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/schedule/reminders/notification_platform.h"
#include "app/schedule/reminders/reminder_notification.h"
#include "app/schedule/reminders/reminder_settings.h"
#include "app/settings/fixed_schedule_entry.h"
#include "app/ui/text/app_text.h"

#include <QObject>
#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <optional>

namespace zota {

class UsageStatisticsService;

namespace reminder_channels {
NotificationChannel course();
NotificationChannel deadline();
NotificationChannel assistant();
}  // namespace reminder_channels

inline const QString kTypedIdsMigratedKey = QStringLiteral("local_notifications.typed_ids_v1");

// What an operation of a destroyed reminder service raises. Not a std::exception: the per-request catch of
// a rebuild must not swallow it and go on.
struct ReminderServiceClosed {};

// Late deadline reminders that come at one moment (after a suspend) as one notification: a count in the
// title, the first three titles in the body. The texts are in the language of appText.
NotificationRequest mergedLateDeadlineReminders(const QList<NotificationRequest>& late, const AppText& appText);

class LocalReminderService final : public QObject, public TimelineReminderSync {
  Q_OBJECT

 public:
  struct Options {
    NotificationPlatform* platform = nullptr;  // required; outlives the service
    PreferencesStore* preferences = nullptr;   // required
    AccountHabitAccess* habits = nullptr;      // null: settings only in the plain preferences
    UsageStatisticsService* statistics = nullptr;
    Clock* clock = nullptr;  // null: systemClock()
    // The device's zone name (an IANA id); a failure or an unknown name leaves the local zone at UTC.
    std::function<QString()> localZoneName;
    const CalendarDayRule* dayRule = nullptr;  // null: the academic calendar's (academicCalendarDayRule)
    // The language the notification texts are shown in; null: as written (simplified Chinese).
    std::function<AppText()> appText;
  };

  explicit LocalReminderService(Options options, QObject* parent = nullptr);
  ~LocalReminderService() override;

  ReminderSettings& settings() { return settings_; }
  // UTC until the initialisation set the device's zone.
  const QTimeZone& localZone() const { return zone_; }

  // --- Under the lock ---
  QCoro::Task<void> scheduleCourseReminders(std::optional<TimetableSnapshot> timetable,
                                            QList<FixedScheduleEntry> entries);
  QCoro::Task<void> scheduleDeadlineReminders(QList<LernioActivityItem> items);
  // None on success, else the user text of a time too early or too late; other failures raise.
  // keep (when given) is asked once the reminder is scheduled; false cancels it again and returns the
  // changed-session text.
  QCoro::Task<std::optional<QString>> scheduleAssistantReminder(QString body, Instant time, QString title,
                                                                std::function<bool()> keep = {});
  QCoro::Task<std::optional<QString>> enableCourseReminders();
  QCoro::Task<std::optional<QString>> enableDeadlineReminders();
  QCoro::Task<void> disableCourseReminders();
  QCoro::Task<void> disableDeadlineReminders();
  QCoro::Task<void> cancelAllReminders();
  // The shared initialisation, for callers outside the service.
  QCoro::Task<void> ensureReminderServiceReady();
  // The deadline rebuild, as the session controller calls it after every timeline refresh.
  QCoro::Task<void> runTimelineReminderSync(QList<LernioActivityItem> items) override;
  // Sign-out: both switches stored off and everything cancelled, in that order. Raises the first failure.
  QCoro::Task<void> shutDownForSignOut();
  // The last course rebuild again, for a new campus day (the day timer calls it).
  QCoro::Task<void> rebuildCourseRemindersForToday();
  // A course rebuild started and left to run: its failure leaves the earlier reminders (the next trigger
  // rebuilds). The session controller's course reminder hook.
  void requestCourseRebuild(const TimetableSnapshot* timetable, const QList<FixedScheduleEntry>& entries);

  static constexpr std::chrono::minutes kAssistantMinimumLead{1};
  static constexpr std::chrono::hours kAssistantMaximumLead{366 * 24};

 private:
  // Steps, run inside a locked operation.
  QCoro::Task<void> ensureInitialized();
  QCoro::Task<void> initializeOnce();
  QCoro::Task<void> migrateTypedNotificationIds();
  QCoro::Task<void> cancelMatching(std::function<bool(int)> matches);
  // Initialised, migrated, and the pending requests of one range cancelled: the start of every rebuild.
  QCoro::Task<void> clearRange(std::function<bool(int)> matches);
  QCoro::Task<void> scheduleEach(QList<ReminderNotification> notifications, NotificationChannel channel,
                                 QString statisticsKind);
  QString withStatisticsPayload(const QString& kind, const ReminderNotification& notification) const;
  QString shownText(const QString& text) const;

  QCoro::Task<void> rebuildCourses(std::optional<TimetableSnapshot> timetable, QList<FixedScheduleEntry> entries);
  QCoro::Task<void> rebuildDeadlines(QList<LernioActivityItem> items);
  QCoro::Task<std::optional<QString>> confirmAssistantReminder(QString body, Instant time, QString title,
                                                               std::function<bool()> keep);
  QCoro::Task<std::optional<QString>> enable(bool course);
  QCoro::Task<void> disable(bool course);
  QCoro::Task<void> cancelEverything();
  void armDayTimer();
  // Queues job behind the lock; a job whose turn comes after the service has gone does not start.
  template <typename Job>
  auto locked(Job job);

  // False once the service is destroyed. Every step keeps a copy in its frame and checks it after each
  // wait, since the service (its `this`) may be gone when the step resumes.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  Options options_;
  Clock& clock_;
  ReminderSettings settings_;
  SerialChain lock_;
  bool initialized_ = false;
  QTimeZone zone_ = QTimeZone::utc();
  // What the last course rebuild was given, for the day timer.
  bool hasCourseInputs_ = false;
  std::optional<TimetableSnapshot> lastTimetable_;
  QList<FixedScheduleEntry> lastEntries_;
  QTimer dayTimer_;
};

}  // namespace zota
