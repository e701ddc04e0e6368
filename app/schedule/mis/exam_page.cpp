/*
 * Turns the page's HTML into exam entries in narrowing steps: parseExamTimetablePage parses the
 * document and hands each table to parseExamTable, which finds the header row, has findExamColumns
 * map it to cell indexes and passes the later rows to parseExamRow. A row that does not read gives
 * nullopt and is left out, so one bad row does not cost the others. The HtmlNode pointers handed
 * along are borrowed from the HtmlDocument, which has to outlive them.
 */
#include "app/schedule/mis/exam_page.h"

#include "app/base/normalize_spaces.h"
#include "app/schedule/model/exam_timetable.h"

#include <QRegularExpression>

#include <vector>

namespace zota {
namespace {

// The table's own rows (as the DOM's rows): those of a nested table belong to that table.
std::vector<const HtmlNode*> tableRows(const HtmlNode& table) {
  std::vector<const HtmlNode*> rows;
  for (const auto& child : table.children()) {
    if (child->isHtml(u"tr")) {
      rows.push_back(child.get());
    } else if (child->isHtml(u"thead") || child->isHtml(u"tbody") || child->isHtml(u"tfoot")) {
      // Section rows sit one level deeper; looking only at direct children, not all descendants,
      // is what keeps a nested table's rows out.
      for (const auto& row : child->children()) {
        if (row->isHtml(u"tr")) rows.push_back(row.get());
      }
    }
  }
  return rows;
}

// Header and data rows both go through here, with th and td counted alike, so an index found in
// the header points at the same position in a data row.
QStringList rowCells(const HtmlNode& row) {
  QStringList cells;
  for (const auto& child : row.children()) {
    if (child->isHtml(u"th") || child->isHtml(u"td")) cells.append(normalizeSpaces(child->textContent()));
  }
  return cells;
}

// The outer loop runs over the headers, so the leftmost matching header wins whatever the order of
// the patterns: "date" before "exam date" gives 0, though "exam\s*date" is listed first.
std::optional<qsizetype> firstHeaderMatching(const QStringList& lowered, const QList<QRegularExpression>& patterns) {
  for (qsizetype i = 0; i < lowered.size(); ++i) {
    for (const QRegularExpression& pattern : patterns) {
      if (pattern.match(lowered[i]).hasMatch()) return i;
    }
  }
  return std::nullopt;
}

QList<QRegularExpression> patterns(std::initializer_list<const char*> texts) {
  QList<QRegularExpression> list;
  for (const char* text : texts) list.append(QRegularExpression(QString::fromUtf8(text)));
  return list;
}

}  // namespace

std::optional<int> parseClockMinutes(QStringView text) {
  static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})\\s*(AM|PM)?$"));
  const QRegularExpressionMatch match = form.match(text.trimmed().toString().toUpper());
  if (!match.hasMatch()) return std::nullopt;
  int hours = match.capturedView(1).toInt();
  const int minutes = match.capturedView(2).toInt();
  // The form admits any two digits, so 60 to 99 have to be turned away here.
  if (minutes > 59) return std::nullopt;
  const QStringView suffix = match.capturedView(3);
  if (suffix.isEmpty()) {
    if (hours > 23) return std::nullopt;
  } else {
    if (hours < 1 || hours > 12) return std::nullopt;
    // Twelve is the odd hour of the 12-hour clock: "12:30 AM" is 30 and "12:30 PM" stays 750,
    // while "2:05 PM" becomes 14 * 60 + 5 = 845.
    if (suffix == u"AM") {
      if (hours == 12) hours = 0;
    } else if (hours != 12) {
      hours += 12;
    }
  }
  return hours * 60 + minutes;
}

std::optional<std::pair<int, int>> parseExamTimeRange(QStringView text) {
  // Checks only the shape of the two halves; parseClockMinutes judges the numbers, so "13:00 PM -
  // 14:00" matches here and still gives none.
  static const QRegularExpression form(
      QStringLiteral("^([0-9]{1,2}:[0-9]{2}\\s*(?:AM|PM)?)\\s*(?:-|\u2013|\u2014|to)\\s*([0-9]{1,2}:[0-9]{2}\\s*(?:AM|PM)?)$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = form.match(text.trimmed().toString());
  if (!match.hasMatch()) return std::nullopt;
  const std::optional<int> start = parseClockMinutes(match.capturedView(1));
  const std::optional<int> end = parseClockMinutes(match.capturedView(2));
  // Both times belong to one day, so a range over midnight gives none: "11:00 PM - 1:00 AM" is
  // 1380 to 60.
  if (!start || !end || *start >= *end) return std::nullopt;
  return std::pair{*start, *end};
}

ExamTableColumns findExamColumns(const QStringList& headers) {
  static const QList<QRegularExpression> code = patterns({"course\\s*code", "module\\s*code", "课程代码"});
  static const QList<QRegularExpression> name =
      patterns({"course\\s*(?:name|title)", "module\\s*(?:name|title)", "课程名称"});
  // Unanchored patterns match anywhere in a header; a bare "date" is accepted only as the whole
  // header, so "date of exam" is not taken.
  static const QList<QRegularExpression> date = patterns({"exam\\s*date", "^date$", "考试日期"});
  static const QList<QRegularExpression> time = patterns({"exam\\s*time", "^time$", "考试时间"});
  static const QList<QRegularExpression> venue = patterns({"venue", "room", "考场"});
  static const QList<QRegularExpression> seat = patterns({"seat", "座位"});
  static const QList<QRegularExpression> remark = patterns({"remark", "note", "备注"});
  // The patterns are written in lower case and carry no case option, so they rely on this
  // lowering.
  QStringList lowered;
  lowered.reserve(headers.size());
  for (const QString& header : headers) lowered.append(header.toLower());
  // The order must follow the fields of ExamTableColumns: they share one type, so a swap would
  // still compile.
  return {firstHeaderMatching(lowered, code),  firstHeaderMatching(lowered, name),
          firstHeaderMatching(lowered, date),  firstHeaderMatching(lowered, time),
          firstHeaderMatching(lowered, venue), firstHeaderMatching(lowered, seat),
          firstHeaderMatching(lowered, remark)};
}

std::optional<ExamTimetableEntry> parseExamRow(const QStringList& cells, const ExamTableColumns& columns) {
  // A column without a header and an index past the row's end both read as an empty string, so
  // venue, seat and remark may be missing without losing the exam.
  auto cell = [&cells](const std::optional<qsizetype>& column) {
    return column && *column < cells.size() ? cells[*column] : QString();
  };
  const std::optional<QDate> date = parseExamDate(cell(columns.date));
  const std::optional<std::pair<int, int>> times = parseExamTimeRange(cell(columns.time));
  if (!date || !times) return std::nullopt;
  ExamTimetableEntry exam;
  exam.courseCode = cell(columns.courseCode);
  exam.courseName = cell(columns.courseName);
  if (exam.courseCode.isEmpty() && exam.courseName.isEmpty()) return std::nullopt;
  exam.date = *date;
  exam.startMinutes = times->first;
  exam.endMinutes = times->second;
  exam.room = cell(columns.venue);
  exam.seat = cell(columns.seat);
  exam.remark = cell(columns.remark);
  return exam;
}

QList<ExamTimetableEntry> parseExamTable(const HtmlNode& table) {
  const std::vector<const HtmlNode*> rows = tableRows(table);
  QList<ExamTimetableEntry> exams;
  if (rows.size() < 2) return exams;
  // Stops before the last row, since a header there would have no exams after it. Rows that do not
  // qualify, such as a title, are passed over.
  for (size_t header = 0; header + 1 < rows.size(); ++header) {
    const QStringList headers = rowCells(*rows[header]);
    const ExamTableColumns columns = findExamColumns(headers);
    if (!columns.date || !columns.time || (!columns.courseCode && !columns.courseName)) continue;
    for (size_t i = header + 1; i < rows.size(); ++i) {
      const QStringList cells = rowCells(*rows[i]);
      if (cells.size() < headers.size()) continue;
      if (std::optional<ExamTimetableEntry> exam = parseExamRow(cells, columns)) exams.append(std::move(*exam));
    }
    // The first qualifying header settles the columns; without this, a later header-like row would
    // start a second pass and add the same exams again.
    break;
  }
  return exams;
}

ExamTimetableResult parseExamTimetablePage(QStringView html) {
  static const HtmlSelector tables(u"table");
  const HtmlDocument document = HtmlDocument::parse(html);
  QList<ExamTimetableEntry> exams;
  // Nested tables are selected in their own right, which is why tableRows can leave their rows out
  // of the outer table.
  for (const HtmlNode* table : document.root().querySelectorAll(tables)) exams.append(parseExamTable(*table));
  ExamTimetableResult result;
  result.exams = dedupeExamEntries(exams);
  // Tables whose rows all fail to read count as `empty` too.
  result.availability = result.exams.isEmpty() ? ExamTimetableAvailability::empty : ExamTimetableAvailability::available;
  return result;
}

}  // namespace zota
