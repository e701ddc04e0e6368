/*
 * Turns the site's login answer into a MoodleSiteInfo and derives capabilities from it through a
 * fixed table of rules. parseSiteInfo fills the function and feature maps and the two file flags.
 * supportsCapability then finds the rule at the enum value's position and checks the capability it
 * builds on, the site flag and the function groups, in that order. The table must therefore list
 * its rules in the order of the enum, because nothing compares the names. After parsing, the site
 * information is only read.
 */
#include "app/lernio/client/moodle_site_info.h"

#include "app/lernio/client/moodle_json_readers.h"

#include <optional>
#include <vector>

namespace zota {

namespace {

using Capability = MoodleNormalizedCapability;

// Null becomes an empty text, and a version sent as a number keeps its digits as text.
QString trimmedTextForm(const Json& value) { return textFormOf(value).value_or(QString()).trimmed(); }

// Booleans need their own step, because readIntLoose gives 0 for true.
qint64 readFeatureValue(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return readIntLoose(value);
}

enum class SiteFlag { none, downloadFiles, uploadFiles, completionEnabled };

// One capability: an earlier capability it builds on, a site flag, and groups of functions of which every
// group needs at least one offered member.
struct CapabilityRule {
  // Serves only for the text form of the capability. Lookups go by position.
  const char* name;
  // Must name an earlier rule, so that following these links in supportsCapability comes to an
  // end.
  std::optional<Capability> builtOn;
  SiteFlag flag;
  // The outer list means "and", the inner one "or".
  std::vector<std::vector<const char*>> groups;
};

// Built on the first call and shared afterwards. A new capability needs its rule at the same
// position as its enum value, otherwise it and those after it would be judged by the wrong rule.
const std::vector<CapabilityRule>& capabilityRules() {
  static const std::vector<CapabilityRule> rules = {
      {"courseCatalogRead", {}, SiteFlag::none, {{"core_enrol_get_users_courses"}, {"core_course_get_contents"}}},
      {"moduleMetadataRead", {}, SiteFlag::none,
       {{"core_course_get_course_module", "core_course_get_course_module_by_instance"}}},
      {"fileDownload", {}, SiteFlag::downloadFiles, {{"core_course_get_contents"}, {"core_files_get_files"}}},
      {"fileUpload", {}, SiteFlag::uploadFiles, {{"core_files_get_unused_draft_itemid"}}},
      {"completionRead", {}, SiteFlag::completionEnabled, {{"core_completion_get_activities_completion_status"}}},
      {"completionManualWrite", Capability::completionRead, SiteFlag::none,
       {{"core_completion_update_activity_completion_status_manually"}}},
      {"gradesRead", {}, SiteFlag::none, {{"gradereport_user_get_grade_items"}}},
      {"assignmentRead", {}, SiteFlag::none, {{"mod_assign_get_assignments"}, {"mod_assign_get_submission_status"}}},
      {"assignmentDraftWrite", Capability::assignmentRead, SiteFlag::none, {{"mod_assign_save_submission"}}},
      {"assignmentFinalize", Capability::assignmentDraftWrite, SiteFlag::none, {{"mod_assign_submit_for_grading"}}},
      {"quizRead", {}, SiteFlag::none,
       {{"mod_quiz_get_user_attempts"},
        {"mod_quiz_get_quiz_access_information"},
        {"mod_quiz_get_attempt_access_information"},
        {"mod_quiz_get_attempt_data"}}},
      {"quizStart", Capability::quizRead, SiteFlag::none, {{"mod_quiz_start_attempt"}}},
      {"quizSave", Capability::quizRead, SiteFlag::none, {{"mod_quiz_save_attempt"}}},
      {"quizFinish", Capability::quizRead, SiteFlag::none, {{"mod_quiz_process_attempt"}}},
      {"quizReview", {}, SiteFlag::none,
       {{"mod_quiz_get_attempt_review"}, {"mod_quiz_get_combined_review_options"}}},
      {"forumRead", {}, SiteFlag::none,
       {{"mod_forum_get_forum_access_information"},
        {"mod_forum_get_discussion_posts"},
        {"mod_forum_get_forum_discussions_paginated", "mod_forum_get_forum_discussions"}}},
      {"forumWrite", Capability::forumRead, SiteFlag::none,
       {{"mod_forum_add_discussion"}, {"mod_forum_add_discussion_post"}}},
      {"choiceRead", {}, SiteFlag::none,
       {{"mod_choice_get_choices_by_courses"}, {"mod_choice_get_choice_options"}}},
      {"choiceWrite", Capability::choiceRead, SiteFlag::none, {{"mod_choice_submit_choice_response"}}},
      {"feedbackRead", {}, SiteFlag::none, {{"mod_feedback_get_feedback_access_information"}}},
      {"feedbackWrite", Capability::feedbackRead, SiteFlag::none,
       {{"mod_feedback_launch_feedback"}, {"mod_feedback_process_page"}}},
      {"lessonRead", {}, SiteFlag::none, {{"mod_lesson_get_lesson_access_information"}}},
      {"lessonWrite", Capability::lessonRead, SiteFlag::none,
       {{"mod_lesson_launch_attempt"}, {"mod_lesson_process_page"}, {"mod_lesson_finish_attempt"}}},
  };
  return rules;
}

bool flagHolds(const MoodleSiteInfo& info, SiteFlag flag) {
  switch (flag) {
    case SiteFlag::none:
      return true;
    case SiteFlag::downloadFiles:
      return info.downloadFiles;
    case SiteFlag::uploadFiles:
      return info.uploadFiles;
    case SiteFlag::completionEnabled: {
      // A feature the site does not list counts as switched off, just like one with the value 0.
      const auto it = info.advancedFeatures.find(QStringLiteral("enablecompletion"));
      return it != info.advancedFeatures.end() && it->second != 0;
    }
  }
  // Reached only by a value outside the enum, since each listed case returns above.
  return false;
}

}  // namespace

MoodleSiteInfo parseSiteInfo(const Json& answer) {
  MoodleSiteInfo info;
  for (const Json& function : readMapList(member(answer, "functions"))) {
    const QString name = trimmedTextForm(member(function, "name"));
    if (name.isEmpty()) continue;
    // When a name occurs twice, the later entry replaces the version. A function without a version
    // is still stored, with an empty text, and counts as offered.
    info.functions[name] = trimmedTextForm(member(function, "version"));
  }
  for (const Json& feature : readMapList(member(answer, "advancedfeatures"))) {
    const QString name = trimmedTextForm(member(feature, "name"));
    if (name.isEmpty()) continue;
    // A feature without a value is stored as 0, which flagHolds treats the same as a missing one.
    info.advancedFeatures[name] = readFeatureValue(member(feature, "value"));
  }
  info.release = trimmedTextForm(member(answer, "release"));
  info.version = trimmedTextForm(member(answer, "version"));
  info.downloadFiles = readSiteFlag(member(answer, "downloadfiles"));
  info.uploadFiles = readSiteFlag(member(answer, "uploadfiles"));
  return info;
}

bool readSiteFlag(const Json& value) {
  // The words are tried first because they have no integer reading. Other texts fall through to
  // the number: "2" is true, while "on" reads as 0 and so is false.
  if (value.is_string()) {
    const QString normal = trimmedTextForm(value).toLower();
    if (normal == u"true" || normal == u"yes") return true;
    if (normal == u"false" || normal == u"no") return false;
  }
  return readFeatureValue(value) != 0;
}

// The name has to match exactly, including case. Names were trimmed when the map was filled, but
// the argument is not trimmed here.
bool hasFunction(const MoodleSiteInfo& info, const QString& name) { return info.functions.count(name) > 0; }

// An empty list of names gives true.
bool hasAllFunctions(const MoodleSiteInfo& info, const QStringList& names) {
  for (const QString& name : names) {
    if (!hasFunction(info, name)) return false;
  }
  return true;
}

QString moodleNormalizedCapabilityText(MoodleNormalizedCapability capability) {
  // A value outside the table makes at throw instead of reading past the end.
  return QStringLiteral("MoodleNormalizedCapability.") +
         QString::fromLatin1(capabilityRules().at(static_cast<std::size_t>(capability)).name);
}

bool supportsCapability(const MoodleSiteInfo& info, MoodleNormalizedCapability capability) {
  const CapabilityRule& rule = capabilityRules().at(static_cast<std::size_t>(capability));
  // The check follows the whole chain: assignmentFinalize asks for assignmentDraftWrite, which
  // asks for assignmentRead. Conditions are inherited this way too, so completionManualWrite needs
  // "enablecompletion" although its own flag is none.
  if (rule.builtOn && !supportsCapability(info, *rule.builtOn)) return false;
  if (!flagHolds(info, rule.flag)) return false;
  // One group without an offered function is enough to refuse. For forumRead the first two groups
  // have a single function each, while the third is met by either the paginated or the plain
  // discussion list.
  for (const auto& group : rule.groups) {
    bool offered = false;
    for (const char* name : group) offered = offered || hasFunction(info, QString::fromLatin1(name));
    if (!offered) return false;
  }
  return true;
}

}  // namespace zota
