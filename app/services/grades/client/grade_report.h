// The MIS grade report as the school publishes it, and the reading of its page.
//
// The page is one grade table (a block per semester: a heading row, course rows, a totals row, GPA lines
// and Dean's List lines) and a selector of the academic-year range it covers. parseGradeReport takes every
// figure from the page as printed and computes nothing. Any layout it does not know raises FormatError
// with a short English text; the client then treats the report as unavailable.
#pragma once

#include "app/base/html/html_node.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

enum class GradeReportAvailability { available, empty, unavailable };

struct GradeRangeOption {
  QString label;  // spaces normalised
  QString value;  // empty when the option has none
  bool selected = false;

  friend bool operator==(const GradeRangeOption&, const GradeRangeOption&) = default;
};

struct GradeCourse {
  QString code;  // the two code cells joined with one space
  QString title;
  double unitsAttempted = 0;
  double unitsGained = 0;
  QString grade;
  std::optional<double> gradePoint;  // none: the page says it is not available
  QString score;                     // empty in a row without a score cell
  QString remarks;

  friend bool operator==(const GradeCourse&, const GradeCourse&) = default;
};

struct GradeSemester {
  QString label;  // "Semester 1 of 2024-2025"
  QList<GradeCourse> courses;
  std::optional<double> unitsAttempted;
  std::optional<double> unitsGained;
  std::optional<double> gpa;
  QStringList notes;  // Dean's List lines as printed

  friend bool operator==(const GradeSemester&, const GradeSemester&) = default;
};

struct GradeReport {
  GradeReportAvailability availability = GradeReportAvailability::unavailable;
  QList<GradeSemester> semesters;
  QList<GradeRangeOption> rangeOptions;
  // From the last semester block only: every semester heading clears them.
  std::optional<double> cumulativeGpa;
  std::optional<double> cumulativeUnitsAttempted;
  std::optional<double> cumulativeUnitsGained;
  std::optional<double> cumulativeThirdTotal;  // kept, never shown

  friend bool operator==(const GradeReport&, const GradeReport&) = default;
};

// A finite, non-negative decimal number once commas are removed; FormatError "Invalid grade number".
double parseGradeNumber(const QString& text);
// The label of the range covering every academic year, compared with spaces normalised and in any case.
bool isAllAcademicYearsLabel(const QString& label);

// The options of the page's first "select[name=id]"; empty without one.
QList<GradeRangeOption> parseGradeRangeOptions(const HtmlDocument& document);
// Available (courses found) or empty (only a no-records line); raises FormatError otherwise.
GradeReport parseGradeReport(const HtmlDocument& document);
// Exactly one option is selected and it is the all-academic-years range.
bool isFullRangeReport(const GradeReport& report);

}  // namespace zota
