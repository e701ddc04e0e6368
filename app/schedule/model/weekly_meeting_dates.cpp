#include "app/schedule/model/weekly_meeting_dates.h"

#include "app/base/iso_time.h"

#include <chrono>

namespace zota {

std::optional<int> DayRuleCache::classWeekday(QDate date) {
  const qint64 offset = origin_.daysTo(date);
  if (offset < 0 || offset >= 2 * kMeetingSearchDays + 7) return rule_.calendarDayInfo(timetable_, date).classWeekday;
  if (std::size_t(offset) >= answers_.size()) answers_.resize(std::size_t(offset) + 1);
  auto& answer = answers_[std::size_t(offset)];
  if (!answer) answer = rule_.calendarDayInfo(timetable_, date).classWeekday;
  return *answer;
}

std::optional<QDate> matchingDate(QDate start, int weekday, DayRuleCache& days) {
  for (int j = 0; j < kMeetingSearchDays; ++j) {
    const QDate candidate = start.addDays(j);
    if (days.classWeekday(candidate) == weekday) return candidate;
  }
  return std::nullopt;
}

std::optional<QDate> nextMatchingDate(QDate start, const TimetableCourseMeeting& meeting,
                                      const TimetableSnapshot* timetable, const CalendarDayRule& rule) {
  DayRuleCache cache(timetable, rule, start);
  return matchingDate(start, meeting.weekday, cache);
}

std::optional<MeetingOccurrence> nextMeetingOccurrence(const TimetableCourseMeeting& meeting, Instant now,
                                                       DayRuleCache& days) {
  using std::chrono::minutes;
  const auto at = [](QDate date, int minutesOfDay) { return campusInstantOf(date, minutes(minutesOfDay)); };
  std::optional<QDate> date = matchingDate(campusDateOf(now), meeting.weekday, days);
  if (!date) return std::nullopt;
  if (now < at(*date, meeting.endMinutes)) return MeetingOccurrence{at(*date, meeting.startMinutes), at(*date, meeting.endMinutes)};
  date = matchingDate(date->addDays(1), meeting.weekday, days);
  if (!date) return std::nullopt;
  return MeetingOccurrence{at(*date, meeting.startMinutes), at(*date, meeting.endMinutes)};
}

}  // namespace zota
