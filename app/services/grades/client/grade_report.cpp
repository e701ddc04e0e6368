/*
 * Turns the HTML of a grade page into a GradeReport and throws FormatError for rows it does not
 * recognise, so a caller gets a whole report or none. parseGradeReport finds the column header,
 * takes the table around it and passes the rows after it, in document order, to ReportReader. The
 * reader keeps one semester open at a time, and GPA lines, totals and courses are attached
 * according to the rows before them. Its finish() must come last: it closes the open semester and
 * decides between available and empty. The range options are read separately from the page's
 * select and let isFullRangeReport judge what the report covers.
 */
#include "app/services/grades/client/grade_report.h"

#include "app/base/errors.h"
#include "app/base/normalize_spaces.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace zota {

namespace {

// The page's own row patterns, matched in any letter case.
QRegularExpression rowPattern(const QString& pattern) {
  return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

// Matches "Semester 1 of 2023 - 2024"; both years are required.
const QRegularExpression& semesterHeadingPattern() {
  static const QRegularExpression pattern = rowPattern(QStringLiteral(R"(^Semester\s+\d+\s+of\s+\d{4}\s*-\s*\d{4}$)"));
  return pattern;
}
// Group 1 says whose GPA it is and group 2 holds the value, which may be empty: "Cumulative GPA =
// 3.45" gives "Cumulative" and "3.45".
const QRegularExpression& gpaLinePattern() {
  static const QRegularExpression pattern = rowPattern(
      QStringLiteral(R"(^((?:Course\s+)?(?:Semester|Cumulative))\s+(?:Grade Point Average|GPA)\s*=\s*(.*?)\s*$)"));
  return pattern;
}
// Accepts the straight and the curly apostrophe.
const QRegularExpression& deansListPattern() {
  static const QRegularExpression pattern = rowPattern(QStringLiteral(u"^Dean['\u2019]s List$"));
  return pattern;
}
const QRegularExpression& noRecordsPattern() {
  static const QRegularExpression pattern = rowPattern(QStringLiteral(
      R"(^(?:No (?:grade |course |academic )?(?:records?|results?|data)(?: (?:found|available))?|No grades (?:published|available))\.?$)"));
  return pattern;
}
// The colon is optional. "Course" may precede only "Cumulative" here, while the GPA pattern also
// takes it before "Semester".
const QRegularExpression& totalsPattern() {
  static const QRegularExpression pattern = rowPattern(QStringLiteral(R"(^(?:Semester|(?:Course\s+)?Cumulative)\s+Total\s*:?$)"));
  return pattern;
}

const QStringList& expectedColumns() {
  static const QStringList columns{QStringLiteral("Course Code"), QStringLiteral("Course Title"),
                                   QStringLiteral("Unit Attempted"), QStringLiteral("Unit Gained"),
                                   QStringLiteral("Grade"), QStringLiteral("Grade Point"), QStringLiteral("Remarks Code")};
  return columns;
}

// A grade point or GPA the page marks as not available.
bool isNotAvailable(const QString& text) {
  const QString upper = text.toUpper();
  return upper.isEmpty() || upper == u"NA" || upper == u"N/A" || upper == u"UNKNOWN" || upper == u"-" || upper == u"--";
}

// Only the known marks and empty text become nullopt. Other text that is not a number still
// throws, so a changed page is not taken for a missing grade.
std::optional<double> optionalGradeNumber(const QString& text) {
  if (isNotAvailable(text)) return std::nullopt;
  return parseGradeNumber(text);
}

// Both lists run in step: texts[i] is the cleaned text of cells[i]. The nodes belong to the
// document, which must outlive the row.
struct Row {
  std::vector<HtmlNode*> cells;
  QStringList texts;
};

// Looks at direct children only, so cells of a table nested in a cell are not counted. A row
// without cells gives empty lists, which callers check before using first().
Row readRow(HtmlNode* tr) {
  Row row;
  for (const std::unique_ptr<HtmlNode>& child : tr->children()) {
    if (child->isHtml(u"td") || child->isHtml(u"th")) {
      row.cells.push_back(child.get());
      row.texts.append(normalizeSpaces(child->textContent()));
    }
  }
  return row;
}

// The search starts at the parent, so a row in a nested table yields the inner table. Null means
// no table encloses the node.
HtmlNode* nearestTable(const HtmlNode* node) {
  for (HtmlNode* up = node->parent(); up; up = up->parent()) {
    if (up->isHtml(u"table")) return up;
  }
  return nullptr;
}

// A missing colspan counts as 1, one that does not read as a number as 0.
int colspanOf(const HtmlNode* cell) {
  const std::optional<QString> value = cell->attribute(u"colspan");
  if (!value) return 1;
  bool ok = false;
  const int span = value->trimmed().toInt(&ok);
  return ok ? span : 0;
}

// Rows must arrive in document order. A semester heading opens current_, later rows fill it, and
// it moves to the report at the next heading or in finish().
class ReportReader {
 public:
  void read(const Row& row) {
    // The row must have at least one cell. The cell count and first text choose the reader;
    // whatever is neither a single cell nor a total must pass as a course.
    const QString& first = row.texts.first();
    if (row.texts.size() == 1) {
      readSingleCell(first);
    } else if (totalsPattern().match(first).hasMatch()) {
      readTotals(row);
    } else {
      readCourse(row);
    }
  }

  GradeReport finish(QList<GradeRangeOption> options) {
    finishSemester();
    bool hasCourses = false;
    for (const GradeSemester& semester : report_.semesters) hasCourses = hasCourses || !semester.courses.isEmpty();
    // Equal flags are a contradiction: courses together with a no-records line, or neither of
    // them. Semesters without courses do not count as content.
    if (hasCourses == noRecords_) throw FormatError(QStringLiteral("Ambiguous empty report"));
    report_.availability = hasCourses ? GradeReportAvailability::available : GradeReportAvailability::empty;
    report_.rangeOptions = std::move(options);
    return report_;
  }

 private:
  void readSingleCell(const QString& text) {
    if (semesterHeadingPattern().match(text).hasMatch()) {
      finishSemester();
      current_.emplace();
      current_->label = text;
      // Cumulative figures start over at each heading, so the report keeps only those after the
      // last one. A cumulative GPA of 3.1 under the first of two semesters is gone if the second
      // has none.
      report_.cumulativeGpa.reset();
      report_.cumulativeUnitsAttempted.reset();
      report_.cumulativeUnitsGained.reset();
      report_.cumulativeThirdTotal.reset();
      return;
    }
    if (const QRegularExpressionMatch gpa = gpaLinePattern().match(text); gpa.hasMatch()) {
      const std::optional<double> value = optionalGradeNumber(gpa.captured(2));
      if (gpa.captured(1).toLower().contains(u"cumulative")) {
        report_.cumulativeGpa = value;
      } else {
        requireSemester().gpa = value;
      }
      return;
    }
    if (deansListPattern().match(text).hasMatch()) {
      requireSemester().notes.append(text);
      return;
    }
    if (noRecordsPattern().match(text).hasMatch()) {
      noRecords_ = true;
      return;
    }
    throw FormatError(QStringLiteral("Unrecognized grade row"));
  }

  void readTotals(const Row& row) {
    QList<double> numbers;
    for (qsizetype i = 1; i < row.texts.size(); ++i) {
      // Empty cells are skipped, so "Semester Total", "", "15", "15", "52.5" gives the three
      // numbers required.
      if (!row.texts[i].isEmpty()) numbers.append(parseGradeNumber(row.texts[i]));
    }
    if (numbers.size() != 3) throw FormatError(QStringLiteral("Invalid totals"));
    if (row.texts.first().toLower().contains(u"cumulative")) {
      report_.cumulativeUnitsAttempted = numbers[0];
      report_.cumulativeUnitsGained = numbers[1];
      report_.cumulativeThirdTotal = numbers[2];
      // A cumulative GPA read before this row is dropped; only one that follows the totals stays.
      report_.cumulativeGpa.reset();
      return;
    }
    GradeSemester& semester = requireSemester();
    // The third number of a semester total must be valid but is not kept.
    semester.unitsAttempted = numbers[0];
    semester.unitsGained = numbers[1];
  }

  void readCourse(const Row& row) {
    const FormatError invalid(QStringLiteral("Invalid grade row"));
    if (!current_) throw invalid;
    const qsizetype count = row.texts.size();
    // The code takes two cells, so a course has 8 cells, or 9 with a score: code in 0 and 1, title
    // 2, units 3 and 4, grade 5, grade point 6, score 7 if present, remarks last.
    if (count != 8 && count != 9) throw invalid;
    for (const HtmlNode* cell : row.cells) {
      if (colspanOf(cell) != 1) throw invalid;
    }
    // Grade, grade point, score and remarks may be empty. Empty units throw in parseGradeNumber.
    if (row.texts[0].isEmpty() || row.texts[1].isEmpty() || row.texts[2].isEmpty()) throw invalid;
    GradeCourse course;
    course.code = row.texts[0] + u' ' + row.texts[1];
    course.title = row.texts[2];
    course.unitsAttempted = parseGradeNumber(row.texts[3]);
    course.unitsGained = parseGradeNumber(row.texts[4]);
    course.grade = row.texts[5];
    course.gradePoint = optionalGradeNumber(row.texts[6]);
    if (count == 9) course.score = row.texts[7];
    course.remarks = row.texts.last();
    current_->courses.append(std::move(course));
  }

  // The reference points into current_ and is good only until finishSemester.
  GradeSemester& requireSemester() {
    if (!current_) throw FormatError(QStringLiteral("Missing semester"));
    return *current_;
  }

  // Does nothing when no semester is open, as at the first heading. The reset is needed because an
  // optional still holds a value after being moved from.
  void finishSemester() {
    if (current_) report_.semesters.append(std::move(*current_));
    current_.reset();
  }

  GradeReport report_;
  std::optional<GradeSemester> current_;
  bool noRecords_ = false;
};

}  // namespace

// Commas are dropped wherever they stand, so "1,234.5" reads as 1234.5. Empty text, negative
// numbers, infinity and NaN throw.
double parseGradeNumber(const QString& text) {
  QString digits = text;
  digits.remove(u',');
  bool ok = false;
  const double value = digits.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0) throw FormatError(QStringLiteral("Invalid grade number"));
  return value;
}

bool isAllAcademicYearsLabel(const QString& label) {
  return normalizeSpaces(label).toLower() == u"all academic years";
}

// A page without the select gives an empty list, not an error. An option without a value attribute
// gets an empty value.
QList<GradeRangeOption> parseGradeRangeOptions(const HtmlDocument& document) {
  QList<GradeRangeOption> options;
  const HtmlNode* select = document.root().querySelector(HtmlSelector(u"select[name=id]"));
  if (!select) return options;
  for (const HtmlNode* option : select->querySelectorAll(u"option")) {
    options.append({normalizeSpaces(option->textContent()), option->attribute(u"value").value_or(QString()),
                    option->hasAttribute(u"selected")});
  }
  return options;
}

GradeReport parseGradeReport(const HtmlDocument& document) {
  const std::vector<HtmlNode*> allRows = document.root().querySelectorAll(u"tr");
  const HtmlNode* header = nullptr;
  for (HtmlNode* tr : allRows) {
    const Row row = readRow(tr);
    if (row.cells.empty() || row.texts.first() != u"Course Code") continue;
    QStringList expected = expectedColumns();
    // Index 6 puts Score between Grade Point and Remarks Code.
    if (row.texts.contains(QStringLiteral("Score"))) expected.insert(6, QStringLiteral("Score"));
    // The first heading must span two columns because course rows split the code into two cells: 7
    // headings cover 8 cells, 8 cover 9.
    if (row.texts.join(u'|') != expected.join(u'|') || row.cells.front()->attribute(u"colspan") != u"2") {
      throw FormatError(QStringLiteral("Invalid grade columns"));
    }
    header = tr;
    break;
  }
  const HtmlNode* table = header ? nearestTable(header) : nullptr;
  if (!table) throw FormatError(QStringLiteral("Missing grade table"));

  ReportReader reader;
  bool pastHeader = false;
  for (HtmlNode* tr : table->querySelectorAll(u"tr")) {
    // querySelectorAll also returns rows of tables nested in this one; they are passed over.
    if (nearestTable(tr) != table) continue;
    if (!pastHeader) {
      // The header row itself is skipped too, so reading starts with the row after it.
      pastHeader = tr == header;
      continue;
    }
    const Row row = readRow(tr);
    if (row.cells.empty()) continue;
    bool allEmpty = true;
    for (const QString& text : row.texts) allEmpty = allEmpty && text.isEmpty();
    if (allEmpty) continue;
    reader.read(row);
  }
  return reader.finish(parseGradeRangeOptions(document));
}

bool isFullRangeReport(const GradeReport& report) {
  const GradeRangeOption* selected = nullptr;
  for (const GradeRangeOption& option : report.rangeOptions) {
    if (!option.selected) continue;
    // Exactly one option may be selected; none or several give false, as the range is then
    // unclear.
    if (selected) return false;
    selected = &option;
  }
  return selected && isAllAcademicYearsLabel(selected->label);
}

}  // namespace zota
