// The JSON form of a TimetableSnapshot, the value of its per-account cache entry, and that entry's key.
//
// The writers put the keys in one fixed order, so a snapshot always gives the same bytes. The readers are
// lenient about texts (a missing or non-text value reads as the empty text) and strict about shape: a part
// that is not an object or a list, or a number that is missing, raises FormatError with one of
// "Invalid timetable cache object.", "Invalid timetable cache list.", "Invalid timetable cache number." or
// "Invalid exam timetable cache entry."; the cache reader drops such an entry. Numbers are any JSON number,
// a fraction truncated toward zero; one outside the int range is refused like a missing one.
#pragma once

#include "app/base/json_helpers.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QString>

namespace zota {

Json timetableToJson(const TimetableSnapshot& snapshot);
Json timetableProfileToJson(const TimetableProfile& profile);
Json semesterOptionToJson(const TimetableSemesterOption& option);
Json timetableCourseToJson(const TimetableCourse& course);
Json courseMeetingToJson(const TimetableCourseMeeting& meeting);
Json examEntryToJson(const ExamTimetableEntry& exam);

// The object must be a JSON object (the caller checks the top level). The exams come back through
// dedupeExamEntries.
TimetableSnapshot parseTimetableJson(const Json& object);
TimetableProfile parseTimetableProfileJson(const Json& value);
TimetableSemesterOption parseSemesterOptionJson(const Json& value);
TimetableCourse parseTimetableCourseJson(const Json& value);
TimetableCourseMeeting parseCourseMeetingJson(const Json& value);
ExamTimetableEntry parseExamEntryJson(const Json& value);

// "timetable.cache.v1." followed by the SHA-256 hex of the trimmed, lower-cased user id.
QString timetableCacheKey(const QString& userId);

}  // namespace zota
