// Reading the MIS timetable page into a TimetableSnapshot. Pure functions over the page text: they never
// fail, a page without the expected elements gives empty lists and texts (the fetch decides that a page
// without any course is an error). The snapshot has no exams yet (availability unavailable).
//
// Page layout relied on: the semester choices are "#semesterList option"; each course section is a row of
// "table.tablestyle-2" with a header cell and at least 8 data cells (section; category, code, name,
// teacher lines, meeting lines, room lines, units, remark); the profile sits in ".studentid span",
// ".name span", ".programme span" and ".year span".
#pragma once

#include "app/base/html/html_node.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace zota {

TimetableSnapshot parseTimetablePage(QStringView html);

// The cell's lines: every <br> is a line break, as is a newline in its text; lines through
// normalizeSpaces, empty ones dropped.
QStringList cellLines(const HtmlNode& cell);
// "Mon 9:00 - 9:50" (day abbreviation in this letter case) as a meeting in the given room. None for any
// other line, and for a meeting whose end is not after its start: it would have a negative length.
std::optional<TimetableCourseMeeting> parseMeetingLine(const QString& line, const QString& room);
// "H:MM" as minutes after midnight; the parts that are not numbers count as 0, a label without exactly
// one ":" as 0.
int parseClockLabel(QStringView label);
// Mon 1 ... Sun 7; any other label 1.
int weekdayNumberOf(QStringView label);
// value (trimmed), text (normalizeSpaces) and whether it carries "selected".
TimetableSemesterOption parseSemesterOption(const HtmlNode& option);
// normalizeSpaces of the text of the first element matching the selector; empty when none does.
QString selectedElementText(const HtmlNode& root, const HtmlSelector& selector);

}  // namespace zota
