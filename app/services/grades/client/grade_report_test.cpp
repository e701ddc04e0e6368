// The grade report parser on small pages: the table's rows, the row rules in their order, the numbers and
// every format error.
#include "app/services/grades/client/grade_report.h"

#include "app/base/errors.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kHeader = QStringLiteral(
    "<tr><th colspan=\"2\">Course Code</th><th>Course Title</th><th>Unit Attempted</th><th>Unit Gained</th>"
    "<th>Grade</th><th>Grade Point</th><th>Remarks Code</th></tr>");
const QString kScoreHeader = QStringLiteral(
    "<tr><th colspan=\"2\">Course Code</th><th>Course Title</th><th>Unit Attempted</th><th>Unit Gained</th>"
    "<th>Grade</th><th>Grade Point</th><th>Score</th><th>Remarks Code</th></tr>");
const QString kAllYears = QStringLiteral(
    "<select name=\"id\"><option value=\"2025\">2025-2026</option>"
    "<option value=\"ALL\" selected>All&nbsp;Academic\n Years</option></select>");

QString line(const QString& text) { return QStringLiteral("<tr><td colspan=\"8\">%1</td></tr>").arg(text); }
QString cells(const QStringList& texts) {
  QString row = QStringLiteral("<tr>");
  for (const QString& text : texts) row += QStringLiteral("<td>") + text + QStringLiteral("</td>");
  return row + QStringLiteral("</tr>");
}
QString course(const QString& gradePoint = QStringLiteral("4.00"), const QString& units = QStringLiteral("3")) {
  return cells({"COMP", "1011", "程序设计基础", units, units, "A", gradePoint, ""});
}
QString page(const QString& rows, const QString& header = kHeader, const QString& options = kAllYears) {
  return QStringLiteral("<html><body><form>%1</form><table>%2%3</table></body></html>").arg(options, header, rows);
}
GradeReport parse(const QString& html) { return parseGradeReport(HtmlDocument::parse(html)); }

QString formatError(const QString& html) {
  try {
    parse(html);
  } catch (const FormatError& error) {
    return error.text();
  }
  return QStringLiteral("(parsed)");
}

TEST(GradeReportParserTest, ReadsSemestersCoursesTotalsGpaAndNotes) {
  const GradeReport report = parse(page(
      line("Semester 1 of 2024-2025") + cells({"COMP", "1011", "程序设计基础", "3.0", "3.0", "A", "4.00", "93", "R"}) +
          course("N/A") + cells({"Semester Total:", "", "6.0", "6.0", "", "12.00"}) + line("Semester GPA = 4.00") +
          line(QStringLiteral("Dean\u2019s List")) + line("Cumulative GPA = 3.10") +
          cells({"Cumulative Total:", "60.0", "57.0", "180.30"}) + line("Cumulative GPA = 3.16") +
          QStringLiteral("<tr><td>&nbsp;</td><td> </td></tr><tr></tr>") + line("SEMESTER   2 of 2024 - 2025") +
          cells({"MATH", "2041", "概率论", "1,234.5", "0", "F", "0", ""}) + line("Semester GPA = N/A"),
      kScoreHeader));
  EXPECT_EQ(report.availability, GradeReportAvailability::available);
  ASSERT_EQ(report.semesters.size(), 2);
  const GradeSemester& first = report.semesters[0];
  EXPECT_EQ(first.label, "Semester 1 of 2024-2025");
  ASSERT_EQ(first.courses.size(), 2);
  EXPECT_EQ(first.courses[0], (GradeCourse{"COMP 1011", "程序设计基础", 3, 3, "A", 4.0, "93", "R"}));
  // An 8-cell row in a table with a Score column: no score, the last cell is the remarks.
  EXPECT_EQ(first.courses[1], (GradeCourse{"COMP 1011", "程序设计基础", 3, 3, "A", std::nullopt, "", ""}));
  EXPECT_EQ(first.unitsAttempted, 6.0);
  EXPECT_EQ(first.unitsGained, 6.0);
  EXPECT_EQ(first.gpa, 4.0);
  EXPECT_EQ(first.notes, QStringList{QStringLiteral("Dean\u2019s List")});
  const GradeSemester& second = report.semesters[1];
  EXPECT_EQ(second.label, "SEMESTER 2 of 2024 - 2025");
  EXPECT_EQ(second.courses.value(0).unitsAttempted, 1234.5);
  EXPECT_EQ(second.gpa, std::nullopt);
  EXPECT_EQ(second.unitsAttempted, std::nullopt);
  // The second heading cleared the cumulative figures of the first block.
  EXPECT_EQ(report.cumulativeGpa, std::nullopt);
  EXPECT_EQ(report.cumulativeUnitsAttempted, std::nullopt);
  EXPECT_EQ(report.rangeOptions, (QList<GradeRangeOption>{{"2025-2026", "2025", false}, {"All Academic Years", "ALL", true}}));
  EXPECT_TRUE(isFullRangeReport(report));
}

TEST(GradeReportParserTest, CumulativeFiguresComeFromTheLastBlockAndATotalsRowClearsAnEarlierGpa) {
  const QString block = line("Semester 1 of 2024-2025") + course();
  const GradeReport after =
      parse(page(block + cells({"Cumulative Total:", "60", "57", "180.3"}) + line("Cumulative GPA = 3.2")));
  EXPECT_EQ(after.cumulativeGpa, 3.2);
  EXPECT_EQ(after.cumulativeUnitsAttempted, 60.0);
  EXPECT_EQ(after.cumulativeUnitsGained, 57.0);
  EXPECT_EQ(after.cumulativeThirdTotal, 180.3);
  const GradeReport before =
      parse(page(block + line("Course Cumulative GPA = 3.2") + cells({"Course Cumulative Total", "60", "57", "180.3"})));
  EXPECT_EQ(before.cumulativeGpa, std::nullopt);
  EXPECT_EQ(before.cumulativeUnitsAttempted, 60.0);
  // A cumulative GPA line before any heading is accepted (and then cleared by the heading).
  EXPECT_EQ(parse(page(line("Cumulative Grade Point Average = 2.9") + block)).cumulativeGpa, std::nullopt);
  EXPECT_EQ(parse(page(line("Cumulative GPA=--") + block)).semesters.size(), 1);
}

TEST(GradeReportParserTest, RowsOfANestedTableAndRowsBeforeTheHeaderAreSkipped) {
  const QString nested = QStringLiteral(
      "<tr><td>COMP</td><td>1011</td><td>程序设计基础</td><td>3</td><td>3</td><td>A</td><td>4</td>"
      "<td><table><tr><td>Semester 9 of 2030-2031</td></tr><tr><td>anything</td></tr></table></td></tr>");
  const QString html = QStringLiteral(
                           "<table><tr><td>Semester 1 of 1999-2000</td></tr></table><table><tr><td colspan=\"8\">"
                           "<table><tr><td>Name</td><td>陈思远</td></tr></table></td></tr>") +
                       kHeader + line("Semester 1 of 2024-2025") + nested + QStringLiteral("</table>");
  const GradeReport report = parse(html);
  ASSERT_EQ(report.semesters.size(), 1);
  ASSERT_EQ(report.semesters[0].courses.size(), 1);
  EXPECT_EQ(report.semesters[0].courses[0].remarks, "Semester 9 of 2030-2031anything");
  // Without a selector the report has no options and is not the full range.
  EXPECT_TRUE(report.rangeOptions.isEmpty());
  EXPECT_FALSE(isFullRangeReport(report));
}

TEST(GradeReportParserTest, AnEmptyReportNeedsExactlyTheNoRecordsLine) {
  const GradeReport empty = parse(page(line("No records found.")));
  EXPECT_EQ(empty.availability, GradeReportAvailability::empty);
  EXPECT_TRUE(empty.semesters.isEmpty());
  for (const char* text : {"No grade records", "no results available", "No academic data found", "No grades published."}) {
    EXPECT_EQ(parse(page(line(text))).availability, GradeReportAvailability::empty) << text;
  }
  // Only a heading and no line: nothing says the report is empty.
  EXPECT_EQ(formatError(page(line("Semester 1 of 2024-2025"))), "Ambiguous empty report");
  EXPECT_EQ(formatError(page(QString())), "Ambiguous empty report");
  EXPECT_EQ(formatError(page(line("Semester 1 of 2024-2025") + course() + line("No records found."))),
            "Ambiguous empty report");
}

TEST(GradeReportParserTest, EveryDeviationIsAFormatError) {
  const QString heading = line("Semester 1 of 2024-2025");
  const struct {
    QString html;
    const char* error;
  } cases[] = {
      {page(heading + course(), QString(kHeader).replace("colspan=\"2\"", "")), "Invalid grade columns"},
      {page(heading + course(), QString(kHeader).replace("colspan=\"2\"", "colspan=\"3\"")), "Invalid grade columns"},
      {page(heading + course(), QString(kHeader).replace("<th>Grade</th><th>Grade Point</th>",
                                                         "<th>Grade Point</th><th>Grade</th>")),
       "Invalid grade columns"},
      {page(heading + course(), QString(kScoreHeader).replace("<th>Score</th><th>Remarks Code</th>",
                                                              "<th>Remarks Code</th><th>Score</th>")),
       "Invalid grade columns"},
      {QStringLiteral("<table><tr><td>Course</td></tr></table>"), "Missing grade table"},
      {QStringLiteral("<tr><th colspan=\"2\">Course Code</th></tr>"), "Missing grade table"},
      {page(line("Semester GPA = 3.45") + heading + course()), "Missing semester"},
      {page(line("Dean's List") + heading + course()), "Missing semester"},
      {page(cells({"Semester Total", "1", "2", "3"}) + heading + course()), "Missing semester"},
      {page(heading + course() + line("Semester 1 of 2024")), "Unrecognized grade row"},
      {page(heading + course() + line("Deans List")), "Unrecognized grade row"},
      {page(heading + course() + cells({"Semester Total:", "1", "2"})), "Invalid totals"},
      {page(heading + course() + cells({"Semester Total:", "1", "2", "3", "4"})), "Invalid totals"},
      {page(heading + course() + cells({"Semester Total:", "1", "2", "x"})), "Invalid grade number"},
      {page(course()), "Invalid grade row"},
      {page(heading + cells({"COMP", "1011", "程序设计基础", "3", "3", "A", "4"})), "Invalid grade row"},
      {page(heading + cells({"COMP", "1011", "程序设计基础", "3", "3", "A", "4", "93", "", ""})), "Invalid grade row"},
      {page(heading + cells({"COMP", "", "程序设计基础", "3", "3", "A", "4", ""})), "Invalid grade row"},
      {page(heading + course().replace("<td>A</td>", "<td colspan=\"x\">A</td>")), "Invalid grade row"},
      {page(heading + course().replace("<td>A</td>", "<td colspan=\"2\">A</td>")), "Invalid grade row"},
      {page(heading + course("-1")), "Invalid grade number"},
      {page(heading + course("abc")), "Invalid grade number"},
      {page(heading + course("4.00", "inf")), "Invalid grade number"},
      {page(heading + course() + line("Semester GPA = high")), "Invalid grade number"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatError(c.html), c.error) << c.html.toStdString();
  // A colspan of 1 written out counts like a missing one.
  EXPECT_EQ(parse(page(heading + course().replace("<td>A</td>", "<td colspan=\"1\">A</td>"))).semesters.size(), 1);
}

TEST(GradeReportParserTest, NumbersAndNotAvailableGradePoints) {
  EXPECT_EQ(parseGradeNumber("1,234.5"), 1234.5);
  EXPECT_EQ(parseGradeNumber("0"), 0.0);
  EXPECT_EQ(parseGradeNumber("3.456"), 3.456);
  for (const char* bad : {"", "-1", "abc", "nan", "1e999", "3.0 pts"}) {
    EXPECT_THROW(parseGradeNumber(QString::fromUtf8(bad)), FormatError) << bad;
  }
  const QString heading = line("Semester 1 of 2024-2025");
  for (const char* missing : {"N/A", "n/a", "NA", "unknown", "-", "--", ""}) {
    const GradeReport report = parse(page(heading + course(QString::fromUtf8(missing))));
    EXPECT_EQ(report.semesters.value(0).courses.value(0).gradePoint, std::nullopt) << missing;
  }
}

TEST(GradeReportParserTest, RangeOptionsAndTheFullRange) {
  const auto optionsOf = [](const QString& select) {
    return parseGradeRangeOptions(HtmlDocument::parse(QStringLiteral("<form>") + select + QStringLiteral("</form>")));
  };
  EXPECT_EQ(optionsOf(QStringLiteral("<select name=\"term\"><option>All Academic Years</option></select>"
                                     "<select name=\"id\"><option selected>ALL academic years</option><option value=\"\">x</option></select>"
                                     "<select name=\"id\"><option>other</option></select>")),
            (QList<GradeRangeOption>{{"ALL academic years", "", true}, {"x", "", false}}));
  EXPECT_TRUE(optionsOf(QStringLiteral("<p>none</p>")).isEmpty());

  GradeReport report;
  report.rangeOptions = {{"All Academic Years", "ALL", true}, {"2025-2026", "2025", true}};
  EXPECT_FALSE(isFullRangeReport(report));
  report.rangeOptions = {{"All Academic Years", "ALL", false}, {"2025-2026", "2025", true}};
  EXPECT_FALSE(isFullRangeReport(report));
  report.rangeOptions = {{"all  academic years", "ALL", true}};
  EXPECT_TRUE(isFullRangeReport(report));
}

}  // namespace
}  // namespace zota
