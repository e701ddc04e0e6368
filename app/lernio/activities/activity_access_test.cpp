#include "app/lernio/activities/activity_access.h"

#include "testing/school_session_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;
using testing::campus::FormFieldList;

const QString kChoice = QStringLiteral("m1:102:361:41:choice");
const QString kManualPage = QStringLiteral("m1:102:362:42:page");
const QString kSubmit = QStringLiteral("mod_choice_submit_choice_response");
const QString kOptions = QStringLiteral("mod_choice_get_choice_options");
const QString kUpdate = QStringLiteral("core_completion_update_activity_completion_status_manually");
const QString kStatuses = QStringLiteral("core_completion_get_activities_completion_status");

CampusJson option(qint64 id, const std::string& text, bool checked = false, bool disabled = false) {
  return {{"id", id}, {"text", text}, {"maxanswers", 0}, {"checked", checked}, {"disabled", disabled}};
}

class ActivityAccessTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    QCoro::Task<void> courses = controller->loadEnrolledCourses();
    zota::testing::runTask(std::move(courses));
    ASSERT_EQ(controller->courses().size(), 2);
    demoOptions = platform.choiceOptions(41);
  }

  CampusJson demoOptions;

  // The access check of the demo choice (course 102) straight through the client.
  std::optional<ActivityAccessCheck> check(const QString& kind, qint64 instance, QString& error, qint64 course = 102) {
    std::exception_ptr failure;
    auto result = runWithClock(checkActivityAccess(controller->moodleClient(), course, instance, kind,
                                                   controller->loginResult()->token),
                               failure);
    error = failureText(failure);
    return result;
  }

  std::optional<ActivityAccessCheck> choose(QList<qint64> ids, QString& error) {
    std::exception_ptr failure;
    auto result = runWithClock(submitChoice(*controller, kChoice, std::move(ids)), failure);
    error = failureText(failure);
    return result;
  }

  QString complete(const QString& reference, bool completed) {
    std::exception_ptr failure;
    auto wrapper = [](QCoro::Task<void> task) -> QCoro::Task<bool> {
      co_await std::move(task);
      co_return true;
    };
    runWithClock(wrapper(setManualCompletion(*controller, reference, completed)), failure);
    return failureText(failure);
  }
};

QCoro::Task<bool> wrapVoid(QCoro::Task<void> task) {
  co_await std::move(task);
  co_return true;
}

QList<qint64> checkedIds(const ActivityAccessCheck& check) {
  QList<qint64> ids;
  for (const MoodleChoiceOption& option : check.options) {
    if (option.checked) ids.append(option.id);
  }
  return ids;
}

TEST_F(ActivityAccessTest, ChoiceAccessReadsOptionsAndSettings) {
  QString error;
  const std::optional<ActivityAccessCheck> result = check(QStringLiteral(" Choice "), 41, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_TRUE(result->supported);
  EXPECT_TRUE(result->canAct);
  EXPECT_EQ(result->reasons, QString());
  ASSERT_EQ(result->options.size(), 3);
  EXPECT_EQ(result->options[0].text, QStringLiteral("周二下午 14:00"));
  EXPECT_TRUE(result->options[1].disabled);
  EXPECT_EQ(result->options[0].maxAnswers, 30);
  EXPECT_FALSE(result->allowMultiple);
  EXPECT_TRUE(result->allowUpdate);
  EXPECT_EQ(platform.lastFields(QStringLiteral("mod_choice_get_choices_by_courses")).value(3),
            (QPair<QString, QString>(QStringLiteral("courseids[0]"), QStringLiteral("102"))));
}

TEST_F(ActivityAccessTest, ChoiceReasonsStopTheAnswer) {
  QString error;
  // Already answered, no update allowed.
  platform.setChoiceOptions(41, CampusJson::array({option(411, "A", true), option(413, "B")}));
  CampusJson settings = {{"id", 41}, {"course", 102}, {"allowupdate", false}, {"allowmultiple", false}};
  platform.setHandler(QStringLiteral("mod_choice_get_choices_by_courses"), [&settings](const FormFieldList&) {
    return CampusJson{{"choices", CampusJson::array({settings})}, {"warnings", CampusJson::array()}};
  });
  std::optional<ActivityAccessCheck> result = check(QStringLiteral("choice"), 41, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_FALSE(result->canAct);
  EXPECT_EQ(result->reasons, QStringLiteral("该 Choice 已提交且不允许更新。"));

  // A warning of the options answer, the choice missing from the course's choices, and the answered option
  // (no settings: no update allowed), in that order.
  settings["id"] = 99;
  platform.faults().add(kOptions, CoursePlatformFault::of(CoursePlatformFault::Kind::warnings));
  result = check(QStringLiteral("choice"), 41, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_FALSE(result->canAct);
  EXPECT_TRUE(result->reasons.endsWith(QStringLiteral(" 未能确认该 Choice 的活动配置。 该 Choice 已提交且不允许更新。")))
      << result->reasons.toStdString();
  EXPECT_FALSE(result->reasons.startsWith(QStringLiteral("未能确认")));

  // 41 valid options, one without text (dropped): 40 shown, truncated.
  CampusJson many = CampusJson::array({option(1, "")});
  for (int i = 0; i < 41; ++i) many.push_back(option(500 + i, "Option " + std::to_string(i)));
  platform.setChoiceOptions(41, many);
  result = check(QStringLiteral("choice"), 41, error);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->options.size(), 40);
  EXPECT_EQ(result->options.front().id, 500);
  EXPECT_TRUE(result->optionsTruncated);
}

TEST_F(ActivityAccessTest, FeedbackLessonAndUnsupportedKinds) {
  QString error;
  // The demo feedback and lesson of course 102.
  std::optional<ActivityAccessCheck> result = check(QStringLiteral("feedback"), 51, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_TRUE(result->canAct);
  EXPECT_EQ(result->reasons, QStringLiteral("该 Feedback 使用匿名提交。"));
  EXPECT_EQ(platform.lastFields(QStringLiteral("mod_feedback_get_feedback_access_information")).mid(3),
            (FormFieldList{{QStringLiteral("feedbackid"), QStringLiteral("51")},
                           {QStringLiteral("courseid"), QStringLiteral("102")}}));
  result = check(QStringLiteral("lesson"), 61, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_TRUE(result->canAct);
  EXPECT_EQ(result->reasons, QString());
  EXPECT_FALSE(check(QStringLiteral("feedback"), 59, error));
  EXPECT_EQ(error, QStringLiteral("Can't find data record in database table feedback."));

  platform.setHandler(QStringLiteral("mod_feedback_get_feedback_access_information"), [](const FormFieldList&) {
    return CampusJson{{"cancomplete", true}, {"cansubmit", true}, {"isempty", true}, {"isopen", false},
                      {"isalreadysubmitted", true}, {"isanonymous", false},
                      {"warnings", CampusJson::array({{{"item", "feedback"}, {"warningcode", "1"}, {"message", "Closed soon"}}})}};
  });
  result = check(QStringLiteral("feedback"), 51, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_FALSE(result->canAct);
  EXPECT_EQ(result->reasons, QStringLiteral("该 Feedback 当前未开放。 该 Feedback 当前没有可回答项目。 该 Feedback 已提交。 Closed soon"));

  platform.setHandler(QStringLiteral("mod_lesson_get_lesson_access_information"), [](const FormFieldList&) {
    return CampusJson{{"canmanage", false}, {"firstpageid", 0}, {"preventaccessreasons", CampusJson::array()},
                      {"warnings", CampusJson::array()}};
  });
  result = check(QStringLiteral("LESSON"), 61, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_FALSE(result->canAct);
  EXPECT_EQ(result->reasons, QString());

  CampusJson reasons = CampusJson::array();
  for (int i = 0; i < 10; ++i) reasons.push_back({{"reason", "r"}, {"message", "<b>Closed</b> " + std::to_string(i)}});
  platform.setHandler(QStringLiteral("mod_lesson_get_lesson_access_information"), [reasons](const FormFieldList&) {
    return CampusJson{{"firstpageid", 7}, {"preventaccessreasons", reasons}, {"warnings", CampusJson::array()}};
  });
  result = check(QStringLiteral("lesson"), 61, error);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->canAct);
  EXPECT_TRUE(result->reasons.startsWith(QStringLiteral("Closed 0 Closed 1")));
  EXPECT_TRUE(result->reasons.endsWith(QStringLiteral("Closed 7")));

  EXPECT_FALSE(check(QStringLiteral("quiz"), 21, error));
  EXPECT_EQ(error, QStringLiteral("该活动类型没有受支持的访问检查。"));
  EXPECT_FALSE(check(QStringLiteral("choice"), 0, error));
  EXPECT_EQ(error, QStringLiteral("活动访问检查缺少有效的模块标识。"));
  EXPECT_EQ(platform.requestCount(kOptions), 0);
}

TEST_F(ActivityAccessTest, ChoiceSubmittedAndReadBack) {
  const int revision = controller->dataRevision();
  QString error;
  const std::optional<ActivityAccessCheck> result = choose({413}, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_EQ(checkedIds(*result), QList<qint64>{413});
  EXPECT_EQ(platform.requestCount(kSubmit), 1);
  EXPECT_EQ(platform.lastFields(kSubmit).mid(3),
            (FormFieldList{{QStringLiteral("choiceid"), QStringLiteral("41")},
                           {QStringLiteral("responses[0]"), QStringLiteral("413")}}));
  EXPECT_EQ(controller->dataRevision(), revision + 1);
}

TEST_F(ActivityAccessTest, ChoiceRefusalsSendAtMostOneWrite) {
  struct Case {
    const char* name;
    QList<qint64> ids;
    std::function<void(testing::campus::FakeCoursePlatform&)> script;
    QString error;
    int submits;
  };
  const auto noScript = [](testing::campus::FakeCoursePlatform&) {};
  const auto allowMultiple = [](testing::campus::FakeCoursePlatform& platform) {
    platform.setHandler(QStringLiteral("mod_choice_get_choices_by_courses"), [](const FormFieldList&) {
      return CampusJson{{"choices", CampusJson::array({{{"id", 41}, {"allowupdate", true}, {"allowmultiple", true}}})}};
    });
  };
  const Case cases[] = {
      {"repeated id", {411, 411}, noScript, QStringLiteral("Choice 选项标识无效。"), 0},
      {"empty list", {}, noScript, QStringLiteral("Choice 选项标识无效。"), 0},
      {"two without allowmultiple", {411, 413}, noScript, QStringLiteral("该 Choice 当前只允许选择一个选项。"), 0},
      {"disabled option", {412}, noScript, QStringLiteral("该 Choice 当前不允许提交所选选项。"), 0},
      {"unknown option", {999}, noScript, QStringLiteral("该 Choice 当前不允许提交所选选项。"), 0},
      {"warnings on the write", {411},
       [](testing::campus::FakeCoursePlatform& p) {
         p.faults().add(kSubmit, CoursePlatformFault::of(CoursePlatformFault::Kind::warnings));
       },
       QStringLiteral("Lernio 未接受 Choice 提交。"), 1},
      {"answers without the option", {411},
       [](testing::campus::FakeCoursePlatform& p) {
         p.setHandler(kSubmit, [](const FormFieldList&) {
           return CampusJson{{"answers", CampusJson::array({{{"id", 1}, {"optionid", 413}}})}};
         });
       },
       QStringLiteral("Choice 提交已返回，但选项尚未通过结果确认。"), 1},
      {"read-back mismatch", {411, 413},
       [allowMultiple](testing::campus::FakeCoursePlatform& p) {
         allowMultiple(p);
         p.setHandler(kSubmit, [](const FormFieldList&) {
           return CampusJson{{"answers", CampusJson::array({{{"optionid", 411}}, {{"optionid", "413"}}})}};
         });
       },
       QStringLiteral("Choice 提交已返回，但选项尚未通过回读确认。"), 1},
      {"transport failure", {411},
       [](testing::campus::FakeCoursePlatform& p) { p.faults().add(kSubmit, CoursePlatformFault::httpStatus(503)); },
       QStringLiteral("操作结果尚未确认，请先刷新 Lernio 状态，核对后再决定是否重新操作。"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.setHandler(kSubmit, nullptr);
    platform.setHandler(QStringLiteral("mod_choice_get_choices_by_courses"), nullptr);
    platform.setChoiceOptions(41, demoOptions);
    platform.faults().clear();
    c.script(platform);
    const int revision = controller->dataRevision();
    const int submitsBefore = platform.requestCount(kSubmit);
    const int optionReadsBefore = platform.requestCount(kOptions);
    QString error;
    EXPECT_FALSE(choose(c.ids, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(platform.requestCount(kSubmit) - submitsBefore, c.submits);
    if (c.error == QStringLiteral("Choice 选项标识无效。")) {
      EXPECT_EQ(platform.requestCount(kOptions), optionReadsBefore);
    }
    EXPECT_EQ(controller->dataRevision(), revision);
  }
}

TEST_F(ActivityAccessTest, TwoOptionsWhereTheChoiceAllowsThem) {
  platform.setHandler(QStringLiteral("mod_choice_get_choices_by_courses"), [](const FormFieldList&) {
    return CampusJson{{"choices", CampusJson::array({{{"id", 41}, {"allowupdate", true}, {"allowmultiple", 1}}})}};
  });
  QString error;
  const std::optional<ActivityAccessCheck> result = choose({413, 411}, error);
  ASSERT_TRUE(result) << error.toStdString();
  EXPECT_EQ(checkedIds(*result), (QList<qint64>{411, 413}));
  EXPECT_EQ(platform.lastFields(kSubmit).mid(4),
            (FormFieldList{{QStringLiteral("responses[0]"), QStringLiteral("413")},
                           {QStringLiteral("responses[1]"), QStringLiteral("411")}}));
}

TEST_F(ActivityAccessTest, ManualCompletionConfirmedByReadBack) {
  const int revision = controller->dataRevision();
  EXPECT_EQ(complete(kManualPage, true), QStringLiteral("<none>"));
  EXPECT_EQ(platform.completionStatuses(102)[2].value("state", -1), 1);
  EXPECT_EQ(platform.lastFields(kUpdate).mid(3),
            (FormFieldList{{QStringLiteral("cmid"), QStringLiteral("362")}, {QStringLiteral("completed"), QStringLiteral("1")}}));
  EXPECT_EQ(platform.lastFields(kStatuses).mid(3).value(0).second, QStringLiteral("102"));
  EXPECT_EQ(controller->dataRevision(), revision + 1);
  EXPECT_EQ(complete(kManualPage, false), QStringLiteral("<none>"));
  EXPECT_EQ(platform.completionStatuses(102)[2].value("state", -1), 0);
  EXPECT_EQ(controller->dataRevision(), revision + 2);
}

TEST_F(ActivityAccessTest, ManualCompletionRefusals) {
  const QString unconfirmed = QStringLiteral("Lernio 已返回，但完成状态尚未通过回读确认。");
  // Automatic completion: nothing is sent.
  EXPECT_EQ(complete(kChoice, true), QStringLiteral("该课程模块不支持手动完成状态。"));
  EXPECT_EQ(platform.requestCount(kUpdate), 0);

  const int revision = controller->dataRevision();
  // The site keeps the other state.
  platform.setHandler(kUpdate, [](const FormFieldList&) { return CampusJson{{"status", true}}; });
  EXPECT_EQ(complete(kManualPage, true), unconfirmed);
  // The module listed twice.
  platform.setHandler(kUpdate, nullptr);
  platform.setHandler(kStatuses, [](const FormFieldList&) {
    CampusJson status = {{"cmid", 362}, {"state", 1}, {"tracking", 1}};
    return CampusJson{{"statuses", CampusJson::array({status, status})}};
  });
  EXPECT_EQ(complete(kManualPage, true), unconfirmed);
  // A status false, or warnings, mean not accepted.
  platform.setHandler(kUpdate, [](const FormFieldList&) { return CampusJson{{"status", false}}; });
  EXPECT_EQ(complete(kManualPage, true), QStringLiteral("Lernio 未接受完成状态更新。"));
  platform.setHandler(kUpdate, nullptr);
  platform.faults().add(kUpdate, CoursePlatformFault::of(CoursePlatformFault::Kind::warnings));
  EXPECT_EQ(complete(kManualPage, true), QStringLiteral("Lernio 未接受完成状态更新。"));
  EXPECT_EQ(controller->dataRevision(), revision);
  EXPECT_EQ(platform.requestCount(kUpdate), 4);
}

TEST_F(ActivityAccessTest, SessionAccessCheckByModuleReference) {
  std::exception_ptr failure;
  std::optional<ActivityAccessCheck> result = runWithClock(checkActivityAccessFor(*controller, kChoice), failure);
  ASSERT_TRUE(result) << failureText(failure).toStdString();
  EXPECT_TRUE(result->canAct);
  EXPECT_EQ(result->options.size(), 3);

  controller->beginSignOut();
  controller->endSignOut();
  result = runWithClock(checkActivityAccessFor(*controller, kChoice), failure);
  EXPECT_FALSE(result);
  EXPECT_EQ(failureText(failure), QStringLiteral("请先登录后检查活动权限。"));
}

TEST_F(ActivityAccessTest, ChoiceWriteNeedsAChoiceModule) {
  const int before = platform.requestCount(kOptions);
  std::exception_ptr failure;
  EXPECT_FALSE(runWithClock(submitChoice(*controller, kManualPage, {411}), failure));
  EXPECT_EQ(failureText(failure), QStringLiteral("目标课程模块不是 Choice。"));
  EXPECT_EQ(platform.requestCount(kOptions), before);
  EXPECT_EQ(platform.requestCount(kSubmit), 0);
}

TEST_F(ActivityAccessTest, ATicketThatEndsBeforeTheWriteSendsNothing) {
  // While the module reference resolves, a silent re-login replaces the login record: the generation
  // stays, so the contents read counts, but the write's ticket is no longer current.
  const CampusJson contents = platform.courseContents(102);
  platform.setHandler(QStringLiteral("core_course_get_contents"), [&](const FormFieldList&) {
    controller->setLoginRecord(testing::kDemoUser, std::make_shared<const MoodleLoginResult>(*controller->loginResult()),
                               testing::kDemoPassword);
    return contents;
  });
  std::exception_ptr failure;
  EXPECT_FALSE(runWithClock(submitChoice(*controller, kChoice, {411}), failure));
  EXPECT_EQ(failureText(failure), QStringLiteral("登录状态已变化，请重新读取课程模块。"));
  EXPECT_FALSE(runWithClock(wrapVoid(setManualCompletion(*controller, kManualPage, true)), failure));
  EXPECT_EQ(failureText(failure), QStringLiteral("登录状态已变化，请重新读取课程模块。"));
  EXPECT_EQ(platform.requestCount(kOptions), 0);
  EXPECT_EQ(platform.requestCount(kSubmit), 0);
  EXPECT_EQ(platform.requestCount(kUpdate), 0);
}

TEST_F(ActivityAccessTest, WritesNeedTheSiteCapability) {
  CampusJson functions = CampusJson::array();
  functions.push_back({{"name", "core_webservice_get_site_info"}, {"version", "2024042200"}});
  functions.push_back({{"name", "core_enrol_get_users_courses"}, {"version", "2024042200"}});
  platform.setSiteMember(QStringLiteral("functions"), functions);
  signIn();
  QString error;
  EXPECT_FALSE(choose({411}, error));
  EXPECT_EQ(error, QStringLiteral("学校当前未开放 Choice 提交能力。"));
  EXPECT_EQ(complete(kManualPage, true), QStringLiteral("学校当前未开放手动完成状态更新。"));
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_course_get_contents")), 0);
}

}  // namespace
}  // namespace zota
