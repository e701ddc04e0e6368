// The exam timetable's pure rules: reading an exam date cell, an exam's identity and order, merging a
// read into a snapshot, and keeping the known exams when a new read of the same semester finds none.
#pragma once

#include "app/base/iso_time.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace zota {

// The trimmed text read as "yyyy-MM-dd", "yyyy/MM/dd", "dd/MM/yyyy", "dd-MM-yyyy", "d MMM yyyy" or
// "MMM d, yyyy" (English month abbreviations, any letter case), tried in that order; a form counts only
// when it reads the whole text and names a real date. None for anything else, the empty text included.
std::optional<QDate> parseExamDate(QStringView text);

// Code, name, date, start, end, room and seat joined by U+001F; texts trimmed and lower-cased. The remark
// is not part of an exam's identity.
QString examIdentityKey(const ExamTimetableEntry& exam);
// One exam per identity, the first one kept, except that a later one with a remark takes the place of a
// kept one without; then stably sorted by start.
QList<ExamTimetableEntry> dedupeExamEntries(const QList<ExamTimetableEntry>& exams);
// The start as campus clocks show it (date at midnight plus startMinutes); fromCampusTime gives the instant.
CampusTime examStartInstant(const ExamTimetableEntry& exam);

// The snapshot with the result's availability and its exams through dedupeExamEntries.
TimetableSnapshot withExamResult(const TimetableSnapshot& snapshot, const ExamTimetableResult& result);

// The same selected semester id and name, each compared trimmed, lower-cased and with white space runs
// collapsed.
bool isSameSemester(const TimetableSnapshot& a, const TimetableSnapshot& b);
// The exams of the held snapshot, as an available result, when it is of the fresh snapshot's semester and
// has any; none otherwise (also without a held snapshot).
std::optional<ExamTimetableResult> examsFromCurrentTimetable(const TimetableSnapshot* held,
                                                             const TimetableSnapshot& fresh);

}  // namespace zota
