#include "app/community/teacher/teacher_review_references.h"

#include "app/base/app_assets_folder.h"
#include "app/base/atomic_file.h"
#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/base/json_helpers.h"
#include "app/campus/directory/name_matching.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace zota {
namespace {

const QString kBadVersion = QStringLiteral("选课参考数据版本无效。");
const QString kNoReferences = QStringLiteral("选课参考数据缺少条目。");
const QString kBadScope = QStringLiteral("选课参考范围无效。");
const QString kMissingField = QStringLiteral("选课参考缺少必要字段。");
const QString kTeacherWithoutKey = QStringLiteral("教师选课参考缺少正式教师标识。");
const QString kCourseWithKey = QStringLiteral("课程选课参考不能绑定未经核对的教师。");
const QString kDuplicate = QStringLiteral("选课参考数据包含重复条目。");

QString textOf(const Json& object, const char* key) { return stringOrEmpty(object, key).trimmed(); }

QStringList listOf(const Json& object, const char* key) {
  QStringList list;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return list;
  for (const Json& element : *found) {
    // A list of anything but texts is no list the references can show.
    if (!element.is_string()) throw FormatError(kMissingField);
    const QString text = qStringOf(element.get<std::string>()).trimmed();
    if (!text.isEmpty()) list.append(text);
  }
  return list;
}

TeacherReviewReference readReference(const Json& object) {
  if (!object.is_object()) throw FormatError(kMissingField);
  TeacherReviewReference reference;
  const QString scope = stringOrEmpty(object, "scope");
  if (scope == QLatin1String("teacher")) {
    reference.scope = TeacherReviewReferenceScope::teacher;
  } else if (scope == QLatin1String("course")) {
    reference.scope = TeacherReviewReferenceScope::course;
  } else {
    throw FormatError(kBadScope);
  }
  reference.id = textOf(object, "id");
  reference.teacherKeys = listOf(object, "teacher_keys");
  reference.courseCodes = listOf(object, "course_codes");
  reference.courseNames = listOf(object, "course_names");
  reference.sourceLabel = textOf(object, "source_label");
  reference.summary = textOf(object, "summary");
  reference.highlights = listOf(object, "highlights");
  const QString curated = textOf(object, "curated_at");
  if (!curated.isEmpty()) reference.curatedAt = parseIsoInstantTolerant(curated);
  if (reference.id.isEmpty() || reference.sourceLabel.isEmpty() || reference.summary.isEmpty() ||
      reference.courseNames.isEmpty())
    throw FormatError(kMissingField);
  if (reference.scope == TeacherReviewReferenceScope::teacher && reference.teacherKeys.isEmpty())
    throw FormatError(kTeacherWithoutKey);
  if (reference.scope == TeacherReviewReferenceScope::course && !reference.teacherKeys.isEmpty())
    throw FormatError(kCourseWithKey);
  return reference;
}

}  // namespace

QList<TeacherReviewReference> parseTeacherReviewReferences(const QByteArray& bytes) {
  const Json root = parseJson(bytes);
  if (!root.is_object()) throw FormatError(kBadVersion);
  const auto version = root.find("schema_version");
  if (version == root.end() || jsonInt64(*version) != std::optional<qint64>(1)) throw FormatError(kBadVersion);
  const auto items = root.find("references");
  if (items == root.end() || !items->is_array()) throw FormatError(kNoReferences);
  QList<TeacherReviewReference> references;
  QSet<QString> ids;
  for (const Json& element : *items) {
    TeacherReviewReference reference = readReference(element);
    if (ids.contains(reference.id)) throw FormatError(kDuplicate);
    ids.insert(reference.id);
    references.append(std::move(reference));
  }
  return references;
}

QList<TeacherReviewReference> loadTeacherReviewReferences(const QString& assetsFolder) {
  const QString path = QDir(assetsFolder).filePath(kTeacherReviewReferencesAssetPath);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw FileError(QStringLiteral("Cannot read the reference asset %1: %2").arg(path, file.errorString()));
  return parseTeacherReviewReferences(file.readAll());
}

bool referenceMatchesCourseEvidence(const TeacherReviewReference& reference, const QList<CourseEvidence>& evidence) {
  QSet<QString> codes;
  for (const QString& code : reference.courseCodes) {
    const QString key = code.trimmed().toUpper();
    if (!key.isEmpty()) codes.insert(key);
  }
  QSet<QString> names;
  for (const QString& name : reference.courseNames) {
    const QString key = normalizeNameKey(name);
    if (!key.isEmpty()) names.insert(key);
  }
  for (const CourseEvidence& entry : evidence) {
    const QString code = entry.courseCode.trimmed().toUpper();
    if (!code.isEmpty() && codes.contains(code)) return true;
    const QString name = normalizeNameKey(entry.courseName);
    if (!name.isEmpty() && names.contains(name)) return true;
  }
  return false;
}

TeacherReviewReferenceRepository::TeacherReviewReferenceRepository(QString assetsFolder)
    : assetsFolder_(assetsFolder.isEmpty() ? defaultAppAssetsFolder() : std::move(assetsFolder)) {}

const QList<TeacherReviewReference>& TeacherReviewReferenceRepository::references() {
  if (failure_) std::rethrow_exception(failure_);
  if (!references_) {
    ++loadCount_;
    try {
      references_ = loadTeacherReviewReferences(assetsFolder_);
    } catch (...) {
      failure_ = std::current_exception();
      throw;
    }
  }
  return *references_;
}

QCoro::Task<QList<TeacherReviewReference>> TeacherReviewReferenceRepository::matchingTeacherReviewReferences(
    QList<CourseEvidence> evidence, QString teacherKey) {
  const QString key = teacherKey.trimmed();
  QList<TeacherReviewReference> matching;
  for (const TeacherReviewReference& reference : references()) {
    if (reference.teacherKeys.contains(key) ||
        (reference.scope == TeacherReviewReferenceScope::course && referenceMatchesCourseEvidence(reference, evidence)))
      matching.append(reference);
  }
  co_return matching;
}

}  // namespace zota
