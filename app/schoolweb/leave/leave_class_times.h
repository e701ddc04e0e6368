// The school's free text for a course's weekly meetings ("Mon 08:00-09:50, Wed 10:00–11:50", "周一 8:00-9:50；
// 周三 10:00-11:50") read as meetings, and the test that two course maps of the leave form name the same course.
#pragma once

#include "app/schedule/model/timetable_snapshot.h"
#include "app/schoolweb/leave/leave_bridge_protocol.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

// The meetings in the order of the text, without repeats; empty unless the whole text is a list of meetings
// with separators (white space, ",", ";", their full-width forms, "/") between and after them, and for a
// text of more than 4,000 characters. 24:00 is accepted only as an end.
QList<TimetableCourseMeeting> parseClassTimes(const QString& text);

// White space runs as one blank, trimmed; none gives "".
QString normalizeCourseText(const std::optional<QString>& text);

// "weekday:start:end" in minutes, e.g. "1:480:590".
QString classTimeKey(const TimetableCourseMeeting& meeting);

// Same "code", "teacher", "type" and "time" after normalising, none of them empty; times that parse on both
// sides compare as meetings.
bool isSameLeaveCourse(const LeaveCourseRow& a, const LeaveCourseRow& b);

}  // namespace zota
