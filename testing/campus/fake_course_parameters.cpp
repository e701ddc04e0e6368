#include "testing/campus/fake_course_parameters.h"

#include <QRegularExpression>

#include <map>
#include <vector>

namespace zota::testing::campus {

namespace {

using Type = MoodleParameterType;

struct Parameter {
  const char* name;  // "courseids[]": every member of a list
  Type type;
};

// As the functions declare them on the site (external_function_parameters).
const std::map<QString, std::vector<Parameter>>& declaredParameters() {
  static const std::map<QString, std::vector<Parameter>> table = {
      {"core_enrol_get_users_courses", {{"userid", Type::integer}, {"returnusercount", Type::boolean}}},
      {"core_course_get_contents", {{"courseid", Type::integer}}},
      {"core_course_get_course_module", {{"cmid", Type::integer}}},
      {"core_course_get_course_module_by_instance", {{"instance", Type::integer}}},
      {"core_course_get_recent_courses",
       {{"userid", Type::integer}, {"limit", Type::integer}, {"offset", Type::integer}}},
      {"core_calendar_get_action_events_by_timesort",
       {{"timesortfrom", Type::integer},
        {"timesortto", Type::integer},
        {"aftereventid", Type::integer},
        {"limitnum", Type::integer},
        {"limittononsuspendedevents", Type::boolean},
        {"userid", Type::integer}}},
      {"core_completion_get_activities_completion_status", {{"courseid", Type::integer}, {"userid", Type::integer}}},
      {"core_completion_update_activity_completion_status_manually",
       {{"cmid", Type::integer}, {"completed", Type::boolean}}},
      {"gradereport_user_get_grade_items",
       {{"courseid", Type::integer}, {"userid", Type::integer}, {"groupid", Type::integer}}},
      {"mod_assign_get_assignments", {{"courseids[]", Type::integer}, {"includenotenrolledcourses", Type::boolean}}},
      {"mod_assign_get_submission_status",
       {{"assignid", Type::integer}, {"userid", Type::integer}, {"groupid", Type::integer}}},
      {"mod_assign_save_submission",
       {{"assignmentid", Type::integer},
        {"plugindata[files_filemanager]", Type::integer},
        {"plugindata[onlinetext_editor][format]", Type::integer},
        {"plugindata[onlinetext_editor][itemid]", Type::integer}}},
      {"mod_assign_submit_for_grading", {{"assignmentid", Type::integer}, {"acceptsubmissionstatement", Type::boolean}}},
      {"core_user_update_picture", {{"draftitemid", Type::integer}, {"delete", Type::boolean}, {"userid", Type::integer}}},
      {"mod_quiz_get_user_attempts",
       {{"quizid", Type::integer}, {"userid", Type::integer}, {"includepreviews", Type::boolean}}},
      {"mod_quiz_get_quiz_access_information", {{"quizid", Type::integer}}},
      {"mod_quiz_get_attempt_access_information", {{"quizid", Type::integer}, {"attemptid", Type::integer}}},
      {"mod_quiz_get_attempt_data", {{"attemptid", Type::integer}, {"page", Type::integer}}},
      {"mod_quiz_start_attempt", {{"quizid", Type::integer}, {"forcenew", Type::boolean}}},
      {"mod_quiz_save_attempt", {{"attemptid", Type::integer}}},
      {"mod_quiz_process_attempt",
       {{"attemptid", Type::integer}, {"finishattempt", Type::boolean}, {"timeup", Type::boolean}}},
      {"mod_quiz_get_attempt_review", {{"attemptid", Type::integer}, {"page", Type::integer}}},
      {"mod_quiz_get_combined_review_options", {{"quizid", Type::integer}, {"userid", Type::integer}}},
      {"mod_forum_get_forum_access_information", {{"forumid", Type::integer}}},
      {"mod_forum_get_discussion_posts",
       {{"discussionid", Type::integer}, {"includeinlineattachments", Type::boolean}}},
      {"mod_forum_get_forums_by_courses", {{"courseids[]", Type::integer}}},
      {"mod_forum_get_forum_discussions",
       {{"forumid", Type::integer},
        {"sortorder", Type::integer},
        {"page", Type::integer},
        {"perpage", Type::integer},
        {"groupid", Type::integer}}},
      {"mod_forum_get_forum_discussions_paginated",
       {{"forumid", Type::integer}, {"page", Type::integer}, {"perpage", Type::integer}}},
      {"mod_choice_get_choices_by_courses", {{"courseids[]", Type::integer}}},
      {"mod_choice_get_choice_options", {{"choiceid", Type::integer}}},
      {"mod_choice_submit_choice_response", {{"choiceid", Type::integer}, {"responses[]", Type::integer}}},
      {"mod_feedback_get_feedback_access_information", {{"feedbackid", Type::integer}, {"courseid", Type::integer}}},
      {"mod_feedback_get_items", {{"feedbackid", Type::integer}, {"courseid", Type::integer}}},
      {"mod_lesson_get_lesson_access_information", {{"lessonid", Type::integer}}},
      {"mod_lesson_get_pages", {{"lessonid", Type::integer}}},
      {"mod_lesson_get_page_data",
       {{"lessonid", Type::integer},
        {"pageid", Type::integer},
        {"review", Type::boolean},
        {"returncontents", Type::boolean}}},
      {"mod_page_get_pages_by_courses", {{"courseids[]", Type::integer}}},
  };
  return table;
}

bool matchesParameter(const QString& field, const char* declared) {
  const QLatin1StringView name(declared);
  if (!name.endsWith(QLatin1StringView("[]"))) return field == name;
  const QLatin1StringView list = name.chopped(2);
  if (!field.startsWith(list) || !field.endsWith(u']')) return false;
  const QStringView index = QStringView(field).mid(list.size());
  if (index.size() < 3 || index.front() != u'[') return false;
  for (const QChar c : index.mid(1, index.size() - 2)) {
    if (!c.isDigit()) return false;
  }
  return true;
}

}  // namespace

// Moodle takes a typed boolean, 0, 1, "0" or "1"; form text can only be the last two.
bool isValidMoodleBool(const QString& value) { return value == u"0" || value == u"1"; }

// Moodle casts to int and compares the text forms, so only the canonical decimal survives.
bool isValidMoodleInt(const QString& value) {
  static const QRegularExpression canonical(QStringLiteral("^(0|-?[1-9][0-9]{0,18})$"));
  if (!canonical.match(value).hasMatch()) return false;
  bool fits = false;
  value.toLongLong(&fits);
  return fits;
}

std::optional<MoodleParameterType> moodleParameterType(const QString& function, const QString& field) {
  const auto declared = declaredParameters().find(function);
  if (declared == declaredParameters().end()) return std::nullopt;
  for (const Parameter& parameter : declared->second) {
    if (matchesParameter(field, parameter.name)) return parameter.type;
  }
  return std::nullopt;
}

std::optional<QString> firstInvalidMoodleParameter(const QString& function, const QList<QPair<QString, QString>>& fields) {
  for (const auto& [name, value] : fields) {
    const std::optional<MoodleParameterType> type = moodleParameterType(function, name);
    if (!type) continue;
    const bool valid = *type == MoodleParameterType::boolean ? isValidMoodleBool(value) : isValidMoodleInt(value);
    if (!valid) return name;
  }
  return std::nullopt;
}

}  // namespace zota::testing::campus
