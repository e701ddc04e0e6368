// Which semester a timetable belongs to and what a date of it holds: classes of its own weekday, of the
// weekday being made up, or none (holiday, Reading Week, outside teaching), with the day's short label.
//
// The readers without a catalog argument read the process-wide current catalog once per call; the others
// take the catalog (null: none installed), so they are pure. The built-in semester stands in only for a
// timetable that no catalog semester matches, and only while the catalog does not hold its id. UI thread
// for the process-wide readers; the pure ones on any thread.
#pragma once

#include "app/schedule/calendar/academic_calendar.h"
#include "app/schedule/model/calendar_day_rule.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QDate>
#include <QString>

#include <optional>

namespace zota {

// "2026-27-s1": the one semester the app carries, with its 21 events and no documents.
const AcademicCalendarSemester& builtInAcademicSemester();

// By alias, else by the year pair (or bare year) and semester words in the timetable's selected semester
// id and name.
bool semesterMatchesLabel(const AcademicCalendarSemester& semester, const TimetableSnapshot& timetable);

std::optional<AcademicCalendarSemester> semesterForTimetable(const TimetableSnapshot* timetable,
                                                             const AcademicCalendarCatalog* catalog);
std::optional<AcademicCalendarSemester> semesterForTimetable(const TimetableSnapshot* timetable);

// The date within the semester's rules; a null semester keeps the date's own weekday.
CalendarDayInfo calendarDayInfoInSemester(const AcademicCalendarSemester* semester, QDate date);
// The campus date of the timetable's semester (or its own weekday when none matches).
CalendarDayInfo calendarDayInfo(const TimetableSnapshot* timetable, QDate date);

// The notice, else the derived label: "Reading Week 假期", "中秋假期", "国庆假期", "补周五课程", the name.
QString calendarDayLabel(const AcademicCalendarEvent& event);

// The current catalog's default semester, else the built-in one.
AcademicCalendarSemester defaultAcademicSemester();

// calendarDayInfo over the current catalog: the rule timetable sources hand to screens.
const CalendarDayRule& academicCalendarDayRule();

}  // namespace zota
