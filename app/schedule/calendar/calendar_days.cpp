#include "app/schedule/calendar/calendar_days.h"

#include "app/schedule/calendar/current_academic_calendar.h"

#include <QRegularExpression>

#include <array>

namespace zota {
namespace {

constexpr QStringView kBuiltInSemesterId = u"2026-27-s1";

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool yearTestPasses(const QString& label, int year) {
  static const QRegularExpression pair(QStringLiteral("(?:ay\\s*)?(20\\d{2})\\s*[-/]\\s*(\\d{2}|20\\d{2})\\b"));
  bool foundPair = false;
  for (auto matches = pair.globalMatch(label); matches.hasNext();) {
    const QRegularExpressionMatch match = matches.next();
    foundPair = true;
    const int first = match.capturedView(1).toInt();
    const QStringView secondText = match.capturedView(2);
    const int second = secondText.size() == 4 ? secondText.toInt() : first / 100 * 100 + secondText.toInt();
    if (first == year && second == year + 1) return true;
  }
  if (foundPair) return false;
  // The bare year, not part of a longer number.
  const QString yearText = QString::number(year);
  for (qsizetype at = label.indexOf(yearText); at >= 0; at = label.indexOf(yearText, at + 1)) {
    const qsizetype end = at + yearText.size();
    if ((at == 0 || !isAsciiDigit(label[at - 1])) && (end == label.size() || !isAsciiDigit(label[end]))) return true;
  }
  return false;
}

bool namesSemesterNumber(const QString& label, int number) {
  static const std::array<QRegularExpression, 3> words = [] {
    std::array<QRegularExpression, 3> patterns;
    const char* roman[] = {"i", "ii", "iii"};
    const char* chinese[] = {"一", "二", "三"};
    for (int n = 1; n <= 3; ++n) {
      patterns[n - 1] = QRegularExpression(
          QStringLiteral("(?:^|[^a-z0-9])(?:semester|sem|s)\\s*(?:%1|%2)(?:$|[^a-z0-9])|第\\s*(?:%1|%3)\\s*学期")
              .arg(n)
              .arg(QLatin1String(roman[n - 1]), QString::fromUtf8(chinese[n - 1])));
    }
    return patterns;
  }();
  static const QRegularExpression summer(QStringLiteral("\\bsummer\\b|夏季"));
  if (words[number - 1].match(label).hasMatch()) return true;
  return number == 3 && summer.match(label).hasMatch();
}

bool namesWinterTerm(const QString& label) {
  static const QRegularExpression winter(QStringLiteral("\\bwinter\\b|\\bmilitary\\s+training\\b|冬季|军训|軍訓"));
  return winter.match(label).hasMatch();
}

AcademicCalendarEvent builtInEvent(ZotaCalendarEventKind kind, const char* name, QDate startsOn, QDate endsOn,
                                   const char* reason = "", std::optional<int> sourceWeekday = std::nullopt) {
  return {kind, QString::fromUtf8(name), startsOn, endsOn, QString::fromUtf8(reason), sourceWeekday, QString()};
}

AcademicCalendarSemester makeBuiltInSemester() {
  using K = ZotaCalendarEventKind;
  const auto day = [](int year, int month, int dayOfMonth) { return QDate(year, month, dayOfMonth); };
  AcademicCalendarSemester semester;
  semester.id = kBuiltInSemesterId.toString();
  semester.title = QStringLiteral("Semester 1 of AY2026-27");
  semester.academicYearStart = 2026;
  semester.semester = 1;
  semester.semesterStartsOn = day(2026, 9, 1);
  semester.lastClassDay = day(2026, 12, 11);
  semester.events = {
      builtInEvent(K::term, "Summer Term Ends (AY2025/26) / 2025/26 夏季学期结束", day(2026, 8, 18), day(2026, 8, 18)),
      builtInEvent(K::registration, "Registration of Year 1 Students / 一年级学生注册", day(2026, 8, 23),
                   day(2026, 8, 24)),
      builtInEvent(K::registration,
                   "New Student Orientation & English Enhancement Programme / 新生迎新及英语强化课程",
                   day(2026, 8, 25), day(2026, 8, 31)),
      builtInEvent(K::term, "Semester I Begins / First Day of Classes / 第一学期开始及首个上课日", day(2026, 9, 1),
                   day(2026, 9, 1)),
      builtInEvent(K::registration, "Course Add/Drop / 选退课期", day(2026, 9, 1), day(2026, 9, 14)),
      builtInEvent(K::makeUpClass, "Make-up for Friday\u2019s class / All Staff on Duty / 周五课程补课及全体教职员上班",
                   day(2026, 9, 20), day(2026, 9, 20), "按周五课表补课；全体教职员上班", 5),
      builtInEvent(K::holiday, "Mid-Autumn Festival / 中秋节假期", day(2026, 9, 25), day(2026, 9, 27)),
      builtInEvent(K::holiday, "National Day holidays / 国庆节假期", day(2026, 10, 1), day(2026, 10, 7)),
      builtInEvent(K::makeUpClass, "Make-up for Monday\u2019s class / All Staff on Duty / 周一课程补课及全体教职员上班",
                   day(2026, 10, 10), day(2026, 10, 10), "按周一课表补课；全体教职员上班", 1),
      builtInEvent(K::readingWeek, "Reading Week / 阅读周", day(2026, 10, 25), day(2026, 10, 31)),
      builtInEvent(K::teaching, "Semester I Last Day of Classes / 第一学期最后上课日", day(2026, 12, 11),
                   day(2026, 12, 11)),
      builtInEvent(K::exam, "Reserved for CET / 大学英语四、六级考试预留", day(2026, 12, 12), day(2026, 12, 12)),
      builtInEvent(K::exam, "Revision for Final Examinations / 期末考试复习期", day(2026, 12, 13), day(2026, 12, 15)),
      builtInEvent(K::exam, "Semester I Final Examinations / 第一学期期末考试", day(2026, 12, 16), day(2026, 12, 27)),
      builtInEvent(K::term, "Military Training for Year 1 Students / 一年级学生军训", day(2026, 12, 28),
                   day(2026, 12, 31)),
      builtInEvent(K::holiday, "New Year holiday / 元旦假期", day(2027, 1, 1), day(2027, 1, 1)),
      builtInEvent(K::term, "Military Training for Year 1 Students / 一年级学生军训", day(2027, 1, 2),
                   day(2027, 1, 11)),
      builtInEvent(K::administrative, "Faculty Board Meetings / 学院委员会会议", day(2027, 1, 6), day(2027, 1, 6)),
      builtInEvent(K::administrative, "Senate Meeting / 校务委员会会议", day(2027, 1, 8), day(2027, 1, 8)),
      builtInEvent(K::term, "Release of Grade Reports / Semester I Ends / 成绩报告发布及第一学期结束",
                   day(2027, 1, 11), day(2027, 1, 11)),
      builtInEvent(K::holiday, "Chinese New Year holidays (University closed) / 春节假期（大学关闭）",
                   day(2027, 1, 24), day(2027, 1, 31)),
  };
  return semester;
}

class AcademicCalendarDayRule final : public CalendarDayRule {
 public:
  CalendarDayInfo calendarDayInfo(const TimetableSnapshot* timetable, QDate date) const override {
    return zota::calendarDayInfo(timetable, date);
  }
};

}  // namespace

const AcademicCalendarSemester& builtInAcademicSemester() {
  static const AcademicCalendarSemester semester = makeBuiltInSemester();
  return semester;
}

bool semesterMatchesLabel(const AcademicCalendarSemester& semester, const TimetableSnapshot& timetable) {
  const QString selectedId = timetable.selectedSemesterId.trimmed().toLower();
  for (const QString& alias : semester.aliases) {
    if (alias.trimmed().toLower() == selectedId) return true;
  }
  const QString label = (timetable.selectedSemesterId + u' ' + timetable.selectedSemesterName).toLower();
  if (!yearTestPasses(label, semester.academicYearStart)) return false;
  if (semester.semester >= 1 && semester.semester <= 3) return namesSemesterNumber(label, semester.semester);
  return semester.semester == 4 && namesWinterTerm(label);
}

std::optional<AcademicCalendarSemester> semesterForTimetable(const TimetableSnapshot* timetable,
                                                             const AcademicCalendarCatalog* catalog) {
  if (!timetable) return std::nullopt;
  bool builtInClaimed = false;
  if (catalog) {
    for (const AcademicCalendarSemester& semester : catalog->semesters) {
      if (semesterMatchesLabel(semester, *timetable)) return semester;
      builtInClaimed = builtInClaimed || semester.id == kBuiltInSemesterId;
    }
  }
  const AcademicCalendarSemester& builtIn = builtInAcademicSemester();
  if (!builtInClaimed && semesterMatchesLabel(builtIn, *timetable)) return builtIn;
  return std::nullopt;
}

std::optional<AcademicCalendarSemester> semesterForTimetable(const TimetableSnapshot* timetable) {
  // Screens ask for every day they draw; the match only changes with the catalog or the semester label.
  struct Memo {
    std::shared_ptr<const AcademicCalendarCatalog> catalog;
    QString selectedId;
    QString selectedName;
    std::optional<AcademicCalendarSemester> semester;
    bool filled = false;
  };
  static Memo memo;
  if (!timetable) return std::nullopt;
  std::shared_ptr<const AcademicCalendarCatalog> catalog = currentAcademicCalendar();
  if (!memo.filled || memo.catalog != catalog || memo.selectedId != timetable->selectedSemesterId ||
      memo.selectedName != timetable->selectedSemesterName) {
    memo.semester = semesterForTimetable(timetable, catalog.get());
    memo.catalog = std::move(catalog);
    memo.selectedId = timetable->selectedSemesterId;
    memo.selectedName = timetable->selectedSemesterName;
    memo.filled = true;
  }
  return memo.semester;
}

CalendarDayInfo calendarDayInfoInSemester(const AcademicCalendarSemester* semester, QDate date) {
  if (!date.isValid()) return {};
  if (!semester) return {date.dayOfWeek(), QString()};
  if (date < semester->semesterStartsOn || date > semester->lastClassDay) return {};
  for (const AcademicCalendarEvent& event : semester->events) {
    if (!isClassRule(event.kind) || date < event.startsOn || date > event.endsOn) continue;
    if (event.kind == ZotaCalendarEventKind::makeUpClass) return {event.sourceWeekday, calendarDayLabel(event)};
    return {std::nullopt, calendarDayLabel(event)};
  }
  return {date.dayOfWeek(), QString()};
}

CalendarDayInfo calendarDayInfo(const TimetableSnapshot* timetable, QDate date) {
  const std::optional<AcademicCalendarSemester> semester = semesterForTimetable(timetable);
  return calendarDayInfoInSemester(semester ? &*semester : nullptr, date);
}

QString calendarDayLabel(const AcademicCalendarEvent& event) {
  if (!event.notice.isEmpty()) return event.notice;
  if (event.kind == ZotaCalendarEventKind::readingWeek) return QStringLiteral("Reading Week 假期");
  if (event.name == QStringLiteral("Mid-Autumn Festival / 中秋节假期")) return QStringLiteral("中秋假期");
  if (event.name == QStringLiteral("National Day holidays / 国庆节假期")) return QStringLiteral("国庆假期");
  if (event.kind == ZotaCalendarEventKind::makeUpClass && event.sourceWeekday && *event.sourceWeekday >= 1 &&
      *event.sourceWeekday <= 7) {
    static const char16_t weekdays[] = u"一二三四五六日";
    return QStringLiteral("补周") + QChar(weekdays[*event.sourceWeekday - 1]) + QStringLiteral("课程");
  }
  return event.name;
}

AcademicCalendarSemester defaultAcademicSemester() {
  if (const std::shared_ptr<const AcademicCalendarCatalog> catalog = currentAcademicCalendar()) {
    for (const AcademicCalendarSemester& semester : catalog->semesters) {
      if (semester.id == catalog->defaultSemesterId) return semester;
    }
  }
  return builtInAcademicSemester();
}

const CalendarDayRule& academicCalendarDayRule() {
  static const AcademicCalendarDayRule rule;
  return rule;
}

}  // namespace zota
