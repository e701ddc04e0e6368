#include "app/schedule/reminders/local_reminder_service.h"

#include "app/base/iso_time.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/reminders/course_reminders.h"
#include "app/schedule/reminders/deadline_digests.h"
#include "app/settings/usage_statistics_service.h"

#include <QSet>
#include <QStringList>

namespace zota {

using namespace std::chrono;

namespace reminder_channels {
NotificationChannel course() {
  return {QStringLiteral("course_reminders"), QStringLiteral("课程提醒"), QStringLiteral("即将开始的课程提醒")};
}
NotificationChannel deadline() {
  return {QStringLiteral("ddl_reminders"), QStringLiteral("DDL reminders"),
          QStringLiteral("Upcoming Lernio deadline reminders")};
}
NotificationChannel assistant() {
  return {QStringLiteral("kiwo_reminders"), QStringLiteral("Kiwo提醒"), QStringLiteral("由你确认后创建的Kiwo本地提醒")};
}
}  // namespace reminder_channels

namespace {

const NotificationPlatformSettings kDesktopSettings{QStringLiteral("ZOTA.QX"), QStringLiteral("ZOTAQX.VorlaZOTA"),
                                                    QStringLiteral("{6B3F0C52-8E1D-4E7A-9C41-2F5D7A9B3E10}")};
const QString kTooEarly = QStringLiteral("提醒时间必须至少晚于现在 1 分钟。");
const QString kTooLate = QStringLiteral("提醒时间不能超过未来 366 天。");
const QString kSessionChanged = QStringLiteral("登录状态已变化，请重新设置提醒。");

using Alive = std::shared_ptr<const bool>;

// After a wait: a step of a service that has gone meanwhile ends here.
void stopIfClosed(const Alive& alive) {
  if (!*alive) throw ReminderServiceClosed{};
}

}  // namespace

NotificationRequest mergedLateDeadlineReminders(const QList<NotificationRequest>& late, const AppText& appText) {
  QStringList lines;
  for (const NotificationRequest& request : late) {
    if (lines.size() == 3) break;
    lines.append(request.title);  // already in the shown language
  }
  if (late.size() > 3) lines.append(translateAppText(appText, QStringLiteral("另有 %1 项").arg(late.size() - 3)));
  NotificationRequest merged;
  merged.id = late.isEmpty() ? 0 : late.front().id;
  merged.title = translateAppText(appText, QStringLiteral("错过的 DDL 提醒：%1 项").arg(late.size()));
  merged.body = lines.join(u'\n');
  merged.time = late.isEmpty() ? Instant() : late.front().time;
  merged.payload = QStringLiteral("zotaqx://lernio");
  merged.channel = reminder_channels::deadline();
  return merged;
}

template <typename Job>
auto LocalReminderService::locked(Job job) {
  return lock_.run([alive = Alive(alive_), job = std::move(job)]() {
    stopIfClosed(alive);
    return job();
  });
}

LocalReminderService::LocalReminderService(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : systemClock()),
      settings_(*options_.preferences, options_.habits) {
  dayTimer_.setSingleShot(true);
  connect(&dayTimer_, &QTimer::timeout, this, [this] {
    if (hasCourseInputs_) requestCourseRebuild(lastTimetable_ ? &*lastTimetable_ : nullptr, lastEntries_);
  });
}

void LocalReminderService::requestCourseRebuild(const TimetableSnapshot* timetable,
                                                const QList<FixedScheduleEntry>& entries) {
  QCoro::Task<void> rebuilding = [](QCoro::Task<void> running) -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (...) {
      // The reminders scheduled before stay; the next trigger rebuilds.
    }
  }(scheduleCourseReminders(timetable ? std::optional<TimetableSnapshot>(*timetable) : std::nullopt, entries));
  Q_UNUSED(rebuilding);  // runs on by itself
}

LocalReminderService::~LocalReminderService() { *alive_ = false; }

// --- Locked operations ---

QCoro::Task<void> LocalReminderService::scheduleCourseReminders(std::optional<TimetableSnapshot> timetable,
                                                                QList<FixedScheduleEntry> entries) {
  hasCourseInputs_ = true;
  lastTimetable_ = timetable;
  lastEntries_ = entries;
  armDayTimer();
  return locked([this, timetable = std::move(timetable), entries = std::move(entries)]() {
    return rebuildCourses(timetable, entries);
  });
}

QCoro::Task<void> LocalReminderService::rebuildCourseRemindersForToday() {
  if (!hasCourseInputs_) return locked([]() -> QCoro::Task<void> { co_return; });
  return scheduleCourseReminders(lastTimetable_, lastEntries_);
}

QCoro::Task<void> LocalReminderService::scheduleDeadlineReminders(QList<LernioActivityItem> items) {
  return locked([this, items = std::move(items)]() { return rebuildDeadlines(items); });
}

QCoro::Task<void> LocalReminderService::runTimelineReminderSync(QList<LernioActivityItem> items) {
  return scheduleDeadlineReminders(std::move(items));
}

QCoro::Task<std::optional<QString>> LocalReminderService::scheduleAssistantReminder(QString body, Instant time,
                                                                                    QString title,
                                                                                    std::function<bool()> keep) {
  return locked([this, body = std::move(body), time, title = std::move(title), keep = std::move(keep)]() {
    return confirmAssistantReminder(body, time, title, keep);
  });
}

QCoro::Task<std::optional<QString>> LocalReminderService::enableCourseReminders() {
  return locked([this]() { return enable(true); });
}

QCoro::Task<std::optional<QString>> LocalReminderService::enableDeadlineReminders() {
  return locked([this]() { return enable(false); });
}

QCoro::Task<void> LocalReminderService::disableCourseReminders() {
  return locked([this]() { return disable(true); });
}

QCoro::Task<void> LocalReminderService::disableDeadlineReminders() {
  return locked([this]() { return disable(false); });
}

QCoro::Task<void> LocalReminderService::cancelAllReminders() {
  return locked([this]() { return cancelEverything(); });
}

QCoro::Task<void> LocalReminderService::ensureReminderServiceReady() {
  return locked([this]() { return ensureInitialized(); });
}

QCoro::Task<void> LocalReminderService::shutDownForSignOut() {
  // Queued together, so nothing another caller asks for runs between them.
  QCoro::Task<void> deadlines = disableDeadlineReminders();
  QCoro::Task<void> courses = disableCourseReminders();
  QCoro::Task<void> everything = cancelAllReminders();
  std::exception_ptr failure;
  for (QCoro::Task<void>* step : {&deadlines, &courses, &everything}) {
    try {
      co_await std::move(*step);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// --- Steps ---

QCoro::Task<void> LocalReminderService::ensureInitialized() {
  const Alive alive = alive_;
  if (initialized_) co_return;
  QCoro::Task<void> initializing = initializeOnce();
  co_await std::move(initializing);
  stopIfClosed(alive);
  initialized_ = true;
}

QCoro::Task<void> LocalReminderService::initializeOnce() {
  const Alive alive = alive_;
  // Qt's zone database is there whenever Qt is; only the device's zone name can fail.
  try {
    const QString name = options_.localZoneName ? options_.localZoneName() : QString();
    const QTimeZone zone(name.toUtf8());
    if (!name.isEmpty() && zone.isValid()) zone_ = zone;
  } catch (...) {
    // The zone stays UTC: reminders still come at the right instants, quiet hours count in UTC.
  }
  QCoro::Task<void> platform = options_.platform->initialize(kDesktopSettings);
  co_await std::move(platform);
  stopIfClosed(alive);
  // The desktop asks no permission for notifications.
}

QCoro::Task<void> LocalReminderService::migrateTypedNotificationIds() {
  const Alive alive = alive_;
  if (options_.preferences->readBool(kTypedIdsMigratedKey).value_or(false)) co_return;
  QCoro::Task<void> cancelling = cancelMatching([](int id) { return (id & kAssistantReminderBit) == 0; });
  co_await std::move(cancelling);
  stopIfClosed(alive);
  QCoro::Task<void> storing = options_.preferences->setBool(kTypedIdsMigratedKey, true);
  co_await std::move(storing);
}

QCoro::Task<void> LocalReminderService::cancelMatching(std::function<bool(int)> matches) {
  const Alive alive = alive_;
  QCoro::Task<QList<int>> listing = options_.platform->pendingRequestIds();
  const QList<int> ids = co_await std::move(listing);
  stopIfClosed(alive);
  for (const int id : ids) {
    if (!matches(id)) continue;
    QCoro::Task<void> cancelling = options_.platform->cancel(id);
    co_await std::move(cancelling);
    stopIfClosed(alive);
  }
}

QCoro::Task<void> LocalReminderService::clearRange(std::function<bool(int)> matches) {
  const Alive alive = alive_;
  QCoro::Task<void> initializing = ensureInitialized();
  co_await std::move(initializing);
  stopIfClosed(alive);
  QCoro::Task<void> migrating = migrateTypedNotificationIds();
  co_await std::move(migrating);
  stopIfClosed(alive);
  QCoro::Task<void> cancelling = cancelMatching(std::move(matches));
  co_await std::move(cancelling);
}

QString LocalReminderService::withStatisticsPayload(const QString& kind, const ReminderNotification& notification) const {
  if (!options_.statistics) return notification.link;
  try {
    const std::optional<QString> payload = options_.statistics->recordNotificationEvent(
        QString::number(notification.id), kind, notification.link, notification.time);
    return payload.value_or(notification.link);
  } catch (...) {
    return notification.link;  // statistics never fail a rebuild
  }
}

QString LocalReminderService::shownText(const QString& text) const {
  if (!options_.appText) return text;
  const AppText appText = options_.appText();
  QStringList lines = text.split(u'\n');
  for (QString& line : lines) line = translateAppText(appText, line);
  return lines.join(u'\n');
}

QCoro::Task<void> LocalReminderService::scheduleEach(QList<ReminderNotification> notifications,
                                                     NotificationChannel channel, QString statisticsKind) {
  const Alive alive = alive_;
  for (const ReminderNotification& notification : notifications) {
    stopIfClosed(alive);  // a refused request's catch below comes back here
    NotificationRequest request{notification.id, shownText(notification.title), shownText(notification.body),
                                notification.time, withStatisticsPayload(statisticsKind, notification), channel,
                                notification.staleAt};
    try {
      QCoro::Task<void> scheduling = options_.platform->schedule(std::move(request));
      co_await std::move(scheduling);
    } catch (const std::exception&) {
      // One refused request (its time passed while the list was scheduled, or a platform error) must not
      // drop every later reminder of the list.
    }
  }
}

QCoro::Task<void> LocalReminderService::rebuildCourses(std::optional<TimetableSnapshot> timetable,
                                                       QList<FixedScheduleEntry> entries) {
  const Alive alive = alive_;
  if (!settings_.readCourseRemindersEnabled()) co_return;
  QCoro::Task<void> clearing = clearRange(isCourseReminderId);
  co_await std::move(clearing);
  stopIfClosed(alive);
  const int lead = settings_.readCourseLeadMinutes();
  const CalendarDayRule& rule = options_.dayRule ? *options_.dayRule : academicCalendarDayRule();
  QList<ReminderNotification> reminders =
      buildCourseReminders(clock_.now(), timetable ? &*timetable : nullptr, entries, lead, rule);
  // A meeting already reminded keeps its id whatever the lead: a shorter lead must not remind it again.
  QCoro::Task<QList<int>> listing = options_.platform->deliveredRequestIds();
  const QList<int> delivered = co_await std::move(listing);
  stopIfClosed(alive);
  const QSet<int> shown(delivered.cbegin(), delivered.cend());
  reminders.removeIf([&](const ReminderNotification& reminder) { return shown.contains(reminder.id); });
  QCoro::Task<void> scheduling =
      scheduleEach(std::move(reminders), reminder_channels::course(), QStringLiteral("schedule"));
  co_await std::move(scheduling);
}

QCoro::Task<void> LocalReminderService::rebuildDeadlines(QList<LernioActivityItem> items) {
  const Alive alive = alive_;
  if (!settings_.readDeadlineRemindersEnabled()) co_return;
  QCoro::Task<void> clearing = clearRange(isDeadlineReminderId);
  co_await std::move(clearing);
  stopIfClosed(alive);
  // Read as stored: a habit policy of the wrong shape fails this rebuild, and the next one reads again.
  const DeadlineReminderPolicy policy = settings_.readDeadlineReminderPolicy();
  QList<ReminderNotification> digests = buildDeadlineDigests(clock_.now(), zone_, items, policy);
  QCoro::Task<void> scheduling = scheduleEach(std::move(digests), reminder_channels::deadline(), QStringLiteral("ddl"));
  co_await std::move(scheduling);
}

QCoro::Task<std::optional<QString>> LocalReminderService::confirmAssistantReminder(QString body, Instant time,
                                                                                   QString title,
                                                                                   std::function<bool()> keep) {
  const Alive alive = alive_;
  const Instant now = clock_.now();
  if (time <= now + kAssistantMinimumLead) co_return kTooEarly;
  if (time > now + kAssistantMaximumLead) co_return kTooLate;
  QCoro::Task<void> initializing = ensureInitialized();
  co_await std::move(initializing);
  stopIfClosed(alive);
  const int id = reminderNotificationId(title, time);
  NotificationRequest request{id, shownText(title), shownText(body), time,
                              QStringLiteral("assistant-reminder:") + QString::number(id),
                              reminder_channels::assistant()};
  QCoro::Task<void> scheduling = options_.platform->schedule(std::move(request));
  co_await std::move(scheduling);
  stopIfClosed(alive);
  if (keep && !keep()) {
    QCoro::Task<void> cancelling = options_.platform->cancel(id);
    co_await std::move(cancelling);
    co_return kSessionChanged;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LocalReminderService::enable(bool course) {
  const Alive alive = alive_;
  QCoro::Task<void> initializing = ensureInitialized();
  co_await std::move(initializing);
  stopIfClosed(alive);
  QCoro::Task<void> storing =
      course ? settings_.storeCourseRemindersEnabled(true) : settings_.storeDeadlineRemindersEnabled(true);
  co_await std::move(storing);
  co_return std::nullopt;
}

QCoro::Task<void> LocalReminderService::disable(bool course) {
  const Alive alive = alive_;
  QCoro::Task<void> storing =
      course ? settings_.storeCourseRemindersEnabled(false) : settings_.storeDeadlineRemindersEnabled(false);
  co_await std::move(storing);
  stopIfClosed(alive);
  QCoro::Task<void> clearing = clearRange(course ? isCourseReminderId : isDeadlineReminderId);
  co_await std::move(clearing);
}

QCoro::Task<void> LocalReminderService::cancelEverything() {
  const Alive alive = alive_;
  QCoro::Task<void> initializing = ensureInitialized();
  co_await std::move(initializing);
  stopIfClosed(alive);
  QCoro::Task<void> cancelling = options_.platform->cancelAll();
  co_await std::move(cancelling);
}

void LocalReminderService::armDayTimer() {
  const Instant now = clock_.now();
  const Instant nextMidnight = campusInstantOf(campusDateOf(now).addDays(1), microseconds(0));
  // A second past midnight, so the new day is surely the campus date when it fires.
  const auto wait = ceil<milliseconds>(nextMidnight - now) + seconds(1);
  dayTimer_.start(static_cast<int>(std::min<qint64>(wait.count(), 25LL * 3600 * 1000)));
}

}  // namespace zota

#include "moc_local_reminder_service.cpp"
