// The historical course references among the app's assets: read and checked once per repository, then
// matched to a teacher by key or by the user's course evidence. References never count as reviews.
//
// Any fault of the file fails the whole load with FormatError and one of the reference texts (or the JSON
// reader's or the file's own error); a failed load stays failed for the repository's life. UI thread only.
#pragma once

#include "app/base/instant.h"
#include "app/community/records/teacher_review_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace zota {

// The reference file among the app's assets.
inline const QString kTeacherReviewReferencesAssetPath =
    QStringLiteral("server/app/data/teacher_review_references.json");

enum class TeacherReviewReferenceScope { teacher, course };

struct TeacherReviewReference {
  QString id;
  TeacherReviewReferenceScope scope = TeacherReviewReferenceScope::teacher;
  QStringList teacherKeys;
  QStringList courseCodes;
  QStringList courseNames;  // the first is the title; never empty
  QString sourceLabel;
  QString summary;
  QStringList highlights;
  std::optional<Instant> curatedAt;
};

// The checked references of a reference file's bytes, in file order.
QList<TeacherReviewReference> parseTeacherReviewReferences(const QByteArray& bytes);
// Reads the file of the assets folder and parses it; FileError when it cannot be read.
QList<TeacherReviewReference> loadTeacherReviewReferences(const QString& assetsFolder);

// Codes compared trimmed and upper-cased, names by normalizeNameKey; looks at codes and names only.
bool referenceMatchesCourseEvidence(const TeacherReviewReference& reference, const QList<CourseEvidence>& evidence);

class TeacherReviewReferenceRepository {
 public:
  // assetsFolder: empty for the app's assets folder.
  explicit TeacherReviewReferenceRepository(QString assetsFolder = QString());

  // The references bound to the key, then (in file order with them) the course references the evidence
  // matches. The first call loads the file; later calls reuse its result or its failure.
  QCoro::Task<QList<TeacherReviewReference>> matchingTeacherReviewReferences(QList<CourseEvidence> evidence,
                                                                            QString teacherKey);
  int loadCount() const { return loadCount_; }

 private:
  const QList<TeacherReviewReference>& references();

  QString assetsFolder_;
  std::optional<QList<TeacherReviewReference>> references_;
  std::exception_ptr failure_;
  int loadCount_ = 0;
};

}  // namespace zota
