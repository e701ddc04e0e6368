// The course-platform records that a context snapshot carries both as sections of its own and inside tool
// results: files, forum discussions, an activity, a quiz attempt. Each writes its own JSON (keys in a fixed
// order); ids are written as decimal text, empty when none, and times in the assistant's form. The builder
// has already normalised and cut every text and list.
#pragma once

#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

using AssistantContextId = std::optional<qint64>;

// Helpers shared by the snapshot writers: an id as decimal text (empty for none), a date as YYYY-MM-DD.
Json contextIdJson(const AssistantContextId& id);
Json contextDateJson(QDate date);

struct AssistantSnapshotFile {
  QString name;
  QString mimeType;
  qint64 sizeBytes = 0;
  std::optional<Instant> modifiedAt;
  QString author;

  Json toJson() const;
  friend bool operator==(const AssistantSnapshotFile&, const AssistantSnapshotFile&) = default;
};

struct AssistantForumDiscussion {
  AssistantContextId discussionId;
  QString subject;
  QString messagePreview;
  QString author;
  std::optional<Instant> modifiedAt;
  qint64 replyCount = 0;
  bool pinned = false;
  bool locked = false;

  Json toJson() const;
  friend bool operator==(const AssistantForumDiscussion&, const AssistantForumDiscussion&) = default;
};

struct AssistantActivityContext {
  AssistantContextId itemId;
  AssistantContextId courseId;
  AssistantContextId courseModuleId;
  AssistantContextId instanceId;
  QString activityType;
  QString title;
  QString courseName;
  QString summary;
  std::optional<Instant> openAt;
  std::optional<Instant> dueAt;
  std::optional<Instant> closeAt;
  QString submissionStatus;
  bool canEditSubmission = false;
  bool supportsFileSubmission = false;
  bool supportsOnlineTextSubmission = false;
  qint64 maxFileSubmissions = 0;
  qint64 maxSubmissionSizeBytes = 0;  // per file
  QList<AssistantSnapshotFile> files;
  QString gradingStatus;
  QString feedbackSummary;
  QList<AssistantSnapshotFile> submissionFiles;
  AssistantContextId forumId;
  QList<AssistantForumDiscussion> forumDiscussions;
  bool canStartDiscussion = false;
  bool submissionDrafts = false;
  bool requiresSubmissionStatement = false;
  bool teamSubmission = false;
  bool requireAllTeamMembersSubmit = false;
  bool preventSubmissionNotInGroup = false;
  qint64 timeLimitSeconds = 0;
  bool submissionsEnabled = false;
  bool submissionLocked = false;
  bool canFinalizeSubmission = false;

  Json toJson() const;
  friend bool operator==(const AssistantActivityContext&, const AssistantActivityContext&) = default;
};

struct AssistantQuizFieldOption {
  QString value;
  QString label;

  friend bool operator==(const AssistantQuizFieldOption&, const AssistantQuizFieldOption&) = default;
};

struct AssistantQuizField {
  QString name;
  QString kind;
  QString label;
  QStringList currentValues;
  QList<AssistantQuizFieldOption> options;
  qint64 maxLength = 0;
  bool multiple = false;

  Json toJson() const;
  friend bool operator==(const AssistantQuizField&, const AssistantQuizField&) = default;
};

struct AssistantQuizQuestion {
  qint64 slot = 0;
  QString number;
  QString type;
  QString prompt;
  QString status;
  QList<AssistantQuizField> fields;

  Json toJson() const;
  friend bool operator==(const AssistantQuizQuestion&, const AssistantQuizQuestion&) = default;
};

struct AssistantQuizAttemptContext {
  AssistantContextId itemId;
  qint64 quizId = 0;
  qint64 attemptId = 0;
  QString state;
  bool canStart = false;
  bool canSave = false;
  bool canFinish = false;
  QString accessMessage;
  QList<AssistantQuizQuestion> questions;
  bool truncated = false;

  Json toJson() const;
  friend bool operator==(const AssistantQuizAttemptContext&, const AssistantQuizAttemptContext&) = default;
};

// A list of records written by their toJson, in order.
template <typename Record>
Json contextListJson(const QList<Record>& records) {
  Json list = Json::array();
  for (const Record& record : records) list.push_back(record.toJson());
  return list;
}

}  // namespace zota
