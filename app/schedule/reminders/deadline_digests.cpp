#include "app/schedule/reminders/deadline_digests.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <algorithm>

namespace zota {

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

constexpr auto kBeforeQuietHours = 10min;
constexpr auto kSmartShift = 2h;
constexpr auto kNearDueAfterEnd = 1h;
constexpr auto kCloseReminders = 2h;

QDateTime localDateTimeOf(Instant instant, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(floor<milliseconds>(instant).time_since_epoch().count(), zone);
}

// The instant the local clock shows the date and time; a time the zone skips counts from the offset in
// force before the skip, so it lands as far past the gap as it lay inside it.
Instant localInstantOf(QDate date, int minutesOfDay, const QTimeZone& zone) {
  const QTime time(minutesOfDay / 60, minutesOfDay % 60);
  const QDateTime local(date, time, zone);
  if (local.isValid()) return fromEpochMilliseconds(local.toMSecsSinceEpoch());
  const QDateTime wallAsUtc(date, time, QTimeZone::utc());
  const int offsetBefore = zone.offsetFromUtc(wallAsUtc.addDays(-1));
  return fromEpochMilliseconds(wallAsUtc.toMSecsSinceEpoch() - qint64(offsetBefore) * 1000);
}

// The quiet windows of one policy in one zone, each date's worked out once: a plan asks for the same few
// dates hundreds of times, and every zone conversion is a lookup in the zone's rules.
class QuietCalendar {
 public:
  QuietCalendar(const DeadlineReminderPolicy& policy, const QTimeZone& zone) : policy_(policy), zone_(zone) {}

  QDate localDate(Instant time) const { return localDateTimeOf(time, zone_).date(); }

  const QuietWindow& windowOf(QDate date) {
    const auto found = windows_.constFind(date.toJulianDay());
    if (found != windows_.constEnd()) return *found;
    const Instant start = localInstantOf(date, policy_.quietStartMinutes, zone_);
    Instant end = localInstantOf(date, policy_.quietEndMinutes, zone_);
    if (end <= start) end = localInstantOf(date.addDays(1), policy_.quietEndMinutes, zone_);
    return *windows_.insert(date.toJulianDay(), QuietWindow{start, end});
  }

  template <typename Holds>
  std::optional<QuietWindow> firstWindowAround(Instant time, Holds holds) {
    const QDate day = localDate(time);
    for (const QDate date : {day.addDays(-1), day}) {
      const QuietWindow& window = windowOf(date);
      if (holds(window)) return window;
    }
    return std::nullopt;
  }

  std::optional<QuietWindow> containing(Instant time) {
    return firstWindowAround(time, [&](const QuietWindow& window) { return window.start <= time && time < window.end; });
  }

  std::optional<QuietWindow> nearDue(Instant due) {
    return firstWindowAround(due, [&](const QuietWindow& window) {
      return window.start <= due && due <= window.end + kNearDueAfterEnd;
    });
  }

  Instant smartShift(Instant time) {
    const QDate day = localDate(time);
    Instant start = windowOf(day).start;
    if (start <= time) start = windowOf(day.addDays(1)).start;
    const Instant shifted = start - kSmartShift;
    return shifted < time && time < start ? shifted : time;
  }

 private:
  const DeadlineReminderPolicy& policy_;
  const QTimeZone& zone_;
  QHash<qint64, QuietWindow> windows_;
};

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The times a notification shows are campus times, whatever the device's zone (the quiet hours alone
// follow the device's clock).
QString campusClockText(Instant instant) {
  const auto sinceMidnight = duration_cast<minutes>(campusTimeOfDayOf(instant)).count();
  return twoDigits(static_cast<int>(sinceMidnight / 60)) + u':' + twoDigits(static_cast<int>(sinceMidnight % 60));
}

struct Candidate {
  const LernioActivityItem* item;
  Instant due;
  Instant time;
  bool beforeQuietHours;
};

QString itemNameOf(const LernioActivityItem& item) { return item.name.trimmed(); }

ReminderNotification singleDeadlineDigest(const Candidate& candidate, const QTimeZone& zone) {
  const LernioActivityItem& item = *candidate.item;
  QString title = itemNameOf(item);
  if (title.isEmpty()) title = QStringLiteral("DDL 即将截止");
  QString course = item.courseName.trimmed();
  if (course.isEmpty()) course = QStringLiteral("Lernio");
  return {singleDigestId(item, candidate.time), title,
          course + QStringLiteral(" · 距截止还有 ") + formatRemainingTime(candidate.due - candidate.time) + u'\n' +
              formatDueLine(candidate.due),
          candidate.time, item.actionUrl};
}

ReminderNotification groupedDeadlineDigest(const QList<Candidate>& group, const QTimeZone& zone) {
  const Instant time = group.front().time;
  QStringList lines;
  QStringList keys;
  for (const Candidate& candidate : group) {
    keys.append(deadlineItemKey(*candidate.item));
    if (lines.size() < 3) {
      lines.append(QStringLiteral("北京时间 ") + campusClockText(candidate.due) + u' ' + itemNameOf(*candidate.item));
    }
  }
  if (group.size() > 3) lines.append(QStringLiteral("另有 %1 项").arg(group.size() - 3));
  return {groupedDigestId(time, keys), QStringLiteral("免打扰前：%1 项 DDL").arg(group.size()), lines.join(u'\n'), time,
          QStringLiteral("zotaqx://lernio")};
}

bool earlierTime(const Candidate& a, const Candidate& b) { return a.time < b.time; }

void planItem(const LernioActivityItem& item, Instant now, QuietCalendar& calendar, const DeadlineReminderPolicy& policy,
              const QList<int>& leads, QList<Candidate>& out) {
  if (!item.dueAt || *item.dueAt <= now) return;
  const Instant due = *item.dueAt;
  QList<Candidate> planned;
  for (const int lead : leads) {
    Candidate candidate{&item, due, due - minutes(lead), false};
    if (policy.mode == DeadlineReminderMode::smart) {
      candidate.time = calendar.smartShift(candidate.time);
    }
    if (const auto window = calendar.containing(candidate.time)) {
      candidate.time = window->start - kBeforeQuietHours;
      candidate.beforeQuietHours = true;
    }
    if (candidate.time > now) planned.append(candidate);
  }

  if (const auto window = calendar.nearDue(due)) {
    const Instant evening = window->start - kBeforeQuietHours;
    const bool already = std::any_of(planned.begin(), planned.end(), [&](const Candidate& c) { return c.time == evening; });
    if (evening > now && !already) {
      const Candidate added{&item, due, evening, true};
      if (!leads.isEmpty() && planned.size() >= leads.size()) {
        std::stable_sort(planned.begin(), planned.end(), earlierTime);
        planned.back() = added;
      } else {
        planned.append(added);
      }
    }
  }

  QList<Candidate> merged;
  for (const Candidate& candidate : planned) {
    const auto same = std::find_if(merged.begin(), merged.end(), [&](const Candidate& c) { return c.time == candidate.time; });
    if (same == merged.end()) {
      merged.append(candidate);
    } else {
      same->beforeQuietHours = same->beforeQuietHours || candidate.beforeQuietHours;
    }
  }

  // A run of reminders closer than two hours keeps only its latest.
  std::stable_sort(merged.begin(), merged.end(), earlierTime);
  QList<Candidate> kept;
  for (const Candidate& candidate : merged) {
    if (!kept.isEmpty() && candidate.time - kept.back().time < kCloseReminders) {
      const bool marked = kept.back().beforeQuietHours || candidate.beforeQuietHours;
      kept.back() = candidate;
      kept.back().beforeQuietHours = marked;
    } else {
      kept.append(candidate);
    }
  }
  out.append(kept);
}

}  // namespace

std::optional<QuietWindow> quietWindowContaining(Instant time, const DeadlineReminderPolicy& policy,
                                                 const QTimeZone& zone) {
  return QuietCalendar(policy, zone).containing(time);
}

std::optional<QuietWindow> quietWindowNearDue(Instant due, const DeadlineReminderPolicy& policy, const QTimeZone& zone) {
  return QuietCalendar(policy, zone).nearDue(due);
}

Instant smartShiftBeforeQuietHours(Instant time, const DeadlineReminderPolicy& policy, const QTimeZone& zone) {
  return QuietCalendar(policy, zone).smartShift(time);
}

QString formatRemainingTime(microseconds duration) {
  const auto totalMinutes = duration_cast<minutes>(duration).count();
  const auto hours = totalMinutes / 60;
  const auto restMinutes = totalMinutes - 60 * hours;
  if (hours == 0) return QStringLiteral("%1 分钟").arg(restMinutes);
  if (restMinutes == 0) return QStringLiteral("%1 小时").arg(hours);
  return QStringLiteral("%1 小时 %2 分钟").arg(hours).arg(restMinutes);
}

QString formatDueLine(Instant due) {
  const QDate date = campusDateOf(due);
  return QStringLiteral("截止时间 北京时间 ") + twoDigits(date.month()) + u'-' + twoDigits(date.day()) + u' ' +
         campusClockText(due);
}

QString deadlineItemKey(const LernioActivityItem& item) {
  const qint64 dueMilliseconds = item.dueAt ? toEpochMilliseconds(*item.dueAt) : 0;
  return QStringLiteral("%1:%2:%3:%4").arg(item.id).arg(item.courseId).arg(item.instance).arg(dueMilliseconds);
}

int singleDigestId(const LernioActivityItem& item, Instant time) {
  return hashReminderText(deadlineItemKey(item) + u':' + QString::number(time.time_since_epoch().count()));
}

int groupedDigestId(Instant time, const QStringList& keys) {
  return hashReminderText(QStringLiteral("digest:") + QString::number(time.time_since_epoch().count()) + u':' +
                          keys.join(u'|'));
}

QList<ReminderNotification> buildDeadlineDigests(Instant now, const QTimeZone& zone,
                                                 const QList<LernioActivityItem>& items,
                                                 const DeadlineReminderPolicy& policy) {
  const QList<int> leads = reminderLeadMinutes(policy);
  QuietCalendar calendar(policy, zone);
  QList<Candidate> candidates;
  for (const LernioActivityItem& item : items) planItem(item, now, calendar, policy, leads, candidates);

  QList<ReminderNotification> notifications;
  struct Group {
    QList<Candidate> members;
    QHash<QString, qsizetype> byItemKey;
  };
  QList<Group> groups;  // by exact time, in order of first appearance
  QHash<qint64, qsizetype> groupAt;
  for (const Candidate& candidate : candidates) {
    if (!candidate.beforeQuietHours) {
      notifications.append(singleDeadlineDigest(candidate, zone));
      continue;
    }
    const qint64 time = candidate.time.time_since_epoch().count();
    auto found = groupAt.constFind(time);
    if (found == groupAt.constEnd()) {
      found = groupAt.insert(time, groups.size());
      groups.append(Group());
    }
    Group& group = groups[*found];
    const QString itemKey = deadlineItemKey(*candidate.item);
    const auto same = group.byItemKey.constFind(itemKey);
    if (same == group.byItemKey.constEnd()) {
      group.byItemKey.insert(itemKey, group.members.size());
      group.members.append(candidate);
    } else {
      group.members[*same] = candidate;  // the last one seen counts
    }
  }
  for (Group& group : groups) {
    QList<Candidate>& members = group.members;
    std::stable_sort(members.begin(), members.end(), [](const Candidate& a, const Candidate& b) { return a.due < b.due; });
    notifications.append(members.size() == 1 ? singleDeadlineDigest(members.front(), zone)
                                             : groupedDeadlineDigest(members, zone));
  }
  sortByReminderTime(notifications);
  return withDistinctReminderIds(std::move(notifications));
}

}  // namespace zota
