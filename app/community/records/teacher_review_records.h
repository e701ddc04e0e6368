// The records of the teacher reviews: a review, the user's own state, a page with its summary, the input
// the editor sends, and the course evidence that ties a review to the user's timetable.
//
// The readers are lenient, unlike the landmark ones: texts are read with stringOrEmpty, numbers are
// truncated to integers (else 0), dates that do not parse take their defaults. Only an element of "items"
// or "course_evidence" that is not an object is malformed (FormatError).
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <optional>

namespace zota {

// In this order everywhere: reading, summaries, editor, cards.
enum class TeacherStyleDimension { requirements, rapport, teaching, pace, workload };

inline constexpr std::array<TeacherStyleDimension, 5> kTeacherStyleDimensions{
    TeacherStyleDimension::requirements, TeacherStyleDimension::rapport, TeacherStyleDimension::teaching,
    TeacherStyleDimension::pace, TeacherStyleDimension::workload};

// The JSON key: the value's name.
QString teacherStyleDimensionName(TeacherStyleDimension dimension);
std::optional<TeacherStyleDimension> teacherStyleDimensionNamed(const QString& name);
// The shown title and the labels of the choices 1, 2 and 3 (source texts, translated when shown).
QString teacherStyleDimensionTitle(TeacherStyleDimension dimension);
std::array<QString, 3> teacherStyleChoiceLabels(TeacherStyleDimension dimension);

enum class TeacherReviewModerationStatus { visible, hidden };

struct CourseEvidence {
  QString courseCode;
  QString courseName;
  QString semesterId;
  QString semesterName;
  friend bool operator==(const CourseEvidence&, const CourseEvidence&) = default;
};

// Dimension → choice 1..3, in enum order.
using TeacherStyleChoices = QMap<TeacherStyleDimension, int>;

struct TeacherReview {
  QString id;
  TeacherStyleChoices styleDimensions;
  QString comment;
  bool courseLinked = false;
  QList<CourseEvidence> courseEvidence;
  TeacherReviewModerationStatus moderation = TeacherReviewModerationStatus::visible;
  QString hiddenReason;
  qint64 version = 0;
  Instant updatedAt{};
};

struct MyTeacherReview {
  std::optional<TeacherReview> review;
  std::optional<Instant> suspendedUntil;
  bool canReview = false;
};

// Without a request: an account that is not bound, and one without a device token.
MyTeacherReview unboundMyTeacherReview();
MyTeacherReview tokenlessMyTeacherReview();

struct TeacherReviewSummary {
  qint64 count = 0;
  qint64 courseLinkedCount = 0;
  QMap<TeacherStyleDimension, std::array<qint64, 3>> styleDistribution;
};

struct TeacherReviewPage {
  TeacherReviewSummary summary;
  qint64 total = 0;
  qint64 limit = 0;
  QList<TeacherReview> items;
};

struct TeacherReviewInput {
  TeacherStyleChoices styleDimensions;
  qint64 expectedVersion = 0;
  QString comment;
  QList<CourseEvidence> courseEvidence;
};

inline constexpr char kTeacherReviewConsentVersion[] = "teacher-reviews.2026-08-24";

CourseEvidence courseEvidenceFromJson(const Json& object);
Json courseEvidenceToJson(const CourseEvidence& evidence);
TeacherReview teacherReviewFromJson(const Json& object);
MyTeacherReview myTeacherReviewFromJson(const Json& object);
TeacherReviewSummary teacherReviewSummaryFromJson(const Json& object);
TeacherReviewPage teacherReviewPageFromJson(const Json& object);
// consent_version, expected_version, review_format, style_dimensions, comment, course_evidence.
Json teacherReviewInputToJson(const TeacherReviewInput& input);

}  // namespace zota
