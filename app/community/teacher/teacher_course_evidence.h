// The courses of the user's timetable that a directory teacher teaches: the "课表匹配" evidence a review
// carries. Pure; UI thread or any other.
#pragma once

#include "app/campus/directory/public_directory.h"
#include "app/community/records/teacher_review_records.h"

#include <QList>

namespace zota {

struct TimetableSnapshot;

inline constexpr qsizetype kMaxCourseEvidence = 8;

// One entry per section whose teacher text names the teacher (split at ";", ",", "&", "/", "；", "，", "、"),
// in timetable order, with the selected semester; at most kMaxCourseEvidence, not de-duplicated. Empty
// without a timetable.
QList<CourseEvidence> courseEvidenceFor(const DirectoryPerson& person, const TimetableSnapshot* timetable);

}  // namespace zota
