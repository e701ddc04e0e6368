// The deadline reminders to schedule for the course platform's timeline: one per lead time, moved out of
// the quiet hours, collapsed when close together, and grouped into one digest when several deadlines are
// reminded at the same moment just before the quiet hours.
//
// Quiet hours and the due lines are in the device's local zone, passed in; "a day later" is the next local
// calendar date at the same clock time, so a window over a daylight-saving change is 23 or 25 hours long.
// A clock time that the zone skips (the spring gap) is taken as moved forward by the gap; one that comes
// twice (the autumn fold) is the zone library's choice. Pure: each call plans from scratch for the items and
// now; the policy is used as given (the caller normalises it).
#pragma once

#include "app/base/instant.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/schedule/reminders/deadline_reminder_policy.h"
#include "app/schedule/reminders/reminder_notification.h"

#include <QList>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <optional>

namespace zota {

struct QuietWindow {
  Instant start;
  Instant end;  // excluded

  friend bool operator==(const QuietWindow&, const QuietWindow&) = default;
};

// The windows of the day before the time's local day, then of that day: the first holding the time
// (start included, end excluded).
std::optional<QuietWindow> quietWindowContaining(Instant time, const DeadlineReminderPolicy& policy,
                                                 const QTimeZone& zone);
// As quietWindowContaining, but up to one hour after the end counts too (both ends included).
std::optional<QuietWindow> quietWindowNearDue(Instant due, const DeadlineReminderPolicy& policy, const QTimeZone& zone);
// A time strictly inside the two hours before the next quiet start becomes two hours before that start.
Instant smartShiftBeforeQuietHours(Instant time, const DeadlineReminderPolicy& policy, const QTimeZone& zone);

// "10 分钟", "24 小时", "1 小时 30 分钟" (whole minutes, rounded down).
QString formatRemainingTime(std::chrono::microseconds duration);
// "截止时间 北京时间 03-07 23:59": the due time in campus time, whatever the device's zone.
QString formatDueLine(Instant due);
// item id ":" course id ":" instance ":" due milliseconds since the epoch (0 without a due time).
QString deadlineItemKey(const LernioActivityItem& item);
int singleDigestId(const LernioActivityItem& item, Instant time);
// keys: the deadlineItemKey of every deadline of the digest, by due time.
int groupedDigestId(Instant time, const QStringList& keys);

// Sorted by time, earliest first, ids distinct (withDistinctReminderIds). Items without a due time after now
// give nothing.
QList<ReminderNotification> buildDeadlineDigests(Instant now, const QTimeZone& zone,
                                                 const QList<LernioActivityItem>& items,
                                                 const DeadlineReminderPolicy& policy);

}  // namespace zota
