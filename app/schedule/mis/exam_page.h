// Reading the MIS exam timetable page. Every table of the page is searched for a header row naming at
// least the date, the time and the course code or name; the rows after it are exams. Pure functions that
// never fail: a page without such a table reads as `empty`.
#pragma once

#include "app/base/html/html_node.h"
#include "app/schedule/model/timetable_snapshot.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

namespace zota {

// The header row's cell index of each column; none when no header names it.
struct ExamTableColumns {
  std::optional<qsizetype> courseCode;
  std::optional<qsizetype> courseName;
  std::optional<qsizetype> date;
  std::optional<qsizetype> time;
  std::optional<qsizetype> venue;
  std::optional<qsizetype> seat;
  std::optional<qsizetype> remark;

  friend bool operator==(const ExamTableColumns&, const ExamTableColumns&) = default;
};

// The exams of every table, de-duplicated and sorted by start: `available` with them, `empty` without.
ExamTimetableResult parseExamTimetablePage(QStringView html);
// The exams of one table: the rows after its header row (rows shorter than the header are skipped).
QList<ExamTimetableEntry> parseExamTable(const HtmlNode& table);
ExamTableColumns findExamColumns(const QStringList& headers);
// An exam when the date and time cells read and the code or the name is there; none otherwise.
std::optional<ExamTimetableEntry> parseExamRow(const QStringList& cells, const ExamTableColumns& columns);
// "9:00 - 11:00", "2:30 PM – 4:30 PM", "12:00 am to 1:00 am": start and end minutes when both read and
// the start comes first.
std::optional<std::pair<int, int>> parseExamTimeRange(QStringView text);
// "14:05" (hours 0 to 23) or "2:05 PM" (hours 1 to 12) as minutes after midnight.
std::optional<int> parseClockMinutes(QStringView text);

}  // namespace zota
