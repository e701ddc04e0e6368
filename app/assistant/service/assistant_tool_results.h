// The sections of a context snapshot that carry what the assistant's client tools read: the course catalog,
// course-platform tool results (modules, pages, grades, choices), mail tool results (messages, attachments,
// searches, the mail radar) and the paged text chunk they share; plus the catalog diagnostics the acceptance
// bridge reports and the item rules of the mail radar tool. Writers only: the tools build the records.
#pragma once

#include "app/assistant/service/assistant_activity_context.h"
#include "app/assistant/resources/assistant_enumerations.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/ui/app_state/assistant_mail_context.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace zota {

// A page of a longer text (page contents, attachment text, calendar documents).
struct AssistantTextChunk {
  QString text;
  qint64 offset = 0;           // characters of the source before the chunk
  qint64 totalCharacters = 0;  // characters of the whole source
  QString state;               // "complete", "truncated" or "empty"
  bool sourceComplete = true;  // false when the source itself is known to be incomplete
  std::optional<qint64> nextSourcePage;
  std::optional<qint64> nextOffset;

  Json toJson() const;
  friend bool operator==(const AssistantTextChunk&, const AssistantTextChunk&) = default;
};

// Text to integer, in the builder's order.
using AssistantCountTable = std::vector<std::pair<QString, qint64>>;

struct AssistantCatalogDate {
  QString label;
  QString dataId;
  std::optional<Instant> at;

  friend bool operator==(const AssistantCatalogDate&, const AssistantCatalogDate&) = default;
};

struct AssistantCatalogModule {
  QString moduleId;
  QString name;
  QString moduleType;
  QList<AssistantSnapshotFile> files;
  QString moduleRef;  // written only when not empty
  AssistantContextId instanceId;  // written only when set
  bool userVisible = false;
  QString availabilityInfo;
  qint64 completionTracking = 0;
  qint64 completionState = 0;
  std::optional<Instant> completedAt;
  bool canManualComplete = false;
  bool canDownloadFiles = false;
  QList<AssistantCatalogDate> dates;

  Json toJson() const;
  friend bool operator==(const AssistantCatalogModule&, const AssistantCatalogModule&) = default;
};

struct AssistantCatalogSection {
  QString sectionId;  // also the builder's own sections, such as "manual-completion"
  QString name;
  QList<AssistantCatalogModule> modules;
  bool userVisible = false;

  Json toJson() const;
  friend bool operator==(const AssistantCatalogSection&, const AssistantCatalogSection&) = default;
};

struct AssistantCatalogCourse {
  AssistantContextId courseId;
  QString name;
  QString shortName;
  QString category;
  std::optional<Instant> startAt;
  std::optional<Instant> endAt;
  QStringList teachers;
  QList<AssistantCatalogSection> sections;
  bool truncated = false;
  std::optional<double> progress;
  bool completionEnabled = false;
  bool completionUserTracked = false;
  bool completed = false;
  bool showGrades = false;
  std::optional<qint64> sectionCount;
  std::optional<qint64> visibleSectionCount;
  // The two count tables of each kind are written only with their module count.
  std::optional<qint64> moduleCount;
  std::optional<qint64> visibleModuleCount;
  AssistantCountTable moduleTypeCounts;
  AssistantCountTable completionTrackingCounts;
  AssistantCountTable visibleModuleTypeCounts;
  AssistantCountTable visibleCompletionTrackingCounts;

  Json toJson() const;
  friend bool operator==(const AssistantCatalogCourse&, const AssistantCatalogCourse&) = default;
};

struct AssistantCourseCatalog {
  QList<AssistantCatalogCourse> courses;
  bool complete = false;
  qint64 omittedCourseCount = 0;
  qint64 failedCourseCount = 0;
  bool truncated = false;

  Json toJson() const;
  friend bool operator==(const AssistantCourseCatalog&, const AssistantCourseCatalog&) = default;
};

struct AssistantGradeItem {
  AssistantContextId itemId;
  QString name;
  QString moduleType;
  AssistantContextId courseModuleId;
  QString grade;
  QString range;
  QString percentage;
  QString feedback;
  bool hidden = false;
  bool locked = false;
  std::optional<Instant> submittedAt;
  std::optional<Instant> gradedAt;

  Json toJson() const;
  friend bool operator==(const AssistantGradeItem&, const AssistantGradeItem&) = default;
};

struct AssistantCourseGrades {
  AssistantContextId courseId;
  QList<AssistantGradeItem> items;
  bool truncated = false;

  friend bool operator==(const AssistantCourseGrades&, const AssistantCourseGrades&) = default;
};

struct AssistantChoiceOptionContext {
  AssistantContextId optionId;
  QString label;
  bool selected = false;
  bool disabled = false;
  qint64 maxAnswers = 0;

  Json toJson() const;
  friend bool operator==(const AssistantChoiceOptionContext&, const AssistantChoiceOptionContext&) = default;
};

// One course-platform tool result: a module or page read ("module") or a course's grades ("course_grades").
struct AssistantLernioToolResult {
  QString resultKey;
  std::optional<AssistantTextChunk> content;
  QString kind;
  Instant observedAt;
  AssistantContextId courseId;
  QString moduleRef;  // always written, also when empty
  AssistantContextId moduleId;
  AssistantContextId instanceId;
  QString moduleType;
  QString name;
  QString courseName;
  QString summary;
  bool userVisible = false;
  QString availabilityInfo;
  qint64 completionTracking = 0;
  qint64 completionState = 0;
  std::optional<Instant> completedAt;
  QStringList capabilities;
  QList<AssistantSnapshotFile> files;
  std::optional<AssistantActivityContext> activity;
  std::optional<AssistantQuizAttemptContext> quizAttempt;
  std::optional<AssistantCourseGrades> courseGrades;
  QList<AssistantChoiceOptionContext> choiceOptions;
  bool choiceAllowMultiple = false;
  bool choiceAllowUpdate = false;
  bool truncated = false;

  Json toJson() const;
  friend bool operator==(const AssistantLernioToolResult&, const AssistantLernioToolResult&) = default;
};

struct AssistantMailMessage {
  qint64 uid = 0;
  QString folder;
  qint64 mailboxUidValidity = 0;
  QString senderName;
  QString senderEmail;
  QString recipients;
  QString cc;
  QString subject;
  std::optional<Instant> receivedAt;
  QString bodyText;
  // "complete", "truncated", "empty", "attachment_only", "parse_failed" or "metadata_only".
  QString contentState;
  // Written for results of mail tool version 2 and later.
  qint64 bodyOffset = 0;
  qint64 totalBodyCharacters = 0;
  std::optional<qint64> nextBodyOffset;
  QList<AssistantMailAttachmentContext> attachments;

  Json toJson(int mailToolVersion) const;
  friend bool operator==(const AssistantMailMessage&, const AssistantMailMessage&) = default;
};

struct AssistantRadarItem {
  QString folder;
  qint64 uid = 0;
  qint64 mailboxUidValidity = 0;
  QString status;  // the item's effective status name (radarEffectiveStatus)
  QString summary;
  QString action;
  QString category;
  std::optional<Instant> deadlineAt;  // written as null when none
  QString deadlineEvidence;
  QString deadlinePrecision;
  QString deadlineText;
  QString bodyCoverage;
  std::optional<Instant> snoozedUntil;  // written as null when none
  Instant analyzedAt;

  Json toJson() const;
  friend bool operator==(const AssistantRadarItem&, const AssistantRadarItem&) = default;
};

// One mail tool result: "mail_radar", "mail_messages", "mail_attachment" or "mail_search".
struct AssistantToolResult {
  QString resultKey;
  // Only for kind "mail_radar".
  QList<AssistantRadarItem> radarItems;
  qint64 radarLookbackDays = 0;
  qint64 radarPendingCount = 0;
  std::optional<AssistantTextChunk> content;
  QString attachmentPartId;
  QString attachmentName;
  QString kind;
  Instant observedAt;
  // "complete", "truncated", "empty" or "unavailable". A version-1 result that is truncated and has no
  // messages is written as "unavailable".
  QString completeness;
  // Version 2 and later only.
  QString nextCursor;
  bool scanComplete = false;
  qint64 scannedCount = 0;
  qint64 matchedCount = 0;
  QList<AssistantMailMessage> messages;
  // 1 or 2, set by the tool.
  int mailToolVersion = 2;

  Json toJson() const;
  friend bool operator==(const AssistantToolResult&, const AssistantToolResult&) = default;
};

// Catalog diagnostics reported by the acceptance bridge with a turn; not part of a snapshot.
struct AssistantCatalogStats {
  AssistantLernioCatalogDetailLevel detailLevel = AssistantLernioCatalogDetailLevel::summary;
  qint64 selectedCourseCount = 0;
  qint64 contentNetworkLoads = 0;
  qint64 teacherNetworkLoads = 0;
  qint64 contentCacheHits = 0;
  qint64 teacherCacheHits = 0;
  qint64 failedCourseCount = 0;
  qint64 omittedCourseCount = 0;
  qint64 serializedBytes = 0;
  qint64 elapsedMs = 0;

  Json toJson() const;
  friend bool operator==(const AssistantCatalogStats&, const AssistantCatalogStats&) = default;
};

// What the radar rules read of one radar item.
struct AssistantRadarItemState {
  QString status;  // stored: "pending", "waiting", "snoozed", "completed" or "cancelled"
  bool completed = false;
  std::optional<Instant> snoozedUntil;
  bool analysisPending = false;
};

// "completed" when the completed flag is set; "pending" for a snoozed item whose snooze time has come;
// otherwise the stored status.
QString radarEffectiveStatus(const AssistantRadarItemState& item, Instant now);
// Whether the radar tool lists the item for its status argument: never while its analysis is pending;
// "all" lists every other item, "active" those neither completed nor cancelled, any other value those whose
// effective status equals it.
bool radarStatusFilter(QStringView statusArgument, const AssistantRadarItemState& item, Instant now);
qint64 radarPendingCount(const QList<AssistantRadarItemState>& items);
// The radar tool's arguments: an object with no keys but "status" and "offset".
bool radarToolArgumentsAccepted(const Json& arguments);

}  // namespace zota
