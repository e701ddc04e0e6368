#include "app/assistant/service/assistant_action.h"

#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/assistant_test_support.h"
#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace assistant_test;

const Json kOpenPage = json(R"({"type": "open_page", "title": "打开页面", "requires_confirmation": false})");
const Json kCompletion = json(
    R"({"type": "set_lernio_completion", "title": "完成", "requires_confirmation": true,
        "target_id": "m1:1:2:3:page", "lernio_completed": true})");
const Json kChoice = json(
    R"({"type": "submit_lernio_choice", "title": "选择", "requires_confirmation": true,
        "target_id": "m1:1:2:3:choice", "choice_option_ids": ["7"]})");

TEST(AssistantActionTest, RefusesInTheOrderOfTheChecks) {
  const struct {
    Json base;
    const char* changes;
    const char16_t* error;  // nullptr: accepted
  } cases[] = {
      {kOpenPage, R"({})", nullptr},
      {kOpenPage, R"({"type": "compose_email"})", nullptr},
      {kOpenPage, R"({"type": "composeEmail"})", u"不支持的Kiwo动作：composeEmail"},
      {kOpenPage, R"({"type": 3, "requires_confirmation": "yes"})", u"不支持的Kiwo动作：3"},
      {kOpenPage, R"({"type": null})", u"不支持的Kiwo动作：null"},
      {kOpenPage, R"({"requires_confirmation": null, "title": null})", u"Kiwo服务响应布尔字段格式无效。"},
      {kOpenPage, R"({"target_id": 7})", u"Kiwo服务响应文本字段格式无效。"},
      {kOpenPage, R"({"lernio_completed": true})", u"Kiwo Lernio 动作字段无效。"},
      {kOpenPage, R"({"lernio_completed": null})", nullptr},
      {kOpenPage, R"({"lernio_completed": "true"})", u"Kiwo服务响应布尔字段格式无效。"},
      {kOpenPage, R"({"choice_option_ids": ["1"]})", u"Kiwo Lernio 动作字段无效。"},
      {kOpenPage, R"({"choice_option_ids": []})", nullptr},
      // Completion.
      {kCompletion, R"({})", nullptr},
      {kCompletion, R"({"requires_confirmation": false})", u"Kiwo完成状态动作无效。"},
      {kCompletion, R"({"lernio_completed": null})", u"Kiwo完成状态动作无效。"},
      {kCompletion, R"({"target_id": "m1:1:2:3:choice"})", nullptr},
      {kCompletion, R"({"target_id": "m1:1:2:3:page\n"})", u"Kiwo完成状态动作无效。"},
      {kCompletion, R"({"target_id": "m1:01:2:3:page"})", u"Kiwo完成状态动作无效。"},
      {kCompletion, R"({"target_id": "m1:1:2:3:Page"})", u"Kiwo完成状态动作无效。"},
      {kCompletion, R"({"target_id": "m1:123456789012345678901:2:3:page"})", u"Kiwo完成状态动作无效。"},
      {kCompletion, R"({"choice_option_ids": ["1"]})", u"Kiwo完成状态动作无效。"},
      // Choice.
      {kChoice, R"({})", nullptr},
      {kChoice, R"({"choice_option_ids": ["7", " 7 "]})", u"Kiwo字符串列表包含重复项。"},
      {kChoice, R"({"choice_option_ids": ["07"]})", u"Kiwo Choice 选项标识无效。"},
      {kChoice, R"({"choice_option_ids": ["7\n"]})", nullptr},  // trimmed by the list reader
      {kChoice, R"({"choice_option_ids": ["7x"]})", u"Kiwo Choice 选项标识无效。"},
      {kChoice, R"({"choice_option_ids": [" "]})", u"Kiwo字符串列表格式无效。"},
      {kChoice, R"({"choice_option_ids": [7]})", u"Kiwo字符串列表格式无效。"},
      {kChoice, R"({"choice_option_ids": []})", u"Kiwo Choice 提交动作无效。"},
      {kChoice, R"({"target_id": "m1:1:2:3:page"})", u"Kiwo Choice 提交动作无效。"},
      {kChoice, R"({"target_id": "m1:1:2:3:choice\n"})", u"Kiwo Choice 提交动作无效。"},
      {kChoice, R"({"lernio_completed": false})", u"Kiwo Choice 提交动作无效。"},
      {kChoice, R"({"requires_confirmation": false})", u"Kiwo Choice 提交动作无效。"},
      // Scope, then title, then the other fields.
      {kOpenPage, R"({"type": "open_course", "course_file_scope": "all"})", u"Kiwo课程文件动作范围无效。"},
      {kOpenPage, R"({"type": "open_course", "course_file_scope": ""})", nullptr},
      {kOpenPage, R"({"course_file_scope": "pdf", "title": null})", u"不支持的课程文件范围：pdf"},
      {kOpenPage, R"({"title": " ", "url": 1})", u"Kiwo服务响应缺少必要文本字段。"},
      {kOpenPage, R"({"mail_uid": 0})", u"Kiwo服务响应数字字段格式无效。"},
      {kOpenPage, R"({"mail_uid": 1.0})", u"Kiwo服务响应数字字段格式无效。"},
      {kOpenPage, R"({"ta_start_minutes": 0, "ta_expected_entry_revision": 0})", nullptr},
      {kOpenPage, R"({"ta_end_minutes": 0})", u"Kiwo服务响应数字字段格式无效。"},
      {kOpenPage, R"({"expires_at": "tomorrow"})", u"Kiwo服务响应时间字段格式无效。"},
      {kOpenPage, R"({"notification_at": "2024-03-01T08:00:00"})", u"Kiwo服务响应时间字段缺少时区。"},
      {kOpenPage, R"({"quiz_responses": {}})", u"Kiwo服务响应列表格式无效。"},
      {kOpenPage, R"({"quiz_responses": [1]})", u"Kiwo服务响应格式无效。"},
      {kOpenPage, R"({"quiz_responses": [{"slot": 0, "field_name": "a", "value": "b"}]})", u"Kiwo测验答案格式无效。"},
      {kOpenPage, R"({"quiz_responses": [{"slot": 10001, "field_name": "a", "value": "b"}]})", u"Kiwo测验答案格式无效。"},
      {kOpenPage, R"({"quiz_responses": [{"slot": 1.0, "field_name": "a", "value": "b"}]})",
       u"Kiwo服务响应数字字段格式无效。"},
      {kOpenPage, R"({"quiz_responses": [{"slot": 1, "field_name": " ", "value": "b"}]})",
       u"Kiwo服务响应缺少必要文本字段。"},
  };
  for (const auto& c : cases) {
    const Json action = with(c.base, json(c.changes));
    const QString expected = c.error ? QString::fromUtf16(c.error) : QString();
    EXPECT_EQ(refusal([&] { actionFromJson(action); }), expected) << action.dump();
  }
}

TEST(AssistantActionTest, QuizValuesAreCountedInUtf16Units) {
  const auto responses = [](const QString& value) {
    Json response = json(R"({"slot": 1, "field_name": "q1:1_answer"})");
    response["value"] = jsonOf(value);
    Json action = kOpenPage;
    action["quiz_responses"] = Json::array({response});
    return action;
  };
  EXPECT_EQ(refusal([&] { actionFromJson(responses(QString(4000, u'x'))); }), QString());
  EXPECT_EQ(refusal([&] { actionFromJson(responses(QString(4001, u'x'))); }), QStringLiteral("Kiwo测验答案格式无效。"));
  QString emoji;
  for (int i = 0; i < 2001; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");  // 4002 units
  EXPECT_EQ(refusal([&] { actionFromJson(responses(emoji)); }), QStringLiteral("Kiwo测验答案格式无效。"));
  EXPECT_EQ(refusal([&] { actionFromJson(with(kOpenPage, json(R"({"quiz_responses": [{"slot": 1,
      "field_name": "f", "value": "   "}]})"))); }),
            QStringLiteral("Kiwo服务响应缺少必要文本字段。"));
}

TEST(AssistantActionTest, ScopesAndTimesReadAsTheyAreMeant) {
  const AssistantAction batch = actionFromJson(with(kOpenPage, json(R"({"type": "batch_download_course_files"})")));
  EXPECT_EQ(batch.courseFileScope, AssistantCourseFileScope::all);
  EXPECT_EQ(actionToJson(batch)["course_file_scope"], "all");

  const AssistantAction course = actionFromJson(with(kOpenPage, json(R"({"type": "open_course"})")));
  EXPECT_EQ(actionToJson(course)["course_file_scope"], "");
  EXPECT_EQ(actionFromJson(actionToJson(course)).courseFileScope, std::nullopt);

  const AssistantAction reminder =
      actionFromJson(with(kOpenPage, json(R"({"notification_at": "2024-03-01T16:00:00+08:00", "ta_week_start": ""})")));
  EXPECT_EQ(reminder.notificationAt, parseIsoInstant(u"2024-03-01T08:00:00Z"));
  EXPECT_EQ(reminder.taWeekStart, std::nullopt);
  EXPECT_EQ(actionFromJson(with(kOpenPage, json(R"({"notification_at": ""})"))).notificationAt, std::nullopt);
  // The url is data: a script URL is carried, never opened here.
  EXPECT_EQ(actionFromJson(with(kOpenPage, json(R"j({"url": "javascript:alert(1)"})j"))).url,
            QStringLiteral("javascript:alert(1)"));
}

TEST(AssistantActionTest, WritesEachKeyByItsRule) {
  AssistantAction action = actionFromJson(kOpenPage);
  EXPECT_EQ(keysOf(actionToJson(action)), QStringLiteral("type,title,requires_confirmation,target_id,url,recipient,subject,body,"
                                            "place_query,action_id,session_owner,target_identity,mail_folder,"
                                            "mail_part_id,attachment_name,course_file_scope,ta_title,ta_location,"
                                            "ta_repeat_type,notification_title,notification_body,quiz_responses,"
                                            "choice_option_ids"));

  action.mailMode = QStringLiteral("reply");
  action.expiresAt = parseIsoInstant(u"2024-03-01T08:00:00Z");
  action.mailUid = 1;
  action.mailboxUidValidity = 2;
  action.scheduleKind = QStringLiteral("ta");
  action.scheduleCourseKey = QStringLiteral("k");
  action.taWeekday = 1;
  action.taStartMinutes = 0;
  action.taEndMinutes = 60;
  action.taWeekStart = action.expiresAt;
  action.taExpectedEntryRevision = 0;
  action.taExpectedCollectionRevision = 0;
  action.scheduleDate = QStringLiteral("2024-03-01");
  action.scheduleView = QStringLiteral("day");
  action.notificationAt = action.expiresAt;
  action.quizAttemptId = 3;
  action.lernioCompleted = false;
  action.uploadFiles.append(AssistantOutgoingAttachment{});  // never written
  EXPECT_EQ(keysOf(actionToJson(action)),
            QStringLiteral("type,title,requires_confirmation,target_id,url,recipient,mail_mode,subject,body,"
                           "place_query,action_id,session_owner,target_identity,expires_at,mail_uid,mail_folder,"
                           "mailbox_uid_validity,mail_part_id,attachment_name,course_file_scope,schedule_kind,"
                           "schedule_course_key,ta_title,ta_location,ta_weekday,ta_start_minutes,ta_end_minutes,"
                           "ta_repeat_type,ta_week_start,ta_expected_entry_revision,ta_expected_collection_revision,"
                           "notification_title,notification_body,schedule_date,schedule_view,notification_at,"
                           "quiz_attempt_id,quiz_responses,lernio_completed,choice_option_ids"));
}

TEST(AssistantActionTest, GoldenActionsRoundTripByteForByte) {
  const QByteArray bytes = goldenBytes("actions.json");
  const Json list = parseJson(bytes);
  ASSERT_TRUE(list.is_array());
  Json written = Json::array();
  for (const Json& entry : list) written.push_back(actionToJson(actionFromJson(entry)));
  EXPECT_EQ(goldenLayout(written), bytes);
  EXPECT_EQ(toJsonBytes(written), toJsonBytes(list));

  const AssistantAction ta = actionFromJson(list.at(0));
  EXPECT_EQ(ta.type, AssistantActionType::addTaCourse);
  EXPECT_EQ(ta.taStartMinutes, 0);
  EXPECT_EQ(ta.taExpectedCollectionRevision, 17);
  const AssistantAction quiz = actionFromJson(list.at(2));
  ASSERT_EQ(quiz.quizResponses.size(), 2);
  EXPECT_EQ(quiz.quizResponses[1].value, QStringLiteral(" O(n log n) "));  // taken as sent
}

}  // namespace
}  // namespace zota
