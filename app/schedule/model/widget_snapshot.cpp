#include "app/schedule/model/widget_snapshot.h"

#include "app/base/iso_time.h"
#include "app/schedule/model/course_colors.h"
#include "app/ui/theme/app_theme_tokens.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace zota {
namespace {

struct Accent {
  QString light;
  QString dark;
};

QStringList distinctSorted(QStringList keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

Instant atMinute(Instant midnight, int minutes) { return midnight + std::chrono::minutes(minutes); }

}  // namespace

bool WidgetSnapshot::sameContent(const WidgetSnapshot& other) const {
  return courses == other.courses && deadlines == other.deadlines && interfaceLanguage == other.interfaceLanguage;
}

QDate campusWeekStart(Instant now) { return mondayOfWeek(campusDateOf(now)); }

QString accentHex(const QColor& color) { return color.name(QColor::HexRgb).toUpper(); }

WidgetSnapshot buildWidgetSnapshot(Instant now, const QList<FixedScheduleEntry>& entries,
                                   const QList<LernioActivityItem>& deadlines, const TimetableSnapshot* timetable,
                                   const QString& interfaceLanguage, const CalendarDayRule& dayRule) {
  WidgetSnapshot snapshot;
  snapshot.generatedAt = now;
  snapshot.interfaceLanguage = interfaceLanguage;

  QStringList courseKeys;
  if (timetable) {
    for (const TimetableCourse& course : timetable->courses) courseKeys.append(courseDisplayName(course));
  }
  courseKeys = distinctSorted(std::move(courseKeys));
  QStringList entryKeys;
  for (const FixedScheduleEntry& entry : entries) entryKeys.append(fixedEntryScheduleKey(entry));
  entryKeys = distinctSorted(std::move(entryKeys));
  const QHash<QString, QColor> light = assignCourseColors(courseKeys, entryKeys, lightAppThemeTokens());
  const QHash<QString, QColor> dark = assignCourseColors(courseKeys, entryKeys, darkAppThemeTokens());
  QHash<QString, Accent> accents;
  accents.reserve(light.size());
  for (auto it = light.cbegin(); it != light.cend(); ++it) {
    accents.insert(it.key(), Accent{accentHex(it.value()), accentHex(dark.value(it.key()))});
  }

  const QDate weekStart = campusWeekStart(now);
  QList<WidgetCourseItem>& items = snapshot.courses;
  qsizetype meetings = 0;
  if (timetable) {
    for (const TimetableCourse& course : timetable->courses) meetings += course.meetings.size();
  }
  items.reserve(meetings * 4 + entries.size() * 4);

  if (timetable) {
    // What every occurrence of a meeting shares, worked out once per meeting.
    struct Meeting {
      const TimetableCourseMeeting* meeting;
      WidgetCourseItem shape;
    };
    QList<Meeting> shapes;
    shapes.reserve(meetings);
    for (const TimetableCourse& course : timetable->courses) {
      const Accent accent = accents.value(courseDisplayName(course));
      const QString name = course.name.trimmed();
      const QString code = course.code.trimmed();
      const QString teacher = course.teacher.trimmed();
      for (const TimetableCourseMeeting& meeting : course.meetings) {
        shapes.append({&meeting, WidgetCourseItem{name.isEmpty() ? code : name, code, meeting.room.trimmed(), teacher,
                                                  Instant(), Instant(), false, accent.light, accent.dark}});
      }
    }
    for (int day = 0; day < WidgetSnapshot::kDays; ++day) {
      const QDate date = weekStart.addDays(day);
      const std::optional<int> weekday = dayRule.calendarDayInfo(timetable, date).classWeekday;
      if (!weekday) continue;
      const Instant midnight = campusMidnight(date);
      for (const Meeting& shape : shapes) {
        if (shape.meeting->weekday != *weekday) continue;
        WidgetCourseItem& item = items.emplace_back(shape.shape);
        item.startsAt = atMinute(midnight, shape.meeting->startMinutes);
        item.endsAt = atMinute(midnight, shape.meeting->endMinutes);
      }
    }
  }

  // A TA entry counts only while its course is in the timetable; linking does not depend on the week.
  const QStringList stableKeys = timetable ? courseStableKeys(*timetable) : QStringList();
  struct Entry {
    const FixedScheduleEntry* entry;
    WidgetCourseItem shape;
  };
  QList<Entry> shown;
  shown.reserve(entries.size());
  for (const FixedScheduleEntry& entry : entries) {
    const bool ta = entry.kind == FixedScheduleKind::ta;
    if (ta && !linkedCourseSection(entry, timetable, stableKeys)) continue;
    const Accent accent = accents.value(fixedEntryScheduleKey(entry));
    shown.append({&entry, WidgetCourseItem{fixedEntryTitle(entry), ta ? entry.courseCode : QString(),
                                           entry.location.trimmed(), QString(), Instant(), Instant(), ta, accent.light,
                                           accent.dark}});
  }
  for (int week = 0; week < 4; ++week) {
    const QDate monday = weekStart.addDays(7 * week);
    for (const Entry& candidate : shown) {
      const FixedScheduleEntry& entry = *candidate.entry;
      if (!entryOccursInWeek(entry, monday)) continue;
      const Instant midnight = campusInstantOf(monday.addDays(entry.weekday - 1), std::chrono::microseconds(0));
      WidgetCourseItem& item = items.emplace_back(candidate.shape);
      item.startsAt = atMinute(midnight, entry.startMinutes);
      item.endsAt = atMinute(midnight, entry.endMinutes);
    }
  }
  // Equal starts have no defined order, so the sort needs no buffer of its own.
  std::sort(items.begin(), items.end(),
            [](const WidgetCourseItem& a, const WidgetCourseItem& b) { return a.startsAt < b.startsAt; });

  for (const LernioActivityItem& candidate : deadlines) {
    if (!candidate.dueAt || candidate.overdue || *candidate.dueAt < now) continue;
    snapshot.deadlines.append(
        WidgetDeadlineItem{candidate.name.trimmed(), candidate.courseName.trimmed(), *candidate.dueAt});
  }
  std::stable_sort(snapshot.deadlines.begin(), snapshot.deadlines.end(),
                   [](const WidgetDeadlineItem& a, const WidgetDeadlineItem& b) { return a.dueAt < b.dueAt; });
  if (snapshot.deadlines.size() > WidgetSnapshot::kMaxDeadlines) {
    snapshot.deadlines.resize(WidgetSnapshot::kMaxDeadlines);
  }
  return snapshot;
}

}  // namespace zota
