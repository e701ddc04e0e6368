#include "app/community/teacher/teacher_review_references.h"

#include "app/base/atomic_file.h"
#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/community/teacher/teacher_course_evidence.h"
#include "app/schedule/model/timetable_snapshot.h"

#include "testing/coroutine_runner.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

DirectoryPerson teacher(const QString& name, const QString& nameEn = {}) {
  DirectoryPerson person;
  person.name = name;
  person.name_en = nameEn;
  return person;
}

TimetableCourse section(const QString& code, const QString& name, const QString& teacherText) {
  TimetableCourse course;
  course.code = code;
  course.name = name;
  course.teacher = teacherText;
  return course;
}

TimetableSnapshot timetableOf(QList<TimetableCourse> courses) {
  TimetableSnapshot timetable;
  timetable.selectedSemesterId = QStringLiteral("2026-1");
  timetable.selectedSemesterName = QStringLiteral("2026 秋季学期");
  timetable.courses = std::move(courses);
  return timetable;
}

TEST(CourseEvidenceTest, SplitsTeacherTextsAndKeepsSectionOrder) {
  const TimetableSnapshot timetable = timetableOf({
      section(QStringLiteral("CS101"), QStringLiteral("程序设计"), QStringLiteral("张三；李四 / Wang Wu")),
      section(QStringLiteral("MA201"), QStringLiteral("线性代数"), QStringLiteral("Li Si、Zhao Liu")),
      section(QStringLiteral("PH110"), QStringLiteral("大学物理"), QStringLiteral("Zhao Liu & Wang Wu")),
      section(QStringLiteral("EN100"), QStringLiteral("英语"), QStringLiteral("王五,张三")),
      section(QStringLiteral("HI100"), QStringLiteral("历史"), QStringLiteral("李四五")),
  });
  struct Row {
    DirectoryPerson person;
    QStringList codes;
  };
  const std::vector<Row> rows = {
      {teacher(QStringLiteral("王五"), QStringLiteral("Wang Wu")), {"CS101", "PH110", "EN100"}},
      {teacher(QStringLiteral("李四")), {"CS101", "MA201"}},
      {teacher(QStringLiteral("张三")), {"CS101", "EN100"}},
      {teacher(QStringLiteral("孙七")), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.person.name.toStdString());
    QStringList codes;
    for (const CourseEvidence& entry : courseEvidenceFor(row.person, &timetable)) {
      codes.append(entry.courseCode);
      EXPECT_EQ(entry.semesterId, "2026-1");
      EXPECT_EQ(entry.semesterName, QStringLiteral("2026 秋季学期"));
    }
    EXPECT_EQ(codes, row.codes);
  }
  EXPECT_TRUE(courseEvidenceFor(teacher(QStringLiteral("张三")), nullptr).isEmpty());
}

TEST(CourseEvidenceTest, NineSectionsGiveEightEntriesWithoutDedupe) {
  QList<TimetableCourse> courses;
  for (int i = 0; i < 9; ++i) courses.append(section(QStringLiteral("CS101"), QStringLiteral("程序设计"), QStringLiteral("张三")));
  const TimetableSnapshot timetable = timetableOf(courses);
  const QList<CourseEvidence> evidence = courseEvidenceFor(teacher(QStringLiteral("张三")), &timetable);
  ASSERT_EQ(evidence.size(), 8);
  EXPECT_EQ(evidence.front(), evidence.back());
}

QByteArray referencesFile(const QByteArray& references) {
  return QByteArray(R"({"schema_version": 1, "references": [)") + references + "]}";
}

const char kTeacherKey[] = "tchr_0123456789abcdef0123456789abcdef01234567";

TEST(TeacherReviewReferencesTest, ReadsLenientlyInFileOrder) {
  const QList<TeacherReviewReference> references = parseTeacherReviewReferences(referencesFile(R"(
    {"scope": "teacher", "id": " t1 ", "teacher_keys": [" tchr_0123456789abcdef0123456789abcdef01234567 ", ""],
     "course_codes": "CS101", "course_names": ["程序设计", "  "], "source_label": " 往届 ", "summary": "讲得清楚",
     "highlights": [" 作业多 ", ""], "curated_at": "2025-06-30T08:00:00Z", "source_url": "https://x.test/"},
    {"scope": "course", "id": "c1", "course_codes": ["ma201"], "course_names": ["线性代数"], "source_label": 5,
     "summary": "难", "curated_at": "yesterday"}
  )").replace(R"("source_label": 5)", R"("source_label": "课程群")"));
  ASSERT_EQ(references.size(), 2);
  const TeacherReviewReference& first = references[0];
  EXPECT_EQ(first.id, "t1");
  EXPECT_EQ(first.scope, TeacherReviewReferenceScope::teacher);
  EXPECT_EQ(first.teacherKeys, QStringList{kTeacherKey});
  EXPECT_TRUE(first.courseCodes.isEmpty());
  EXPECT_EQ(first.courseNames, QStringList{QStringLiteral("程序设计")});
  EXPECT_EQ(first.sourceLabel, QStringLiteral("往届"));
  EXPECT_EQ(first.highlights, QStringList{QStringLiteral("作业多")});
  EXPECT_EQ(first.curatedAt, parseIsoInstant(u"2025-06-30T08:00:00Z"));
  EXPECT_EQ(references[1].scope, TeacherReviewReferenceScope::course);
  EXPECT_FALSE(references[1].curatedAt.has_value());
}

TEST(TeacherReviewReferencesTest, EachFaultFailsTheWholeFileWithItsText) {
  const QByteArray good = R"({"scope": "course", "id": "c1", "course_names": ["线性代数"], "source_label": "群", "summary": "难"})";
  struct Row {
    QByteArray file;
    QString text;
  };
  const std::vector<Row> rows = {
      {R"({"schema_version": 2, "references": []})", QStringLiteral("选课参考数据版本无效。")},
      {R"({"schema_version": "1", "references": []})", QStringLiteral("选课参考数据版本无效。")},
      {R"([1])", QStringLiteral("选课参考数据版本无效。")},
      {R"({"schema_version": 1, "references": {}})", QStringLiteral("选课参考数据缺少条目。")},
      {R"({"schema_version": 1})", QStringLiteral("选课参考数据缺少条目。")},
      {referencesFile(R"({"scope": "Teacher", "id": ""})"), QStringLiteral("选课参考范围无效。")},
      {referencesFile(R"({"scope": "course", "id": "c2", "course_names": [], "source_label": "群", "summary": "难"})"),
       QStringLiteral("选课参考缺少必要字段。")},
      {referencesFile(R"({"scope": "course", "id": "c2", "course_names": ["a", 3], "source_label": "群", "summary": "难"})"),
       QStringLiteral("选课参考缺少必要字段。")},
      {referencesFile(R"({"scope": "teacher", "id": "t2", "teacher_keys": [" "], "course_names": ["a"], "source_label": "群", "summary": "难"})"),
       QStringLiteral("教师选课参考缺少正式教师标识。")},
      {referencesFile(R"({"scope": "course", "id": "c2", "teacher_keys": ["k"], "course_names": ["a"], "source_label": "群", "summary": "难"})"),
       QStringLiteral("课程选课参考不能绑定未经核对的教师。")},
      {referencesFile(good + "," + good), QStringLiteral("选课参考数据包含重复条目。")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file.toStdString());
    try {
      parseTeacherReviewReferences(row.file);
      ADD_FAILURE() << "no error";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.text(), row.text);
    }
  }
  EXPECT_THROW(parseTeacherReviewReferences("{"), FormatError);
}

TEST(TeacherReviewReferencesTest, CourseEvidenceMatchesByCodeOrName) {
  TeacherReviewReference reference;
  reference.courseCodes = {QStringLiteral(" cs101 "), QString()};
  reference.courseNames = {QStringLiteral("程序设计 (A)")};
  struct Row {
    CourseEvidence evidence;
    bool matches;
  };
  const std::vector<Row> rows = {
      {{.courseCode = QStringLiteral("CS101 ")}, true},
      {{.courseCode = QStringLiteral("CS102"), .courseName = QStringLiteral("程序设计A")}, true},
      {{.courseCode = QStringLiteral("CS102"), .courseName = QStringLiteral("程序设计")}, false},
      {{.courseCode = QStringLiteral(" "), .courseName = QStringLiteral("---")}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.evidence.courseCode.toStdString() + row.evidence.courseName.toStdString());
    EXPECT_EQ(referenceMatchesCourseEvidence(reference, {row.evidence}), row.matches);
  }
  EXPECT_FALSE(referenceMatchesCourseEvidence(reference, {}));
}

void writeAsset(const QTemporaryDir& folder, const QByteArray& bytes) {
  const QString path = QDir(folder.path()).filePath(kTeacherReviewReferencesAssetPath);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QStringList idsOf(const QList<TeacherReviewReference>& references) {
  QStringList ids;
  for (const TeacherReviewReference& reference : references) ids.append(reference.id);
  return ids;
}

TEST(TeacherReviewReferencesTest, RepositoryMatchesByKeyOrCourseAndLoadsOnce) {
  QTemporaryDir folder;
  writeAsset(folder, referencesFile(R"(
    {"scope": "teacher", "id": "t1", "teacher_keys": ["tchr_0123456789abcdef0123456789abcdef01234567"],
     "course_codes": ["CS101"], "course_names": ["程序设计"], "source_label": "群", "summary": "好"},
    {"scope": "course", "id": "c1", "course_codes": ["CS101"], "course_names": ["程序设计"], "source_label": "群", "summary": "好"},
    {"scope": "teacher", "id": "t2", "teacher_keys": ["tchr_ffff456789abcdef0123456789abcdef01234567"],
     "course_codes": ["CS101"], "course_names": ["程序设计"], "source_label": "群", "summary": "好"}
  )"));
  TeacherReviewReferenceRepository repository(folder.path());
  const QList<CourseEvidence> evidence{{.courseCode = QStringLiteral("cs101")}};
  EXPECT_EQ(idsOf(testing::runTask(repository.matchingTeacherReviewReferences(evidence, QStringLiteral(" ") + kTeacherKey))),
            (QStringList{"t1", "c1"}));
  EXPECT_EQ(idsOf(testing::runTask(repository.matchingTeacherReviewReferences({}, kTeacherKey))), QStringList{"t1"});
  EXPECT_EQ(idsOf(testing::runTask(repository.matchingTeacherReviewReferences(evidence, QStringLiteral("tchr_other")))),
            QStringList{"c1"});
  EXPECT_EQ(repository.loadCount(), 1);
}

TEST(TeacherReviewReferencesTest, AFailedLoadStaysFailed) {
  QTemporaryDir folder;
  writeAsset(folder, R"({"schema_version": 2, "references": []})");
  TeacherReviewReferenceRepository repository(folder.path());
  EXPECT_THROW(testing::runTask(repository.matchingTeacherReviewReferences({}, kTeacherKey)), FormatError);
  writeAsset(folder, referencesFile(""));
  EXPECT_THROW(testing::runTask(repository.matchingTeacherReviewReferences({}, kTeacherKey)), FormatError);
  EXPECT_EQ(repository.loadCount(), 1);
  EXPECT_THROW(testing::runTask(TeacherReviewReferenceRepository(QDir(folder.path()).filePath("none"))
                                  .matchingTeacherReviewReferences({}, kTeacherKey)),
               FileError);
}

TEST(TeacherReviewReferencesTest, TheShippedFileHasNoReferencesAndTheSandboxsDemoOnesRead) {
  EXPECT_TRUE(loadTeacherReviewReferences(QStringLiteral(ZOTA_SOURCE_DIR "/assets")).isEmpty());
  // The sandbox build lays these over the shipped file: 沈伟's own reference and the lab course's.
  TeacherReviewReferenceRepository demo(QStringLiteral(ZOTA_SOURCE_DIR "/sandbox/data/app_assets"));
  const QList<CourseEvidence> lecture{{.courseCode = QStringLiteral("COMP3003"), .courseName = QStringLiteral("Operating Systems")}};
  EXPECT_EQ(idsOf(testing::runTask(demo.matchingTeacherReviewReferences(
                lecture, QStringLiteral("tchr_fb094fb27fa31e480dbca5bc1a97d46ec94f28dd")))),
            (QStringList{"ref-shen-os", "ref-comp3003-lab"}));
  EXPECT_EQ(idsOf(testing::runTask(demo.matchingTeacherReviewReferences({}, QStringLiteral("tchr_other")))), QStringList{});
}

}  // namespace
}  // namespace zota
