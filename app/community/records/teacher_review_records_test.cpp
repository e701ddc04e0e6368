/*
 * Feeds short JSON literals to the record readers and compares the resulting fields, then checks
 * the bytes of a written review input. The reading tests mix good and bad values in one object, so
 * they also show that a bad field is dropped or defaulted without spoiling its neighbours. A
 * FormatError is expected just for a list element that is not an object. The last test ties the
 * dimension names to their order, on which the JSON keys of the other tests rest.
 */
#include "app/community/records/teacher_review_records.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

Json teacherJson(const char* text) { return parseJson(QByteArray(text)); }

using D = TeacherStyleDimension;

TEST(TeacherReviewRecordsTest, ReviewsAreReadLeniently) {
  struct Case {
    const char* text;
    TeacherStyleChoices dimensions;
    bool courseLinked;
    TeacherReviewModerationStatus moderation;
    qint64 version;
  };
  // In the first case 4 is out of range and "3" is a string, so just requirements and workload
  // remain. In the second, 1.0 is refused as a choice although it equals 1, while the version 4.9
  // is cut to 4: choices are read more strictly than plain numbers. The third shows that
  // course_linked needs a real boolean and that "Hidden" does not count as hidden, because case
  // matters. The fourth shows that spaces around the status do not matter and that a negative
  // version is kept.
  const Case cases[] = {
      {R"({"style_dimensions": {"requirements": 2, "pace": 4, "rapport": "3", "workload": 3}})",
       {{D::requirements, 2}, {D::workload, 3}}, false, TeacherReviewModerationStatus::visible, 0},
      {R"({"style_dimensions": {"teaching": 1.0, "rapport": 0, "pace": 1}, "course_linked": true, "version": 4.9})",
       {{D::pace, 1}}, true, TeacherReviewModerationStatus::visible, 4},
      {R"({"style_dimensions": [1], "course_linked": "true", "moderation_status": "Hidden", "version": "3"})", {},
       false, TeacherReviewModerationStatus::visible, 0},
      {R"({"moderation_status": " hidden ", "version": -2})", {}, false, TeacherReviewModerationStatus::hidden, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TeacherReview review = teacherReviewFromJson(teacherJson(c.text));
    EXPECT_EQ(review.styleDimensions, c.dimensions);
    EXPECT_EQ(review.courseLinked, c.courseLinked);
    EXPECT_EQ(review.moderation, c.moderation);
    EXPECT_EQ(review.version, c.version);
  }
}

TEST(TeacherReviewRecordsTest, TextsAreTrimmedAndDatesFallBack) {
  // The keys teacher_name, overall_rating and feedback_quality have no field in TeacherReview;
  // their presence must not disturb the reading.
  const TeacherReview review = teacherReviewFromJson(
      teacherJson(R"({"id": " r1 ", "comment": 5, "hidden_reason": " spam ", "updated_at": "2026-09-01T08:05:00+08:00",
               "course_evidence": [{"course_code": " CS101 ", "course_name": 1, "semester_id": "2026-1"}],
               "teacher_name": "张老师", "overall_rating": 5, "feedback_quality": 2.5})"));
  EXPECT_EQ(review.id, QStringLiteral("r1"));
  EXPECT_EQ(review.comment, QString());
  EXPECT_EQ(review.hiddenReason, QStringLiteral("spam"));
  // 08:05 at offset +08:00 is 00:05 UTC, so the offset has to be applied and not just cut off.
  EXPECT_EQ(review.updatedAt, parseIsoInstant(u"2026-09-01T00:05:00Z"));
  ASSERT_EQ(review.courseEvidence.size(), 1);
  // The number given as course_name and the absent semester_name both end as empty texts; the
  // entry itself is kept.
  EXPECT_EQ(review.courseEvidence[0], (CourseEvidence{"CS101", "", "2026-1", ""}));
  EXPECT_EQ(teacherReviewFromJson(teacherJson(R"({"updated_at": "later"})")).updatedAt, Instant{});
  // A wrong element inside the list throws, whereas a value that is no list at all, as on the next
  // line, reads as an empty list.
  EXPECT_THROW(teacherReviewFromJson(teacherJson(R"({"course_evidence": ["CS101"]})")), FormatError);
  EXPECT_TRUE(teacherReviewFromJson(teacherJson(R"({"course_evidence": "CS101"})")).courseEvidence.isEmpty());
}

TEST(TeacherReviewRecordsTest, MyReviewAndPages) {
  const MyTeacherReview mine = myTeacherReviewFromJson(
      teacherJson(R"({"review": {"id": "r1", "version": 2}, "suspended_until": "2026-09-01T00:05:00Z", "can_review": true})"));
  ASSERT_TRUE(mine.review);
  EXPECT_EQ(mine.review->version, 2);
  EXPECT_EQ(mine.suspendedUntil, parseIsoInstant(u"2026-09-01T00:05:00Z"));
  EXPECT_TRUE(mine.canReview);
  // A review that is no object gives no review instead of an error, and the number 1 does not pass
  // for true.
  const MyTeacherReview odd = myTeacherReviewFromJson(teacherJson(R"({"review": "r1", "suspended_until": null, "can_review": 1})"));
  EXPECT_FALSE(odd.review);
  EXPECT_FALSE(odd.suspendedUntil);
  EXPECT_FALSE(odd.canReview);
  // Neither state comes from a response, and they differ in canReview: without a token reviewing
  // is still offered, without a bound account it is not.
  EXPECT_FALSE(unboundMyTeacherReview().canReview);
  EXPECT_TRUE(tokenlessMyTeacherReview().canReview);

  // The count 3.7 is truncated to 3, but inside a distribution the fractional 1.5 becomes 0, as
  // does the negative -1. A distribution must have exactly three entries: rapport with two and
  // pace with four are left out whole.
  const TeacherReviewPage page = teacherReviewPageFromJson(
      teacherJson(R"({"summary": {"count": 3.7, "course_linked_count": 1, "style_distribution": {
                 "requirements": [2, -1, 1.5], "rapport": [1, 2], "pace": [1, 2, 3, 4], "teaching": [0, 0, 3]},
                 "overall_average": 4.2, "overall_rating_counts": [0, 0, 1, 1, 1]},
               "total": 3, "limit": 50, "offset": 0, "items": [{"id": "a"}, {"id": "b"}]})"));
  EXPECT_EQ(page.summary.count, 3);
  EXPECT_EQ(page.summary.courseLinkedCount, 1);
  // QMap sorts its keys by enum value, so requirements comes before teaching whatever the order in
  // the JSON.
  EXPECT_EQ(page.summary.styleDistribution.keys(), (QList<D>{D::requirements, D::teaching}));
  EXPECT_EQ(page.summary.styleDistribution.value(D::requirements), (std::array<qint64, 3>{2, 0, 0}));
  EXPECT_EQ(page.total, 3);
  EXPECT_EQ(page.limit, 50);
  ASSERT_EQ(page.items.size(), 2);
  EXPECT_EQ(page.items[1].id, QStringLiteral("b"));
  EXPECT_EQ(teacherReviewPageFromJson(teacherJson(R"({"summary": [], "items": {}})")).items.size(), 0);
  EXPECT_THROW(teacherReviewPageFromJson(teacherJson(R"({"items": [1]})")), FormatError);
}

TEST(TeacherReviewRecordsTest, TheInputIsWrittenInItsKeyOrder) {
  TeacherReviewInput input;
  // Inserted with workload first on purpose: the expected bytes have requirements first, because
  // the map iterates in enum order and not in order of insertion.
  input.styleDimensions = {{D::workload, 3}, {D::requirements, 2}};
  input.expectedVersion = 4;
  input.comment = QStringLiteral("讲得清楚");
  input.courseEvidence = {{"CS101", "程序设计", "2026-1", "2026 秋"}};
  EXPECT_EQ(toJsonBytes(teacherReviewInputToJson(input)),
            QByteArray(R"({"consent_version":"teacher-reviews.2026-08-24","expected_version":4,)"
                       R"("review_format":"style_v1","style_dimensions":{"requirements":2,"workload":3},)"
                       R"("comment":"讲得清楚","course_evidence":[{"course_code":"CS101","course_name":"程序设计",)"
                       R"("semester_id":"2026-1","semester_name":"2026 秋"}]})"));
}

TEST(TeacherReviewRecordsTest, DimensionsHaveNamesTitlesAndThreeLabelsInTheirOrder) {
  QStringList names;
  for (const D dimension : kTeacherStyleDimensions) {
    names.append(teacherStyleDimensionName(dimension));
    // Name and enum value must convert both ways, since the names are the keys of
    // style_dimensions.
    EXPECT_EQ(teacherStyleDimensionNamed(names.last()), dimension);
    EXPECT_FALSE(teacherStyleDimensionTitle(dimension).isEmpty());
    for (const QString& label : teacherStyleChoiceLabels(dimension)) EXPECT_FALSE(label.isEmpty());
  }
  EXPECT_EQ(names, (QStringList{"requirements", "rapport", "teaching", "pace", "workload"}));
  // The lookup is case-sensitive: "pace" is a name, "Pace" is not.
  EXPECT_EQ(teacherStyleDimensionNamed(QStringLiteral("Pace")), std::nullopt);
}

}  // namespace
}  // namespace zota
