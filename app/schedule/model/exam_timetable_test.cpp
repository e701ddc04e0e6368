// Exam dates, identity and order, and how a read's exams merge into a snapshot.
#include "app/schedule/model/exam_timetable.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

ExamTimetableEntry exam(const char* code, const char* name, QDate date, int start, int end, const char* room = "",
                        const char* seat = "", const char* remark = "") {
  return {QString::fromUtf8(code), QString::fromUtf8(name), date, start, end, QString::fromUtf8(room),
          QString::fromUtf8(seat), QString::fromUtf8(remark)};
}

TimetableSnapshot semester(const char* id, const char* name) {
  TimetableSnapshot snapshot;
  snapshot.selectedSemesterId = QString::fromUtf8(id);
  snapshot.selectedSemesterName = QString::fromUtf8(name);
  return snapshot;
}

TEST(ExamTimetableTest, ReadsExamDatesInTheSixForms) {
  const std::pair<const char*, QDate> cases[] = {
      {"2026-05-08", QDate(2026, 5, 8)},  {"2026-5-8", QDate(2026, 5, 8)},     {"2026/05/08", QDate(2026, 5, 8)},
      {"08/05/2026", QDate(2026, 5, 8)},  {"8-5-2026", QDate(2026, 5, 8)},     {"8 May 2026", QDate(2026, 5, 8)},
      {"08 SEP 2026", QDate(2026, 9, 8)}, {"May 8, 2026", QDate(2026, 5, 8)},  {"Dec 31,2026", QDate(2026, 12, 31)},
      {"  2024-02-29 ", QDate(2024, 2, 29)},
      {"2025-02-29", QDate()},   // no such day
      {"31/04/2026", QDate()},   // no such day
      {"05/13/2026", QDate()},   // day first: there is no month 13
      {"2026-05-08.", QDate()},  // the whole text or nothing
      {"2026-05-08 09:00", QDate()},
      {"8 Sept 2026", QDate()},
      {"8 Mai 2026", QDate()},
      {"May 8 2026", QDate()},
      {"26-05-08", QDate()},
      {"２０２６-05-08", QDate()},  // ASCII digits only
      {"", QDate()},
      {"   ", QDate()},
  };
  for (const auto& [text, date] : cases) {
    const std::optional<QDate> read = parseExamDate(QString::fromUtf8(text));
    if (date.isValid()) {
      EXPECT_EQ(read, date) << text;
    } else {
      EXPECT_EQ(read, std::nullopt) << text;
    }
  }
}

TEST(ExamTimetableTest, IdentityKeyJoinsSevenNormalisedParts) {
  const ExamTimetableEntry entry =
      exam(" COMP3001 ", "Data Structures", QDate(2026, 5, 12), 570, 690, " Hall A", "12 ", "Bring ID");
  EXPECT_EQ(examIdentityKey(entry), QStringLiteral("comp3001\x1f" "data structures\x1f" "2026-05-12\x1f" "570\x1f"
                                                   "690\x1f" "hall a\x1f" "12"));
  ExamTimetableEntry other = entry;
  other.remark.clear();
  EXPECT_EQ(examIdentityKey(other), examIdentityKey(entry));  // the remark is not part of it
}

TEST(ExamTimetableTest, DedupeKeepsOnePerIdentityAndSortsByStart) {
  const QDate may12(2026, 5, 12);
  const QDate may8(2026, 5, 8);
  const QList<ExamTimetableEntry> read{
      exam("COMP3001", "Data Structures", may12, 570, 690, "Hall A", "12"),
      exam("PHYS1001", "Optics", may12, 540, 600),
      exam(" comp3001", "DATA STRUCTURES ", may12, 570, 690, "hall a", " 12", "Bring ID"),  // replaces the first
      exam("COMP3001", "Data Structures", may12, 570, 690, "Hall A", "12", "Later remark"),  // the first with a remark stays
      exam("MATH2001", "Algebra", may8, 900, 960, "", "", "first"),
      exam("MATH2001", "Algebra", may8, 900, 960, "", "", "second"),  // both have remarks: the first stays
      exam("COMP3001", "Data Structures", may12, 570, 690, "Hall B", "12"),  // another room: another exam
      exam("CHEM1001", "Chemistry", may12, 540, 600),  // starts with PHYS1001: read order kept
  };
  const QList<ExamTimetableEntry> expected{
      exam("MATH2001", "Algebra", may8, 900, 960, "", "", "first"),
      exam("PHYS1001", "Optics", may12, 540, 600),
      exam("CHEM1001", "Chemistry", may12, 540, 600),
      exam(" comp3001", "DATA STRUCTURES ", may12, 570, 690, "hall a", " 12", "Bring ID"),
      exam("COMP3001", "Data Structures", may12, 570, 690, "Hall B", "12"),
  };
  EXPECT_EQ(dedupeExamEntries(read), expected);
  EXPECT_EQ(dedupeExamEntries(expected), expected);
  EXPECT_TRUE(dedupeExamEntries({}).isEmpty());
}

TEST(ExamTimetableTest, StartInstantIsCampusWallClock) {
  const ExamTimetableEntry entry = exam("A", "", QDate(2026, 1, 1), 30, 90);
  const CampusTime start = examStartInstant(entry);
  EXPECT_EQ(formatIsoInstantMilliseconds(fromCampusTime(start)), u"2025-12-31T16:30:00.000Z");
  EXPECT_EQ(start.time_since_epoch(), toCampusTime(parseIsoInstant(u"2025-12-31T16:30:00Z")).time_since_epoch());
}

TEST(ExamTimetableTest, WithExamResultReplacesOnlyTheExams) {
  TimetableSnapshot snapshot = semester("2025-26-B", "Semester B");
  snapshot.courses.append(TimetableCourse{.code = QStringLiteral("COMP3001")});
  snapshot.exams = {exam("OLD", "", QDate(2026, 1, 1), 0, 60)};
  const ExamTimetableEntry late = exam("B", "", QDate(2026, 5, 9), 540, 600);
  const ExamTimetableEntry early = exam("A", "", QDate(2026, 5, 8), 540, 600);
  const TimetableSnapshot merged =
      withExamResult(snapshot, {ExamTimetableAvailability::available, {late, early, late}});
  EXPECT_EQ(merged.examAvailability, ExamTimetableAvailability::available);
  EXPECT_EQ(merged.exams, (QList<ExamTimetableEntry>{early, late}));
  EXPECT_EQ(merged.courses, snapshot.courses);
  EXPECT_EQ(merged.selectedSemesterId, snapshot.selectedSemesterId);
  EXPECT_TRUE(withExamResult(snapshot, {ExamTimetableAvailability::unavailable, {}}).exams.isEmpty());
}

TEST(ExamTimetableTest, SameSemesterIgnoresCaseAndBlanks) {
  struct Case {
    TimetableSnapshot a, b;
    bool same;
  };
  const Case cases[] = {
      {semester("2025-26-B", "2025-26 Semester B"), semester(" 2025-26-b ", "2025-26  semester\tB "), true},
      {semester("", ""), semester(" ", ""), true},
      {semester("2025-26-B", "Semester B"), semester("2025-26-A", "Semester B"), false},
      {semester("2025-26-B", "Semester B"), semester("2025-26-B", "SemesterB"), false},
      {semester("2025-26-B", "Semester B"), semester("2025-26-B", ""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSameSemester(c.a, c.b), c.same) << c.b.selectedSemesterName.toStdString();
    EXPECT_EQ(isSameSemester(c.b, c.a), c.same);
  }
}

TEST(ExamTimetableTest, KnownExamsCarryOverWithinTheSemester) {
  TimetableSnapshot held = semester("2025-26-B", "Semester B");
  held.exams = {exam("A", "", QDate(2026, 5, 8), 540, 600)};
  held.examAvailability = ExamTimetableAvailability::available;
  const TimetableSnapshot fresh = semester("2025-26-b", " semester b");
  EXPECT_EQ(examsFromCurrentTimetable(&held, fresh),
            (ExamTimetableResult{ExamTimetableAvailability::available, held.exams}));
  EXPECT_EQ(examsFromCurrentTimetable(nullptr, fresh), std::nullopt);
  EXPECT_EQ(examsFromCurrentTimetable(&held, semester("2026-27-A", "Semester A")), std::nullopt);
  TimetableSnapshot none = held;
  none.exams.clear();
  EXPECT_EQ(examsFromCurrentTimetable(&none, fresh), std::nullopt);
}

}  // namespace
}  // namespace zota
