/*
 * Turns teacher review replies into records and builds the JSON of a review to be sent. Reading is
 * lenient: member() gives null for whatever is missing, and the number and date helpers replace
 * unusable values with 0 or no date. The exception is objectList, where an element that is no
 * object throws FormatError and ends the parse of the whole review or page.
 * teacherStyleDimensionName supplies the JSON keys for reading and writing alike, so a changed
 * name there changes both directions.
 */
#include "app/community/records/teacher_review_records.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"

#include <cmath>
#include <limits>

namespace zota {

namespace {

// A null JSON value stands for a missing key or a parent that is no object, so callers test just
// the type they want. The result refers into `object` or to the static null, so it must not
// outlive `object`.
const Json& member(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  const auto found = object.find(key);
  return found == object.end() ? none : *found;
}

// A number truncated towards zero; 0 for anything else and for what does not fit.
qint64 truncatedInteger(const Json& value) {
  if (const std::optional<qint64> integer = jsonInt64(value)) return *integer;
  if (!value.is_number_float()) return 0;
  const double number = std::trunc(value.get<double>());
  // The bound 9.2e18 lies just below 2^63, about 9.223e18, because converting a double outside the
  // range of qint64 is undefined. 2.9 becomes 2 and -2.9 becomes -2, while 1e19 gives 0.
  if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return 0;
  return qint64(number);
}

std::optional<Instant> dateOrNone(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  try {
    // The text is trimmed first, and a FormatError from the parse is caught here, so a bad date
    // cannot fail the record.
    return parseIsoInstantExtended(qStringOf(value.get_ref<const std::string&>()).trimmed());
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// Every element must be an object.
template <typename Record, typename Reader>
QList<Record> objectList(const Json& value, const char* key, Reader read) {
  QList<Record> list;
  // A missing or mistyped list counts as empty; just a wrong element inside a real array is an
  // error.
  if (!value.is_array()) return list;
  for (const Json& element : value) {
    if (!element.is_object()) throw FormatError(QStringLiteral("Invalid JSON member: ") + QLatin1String(key));
    list.append(read(element));
  }
  return list;
}

}  // namespace

QString teacherStyleDimensionName(TeacherStyleDimension dimension) {
  switch (dimension) {
    case TeacherStyleDimension::requirements: return QStringLiteral("requirements");
    case TeacherStyleDimension::rapport: return QStringLiteral("rapport");
    case TeacherStyleDimension::teaching: return QStringLiteral("teaching");
    case TeacherStyleDimension::pace: return QStringLiteral("pace");
    case TeacherStyleDimension::workload: return QStringLiteral("workload");
  }
  // Reached when the value is none of the enumerators, as after a cast from an integer.
  return QString();
}

// Searches the names of the known dimensions, so it is the inverse of teacherStyleDimensionName
// and needs no table of its own; the match is case-sensitive.
std::optional<TeacherStyleDimension> teacherStyleDimensionNamed(const QString& name) {
  for (const TeacherStyleDimension dimension : kTeacherStyleDimensions) {
    if (teacherStyleDimensionName(dimension) == name) return dimension;
  }
  return std::nullopt;
}

QString teacherStyleDimensionTitle(TeacherStyleDimension dimension) {
  switch (dimension) {
    case TeacherStyleDimension::requirements: return QStringLiteral("课程要求");
    case TeacherStyleDimension::rapport: return QStringLiteral("师生互动");
    case TeacherStyleDimension::teaching: return QStringLiteral("授课方式");
    case TeacherStyleDimension::pace: return QStringLiteral("讲课节奏");
    case TeacherStyleDimension::workload: return QStringLiteral("课业负担");
  }
  return QString();
}

std::array<QString, 3> teacherStyleChoiceLabels(TeacherStyleDimension dimension) {
  switch (dimension) {
    case TeacherStyleDimension::requirements:
      return {QStringLiteral("要求宽松"), QStringLiteral("要求适中"), QStringLiteral("要求严格")};
    case TeacherStyleDimension::rapport:
      return {QStringLiteral("互动较少"), QStringLiteral("互动适中"), QStringLiteral("互动积极")};
    case TeacherStyleDimension::teaching:
      return {QStringLiteral("以讲授为主"), QStringLiteral("讲练结合"), QStringLiteral("以讨论为主")};
    case TeacherStyleDimension::pace:
      return {QStringLiteral("节奏较慢"), QStringLiteral("节奏适中"), QStringLiteral("节奏较快")};
    case TeacherStyleDimension::workload:
      return {QStringLiteral("负担较轻"), QStringLiteral("负担适中"), QStringLiteral("负担较重")};
  }
  return {};
}

MyTeacherReview unboundMyTeacherReview() { return MyTeacherReview{}; }

MyTeacherReview tokenlessMyTeacherReview() {
  MyTeacherReview mine;
  mine.canReview = true;
  return mine;
}

CourseEvidence courseEvidenceFromJson(const Json& object) {
  return CourseEvidence{stringOrEmpty(object, "course_code"), stringOrEmpty(object, "course_name"),
                        stringOrEmpty(object, "semester_id"), stringOrEmpty(object, "semester_name")};
}

// Writes the same four keys that courseEvidenceFromJson reads; the two have to change together.
Json courseEvidenceToJson(const CourseEvidence& evidence) {
  Json object = Json::object();
  object["course_code"] = utf8Of(evidence.courseCode);
  object["course_name"] = utf8Of(evidence.courseName);
  object["semester_id"] = utf8Of(evidence.semesterId);
  object["semester_name"] = utf8Of(evidence.semesterName);
  return object;
}

TeacherReview teacherReviewFromJson(const Json& object) {
  TeacherReview review;
  review.id = stringOrEmpty(object, "id");
  const Json& dimensions = member(object, "style_dimensions");
  if (dimensions.is_object()) {
    for (const TeacherStyleDimension dimension : kTeacherStyleDimensions) {
      const Json& value = member(dimensions, utf8Of(teacherStyleDimensionName(dimension)).c_str());
      // A fractional 2.0 is skipped, as is a choice outside 1 to 3: {"pace": 2, "workload": 4}
      // keeps pace alone. A skipped dimension is absent from the map, not 0.
      if (!value.is_number_integer()) continue;
      const std::optional<qint64> choice = jsonInt64(value);
      if (choice && *choice >= 1 && *choice <= 3) review.styleDimensions.insert(dimension, int(*choice));
    }
  }
  review.comment = stringOrEmpty(object, "comment");
  // The type is tested first because get<bool>() throws on another type; a missing or non-boolean
  // value is false.
  review.courseLinked = member(object, "course_linked").is_boolean() && member(object, "course_linked").get<bool>();
  review.courseEvidence = objectList<CourseEvidence>(member(object, "course_evidence"), "course_evidence",
                                                     courseEvidenceFromJson);
  // Just the exact text "hidden" hides a review; an unknown or missing status reads as visible.
  review.moderation = stringOrEmpty(object, "moderation_status") == u"hidden" ? TeacherReviewModerationStatus::hidden
                                                                              : TeacherReviewModerationStatus::visible;
  review.hiddenReason = stringOrEmpty(object, "hidden_reason");
  review.version = truncatedInteger(member(object, "version"));
  // An unreadable or missing date leaves a default Instant, so the review itself is still
  // accepted.
  review.updatedAt = dateOrNone(member(object, "updated_at")).value_or(Instant{});
  return review;
}

MyTeacherReview myTeacherReviewFromJson(const Json& object) {
  MyTeacherReview mine;
  const Json& review = member(object, "review");
  if (review.is_object()) mine.review = teacherReviewFromJson(review);
  mine.suspendedUntil = dateOrNone(member(object, "suspended_until"));
  mine.canReview = member(object, "can_review").is_boolean() && member(object, "can_review").get<bool>();
  return mine;
}

TeacherReviewSummary teacherReviewSummaryFromJson(const Json& object) {
  TeacherReviewSummary summary;
  summary.count = truncatedInteger(member(object, "count"));
  summary.courseLinkedCount = truncatedInteger(member(object, "course_linked_count"));
  const Json& distribution = member(object, "style_distribution");
  for (const TeacherStyleDimension dimension : kTeacherStyleDimensions) {
    const Json& counts = member(distribution, utf8Of(teacherStyleDimensionName(dimension)).c_str());
    // A distribution without exactly three counts is left out, so absence from the map differs
    // from three zeros. Within a kept one, [3, -1, 5] becomes {3, 0, 5}.
    if (!counts.is_array() || counts.size() != 3) continue;
    std::array<qint64, 3> kept{};
    for (std::size_t i = 0; i < 3; ++i) kept[i] = std::max<qint64>(0, jsonInt64(counts[i]).value_or(0));
    summary.styleDistribution.insert(dimension, kept);
  }
  return summary;
}

TeacherReviewPage teacherReviewPageFromJson(const Json& object) {
  TeacherReviewPage page;
  const Json& summary = member(object, "summary");
  page.summary = teacherReviewSummaryFromJson(summary.is_object() ? summary : Json::object());
  page.total = truncatedInteger(member(object, "total"));
  page.limit = truncatedInteger(member(object, "limit"));
  // Unlike the summary and the numbers above, the items can fail the page: one element that is no
  // object throws.
  page.items = objectList<TeacherReview>(member(object, "items"), "items", teacherReviewFromJson);
  return page;
}

Json teacherReviewInputToJson(const TeacherReviewInput& input) {
  Json body = Json::object();
  body["consent_version"] = kTeacherReviewConsentVersion;
  body["expected_version"] = input.expectedVersion;
  body["review_format"] = "style_v1";
  Json dimensions = Json::object();
  for (const TeacherStyleDimension dimension : kTeacherStyleDimensions) {
    // A dimension without a choice is omitted from the body, not sent as null or 0.
    if (const auto choice = input.styleDimensions.constFind(dimension); choice != input.styleDimensions.cend()) {
      dimensions[utf8Of(teacherStyleDimensionName(dimension))] = *choice;
    }
  }
  body["style_dimensions"] = std::move(dimensions);
  body["comment"] = utf8Of(input.comment);
  Json evidence = Json::array();
  for (const CourseEvidence& course : input.courseEvidence) evidence.push_back(courseEvidenceToJson(course));
  body["course_evidence"] = std::move(evidence);
  return body;
}

}  // namespace zota
