// AssistantAction: one action a reply proposes (compose a mail, open a page, answer a quiz, add a TA
// course, schedule a reminder...): its type, caption, confirmation flag and the type's payload in flat
// fields. Text fields are empty when absent; optional fields are none. What each type does with its fields
// belongs to the action runner; this is what the record carries and what its reader accepts.
//
// The record's JSON form serves the back end's replies and the stored history alike; actionToJson writes
// every key in a fixed order (some always, some when set, some when not empty) and actionFromJson checks in
// a fixed order, raising the first failing check's FormatError.
#pragma once

#include "app/assistant/resources/assistant_enumerations.h"
#include "app/assistant/service/assistant_references.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

// One answer of a quiz to save or submit.
struct AssistantQuizResponse {
  qint64 slot = 0;    // 1 to 10000
  QString fieldName;  // trimmed, 1 to 160 characters
  QString value;      // not blank, at most 4000 characters, as sent

  friend bool operator==(const AssistantQuizResponse&, const AssistantQuizResponse&) = default;
};

struct AssistantAction {
  AssistantActionType type = AssistantActionType::openPage;
  QString title;
  bool requiresConfirmation = false;
  // For the two course-platform activity actions a module reference.
  QString targetId;
  QString url;  // data only: nothing here opens it
  QString recipient;
  QString mailMode;
  QString subject;
  QString body;
  QString placeQuery;
  QString actionId;
  QString sessionOwner;
  QString targetIdentity;
  std::optional<Instant> expiresAt;
  std::optional<qint64> mailUid;
  QString mailFolder;
  std::optional<qint64> mailboxUidValidity;
  QString mailPartId;
  QString attachmentName;
  // Only for batchDownloadCourseFiles.
  std::optional<AssistantCourseFileScope> courseFileScope;
  QString scheduleKind;
  QString scheduleCourseKey;
  QString taTitle;
  QString taLocation;
  std::optional<qint64> taWeekday;
  std::optional<qint64> taStartMinutes;
  std::optional<qint64> taEndMinutes;
  QString taRepeatType;
  std::optional<Instant> taWeekStart;
  std::optional<qint64> taExpectedEntryRevision;
  std::optional<qint64> taExpectedCollectionRevision;
  QString notificationTitle;
  QString notificationBody;
  std::optional<Instant> notificationAt;
  QString scheduleDate;
  QString scheduleView;
  std::optional<qint64> quizAttemptId;
  QList<AssistantQuizResponse> quizResponses;
  // Only for setLernioCompletion: the completion state to set.
  std::optional<bool> lernioCompleted;
  // Only for submitLernioChoice.
  QStringList choiceOptionIds;
  // Set in memory for uploadAssignmentFile when the reply's actions are bound to the turn; never written.
  QList<AssistantOutgoingAttachment> uploadFiles;

  friend bool operator==(const AssistantAction&, const AssistantAction&) = default;
};

// "不支持的Kiwo动作：" followed by the text sent.
AssistantActionType parseActionType(const Json& value);
// None for none or an empty text; "不支持的课程文件范围：" followed by the text sent for anything else.
std::optional<AssistantCourseFileScope> parseCourseFileScope(const Json& value);

Json actionToJson(const AssistantAction& action);
AssistantAction actionFromJson(const Json& json);

Json formSlotToJson(const AssistantQuizResponse& response);
// "Kiwo测验答案格式无效。" for a slot outside 1 to 10000, a field name over 160 or a value over 4000 characters.
AssistantQuizResponse quizResponseFromJson(const Json& json);

// Module references: "m1:<course id>:<course module id>:<instance id>:<module type>", each id a positive
// decimal of at most 20 digits, the type a lower-case name. The whole text must match (a trailing line
// break does not).
bool isActivityModuleReference(QStringView text);
bool isChoiceModuleReference(QStringView text);
// A choice option id: a positive decimal of at most 20 digits.
bool isChoiceOptionId(QStringView text);

}  // namespace zota
