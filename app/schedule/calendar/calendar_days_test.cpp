#include "app/schedule/calendar/calendar_days.h"

#include "app/schedule/calendar/calendar_test_support.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "app/ui/text/app_text.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace zota {
namespace {

AcademicCalendarSemester semesterNumbered(int year, int number, QStringList aliases = {}) {
  AcademicCalendarSemester semester;
  semester.id = QStringLiteral("s");
  semester.academicYearStart = year;
  semester.semester = number;
  semester.aliases = std::move(aliases);
  return semester;
}

class CalendarDaysTest : public ::testing::Test {
 protected:
  void SetUp() override { clearCurrentAcademicCalendarForTests(); }
  void TearDown() override { clearCurrentAcademicCalendarForTests(); }
};

TEST_F(CalendarDaysTest, LabelsMatchByAliasYearPairAndSemesterWords) {
  const struct {
    const char* id;
    const char* name;
    int year;
    int number;
    bool matches;
  } cases[] = {
      {"2026-27-1", "AY2026-27 Sem 1", 2026, 1, true},
      {"", "2026-2027 Semester I", 2026, 1, true},
      {"2026/2027", "第一学期", 2026, 1, true},
      {"", "AY2026/27 第 1 学期", 2026, 1, true},
      {"", "AY2026-27 S2", 2026, 2, true},
      {"", "2026-27 Semester II", 2026, 1, false},
      {"", "2026-27 sem iii", 2026, 3, true},
      {"", "2026-27 Summer", 2026, 3, true},
      {"", "2025-26 Summer Term", 2025, 3, true},
      {"", "2026-27 夏季学期", 2026, 3, true},
      {"", "2026-27 Summer", 2026, 1, false},
      {"", "2026-27 Military Training", 2026, 4, true},
      {"", "2026-27 Winter", 2026, 4, true},
      {"", "2026-27 军训", 2026, 4, true},
      {"", "2026-27 Semester 1", 2026, 4, false},
      {"", "2026-28 semester 1", 2026, 1, false},
      {"", "2025-26 Semester 1", 2026, 1, false},
      {"", "2026-27 sem 12", 2026, 1, false},
      {"", "2026-27 sem 12", 2026, 2, false},
      {"", "Semester 1 2026", 2026, 1, true},
      {"", "Semester 1 20265", 2026, 1, false},
      {"", "Semester 1", 2026, 1, false},
      {"", "2026-27 semesters 1", 2026, 1, false},
      // A pair for another year fails the year test even when the bare year appears too.
      {"", "2025-26 Semester 1 (2026)", 2026, 1, false},
  };
  for (const auto& entry : cases) {
    const TimetableSnapshot timetable =
        timetableOfSemester(QString::fromUtf8(entry.id), QString::fromUtf8(entry.name));
    EXPECT_EQ(semesterMatchesLabel(semesterNumbered(entry.year, entry.number), timetable), entry.matches)
        << entry.id << " " << entry.name << " for " << entry.year << "/" << entry.number;
  }
  // An alias matches whatever the label says.
  EXPECT_TRUE(semesterMatchesLabel(semesterNumbered(2030, 2, {QStringLiteral(" MIS-2603 ")}),
                                   timetableOfSemester(QStringLiteral("mis-2603"), QStringLiteral("Spring"))));
}

TEST_F(CalendarDaysTest, TheBuiltInSemesterHoldsItsTwentyOneEvents) {
  const AcademicCalendarSemester& semester = builtInAcademicSemester();
  EXPECT_EQ(semester.id, QStringLiteral("2026-27-s1"));
  EXPECT_TRUE(semester.documents.isEmpty());
  ASSERT_EQ(semester.events.size(), 21);
  EXPECT_TRUE(semester.events[5].name.contains(QChar(0x2019)));
  EXPECT_TRUE(semester.events[8].name.contains(QChar(0x2019)));
  EXPECT_EQ(semester.events[8].sourceWeekday, 1);
  EXPECT_EQ(semester.events[20].endsOn, QDate(2027, 1, 31));
}

struct DayCase {
  QDate date;
  std::optional<int> classWeekday;
  const char* label;
};

void expectDays(const TimetableSnapshot* timetable, std::initializer_list<DayCase> cases) {
  for (const DayCase& entry : cases) {
    const CalendarDayInfo info = calendarDayInfo(timetable, entry.date);
    EXPECT_EQ(info.classWeekday, entry.classWeekday) << entry.date.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(info.label, QString::fromUtf8(entry.label)) << entry.date.toString(Qt::ISODate).toStdString();
  }
}

TEST_F(CalendarDaysTest, TheBuiltInSemesterClassifiesDaysWithoutACatalog) {
  const TimetableSnapshot timetable = timetableOfSemester(QStringLiteral("2026-27-1"), QStringLiteral("2026-27 Semester 1"));
  expectDays(&timetable, {
                             {QDate(2026, 8, 31), std::nullopt, ""},
                             {QDate(2026, 9, 1), 2, ""},
                             {QDate(2026, 9, 7), 1, ""},
                             {QDate(2026, 9, 20), 5, "补周五课程"},
                             {QDate(2026, 9, 25), std::nullopt, "中秋假期"},
                             {QDate(2026, 10, 1), std::nullopt, "国庆假期"},
                             {QDate(2026, 10, 3), std::nullopt, "国庆假期"},
                             {QDate(2026, 10, 10), 1, "补周一课程"},
                             {QDate(2026, 10, 25), std::nullopt, "Reading Week 假期"},
                             {QDate(2026, 10, 28), std::nullopt, "Reading Week 假期"},
                             {QDate(2026, 10, 31), std::nullopt, "Reading Week 假期"},
                             {QDate(2026, 11, 1), 7, ""},
                             {QDate(2026, 12, 11), 5, ""},
                             {QDate(2026, 12, 12), std::nullopt, ""},
                             {QDate(2027, 1, 1), std::nullopt, ""},
                         });
  // A timetable of another semester keeps every date's own weekday; so does no timetable.
  const TimetableSnapshot other = timetableOfSemester(QStringLiteral("2027-28-1"), QStringLiteral("2027-28 Semester 1"));
  expectDays(&other, {{QDate(2026, 10, 1), 4, ""}, {QDate(2026, 8, 31), 1, ""}});
  expectDays(nullptr, {{QDate(2026, 10, 1), 4, ""}});
  EXPECT_EQ(calendarDayInfo(&timetable, QDate()), CalendarDayInfo{});
  // The rule screens receive gives the same answers.
  EXPECT_EQ(academicCalendarDayRule().calendarDayInfo(&timetable, QDate(2026, 9, 20)).classWeekday, 5);
}

TEST_F(CalendarDaysTest, ACatalogSemesterReplacesTheBuiltInOneForItsLabel) {
  const TimetableSnapshot timetable = timetableOfSemester(QStringLiteral("AY2026-27 S1"), QStringLiteral("Semester 1"));
  setCurrentAcademicCalendar(parseTestCatalog(validCatalogJson()));
  ASSERT_TRUE(semesterForTimetable(&timetable));
  EXPECT_EQ(semesterForTimetable(&timetable)->title, QStringLiteral("Semester 1 of AY2026-27"));
  expectDays(&timetable, {
                             {QDate(2026, 9, 19), 5, "补周五课程"},   // the catalog's make-up Saturday
                             {QDate(2026, 9, 20), 7, ""},           // the built-in make-up day no longer applies
                             {QDate(2026, 9, 25), 5, ""},
                             {QDate(2026, 10, 1), std::nullopt, "国庆假期"},
                             {QDate(2026, 10, 28), std::nullopt, "阅读周停课"},  // the notice wins
                             {QDate(2026, 12, 12), std::nullopt, ""},
                         });
}

TEST_F(CalendarDaysTest, ACatalogHoldingTheBuiltInIdStopsTheBuiltInSemester) {
  const TimetableSnapshot timetable = timetableOfSemester(QStringLiteral("x"), QStringLiteral("2026-27 Semester 1"));
  Json document = validCatalogJson();
  // The catalog's 2026-27-s1 no longer names semester 1 of this label.
  document["catalog"]["semesters"][0]["semester"] = 3;
  setCurrentAcademicCalendar(parseTestCatalog(document));
  EXPECT_EQ(semesterForTimetable(&timetable), std::nullopt);
  expectDays(&timetable, {{QDate(2026, 9, 20), 7, ""}, {QDate(2026, 10, 1), 4, ""}});

  // Without that id, the built-in semester stands in again.
  document["catalog"]["semesters"][0]["id"] = "2026-27-first";
  document["catalog"]["default_semester_id"] = "2026-27-first";
  setCurrentAcademicCalendar(parseTestCatalog(document));
  ASSERT_TRUE(semesterForTimetable(&timetable));
  EXPECT_EQ(semesterForTimetable(&timetable)->id, QStringLiteral("2026-27-s1"));
  expectDays(&timetable, {{QDate(2026, 9, 20), 5, "补周五课程"}});
  EXPECT_EQ(semesterForTimetable(nullptr), std::nullopt);
}

TEST_F(CalendarDaysTest, DayLabelsPreferTheNoticeThenTheKnownNames) {
  const auto event = [](ZotaCalendarEventKind kind, const char* name, const char* notice = "",
                        std::optional<int> weekday = std::nullopt) {
    AcademicCalendarEvent value;
    value.kind = kind;
    value.name = QString::fromUtf8(name);
    value.notice = QString::fromUtf8(notice);
    value.sourceWeekday = weekday;
    return value;
  };
  using K = ZotaCalendarEventKind;
  EXPECT_EQ(calendarDayLabel(event(K::holiday, "National Day holidays / 国庆节假期", "停课")), QStringLiteral("停课"));
  EXPECT_EQ(calendarDayLabel(event(K::holiday, "Mid-Autumn Festival / 中秋节假期")), QStringLiteral("中秋假期"));
  EXPECT_EQ(calendarDayLabel(event(K::readingWeek, "Study break")), QStringLiteral("Reading Week 假期"));
  EXPECT_EQ(calendarDayLabel(event(K::makeUpClass, "Make-up", "", 7)), QStringLiteral("补周日课程"));
  EXPECT_EQ(calendarDayLabel(event(K::holiday, "Qingming / 清明节假期")), QStringLiteral("Qingming / 清明节假期"));
}

TEST_F(CalendarDaysTest, InstallingRaisesTheRevisionAfterTheCatalogIsInPlace) {
  const int before = academicCalendarRevision().value();
  EXPECT_EQ(defaultAcademicSemester().id, QStringLiteral("2026-27-s1"));
  const AcademicCalendarCatalog catalog = parseTestCatalog(validCatalogJson());
  std::vector<std::pair<int, qint64>> seen;
  const QMetaObject::Connection connection =
      QObject::connect(&academicCalendarRevision(), &AcademicCalendarRevision::revisionChanged, [&](int revision) {
        seen.emplace_back(revision, currentAcademicCalendar() ? currentAcademicCalendar()->version : -1);
      });
  setCurrentAcademicCalendar(catalog);
  setCurrentAcademicCalendar(catalog);  // the same catalog again still counts
  QObject::disconnect(connection);
  EXPECT_EQ(seen, (std::vector<std::pair<int, qint64>>{{before + 1, 7}, {before + 2, 7}}));
  EXPECT_EQ(defaultAcademicSemester().id, QStringLiteral("2026-27-s2"));

  AcademicCalendarCatalog empty;
  setCurrentAcademicCalendar(empty);
  EXPECT_EQ(defaultAcademicSemester().id, QStringLiteral("2026-27-s1"));
}

TEST_F(CalendarDaysTest, EveryDerivedDayLabelHasAnEnglishForm) {
  const AppText english(AppLocale{QStringLiteral("en"), {}, {}});
  QStringList labels{QStringLiteral("Reading Week 假期"), QStringLiteral("学校文件地址不受信任。"),
                     QStringLiteral("官网未找到本学期校历文件。"), QStringLiteral("学校返回的内容不是 PDF。")};
  for (const AcademicCalendarEvent& event : builtInAcademicSemester().events) {
    if (isClassRule(event.kind) && event.kind != ZotaCalendarEventKind::holiday) labels << calendarDayLabel(event);
  }
  AcademicCalendarEvent makeUp;
  makeUp.kind = ZotaCalendarEventKind::makeUpClass;
  for (int weekday = 1; weekday <= 7; ++weekday) {
    makeUp.sourceWeekday = weekday;
    labels << calendarDayLabel(makeUp);
  }
  for (const AcademicCalendarEvent& event : builtInAcademicSemester().events.mid(6, 2)) labels << calendarDayLabel(event);
  for (const QString& label : labels) {
    const QString shown = translateAppText(english, label);
    EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) << label.toStdString() << " -> "
                                                                                 << shown.toStdString();
  }
}

}  // namespace
}  // namespace zota
