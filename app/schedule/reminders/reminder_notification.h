// A local notification to schedule, and the ids that tell its kind.
//
// Every id comes from a text through hashReminderText (29 bits); bit 29 marks a course reminder, bit 30 an
// assistant reminder, neither a deadline digest. The reminder service cancels by these bits, so a rebuild of
// one kind never touches another.
#pragma once

#include "app/base/instant.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct ReminderNotification {
  int id = 0;      // 0 <= id < 2^31
  QString title;
  QString body;    // may hold line breaks
  Instant time;    // when it is shown
  QString link;    // the launch payload
  std::optional<Instant> staleAt;  // not worth showing from then on (the class has begun); none: never

  friend bool operator==(const ReminderNotification&, const ReminderNotification&) = default;
};

inline constexpr int kReminderHashMask = (1 << 29) - 1;
inline constexpr int kCourseReminderBit = 1 << 29;
inline constexpr int kAssistantReminderBit = 1 << 30;
inline constexpr int kReminderKindMask = kCourseReminderBit | kAssistantReminderBit;

enum class ReminderKind { deadline, course, assistant };
// By the two kind bits; an id with both set counts as an assistant reminder (never cancelled by a rebuild).
ReminderKind reminderKindOf(int id);
bool isDeadlineReminderId(int id);
bool isCourseReminderId(int id);

// (31 × hash + unit) modulo 2^29 over the text's UTF-16 code units.
int hashReminderText(const QString& text);
// hashReminderText(title + ":" + microseconds since the epoch) with bit 30 set.
int reminderNotificationId(const QString& title, Instant time);

// Earliest first.
bool compareReminderTime(const ReminderNotification& a, const ReminderNotification& b);
void sortByReminderTime(QList<ReminderNotification>& notifications);

// The 29-bit ids can collide, and a second notification under one id would replace the first. Walking the
// list in order, a notification whose id is already taken by one with other content takes the next free id
// of its own kind (kind bits kept, the low 29 bits counted up and wrapped); one with the same content is
// dropped, being the same reminder. Ids without a collision stay as they are.
QList<ReminderNotification> withDistinctReminderIds(QList<ReminderNotification> notifications);

}  // namespace zota
