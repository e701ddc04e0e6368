// Which files of a course the batch download may pack, and the rules of choosing them: the candidates
// from the course contents (cookie download URL, de-duplicated, site origin only, at most 100), the file
// kinds the assistant may ask for, the display category of a file, and the limits of one pack (100 files,
// 512 MiB of known sizes). Pure functions.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/course_data/course_files.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct BatchFileCandidate {
  QString url;  // the key
  QString fileName;
  QString sectionName;
  QString moduleName;
  qint64 size = 0;

  friend bool operator==(const BatchFileCandidate&, const BatchFileCandidate&) = default;
};

struct BatchCandidateList {
  QList<BatchFileCandidate> files;  // at most 100, in course order
  int excluded = 0;
  int duplicates = 0;
  int truncated = 0;
};

inline constexpr int kBatchFileLimit = 100;

QList<AssistantCourseFileScope> allCourseFileScopes();
// "all", "presentations", "presentations_and_pdf", "documents", "media", "archives".
QString courseFileScopeWireName(AssistantCourseFileScope scope);
// None for any other text.
std::optional<AssistantCourseFileScope> parseCourseFileScope(const QString& wireName);
// "全部课程文件", "演示文稿", …
QString scopeLabel(AssistantCourseFileScope scope);

// The site's base URL is the course platform client's.
BatchCandidateList collectBatchCandidates(const QList<MoodleSection>& sections, const QString& siteBaseUrl);
// The cookie download URL of a content file's link ("forcedownload=1", no "token"); empty when unusable.
QString batchDownloadUrl(const QString& link, const QString& siteBaseUrl);
QString fileExtension(const QString& name);
QString fileCategoryLabel(const QString& name);
bool matchesScope(const QString& name, AssistantCourseFileScope scope);
QList<BatchFileCandidate> preselectByScope(const QList<BatchFileCandidate>& candidates, AssistantCourseFileScope scope);
QList<BatchFileCandidate> capSelection(const QList<BatchFileCandidate>& candidates);
QString formatByteSize(qint64 bytes);
CourseFileEntry courseFileEntryOf(const BatchFileCandidate& candidate);

}  // namespace zota
