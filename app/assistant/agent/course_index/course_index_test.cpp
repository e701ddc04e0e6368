#include "app/assistant/agent/course_index/course_index.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

MoodleCourse course(qint64 id, const char* fullName, const char* shortName = "", const char* category = "") {
  MoodleCourse c;
  c.id = id;
  c.fullName = QString::fromUtf8(fullName);
  c.shortName = QString::fromUtf8(shortName);
  c.category = QString::fromUtf8(category);
  c.visible = true;
  return c;
}

Instant at(const char* iso) { return parseIsoInstant(QString::fromLatin1(iso)); }

QList<qint64> idsOf(const QList<MoodleCourse>& courses) {
  QList<qint64> ids;
  for (const MoodleCourse& c : courses) ids.append(c.id);
  return ids;
}

TEST(CourseIndexTest, NormalizeSplitAndTerms) {
  struct Norm {
    const char* text;
    const char* normalized;
  } norms[] = {
      {"  COMP1003: Data-Structures!! ", "comp1003 data structures"},
      {"数据结构（2024 秋）", "数据结构 2024 秋"},
      {"Ünïcode — ok", "n code ok"},
      {"🙂", ""},
  };
  for (const Norm& row : norms) {
    EXPECT_EQ(normalizeMatchText(QString::fromUtf8(row.text)), QString::fromUtf8(row.normalized)) << row.text;
  }
  EXPECT_EQ(splitLetterDigitRuns(QStringLiteral("comp1003a")), u"comp 1003 a");
  EXPECT_EQ(splitLetterDigitRuns(QStringLiteral("comp1003")), u"comp 1003");
  EXPECT_EQ(splitLetterDigitRuns(QStringLiteral("a1b2")), u"a 1 b 2");

  struct Term {
    const char* haystack;
    const char* needle;
    bool matches;
  } terms[] = {
      {"What is due in COMP1003?", "comp 1003", true},
      {"What is due in comp 1003?", "COMP1003", true},
      {"due in comp10031", "comp1003", false},
      {"请问数据结构作业什么时候交", "数据结构作业", true},
      {"the lab report please", "Lab Report", true},
      {"collaboration", "lab", false},
      {"ab is short", "ab", false},
      {"a.b.c", "a b c", true},
  };
  for (const Term& row : terms) {
    EXPECT_EQ(termMatchesText(QString::fromUtf8(row.haystack), QString::fromUtf8(row.needle)), row.matches)
        << row.haystack << " / " << row.needle;
  }
}

TEST(CourseIndexTest, QuotedTextsInStyleOrder) {
  EXPECT_EQ(extractQuotedTexts(QString::fromUtf8("『D』 then 「C」 \"B\" and “A” and \"B\" \"\" “x\ny”")),
            QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
  EXPECT_EQ(extractQuotedTexts(QString::fromUtf8("“!!!” and “Lab 3”")), QStringList({QStringLiteral("lab 3")}));
  EXPECT_EQ(extractQuotedTexts(u'"' + QString(501, u'a') + u'"'), QStringList());
}

TEST(CourseIndexTest, InitialsAndAliases) {
  EXPECT_EQ(courseInitials(QStringLiteral("Data Structures and Algorithms")), u"dsaa");
  EXPECT_EQ(courseInitials(QString::fromUtf8("数据结构")), u"");
  EXPECT_EQ(courseInitials(QStringLiteral("C++ 2 Go")), u"cg");
  struct Row {
    MoodleCourse course;
    QStringList aliases;
  } rows[] = {
      {course(1, "COMP1003 Data Structures [2024 Fall]", "CS"),
       {"comp1003 data structures 2024 fall", "comp1003", "comp1003 data structures"}},
      {course(2, "Linear Algebra (Dr. Chan) (2)", "MATH 2013A"),
       {"linear algebra dr chan 2", "math 2013a", "linear algebra 2", "linear algebra"}},
      {course(3, "Writing (PROF Li) (12) (3)", "GE-1001"),
       {"writing prof li 12 3", "ge 1001", "writing 12 3", "writing 12", "writing"}},
      {course(4, "AI", "ML"), {}},
  };
  for (const Row& row : rows) EXPECT_EQ(courseAliases(row.course), row.aliases) << row.course.fullName.toStdString();
}

TEST(CourseIndexTest, MatcherStagesEachWithOneQuestion) {
  const QList<MoodleCourse> courses = {
      course(1, "Operating Systems", "OS"),         course(2, "Data Structures and Algorithms", "DS-ALG"),
      course(3, "Probability", "STAT2001"),         course(4, "Computer Networks", "NET"),
      course(5, "Machine Learning (Dr. Wu)", "ML"), course(6, "Software Engineering Project", "SEP-X1"),
  };
  struct Row {
    const char* question;
    QList<qint64> ids;
  } rows[] = {
      // 1: the quoted full name wins although another short name ("DS-ALG") stands in the question.
      {"“Operating Systems” slides, not DS-ALG", {1}},
      // 2: a quoted short name.
      {"What is new in \"NET\"?", {4}},
      // 3: the full name as it stands.
      {"when is the probability exam", {3}},
      // 4: the short name as it stands.
      {"sep-x1 deadline", {6}},
      // 5: an alias (the name without the teacher).
      {"machine learning homework", {5}},
      {"stat2001 quiz", {3}},
      // 6: initials.
      {"dsaa lab", {2}},
      {"nothing named here", {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(idsOf(matchCoursesToQuestion(QString::fromUtf8(row.question), courses)), row.ids) << row.question;
  }
  // Codes: stage 5 sees "comp1003" as one key, so the spaced form does not match by it.
  const QList<MoodleCourse> coded = {course(7, "COMP1003 Intro", "X")};
  EXPECT_EQ(idsOf(matchCoursesToQuestion(QStringLiteral("is comp1003 hard"), coded)), QList<qint64>{7});
  EXPECT_TRUE(matchCoursesToQuestion(QStringLiteral("is comp 1003 hard"), coded).isEmpty());
  // Names of one or two characters never match by name; initials still can.
  const QList<MoodleCourse> shortNames = {course(8, "Go", "GO")};
  EXPECT_TRUE(matchCoursesToQuestion(QStringLiteral("let's go"), shortNames).isEmpty());
  EXPECT_EQ(idsOf(matchCoursesToQuestion(QStringLiteral("os homework"), {course(9, "Open Source", "X")})),
            QList<qint64>{9});
}

TEST(CourseIndexTest, YearAndPastCourseWords) {
  struct Row {
    const char* question;
    std::optional<int> year;
    bool past;
  } rows[] = {
      {"去年的课程", 2025, true},
      {"courses from last year", 2025, true},
      {"2019年的课程", 2019, true},
      {"2019 年课件", 2019, true},
      {"courses in 2023", 2023, true},
      {"courseware from 2022", 2022, true},
      {"2027 plan", 2027, false},
      {"2030年的课程", std::nullopt, true},
      {"room 12019", std::nullopt, false},
      {"往年 exams", std::nullopt, true},
      {"past courses please", std::nullopt, true},
      {"this term", std::nullopt, false},
  };
  for (const Row& row : rows) {
    const QString q = QString::fromUtf8(row.question).toLower();
    EXPECT_EQ(yearOfQuestion(q, 2026), row.year) << row.question;
    EXPECT_EQ(mentionsPastCourses(q), row.past) << row.question;
  }
}

TEST(CourseIndexTest, SelectCatalogCoursesOrdering) {
  MoodleCourse y2019 = course(1, "Physics", "P", "2019");
  y2019.startDate = at("2019-09-01T00:00:00Z");
  y2019.endDate = at("2020-01-15T00:00:00Z");
  MoodleCourse y2018 = course(2, "Chemistry", "C");
  y2018.startDate = at("2018-09-01T00:00:00Z");
  y2018.endDate = at("2019-01-20T00:00:00Z");
  MoodleCourse undated = course(3, "History 2019-2020", "H");
  MoodleCourse recent = course(4, "Biology", "B");
  recent.startDate = at("2026-02-01T00:00:00Z");
  recent.endDate = at("2026-06-30T00:00:00Z");
  MoodleCourse older = course(5, "Art", "A");
  older.endDate = at("2025-06-30T00:00:00Z");
  MoodleCourse current = course(6, "Drama", "D");
  current.startDate = at("2026-09-01T00:00:00Z");
  current.endDate = at("2027-01-15T00:00:00Z");
  MoodleCourse hidden = course(7, "Hidden 2019", "Z");
  hidden.hidden = true;
  CourseIndexInputs inputs{{undated, y2019, y2018, recent, older, current, hidden, course(8, "Music", "M")}, {},
                           at("2026-10-01T00:00:00Z")};

  EXPECT_EQ(idsOf(selectCatalogCourses(QString::fromUtf8("2019年的课程"), inputs)), (QList<qint64>{2, 1, 3}));
  EXPECT_EQ(idsOf(selectCatalogCourses(QString::fromUtf8("2030年的课程"), inputs)), (QList<qint64>{3, 1, 2, 4, 5, 6, 8}));
  // Last semester: ended within 180 days of the latest end, latest first, then the courses without an end.
  EXPECT_EQ(idsOf(selectCatalogCourses(QString::fromUtf8("上学期的课件"), inputs)), (QList<qint64>{4, 3, 8}));
  CourseIndexInputs noEnds{{course(1, "A1"), course(2, "B2")}, {}, inputs.now};
  EXPECT_EQ(idsOf(selectCatalogCourses(QStringLiteral("last semester"), noEnds)), (QList<qint64>{1, 2}));
  // A named timeline item picks its course.
  LernioActivityItem item;
  item.name = QStringLiteral("Lab Report 3");
  item.courseId = 6;
  inputs.timeline = {item};
  EXPECT_EQ(idsOf(selectCatalogCourses(QStringLiteral("when is lab report 3 due"), inputs)), QList<qint64>{6});

  QList<MoodleCourse> hundred;
  for (int id = 1; id <= 100; ++id) hundred.append(course(id, "Course"));
  EXPECT_EQ(selectCatalogCourses(QStringLiteral("anything"), {hundred, {}, inputs.now}).size(), 80);
}

TEST(CourseIndexTest, CompareByStartAndTheRunnerClassifiers) {
  MoodleCourse a = course(1, "B");
  a.startDate = at("2024-01-01T00:00:00Z");
  MoodleCourse b = course(2, "A");
  b.endDate = at("2024-01-01T00:00:00Z");
  MoodleCourse c = course(3, "C");
  EXPECT_GT(compareCoursesByStart(a, b), 0);  // equal keys: by name
  EXPECT_LT(compareCoursesByStart(a, c), 0);  // keyless last
  EXPECT_GT(compareCoursesByStart(c, a), 0);

  LernioActivityItem item;
  item.name = QStringLiteral("Essay 2");
  item.courseId = 4;
  CourseIndexInputs inputs{{course(4, "Academic Writing", "AW101")}, {item}, at("2026-10-01T00:00:00Z")};
  EXPECT_TRUE(questionNamesCourse(QStringLiteral("academic writing"), inputs));
  EXPECT_TRUE(questionNamesCourse(QStringLiteral("essay 2 due?"), inputs));
  EXPECT_FALSE(questionNamesCourse(QStringLiteral("what's for lunch"), inputs));
  EXPECT_TRUE(questionNeedsModuleDetail(QStringLiteral("essay 2 due?"), inputs));
  EXPECT_TRUE(questionNeedsModuleDetail(QString::fromUtf8("“AW101” 的 “Week 3 slides”"), inputs));
  EXPECT_FALSE(questionNeedsModuleDetail(QString::fromUtf8("“AW101” and “academic writing”"), inputs));
  EXPECT_FALSE(questionNeedsModuleDetail(QString::fromUtf8("just “Week 3 slides”"), inputs));
}

}  // namespace
}  // namespace zota
