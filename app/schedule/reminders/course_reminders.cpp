#include "app/schedule/reminders/course_reminders.h"

#include "app/base/iso_time.h"

#include <algorithm>
#include <tuple>

namespace zota {

using namespace std::chrono;

namespace {

QString campusClockTime(Instant instant) {
  const auto sinceMidnight = duration_cast<minutes>(campusTimeOfDayOf(instant)).count();
  return QStringLiteral("%1:%2").arg(sinceMidnight / 60, 2, 10, QLatin1Char('0')).arg(sinceMidnight % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

int courseReminderId(const WidgetCourseItem& entry) {
  return hashReminderText(entry.code + u':' + entry.title + u':' + entry.room + u':' +
                          QString::number(entry.startsAt.time_since_epoch().count())) |
         kCourseReminderBit;
}

QList<ReminderNotification> buildCourseReminders(Instant now, const TimetableSnapshot* timetable,
                                                 const QList<FixedScheduleEntry>& entries, int leadMinutes,
                                                 const CalendarDayRule& dayRule) {
  const WidgetSnapshot snapshot =
      buildWidgetSnapshot(now, entries, {}, timetable, QStringLiteral("en"), dayRule);
  QList<ReminderNotification> reminders;
  for (const WidgetCourseItem& entry : snapshot.courses) {
    const Instant time = entry.startsAt - minutes(leadMinutes);
    if (time <= now) continue;
    QString title = entry.title.trimmed();
    if (title.isEmpty()) title = QStringLiteral("课程即将开始");
    QString room = entry.room.trimmed();
    if (room.isEmpty()) room = QStringLiteral("教室待定");
    reminders.append({courseReminderId(entry), title,
                      room + QStringLiteral(" · 北京时间 ") + campusClockTime(entry.startsAt) + u'\u2013' +
                          campusClockTime(entry.endsAt),
                      time, QStringLiteral("zotaqx://schedule"), entry.startsAt});
  }
  // The snapshot leaves the order of equal starts open; ties are broken by content so that which of two
  // colliding meetings keeps the id does not change between runs.
  std::sort(reminders.begin(), reminders.end(), [](const ReminderNotification& a, const ReminderNotification& b) {
    return std::tie(a.time, a.id, a.title, a.body) < std::tie(b.time, b.id, b.title, b.body);
  });
  // The same meeting reached twice has the same content and stays one; another meeting under a colliding
  // id moves to the next free one.
  return withDistinctReminderIds(std::move(reminders));
}

}  // namespace zota
