#include "app/schedule/mis/timetable_page.h"

#include "app/base/normalize_spaces.h"

#include <QRegularExpression>

#include <array>

namespace zota {
namespace {

QString cellText(const HtmlNode& cell) { return normalizeSpaces(cell.textContent()); }

}  // namespace

QStringList cellLines(const HtmlNode& cell) {
  static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
  QString markup = cell.innerHtml();
  markup.replace(lineBreak, QStringLiteral("\n"));
  const std::unique_ptr<HtmlNode> fragment = HtmlDocument::parseBodyFragment(markup);
  const QString text = fragment->textContent();
  QStringList lines;
  for (const QStringView line : QStringView(text).split(u'\n')) {
    QString normalized = normalizeSpaces(line);
    if (!normalized.isEmpty()) lines.append(std::move(normalized));
  }
  return lines;
}

int weekdayNumberOf(QStringView label) {
  static constexpr std::array<const char16_t*, 7> days{u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
  for (size_t i = 0; i < days.size(); ++i) {
    if (label == QStringView(days[i])) return int(i) + 1;
  }
  return 1;
}

int parseClockLabel(QStringView label) {
  const QList<QStringView> parts = label.split(u':');
  if (parts.size() != 2) return 0;
  bool hoursRead = false;
  const int hours = parts[0].toInt(&hoursRead);
  bool minutesRead = false;
  const int minutes = parts[1].toInt(&minutesRead);
  return (hoursRead ? hours : 0) * 60 + (minutesRead ? minutes : 0);
}

std::optional<TimetableCourseMeeting> parseMeetingLine(const QString& line, const QString& room) {
  static const QRegularExpression form(
      QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun)\\s+([0-9]{1,2}:[0-9]{2})\\s*-\\s*([0-9]{1,2}:[0-9]{2})$"));
  const QRegularExpressionMatch match = form.match(line);
  if (!match.hasMatch()) return std::nullopt;
  TimetableCourseMeeting meeting;
  meeting.dayLabel = match.captured(1);
  meeting.weekday = weekdayNumberOf(meeting.dayLabel);
  meeting.startLabel = match.captured(2);
  meeting.endLabel = match.captured(3);
  meeting.startMinutes = parseClockLabel(meeting.startLabel);
  meeting.endMinutes = parseClockLabel(meeting.endLabel);
  if (meeting.endMinutes <= meeting.startMinutes) return std::nullopt;
  meeting.room = room;
  return meeting;
}

TimetableSemesterOption parseSemesterOption(const HtmlNode& option) {
  return {option.attribute(u"value").value_or(QString()).trimmed(), cellText(option), option.hasAttribute(u"selected")};
}

QString selectedElementText(const HtmlNode& root, const HtmlSelector& selector) {
  const HtmlNode* element = root.querySelector(selector);
  return element ? cellText(*element) : QString();
}

TimetableSnapshot parseTimetablePage(QStringView html) {
  static const HtmlSelector semesterOptions(u"#semesterList option");
  static const HtmlSelector courseRows(u"table.tablestyle-2 tr");
  static const HtmlSelector studentId(u".studentid span");
  static const HtmlSelector name(u".name span");
  static const HtmlSelector programme(u".programme span");
  static const HtmlSelector year(u".year span");

  const HtmlDocument document = HtmlDocument::parse(html);
  const HtmlNode& root = document.root();
  TimetableSnapshot snapshot;

  for (const HtmlNode* element : root.querySelectorAll(semesterOptions)) {
    TimetableSemesterOption option = parseSemesterOption(*element);
    if (!option.id.isEmpty() && !option.name.isEmpty()) snapshot.semesters.append(std::move(option));
  }
  const TimetableSemesterOption* selected = nullptr;
  for (const TimetableSemesterOption& option : snapshot.semesters) {
    if (option.isSelected) {
      selected = &option;
      break;
    }
  }
  if (!selected && !snapshot.semesters.isEmpty()) selected = &snapshot.semesters.front();
  if (selected) {
    snapshot.selectedSemesterId = selected->id;
    snapshot.selectedSemesterName = selected->name;
  }

  for (const HtmlNode* row : root.querySelectorAll(courseRows)) {
    // The row's own cells: those of a table nested in a cell belong to that table's rows.
    const HtmlNode* header = nullptr;
    std::vector<const HtmlNode*> cells;
    for (const auto& child : row->children()) {
      if (child->isHtml(u"th") && !header) header = child.get();
      if (child->isHtml(u"td")) cells.push_back(child.get());
    }
    if (!header || cells.size() < 8) continue;
    TimetableCourse course;
    course.section = cellText(*header);
    course.category = cellText(*cells[0]);
    course.code = cellText(*cells[1]);
    course.name = cellText(*cells[2]);
    course.teacher = cellLines(*cells[3]).join(QStringLiteral("; "));
    const QStringList meetingLines = cellLines(*cells[4]);
    course.rooms = cellLines(*cells[5]);
    for (qsizetype i = 0; i < meetingLines.size(); ++i) {
      const QString room = i < course.rooms.size() ? course.rooms[i] : QString();
      if (std::optional<TimetableCourseMeeting> meeting = parseMeetingLine(meetingLines[i], room)) {
        course.meetings.append(std::move(*meeting));
      }
    }
    course.units = cellText(*cells[6]);
    course.remark = cellText(*cells[7]);
    snapshot.courses.append(std::move(course));
  }

  snapshot.profile.studentId = selectedElementText(root, studentId);
  snapshot.profile.name = selectedElementText(root, name);
  snapshot.profile.programme = selectedElementText(root, programme);
  snapshot.profile.year = selectedElementText(root, year);
  snapshot.examAvailability = ExamTimetableAvailability::unavailable;
  return snapshot;
}

}  // namespace zota
