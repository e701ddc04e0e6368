// The activity detail loader: one timeline or module item turned into the facts the detail page and the
// assistant show about it (an assignment's dates, intro, submission state and what the user may still do;
// a forum's latest discussions; a Mediasite link; a plain note for everything else).
//
// The detail keeps pluginfile links with the web-service token so that the device can open them; whatever
// sends a detail off the device (the assistant's context) must drop the "token" parameter first: the back
// end never receives the web-service token.
//
// Nothing is cached. UI thread only; the calls of one load run one after another.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

enum class TimelineDetailType { assignment, forum, mediasite, generic };

struct MoodleAssignmentFile {
  QString fileName;
  QString fileUrl;
  qint64 fileSize = 0;
  QString mimeType;
  qint64 timeModified = 0;

  friend bool operator==(const MoodleAssignmentFile&, const MoodleAssignmentFile&) = default;
};

struct MoodleForumDiscussion {
  qint64 id = 0;
  QString subject;
  QString messageText;
  QString author;
  qint64 timeModified = 0;
  qint64 replyCount = 0;
  bool pinned = false;
  bool locked = false;
};

struct LernioActivityDetail {
  LernioActivityItem item;
  TimelineDetailType type = TimelineDetailType::generic;
  qint64 instance = 0;
  QString title;
  QString summary;
  QString introHtml;
  QList<MoodleAssignmentFile> introAttachments;
  qint64 allowSubmissionsFrom = 0;
  qint64 dueDate = 0;
  qint64 cutoffDate = 0;
  qint64 gradingDueDate = 0;
  QString submissionStatus;
  QString gradingStatus;
  bool canEditSubmission = false;
  QString feedbackText;
  bool supportsFileSubmission = false;
  bool supportsOnlineTextSubmission = false;
  qint64 maxFileSubmissions = 0;
  qint64 maxSubmissionSizeBytes = 0;  // per file
  QList<MoodleAssignmentFile> submissionFiles;
  // The online text the submission holds now, as the site stored it (empty when none).
  QString onlineText;
  bool submissionDrafts = false;
  bool requiresSubmissionStatement = false;
  QString submissionStatement;
  bool teamSubmission = false;
  bool requireAllTeamMembersSubmit = false;
  bool preventSubmissionNotInGroup = false;
  qint64 timeLimitSeconds = 0;
  bool submissionsEnabled = false;
  bool submissionLocked = false;
  bool canFinalizeSubmission = false;
  qint64 forumId = 0;
  QString forumName;
  QString forumIntro;
  QList<MoodleForumDiscussion> discussions;  // at most 10
  bool canStartDiscussion = false;
  QString mediasiteUrl;
  QStringList notes;
};

MoodleAssignmentFile parseAssignmentFile(const Json& object);
MoodleForumDiscussion parseForumDiscussion(const Json& object);
QList<MoodleForumDiscussion> parseForumDiscussions(const Json& value);
// The value when it is an object, else an empty object.
Json readObjectOrEmpty(const Json& value);

// Raises MoodleApiException; a member of the wrong JSON type raises FormatError.
QCoro::Task<LernioActivityDetail> loadActivityDetail(MoodleClient& client, LernioActivityItem item, QString token);
// The session's load: "请先登录后查看详情。" without a login record, else an idempotent runLernioCall.
QCoro::Task<LernioActivityDetail> loadActivityDetailFor(SchoolSessionController& controller, LernioActivityItem item);

// The assignment with that id (an empty object when the site lists none).
QCoro::Task<Json> loadAssignmentRecord(MoodleClient& client, qint64 assignmentId, qint64 courseId, QString token);
// {"lastattempt": object, "submission": object}.
QCoro::Task<Json> loadSubmissionStatus(MoodleClient& client, qint64 assignmentId, QString token);

std::optional<Json> assignmentConfigValue(const Json& assignment, const QString& plugin, const QString& name);
qint64 assignmentConfigInt(const Json& assignment, const QString& name);
bool isAssignmentPluginEnabled(const Json& assignment, const QString& plugin);
bool submissionHasPlugin(const Json& submission, const QString& type);
QList<MoodleAssignmentFile> readSubmissionFiles(const Json& submission);
// The submission's online text as stored ("onlinetext" plugin, first editor field) with its format; none
// when the submission has no such text.
struct SubmissionOnlineText {
  QString text;
  qint64 format = 1;
};
std::optional<SubmissionOnlineText> readSubmissionOnlineText(const Json& submission);
QString readSubmissionFeedbackText(const Json& submission);
// Where Moodle puts the grader's feedback: the status answer's top-level "feedback", whose "comments"
// plugin holds the comment in its editor fields (first non-blank text, trimmed, HTML kept).
QString readGraderFeedbackText(const Json& feedback);

// Pluginfile links of the site get the token (relative links too); others stay as they are.
QString tokenizePluginFileUrl(const MoodleClient& client, const QString& url, const QString& token);
QString rewritePluginFileLinks(const MoodleClient& client, const QString& html,
                               const QList<MoodleAssignmentFile>& attachments, const QString& token);
// UTF-8 percent-encoding that keeps A–Z a–z 0–9 - _ . ! ~ * ' ( ).
QString encodeUriComponent(const QString& text);

}  // namespace zota
