// When a weekly class meeting next takes place: the first campus date, within 371 days, whose classes are
// those of the meeting's weekday under the calendar's day rule (holidays hold none, make-up days another
// weekday's). Pure; any thread.
#pragma once

#include "app/base/instant.h"
#include "app/schedule/model/calendar_day_rule.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QDate>

#include <optional>
#include <vector>

namespace zota {

inline constexpr int kMeetingSearchDays = 371;

// The rule's answers for one pass over a timetable, by day offset from the first date asked: a meeting
// searches up to 371 days, twice when today's class is over, and a dozen courses share the same dates.
class DayRuleCache {
 public:
  DayRuleCache(const TimetableSnapshot* timetable, const CalendarDayRule& rule, QDate origin)
      : timetable_(timetable), rule_(rule), origin_(origin) {}

  std::optional<int> classWeekday(QDate date);

 private:
  const TimetableSnapshot* timetable_;
  const CalendarDayRule& rule_;
  QDate origin_;
  std::vector<std::optional<std::optional<int>>> answers_;
};

// The first of 371 dates from `start` on whose classes are those of `weekday`.
std::optional<QDate> matchingDate(QDate start, int weekday, DayRuleCache& days);
std::optional<QDate> nextMatchingDate(QDate start, const TimetableCourseMeeting& meeting,
                                      const TimetableSnapshot* timetable, const CalendarDayRule& rule);

struct MeetingOccurrence {
  Instant start;
  Instant end;
};

// The meeting's occurrence on its first matching date from today (campus time) on, or on the next one
// after that when today's has already ended at `now`.
std::optional<MeetingOccurrence> nextMeetingOccurrence(const TimetableCourseMeeting& meeting, Instant now,
                                                       DayRuleCache& days);

}  // namespace zota
