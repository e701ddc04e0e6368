#include "app/lernio/client/moodle_site_info.h"

#include <gtest/gtest.h>

#include <set>

namespace zota {
namespace {

using Capability = MoodleNormalizedCapability;

Json siteJson(const char* text) { return Json::parse(text); }

MoodleSiteInfo siteWith(const std::set<QString>& functions, const Json& completion = Json(1),
                        bool downloadFiles = true, bool uploadFiles = true) {
  MoodleSiteInfo info;
  for (const QString& name : functions) info.functions[name] = QStringLiteral("2022112809");
  Json answer = Json::object();
  answer["advancedfeatures"] = Json::array();
  if (!completion.is_discarded()) answer["advancedfeatures"].push_back(Json{{"name", "enablecompletion"}, {"value", completion}});
  info.advancedFeatures = parseSiteInfo(answer).advancedFeatures;
  info.downloadFiles = downloadFiles;
  info.uploadFiles = uploadFiles;
  return info;
}

TEST(MoodleSiteInfoTest, ParsesFunctionsFeaturesAndTextsOfTheAnswer) {
  const MoodleSiteInfo info = parseSiteInfo(siteJson(R"({
    "functions": [
      {"name": " core_course_get_contents ", "version": " 2022112809 "},
      {"name": "mod_quiz_start_attempt"},
      {"version": "1"},
      {"name": "   ", "version": "1"},
      "not an object",
      {"name": 42, "version": 7},
      {"name": "core_course_get_contents", "version": "2023"}
    ],
    "advancedfeatures": [
      {"name": "a", "value": 3}, {"name": "b", "value": 2.9}, {"name": "c", "value": "5"},
      {"name": "d", "value": "x"}, {"name": "e", "value": true}, {"name": "f", "value": false},
      {"name": "g", "value": null}, {"name": " ", "value": 1}, {"value": 1}, {"name": "h"}
    ],
    "release": " 4.1.9 (Build: 20240212) ", "version": 2022112809,
    "sitename": "Lernio", "extra": {"kept": "by the site, ignored here"}
  })"));
  EXPECT_EQ(info.functions.size(), 3u);
  EXPECT_EQ(info.functions.at("core_course_get_contents"), "2023");  // a later entry replaces an earlier one
  EXPECT_EQ(info.functions.at("mod_quiz_start_attempt"), "");        // offered without a version
  EXPECT_EQ(info.functions.at("42"), "7");
  const std::map<QString, qint64> features{{"a", 3}, {"b", 2}, {"c", 5}, {"d", 0}, {"e", 1}, {"f", 0}, {"g", 0}, {"h", 0}};
  EXPECT_EQ(info.advancedFeatures, features);
  EXPECT_EQ(info.release, "4.1.9 (Build: 20240212)");
  EXPECT_EQ(info.version, "2022112809");
  EXPECT_FALSE(info.downloadFiles);
  EXPECT_FALSE(info.uploadFiles);
  EXPECT_TRUE(hasFunction(info, "mod_quiz_start_attempt"));
  EXPECT_FALSE(hasFunction(info, "mod_quiz_save_attempt"));
  EXPECT_TRUE(hasAllFunctions(info, {"mod_quiz_start_attempt", "42"}));
  EXPECT_FALSE(hasAllFunctions(info, {"mod_quiz_start_attempt", "mod_quiz_save_attempt"}));
  EXPECT_TRUE(hasAllFunctions(info, {}));

  const MoodleSiteInfo empty = parseSiteInfo(siteJson(R"({"functions": {"name": "x"}, "advancedfeatures": "no"})"));
  EXPECT_TRUE(empty.functions.empty());
  EXPECT_TRUE(empty.advancedFeatures.empty());
  EXPECT_EQ(empty.release, "");
}

TEST(MoodleSiteInfoTest, SiteFlagForms) {
  struct Case {
    const char* value;
    bool flag;
  };
  const Case cases[] = {
      {"\"yes\"", true},  {"\" YES \"", true}, {"\"true\"", true},  {"\"1\"", true},    {"1", true},
      {"2", true},        {"1.7", true},       {"true", true},      {"\"no\"", false},  {"\"false\"", false},
      {"\"0\"", false},   {"0", false},        {"0.4", false},      {"false", false},   {"\"maybe\"", false},
      {"\"\"", false},    {"null", false},     {"[1]", false},      {"{}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(readSiteFlag(siteJson(c.value)), c.flag) << c.value;
  EXPECT_TRUE(parseSiteInfo(siteJson(R"({"downloadfiles": "yes", "uploadfiles": 1})")).downloadFiles);
  EXPECT_TRUE(parseSiteInfo(siteJson(R"({"downloadfiles": "yes", "uploadfiles": 1})")).uploadFiles);
}

// Each row: the capability and the functions that are exactly enough for it on a site with every flag on.
struct CapabilityRow {
  Capability capability;
  const char* text;
  std::set<QString> enough;
  std::set<QString> alsoEnough;  // another minimal set where a row accepts alternatives; empty: none
};

const CapabilityRow kRows[] = {
    {Capability::courseCatalogRead, "courseCatalogRead", {"core_enrol_get_users_courses", "core_course_get_contents"}, {}},
    {Capability::moduleMetadataRead, "moduleMetadataRead", {"core_course_get_course_module"},
     {"core_course_get_course_module_by_instance"}},
    {Capability::fileDownload, "fileDownload", {"core_course_get_contents", "core_files_get_files"}, {}},
    {Capability::fileUpload, "fileUpload", {"core_files_get_unused_draft_itemid"}, {}},
    {Capability::completionRead, "completionRead", {"core_completion_get_activities_completion_status"}, {}},
    {Capability::completionManualWrite, "completionManualWrite",
     {"core_completion_get_activities_completion_status", "core_completion_update_activity_completion_status_manually"},
     {}},
    {Capability::gradesRead, "gradesRead", {"gradereport_user_get_grade_items"}, {}},
    {Capability::assignmentRead, "assignmentRead", {"mod_assign_get_assignments", "mod_assign_get_submission_status"}, {}},
    {Capability::assignmentDraftWrite, "assignmentDraftWrite",
     {"mod_assign_get_assignments", "mod_assign_get_submission_status", "mod_assign_save_submission"}, {}},
    {Capability::assignmentFinalize, "assignmentFinalize",
     {"mod_assign_get_assignments", "mod_assign_get_submission_status", "mod_assign_save_submission",
      "mod_assign_submit_for_grading"},
     {}},
    {Capability::quizRead, "quizRead",
     {"mod_quiz_get_user_attempts", "mod_quiz_get_quiz_access_information", "mod_quiz_get_attempt_access_information",
      "mod_quiz_get_attempt_data"},
     {}},
    {Capability::quizStart, "quizStart",
     {"mod_quiz_get_user_attempts", "mod_quiz_get_quiz_access_information", "mod_quiz_get_attempt_access_information",
      "mod_quiz_get_attempt_data", "mod_quiz_start_attempt"},
     {}},
    {Capability::quizSave, "quizSave",
     {"mod_quiz_get_user_attempts", "mod_quiz_get_quiz_access_information", "mod_quiz_get_attempt_access_information",
      "mod_quiz_get_attempt_data", "mod_quiz_save_attempt"},
     {}},
    {Capability::quizFinish, "quizFinish",
     {"mod_quiz_get_user_attempts", "mod_quiz_get_quiz_access_information", "mod_quiz_get_attempt_access_information",
      "mod_quiz_get_attempt_data", "mod_quiz_process_attempt"},
     {}},
    {Capability::quizReview, "quizReview", {"mod_quiz_get_attempt_review", "mod_quiz_get_combined_review_options"}, {}},
    {Capability::forumRead, "forumRead",
     {"mod_forum_get_forum_access_information", "mod_forum_get_discussion_posts",
      "mod_forum_get_forum_discussions_paginated"},
     {"mod_forum_get_forum_access_information", "mod_forum_get_discussion_posts", "mod_forum_get_forum_discussions"}},
    {Capability::forumWrite, "forumWrite",
     {"mod_forum_get_forum_access_information", "mod_forum_get_discussion_posts", "mod_forum_get_forum_discussions",
      "mod_forum_add_discussion", "mod_forum_add_discussion_post"},
     {}},
    {Capability::choiceRead, "choiceRead", {"mod_choice_get_choices_by_courses", "mod_choice_get_choice_options"}, {}},
    {Capability::choiceWrite, "choiceWrite",
     {"mod_choice_get_choices_by_courses", "mod_choice_get_choice_options", "mod_choice_submit_choice_response"}, {}},
    {Capability::feedbackRead, "feedbackRead", {"mod_feedback_get_feedback_access_information"}, {}},
    {Capability::feedbackWrite, "feedbackWrite",
     {"mod_feedback_get_feedback_access_information", "mod_feedback_launch_feedback", "mod_feedback_process_page"}, {}},
    {Capability::lessonRead, "lessonRead", {"mod_lesson_get_lesson_access_information"}, {}},
    {Capability::lessonWrite, "lessonWrite",
     {"mod_lesson_get_lesson_access_information", "mod_lesson_launch_attempt", "mod_lesson_process_page",
      "mod_lesson_finish_attempt"},
     {}},
};

TEST(MoodleSiteInfoTest, EachCapabilityNeedsExactlyItsFunctions) {
  ASSERT_EQ(std::size(kRows), std::size_t(kMoodleNormalizedCapabilityCount));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const CapabilityRow& row = kRows[i];
    SCOPED_TRACE(row.text);
    EXPECT_EQ(static_cast<std::size_t>(row.capability), i);
    EXPECT_EQ(moodleNormalizedCapabilityText(row.capability), QStringLiteral("MoodleNormalizedCapability.") + row.text);
    EXPECT_TRUE(supportsCapability(siteWith(row.enough), row.capability));
    if (!row.alsoEnough.empty()) {
      EXPECT_TRUE(supportsCapability(siteWith(row.alsoEnough), row.capability));
    }
    // Without any one function of the minimal set the capability is gone (alternatives aside).
    for (const QString& missing : row.enough) {
      std::set<QString> fewer = row.enough;
      fewer.erase(missing);
      EXPECT_FALSE(supportsCapability(siteWith(fewer), row.capability)) << missing.toStdString();
    }
  }
}

TEST(MoodleSiteInfoTest, SiteFlagsGateFilesAndCompletion) {
  const std::set<QString> files{"core_course_get_contents", "core_files_get_files", "core_files_get_unused_draft_itemid"};
  EXPECT_FALSE(supportsCapability(siteWith(files, Json(1), false, true), Capability::fileDownload));
  EXPECT_TRUE(supportsCapability(siteWith(files, Json(1), false, true), Capability::fileUpload));
  EXPECT_TRUE(supportsCapability(siteWith(files, Json(1), true, false), Capability::fileDownload));
  EXPECT_FALSE(supportsCapability(siteWith(files, Json(1), true, false), Capability::fileUpload));

  const std::set<QString> completion{"core_completion_get_activities_completion_status",
                                     "core_completion_update_activity_completion_status_manually"};
  Json absent(Json::value_t::discarded);
  for (const Json& off : {absent, Json(0), Json("0"), Json(false), Json("off")}) {
    EXPECT_FALSE(supportsCapability(siteWith(completion, off), Capability::completionRead)) << off.dump();
    EXPECT_FALSE(supportsCapability(siteWith(completion, off), Capability::completionManualWrite)) << off.dump();
  }
  for (const Json& on : {Json(1), Json("1"), Json(true), Json(2)}) {
    EXPECT_TRUE(supportsCapability(siteWith(completion, on), Capability::completionRead)) << on.dump();
    EXPECT_TRUE(supportsCapability(siteWith(completion, on), Capability::completionManualWrite)) << on.dump();
  }
}

}  // namespace
}  // namespace zota
