// What the course platform says about courses, as the app holds it: enrolled courses, course contents
// (sections, modules with their files, dates and completion data), timeline entries, and the module
// reference by which the assistant names one module of one course.
//
// Each record has one parser from a web-service answer object. Parsers read members only through the
// forgiving JSON readers, so a missing or ill-typed member never fails a parse; it gives the field's
// default. Mind the differing visibility defaults: a course without "visible" is not visible, a section or
// module without it is. Records are values, never changed after parsing.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct MoodleCourse {
  qint64 id = 0;
  QString fullName;
  QString shortName;
  QString category;
  std::optional<qint64> progress;
  std::optional<Instant> startDate;
  std::optional<Instant> endDate;
  bool visible = false;
  bool hidden = false;
  bool enableCompletion = false;
  bool completionUserTracked = false;
  bool completed = false;
  bool showGrades = false;

  // Visible and not hidden: the only courses a module reference may name.
  bool isOpenToUser() const { return visible && !hidden; }
};

struct MoodleModuleFile {
  QString type;
  QString fileName;
  QString fileUrl;
  qint64 fileSize = 0;
  QString mimeType;
  qint64 timeModified = 0;  // seconds since the epoch
  qint64 sortOrder = 0;
  QString author;
};

struct MoodleModuleDate {
  QString label;
  qint64 timestamp = 0;  // seconds since the epoch
  QString dataId;
};

struct MoodleCompletionData {
  qint64 state = 0;
  qint64 timeCompleted = 0;
  bool isAutomatic = false;
  bool isTrackedUser = false;
  bool userVisible = false;
};

struct MoodleModule {
  qint64 id = 0;        // the course-module id
  qint64 instance = 0;  // the activity instance id
  QString name;
  QString modName;
  QString url;
  QString description;  // the site's HTML, trimmed
  QList<MoodleModuleFile> contents;
  QList<MoodleModuleDate> dates;
  bool visible = true;
  bool userVisible = false;
  QString availabilityInfo;
  qint64 completion = 0;
  std::optional<MoodleCompletionData> completionData;
  bool downloadContent = false;
};

struct MoodleSection {
  qint64 id = 0;
  qint64 section = 0;  // the section number; contents sort by it
  QString name;
  QString summary;  // the site's HTML, trimmed
  QList<MoodleModule> modules;
  bool visible = true;
  bool userVisible = false;

  bool holdsModule(qint64 moduleId) const;
};

// One timeline entry: an action event of the site, or an item built from a course module (then `id` is the
// negated course-module id).
struct LernioActivityItem {
  qint64 id = 0;
  QString name;
  QString typeText;
  QString activityKind;
  QString moduleName;
  QString description;  // plain text
  QString courseName;
  qint64 courseId = 0;
  qint64 instance = 0;
  QString actionUrl;
  std::optional<Instant> dueAt;
  QString formattedTime;  // the site's HTML
  bool overdue = false;
};

MoodleCourse parseMoodleCourse(const Json& object);
MoodleSection parseMoodleSection(const Json& object);
MoodleModule parseMoodleModule(const Json& object);
MoodleModuleFile parseModuleFile(const Json& object);
MoodleModuleDate parseModuleDate(const Json& object);
MoodleCompletionData parseCompletionData(const Json& object);
LernioActivityItem parseTimelineEvent(const Json& object);

// Milliseconds since the epoch of a positive due time; else 9999-12-31T23:59:59Z, so items without one
// sort last.
qint64 timelineSortTime(const LernioActivityItem& item);
inline constexpr qint64 kTimelineLastSortTime = 253402300799000;

// "m1:<course id>:<course-module id>:<instance id>:<type>", or an empty text unless all three ids are
// positive and the type (trimmed, lower-cased) is a letter followed by up to 79 letters, digits or "_".
QString moduleReferenceOf(qint64 courseId, const MoodleModule& module);

struct ModuleReference {
  qint64 courseId = 0;  // 0 when the written id is beyond 64 bits
  qint64 moduleId = 0;
  qint64 instance = 0;
  QString modName;
};
// The parts of a well-formed reference; none for any other text (a leading zero, an upper-case type, …).
std::optional<ModuleReference> parseModuleReference(const QString& text);

}  // namespace zota
