// The student's timetable as read from the school: one immutable value that replaces the whole previous
// one on every load. No text field is ever absent: a missing value is the empty text. Minutes are minutes
// after campus midnight.
//
// courseStableKey names a course section of one semester across reloads; fixed schedule entries store it
// to find their course again (linkedCourseSection).
#pragma once

#include "app/base/enum_text.h"
#include "app/settings/fixed_schedule_entry.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace zota {

struct TimetableProfile {
  QString studentId;
  QString name;
  QString programme;
  QString year;

  friend bool operator==(const TimetableProfile&, const TimetableProfile&) = default;
};

struct TimetableSemesterOption {
  QString id;
  QString name;
  bool isSelected = false;

  friend bool operator==(const TimetableSemesterOption&, const TimetableSemesterOption&) = default;
};

struct TimetableCourseMeeting {
  int weekday = 1;    // 1 = Monday ... 7 = Sunday
  QString dayLabel;   // "Mon" ... "Sun"
  QString startLabel;  // "H:MM" as the page shows it
  QString endLabel;
  int startMinutes = 0;
  int endMinutes = 0;
  QString room;

  friend bool operator==(const TimetableCourseMeeting&, const TimetableCourseMeeting&) = default;
};

struct TimetableCourse {
  QString section;
  QString category;
  QString code;
  QString name;
  QString teacher;  // one name per page line, joined by "; "
  QList<TimetableCourseMeeting> meetings;
  QStringList rooms;  // the n-th belongs to the n-th meeting line
  QString units;
  QString remark;

  friend bool operator==(const TimetableCourse&, const TimetableCourse&) = default;
};

// available: read, at least one exam; empty: read, none listed; unavailable: not read (no link, never
// fetched, or the fetch failed).
enum class ExamTimetableAvailability { available, empty, unavailable };
constexpr auto zotaEnumInfo(ExamTimetableAvailability) {
  return EnumInfo<3>{"ExamTimetableAvailability", {"available", "empty", "unavailable"}};
}

struct ExamTimetableEntry {
  QString courseCode;
  QString courseName;
  QDate date;
  int startMinutes = 0;
  int endMinutes = 0;
  QString room;
  QString seat;
  QString remark;

  friend bool operator==(const ExamTimetableEntry&, const ExamTimetableEntry&) = default;
};

// What one read of the exam timetable yields.
struct ExamTimetableResult {
  ExamTimetableAvailability availability = ExamTimetableAvailability::unavailable;
  QList<ExamTimetableEntry> exams;

  friend bool operator==(const ExamTimetableResult&, const ExamTimetableResult&) = default;
};

struct TimetableSnapshot {
  TimetableProfile profile;
  QList<TimetableSemesterOption> semesters;
  QString selectedSemesterId;
  QString selectedSemesterName;
  QList<TimetableCourse> courses;
  ExamTimetableAvailability examAvailability = ExamTimetableAvailability::unavailable;
  QList<ExamTimetableEntry> exams;

  friend bool operator==(const TimetableSnapshot&, const TimetableSnapshot&) = default;
};

// The lower-case SHA-256 hex of the compact JSON list [selected semester id, code, section, name].
QString courseStableKey(const TimetableSnapshot& timetable, const TimetableCourse& course);
// The course's code, or its name when the code is empty: the key of its colour.
QString courseDisplayName(const TimetableCourse& course);

// The course a TA entry belongs to: the one course of the timetable whose stable key is the entry's
// course key, while the entry's semester is the timetable's selected one. None for a plain entry, without
// a timetable, or when no course or more than one matches.
const TimetableCourse* linkedCourseSection(const FixedScheduleEntry& entry, const TimetableSnapshot* timetable);
// The same with the courses' stable keys computed beforehand (one per course, in order), for callers
// that link many entries against one timetable.
const TimetableCourse* linkedCourseSection(const FixedScheduleEntry& entry, const TimetableSnapshot* timetable,
                                           const QStringList& stableKeys);
QStringList courseStableKeys(const TimetableSnapshot& timetable);

}  // namespace zota
