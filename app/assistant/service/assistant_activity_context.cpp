#include "app/assistant/service/assistant_activity_context.h"

#include "app/assistant/service/assistant_json_fields.h"

namespace zota {

Json contextIdJson(const AssistantContextId& id) { return id ? jsonOf(QString::number(*id)) : Json(""); }

Json contextDateJson(QDate date) {
  const int year = date.year();
  QString text = year < 0 ? QStringLiteral("-%1").arg(-year, 4, 10, QLatin1Char('0'))
                          : QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
  text += QStringLiteral("-%1-%2").arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'));
  return jsonOf(text);
}

Json AssistantSnapshotFile::toJson() const {
  Json json = Json::object();
  json["name"] = jsonOf(name);
  json["mime_type"] = jsonOf(mimeType);
  json["size_bytes"] = sizeBytes;
  if (modifiedAt) json["modified_at"] = jsonOf(*modifiedAt);
  json["author"] = jsonOf(author);
  return json;
}

Json AssistantForumDiscussion::toJson() const {
  Json json = Json::object();
  json["discussion_id"] = contextIdJson(discussionId);
  json["subject"] = jsonOf(subject);
  json["message_preview"] = jsonOf(messagePreview);
  json["author"] = jsonOf(author);
  if (modifiedAt) json["modified_at"] = jsonOf(*modifiedAt);
  json["reply_count"] = replyCount;
  json["pinned"] = pinned;
  json["locked"] = locked;
  return json;
}

Json AssistantActivityContext::toJson() const {
  Json json = Json::object();
  json["item_id"] = contextIdJson(itemId);
  json["course_id"] = contextIdJson(courseId);
  json["course_module_id"] = contextIdJson(courseModuleId);
  json["instance_id"] = contextIdJson(instanceId);
  json["activity_type"] = jsonOf(activityType);
  json["title"] = jsonOf(title);
  json["course_name"] = jsonOf(courseName);
  json["summary"] = jsonOf(summary);
  if (openAt) json["open_at"] = jsonOf(*openAt);
  if (dueAt) json["due_at"] = jsonOf(*dueAt);
  if (closeAt) json["close_at"] = jsonOf(*closeAt);
  json["submission_status"] = jsonOf(submissionStatus);
  json["can_edit_submission"] = canEditSubmission;
  json["supports_file_submission"] = supportsFileSubmission;
  json["supports_online_text_submission"] = supportsOnlineTextSubmission;
  json["max_file_submissions"] = maxFileSubmissions;
  json["max_submission_size_bytes"] = maxSubmissionSizeBytes;
  json["max_submission_size_scope"] = "per_file";
  json["files"] = contextListJson(files);
  json["grading_status"] = jsonOf(gradingStatus);
  json["feedback_summary"] = jsonOf(feedbackSummary);
  json["submission_files"] = contextListJson(submissionFiles);
  json["forum_id"] = contextIdJson(forumId);
  json["forum_discussions"] = contextListJson(forumDiscussions);
  json["can_start_discussion"] = canStartDiscussion;
  json["submission_drafts"] = submissionDrafts;
  json["requires_submission_statement"] = requiresSubmissionStatement;
  json["team_submission"] = teamSubmission;
  json["require_all_team_members_submit"] = requireAllTeamMembersSubmit;
  json["prevent_submission_not_in_group"] = preventSubmissionNotInGroup;
  json["time_limit_seconds"] = timeLimitSeconds;
  json["submissions_enabled"] = submissionsEnabled;
  json["submission_locked"] = submissionLocked;
  json["can_finalize_submission"] = canFinalizeSubmission;
  return json;
}

Json AssistantQuizField::toJson() const {
  Json json = Json::object();
  json["name"] = jsonOf(name);
  json["kind"] = jsonOf(kind);
  json["label"] = jsonOf(label);
  json["current_values"] = jsonOf(currentValues);
  Json list = Json::array();
  for (const AssistantQuizFieldOption& option : options) {
    Json entry = Json::object();
    entry["value"] = jsonOf(option.value);
    entry["label"] = jsonOf(option.label);
    list.push_back(std::move(entry));
  }
  json["options"] = std::move(list);
  json["max_length"] = maxLength;
  json["multiple"] = multiple;
  return json;
}

Json AssistantQuizQuestion::toJson() const {
  Json json = Json::object();
  json["slot"] = slot;
  json["number"] = jsonOf(number);
  json["type"] = jsonOf(type);
  json["prompt"] = jsonOf(prompt);
  json["status"] = jsonOf(status);
  json["fields"] = contextListJson(fields);
  return json;
}

Json AssistantQuizAttemptContext::toJson() const {
  Json json = Json::object();
  json["item_id"] = contextIdJson(itemId);
  json["quiz_id"] = quizId;
  json["attempt_id"] = attemptId;
  json["state"] = jsonOf(state);
  json["can_start"] = canStart;
  json["can_save"] = canSave;
  json["can_finish"] = canFinish;
  json["access_message"] = jsonOf(accessMessage);
  json["questions"] = contextListJson(questions);
  json["truncated"] = truncated;
  return json;
}

}  // namespace zota
