// Course-platform content in the shapes the assistant's tools hand on: windows of long texts cut by a UTF-8
// byte budget, the plain-text forms of questionnaires, quiz questions, forum discussions and posts, module
// files and lesson pages, the bounded records of quiz questions, discussions, files and choice options, and
// the dates of modules. Pure functions; any thread.
//
// Every text limit of a record is applied with collapseAndTruncate (lengths in UTF-16 code units).
#pragma once

#include "app/assistant/service/assistant_tool_results.h"
#include "app/base/instant.h"
#include "app/base/json_helpers.h"
#include "app/lernio/activities/activity_access.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/activities/quiz_question.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/course_data/course_data_reads.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zota {

inline constexpr qint64 kTextChunkDefaultBytes = 16000;

// The window of `text` from `offset` (UTF-16 code units) holding as many whole code points as fit in
// `maximumBytes` of UTF-8. FormatError "正文续读位置无效" for an offset outside 0 … length or on the second
// half of a surrogate pair.
AssistantTextChunk textChunk(const QString& text, qint64 offset, qint64 maximumBytes = kTextChunkDefaultBytes);
// What a source that could not be read gives: empty, state "unavailable", not source-complete.
AssistantTextChunk unavailableTextChunk();

// The text of an HTML fragment: its text nodes in document order, character references decoded, trimmed.
// Block elements and <br> end a line (one newline, never a blank line between them); inline elements join.
QString htmlFragmentToText(const QString& html);

// A module reference of the assistant's; StateError "Lernio 课程模块引用无效。" for any other text.
ModuleReference parseModuleRef(const QString& text);

// The questionnaire of a feedback activity ("items" of its web-service answer) as numbered plain text.
// FormatError "问卷题目格式无效。" when an item is not an object, "问卷选项格式无效。" for a malformed
// multiple-choice presentation.
QString questionnaireText(const Json& items);

// Plain-text forms the content reader pages through. Values are taken as they are, not cut.
QString quizQuestionText(const QuizQuestion& question);
QString discussionText(const MoodleForumDiscussion& discussion);
QString forumPostText(const MoodleForumPost& post);
QString moduleFileLine(qsizetype index, const MoodleModuleFile& file);
// One line of a lesson's page list: "id: title".
QString lessonPageLine(const Json& page);

// The budgets a whole quiz attempt may spend; only ever lowered, so the order of questions cannot raise them.
struct QuizQuestionBudgets {
  qint64 fields = 200;
  qint64 options = 400;
};
inline constexpr qsizetype kQuizQuestionsForAssistant = 40;
// The records of the questions (the caller passes at most 40), each field and option cut to its limit.
QList<AssistantQuizQuestion> quizQuestionsForAssistant(const QList<QuizQuestion>& questions,
                                                       QuizQuestionBudgets budgets = {});

// Discussion records: compact inside a module's activity, full for the activity tool.
AssistantForumDiscussion compactDiscussion(const MoodleForumDiscussion& row);
AssistantForumDiscussion fullDiscussion(const MoodleForumDiscussion& row);
AssistantSnapshotFile submissionFileContext(const MoodleAssignmentFile& file);
AssistantSnapshotFile moduleFileContext(const MoodleModuleFile& file);
AssistantChoiceOptionContext choiceOptionContext(const MoodleChoiceOption& option);

// None below 1 second; else that instant (UTC).
std::optional<Instant> dateTimeFromEpochSeconds(qint64 seconds);
// The first labelled date of the module whose data id + " " + label, lower-cased, contains one of the words
// and whose time is set; none without a module or such a date.
std::optional<Instant> moduleDateByWords(const MoodleModule* module, const QStringList& words);

// An activity's open ("allowsubmissionsfromdate"), due and close ("cutoffdate") times.
struct ActivityDates {
  std::optional<Instant> openAt;
  std::optional<Instant> dueAt;
  std::optional<Instant> closeAt;
};
ActivityDates activityDates(const LernioActivityDetail& detail);

// The small matchers of the module and content tools. Type names compare trimmed and lower-cased for the
// module tool, exactly for the content tool.
enum class ModuleTypeMatch { normalized, exact };
// None when the row is not the referenced module; else the row's user-visible flag.
std::optional<bool> moduleMatchesReference(const MoodleModule& row, const ModuleReference& reference,
                                           ModuleTypeMatch typeMatch);
bool courseMatchesReference(const MoodleCourse& course, const ModuleReference& reference);
bool moduleMatchesActivityItem(const MoodleModule& row, const LernioActivityItem& item);

}  // namespace zota
