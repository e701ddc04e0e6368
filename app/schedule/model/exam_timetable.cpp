#include "app/schedule/model/exam_timetable.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace zota {
namespace {

// 1 ... 12 for an English month abbreviation in any letter case, else 0.
int monthOfAbbreviation(QStringView name) {
  static constexpr std::array<const char16_t*, 12> names{u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                                         u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
  for (size_t i = 0; i < names.size(); ++i) {
    if (name.compare(QStringView(names[i]), Qt::CaseInsensitive) == 0) return int(i) + 1;
  }
  return 0;
}

QString identityPart(const QString& text) { return text.trimmed().toLower(); }

QString semesterPart(const QString& text) { return text.simplified().toLower(); }

}  // namespace

std::optional<QDate> parseExamDate(QStringView text) {
  struct Form {
    QRegularExpression pattern;
    int year, month, day;  // capture groups; month is a name when named is set
    bool named = false;
  };
  static const std::array<Form, 6> forms{{
      {QRegularExpression(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$")), 1, 2, 3},
      {QRegularExpression(QStringLiteral("^([0-9]{4})/([0-9]{1,2})/([0-9]{1,2})$")), 1, 2, 3},
      {QRegularExpression(QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})$")), 3, 2, 1},
      {QRegularExpression(QStringLiteral("^([0-9]{1,2})-([0-9]{1,2})-([0-9]{4})$")), 3, 2, 1},
      {QRegularExpression(QStringLiteral("^([0-9]{1,2}) +([A-Za-z]{3}) +([0-9]{4})$")), 3, 2, 1, true},
      {QRegularExpression(QStringLiteral("^([A-Za-z]{3}) +([0-9]{1,2}), *([0-9]{4})$")), 3, 1, 2, true},
  }};
  const QStringView trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  for (const Form& form : forms) {
    const QRegularExpressionMatch match = form.pattern.match(trimmed);
    if (!match.hasMatch()) continue;
    const int month = form.named ? monthOfAbbreviation(match.capturedView(form.month))
                                 : match.capturedView(form.month).toInt();
    const QDate date(match.capturedView(form.year).toInt(), month, match.capturedView(form.day).toInt());
    if (date.isValid()) return date;
  }
  return std::nullopt;
}

QString examIdentityKey(const ExamTimetableEntry& exam) {
  const QChar separator(0x1F);
  return identityPart(exam.courseCode) + separator + identityPart(exam.courseName) + separator +
         formatIsoDate(exam.date) + separator + QString::number(exam.startMinutes) + separator +
         QString::number(exam.endMinutes) + separator + identityPart(exam.room) + separator + identityPart(exam.seat);
}

QList<ExamTimetableEntry> dedupeExamEntries(const QList<ExamTimetableEntry>& exams) {
  QList<ExamTimetableEntry> kept;
  QHash<QString, qsizetype> placeOf;
  for (const ExamTimetableEntry& exam : exams) {
    const QString key = examIdentityKey(exam);
    const auto found = placeOf.constFind(key);
    if (found == placeOf.constEnd()) {
      placeOf.insert(key, kept.size());
      kept.append(exam);
    } else if (kept[*found].remark.isEmpty() && !exam.remark.isEmpty()) {
      kept[*found] = exam;
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ExamTimetableEntry& a, const ExamTimetableEntry& b) {
    return examStartInstant(a) < examStartInstant(b);
  });
  return kept;
}

CampusTime examStartInstant(const ExamTimetableEntry& exam) {
  return toCampusTime(campusInstantOf(exam.date, std::chrono::minutes(exam.startMinutes)));
}

TimetableSnapshot withExamResult(const TimetableSnapshot& snapshot, const ExamTimetableResult& result) {
  TimetableSnapshot merged = snapshot;
  merged.examAvailability = result.availability;
  merged.exams = dedupeExamEntries(result.exams);
  return merged;
}

bool isSameSemester(const TimetableSnapshot& a, const TimetableSnapshot& b) {
  return semesterPart(a.selectedSemesterId) == semesterPart(b.selectedSemesterId) &&
         semesterPart(a.selectedSemesterName) == semesterPart(b.selectedSemesterName);
}

std::optional<ExamTimetableResult> examsFromCurrentTimetable(const TimetableSnapshot* held,
                                                             const TimetableSnapshot& fresh) {
  if (!held || held->exams.isEmpty() || !isSameSemester(*held, fresh)) return std::nullopt;
  return ExamTimetableResult{ExamTimetableAvailability::available, held->exams};
}

}  // namespace zota
