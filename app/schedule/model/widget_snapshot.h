// The next four weeks of classes in one list: the timetable's meetings and the user's fixed entries as
// concrete occurrences with start and end instants and a colour per course, plus the next deadlines. The
// home screen's panel and the course reminders are built from it.
//
// All dates are campus dates (UTC+8). The four weeks start at the Monday of the campus week that holds
// `now`. Nothing here fails on ordinary data: days without classes, entries outside their weeks, TA
// entries whose course is not in the timetable and deadlines without a due time are left out.
#pragma once

#include "app/base/instant.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/schedule/model/calendar_day_rule.h"
#include "app/schedule/model/timetable_snapshot.h"
#include "app/settings/fixed_schedule_entry.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct WidgetCourseItem {
  QString title;
  QString code;
  QString room;
  QString teacher;
  Instant startsAt;
  Instant endsAt;
  bool isTaCourse = false;
  QString lightAccentHex;  // "#RRGGBB", upper case
  QString darkAccentHex;

  friend bool operator==(const WidgetCourseItem&, const WidgetCourseItem&) = default;
};

struct WidgetDeadlineItem {
  QString title;
  QString courseName;
  Instant dueAt;

  friend bool operator==(const WidgetDeadlineItem&, const WidgetDeadlineItem&) = default;
};

struct WidgetSnapshot {
  Instant generatedAt;
  QList<WidgetCourseItem> courses;       // by start
  QList<WidgetDeadlineItem> deadlines;   // by due time, at most kMaxDeadlines
  QString interfaceLanguage = QStringLiteral("en");

  static constexpr int kDays = 28;
  static constexpr int kMaxDeadlines = 12;

  friend bool operator==(const WidgetSnapshot&, const WidgetSnapshot&) = default;
  // Equal apart from when each was built: what a receiver of the snapshot would see change.
  bool sameContent(const WidgetSnapshot& other) const;
};

// The Monday of the campus week holding the instant.
QDate campusWeekStart(Instant now);
// "#RRGGBB" in upper case.
QString accentHex(const QColor& color);

WidgetSnapshot buildWidgetSnapshot(Instant now, const QList<FixedScheduleEntry>& entries,
                                   const QList<LernioActivityItem>& deadlines, const TimetableSnapshot* timetable,
                                   const QString& interfaceLanguage = QStringLiteral("en"),
                                   const CalendarDayRule& dayRule = ownWeekdayDayRule());

}  // namespace zota
