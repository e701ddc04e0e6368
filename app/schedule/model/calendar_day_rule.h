// Which weekday's classes a campus date holds: the date's own weekday on an ordinary day, the weekday
// being made up on a make-up day, none on a holiday, in a reading week or outside the term.
//
// The academic calendar brings the real rule; until then every date holds its own weekday. Callers take
// a rule by reference so the calendar's one replaces this without touching them.
#pragma once

#include "app/schedule/model/timetable_snapshot.h"

#include <QDate>
#include <QString>

#include <optional>

namespace zota {

struct CalendarDayInfo {
  std::optional<int> classWeekday;  // 1 = Monday ... 7 = Sunday; none: no classes that day
  QString label;                    // the calendar event's label (a holiday's name), else empty

  friend bool operator==(const CalendarDayInfo&, const CalendarDayInfo&) = default;
};

class CalendarDayRule {
 public:
  virtual ~CalendarDayRule() = default;
  // timetable may be null (no timetable loaded).
  virtual CalendarDayInfo calendarDayInfo(const TimetableSnapshot* timetable, QDate date) const = 0;
};

// Every date holds its own weekday: the rule when no semester of the calendar matches the timetable.
const CalendarDayRule& ownWeekdayDayRule();

}  // namespace zota
