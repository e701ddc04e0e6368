#include "app/lernio/activities/activity_detail.h"

#include "testing/school_session_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::campus::FormFieldList;

const QString kModule = QStringLiteral("core_course_get_course_module");
const QString kByInstance = QStringLiteral("core_course_get_course_module_by_instance");
const QString kAssignments = QStringLiteral("mod_assign_get_assignments");
const QString kStatus = QStringLiteral("mod_assign_get_submission_status");

class ActivityDetailTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    base = server.baseUrl().toString();
    if (base.endsWith(u'/')) base.chop(1);
  }

  LernioActivityItem item(const QString& kind, qint64 courseId, qint64 instance, const QString& actionPath) {
    LernioActivityItem value;
    value.id = 7;
    value.name = QStringLiteral("Item name");
    value.activityKind = kind;
    value.moduleName = kind;
    value.courseId = courseId;
    value.instance = instance;
    value.actionUrl = actionPath.isEmpty() ? QString() : base + actionPath;
    return value;
  }

  std::optional<LernioActivityDetail> load(const LernioActivityItem& value, QString& error) {
    std::exception_ptr failure;
    auto result = runWithClock(loadActivityDetailFor(*controller, value), failure);
    error = failureText(failure);
    return result;
  }

  int assignmentCalls() const { return platform.requestCount(kAssignments) + platform.requestCount(kStatus); }

  QString token() const { return controller->loginResult()->token; }

  QString base;
};

TEST_F(ActivityDetailTest, DemoAssignment) {
  QString error;
  const std::optional<LernioActivityDetail> detail =
      load(item(QStringLiteral("assign"), 101, 11, QStringLiteral("/mod/assign/view.php?id=345")), error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->type, TimelineDetailType::assignment);
  EXPECT_EQ(detail->instance, 11);
  EXPECT_EQ(detail->title, QStringLiteral("Lab 3: Loops"));
  EXPECT_EQ(detail->dueDate, 1791244799);
  EXPECT_EQ(detail->submissionStatus, QStringLiteral("draft"));
  EXPECT_EQ(detail->gradingStatus, QStringLiteral("notgraded"));
  EXPECT_TRUE(detail->canEditSubmission);
  EXPECT_TRUE(detail->canFinalizeSubmission);
  EXPECT_TRUE(detail->supportsFileSubmission);
  EXPECT_FALSE(detail->supportsOnlineTextSubmission);
  EXPECT_EQ(detail->maxFileSubmissions, 3);
  EXPECT_EQ(detail->maxSubmissionSizeBytes, 10485760);
  EXPECT_TRUE(detail->requiresSubmissionStatement);
  EXPECT_EQ(detail->submissionStatement, QStringLiteral("This work is my own."));
  ASSERT_EQ(detail->submissionFiles.size(), 1);
  EXPECT_FALSE(detail->submissionFiles[0].fileUrl.contains(QStringLiteral("token=")));
  ASSERT_EQ(detail->introAttachments.size(), 1);
  const QString link = detail->introAttachments[0].fileUrl;
  EXPECT_EQ(link, base + QStringLiteral("/webservice/pluginfile.php/9345/mod_assign/introattachment/0/lab%203.pdf?token=") +
                      token());
  // Both spellings of the name with a space become the tokenised link.
  EXPECT_EQ(detail->introHtml.count(link), 2) << detail->introHtml.toStdString();
  EXPECT_FALSE(detail->introHtml.contains(QStringLiteral("@@PLUGINFILE@@")));
  EXPECT_EQ(detail->summary, QStringLiteral("Write the loop exercises. See lab 3.pdf and"));
  EXPECT_EQ(platform.lastFields(kModule).value(3).second, QStringLiteral("345"));
  EXPECT_EQ(platform.requestCount(kAssignments), 1);
}

TEST_F(ActivityDetailTest, FeedbackFromEitherShape) {
  const CampusJson partPlugin = {{"type", "feedback_comments"},
                                 {"editorfields", CampusJson::array({{{"name", "comments"}, {"text", " <p>Part</p> "}}})}};
  const CampusJson topLevel = {
      {"gradefordisplay", "80.00 / 100.00"},
      {"plugins", CampusJson::array({{{"type", "editpdf"}, {"fileareas", CampusJson::array()}},
                                     {{"type", "comments"},
                                      {"editorfields", CampusJson::array({{{"name", "comments"}, {"text", "  "}},
                                                                          {{"name", "comments"}, {"text", " <p>Top</p> "}}})}}})}};
  struct Case {
    const char* name;
    bool part;
    bool top;
    const char* feedback;
  };
  const Case cases[] = {
      {"the Part's shape", true, false, "<p>Part</p>"},
      {"Moodle's top-level feedback", false, true, "<p>Top</p>"},
      {"both: the Part's first", true, true, "<p>Part</p>"},
      {"neither", false, false, ""},
  };
  const CampusJson original = platform.activityData()["submissionstatus"]["11"];
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CampusJson status = original;
    if (row.part) status["lastattempt"]["submission"]["plugins"].push_back(partPlugin);
    status["feedback"] = row.top ? topLevel : CampusJson(nullptr);
    platform.activityData()["submissionstatus"]["11"] = status;
    QString error;
    const std::optional<LernioActivityDetail> detail =
        load(item(QStringLiteral("assign"), 101, 11, QStringLiteral("/mod/assign/view.php?id=345")), error);
    ASSERT_TRUE(detail) << error.toStdString();
    EXPECT_EQ(detail->feedbackText.toStdString(), row.feedback);
  }

  // The demo's graded assignment answers as Moodle does.
  QString error;
  const std::optional<LernioActivityDetail> graded =
      load(item(QStringLiteral("assign"), 101, 13, QStringLiteral("/mod/assign/view.php?id=349")), error);
  ASSERT_TRUE(graded) << error.toStdString();
  EXPECT_EQ(graded->gradingStatus, QStringLiteral("graded"));
  EXPECT_EQ(graded->feedbackText, QStringLiteral("<p>Clear screenshot, well done.</p>"));
}

TEST_F(ActivityDetailTest, InstanceResolution) {
  QString error;
  // No id in the link and no instance: no call at all.
  std::optional<LernioActivityDetail> detail = load(item(QStringLiteral("assign"), 101, 0, QString()), error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->notes, QStringList{QStringLiteral("未能识别作业实例 ID，暂无法获取提交状态。")});
  EXPECT_EQ(platform.requestCount(kModule) + platform.requestCount(kByInstance) + assignmentCalls(), 0);

  // The link's id names a forum: the item's instance is tried as course-module id (none), then as instance.
  detail = load(item(QStringLiteral("assign"), 101, 11, QStringLiteral("/mod/assign/view.php?id=340")), error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->instance, 11);
  EXPECT_EQ(platform.requestCount(kModule), 2);
  EXPECT_EQ(platform.lastFields(kModule).value(3).second, QStringLiteral("11"));
  EXPECT_EQ(platform.lastFields(kByInstance).mid(3),
            (FormFieldList{{QStringLiteral("module"), QStringLiteral("assign")}, {QStringLiteral("instance"), QStringLiteral("11")}}));

  // The link's id is the item's own id with a matching module name: the item's instance without a second call.
  LernioActivityItem own = item(QStringLiteral("assign"), 101, 11, QStringLiteral("/mod/assign/view.php?id=999"));
  own.id = 999;
  const int before = platform.requestCount(kModule);
  detail = load(own, error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->instance, 11);
  EXPECT_EQ(platform.requestCount(kModule), before + 1);
}

TEST_F(ActivityDetailTest, MissingAssignmentDegrades) {
  const QString note = QStringLiteral("该 Timeline 事件的作业记录在服务端不可用，已切换为安全降级展示。");
  QString error;
  // Assignment 12 has no submission status on the demo site: English message, then the Chinese site (code only).
  for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh_cn")}) {
    SCOPED_TRACE(language.toStdString());
    platform.setLanguage(language);
    const std::optional<LernioActivityDetail> detail =
        load(item(QStringLiteral("assign"), 102, 12, QStringLiteral("/mod/assign/view.php?id=360")), error);
    ASSERT_TRUE(detail) << error.toStdString();
    EXPECT_EQ(detail->notes, QStringList{note});
    EXPECT_EQ(detail->instance, 0);
    EXPECT_EQ(detail->title, QString());
  }
  // Other site errors pass.
  platform.setHandler(kStatus, [](const FormFieldList&) -> CampusJson {
    throw testing::campus::FakeCoursePlatformError{"required_capability_exception", "nopermissions",
                                                   "Sorry, but you do not currently have permissions to do that."};
  });
  EXPECT_FALSE(load(item(QStringLiteral("assign"), 102, 12, QStringLiteral("/mod/assign/view.php?id=360")), error));
  EXPECT_TRUE(error.contains(QStringLiteral("permissions"))) << error.toStdString();
}

TEST_F(ActivityDetailTest, EditingAndFinalisingFlags) {
  struct Case {
    const char* name;
    CampusJson assignmentChanges;
    std::string status;
    bool canEdit;
    bool canFinalize;
  };
  const Case cases[] = {
      {"individual draft", CampusJson::object(), "draft", true, true},
      {"team submission", {{"teamsubmission", 1}}, "draft", false, false},
      {"group only", {{"preventsubmissionnotingroup", "1"}}, "draft", false, false},
      {"time limit of 1 s", {{"timelimit", 1}}, "draft", false, false},
      {"no drafts", {{"submissiondrafts", 0}}, "draft", true, false},
      {"submitted", CampusJson::object(), "submitted", true, false},
      {"Draft in capitals", CampusJson::object(), "Draft", true, false},
  };
  const LernioActivityItem assignment = item(QStringLiteral("assign"), 101, 11, QStringLiteral("/mod/assign/view.php?id=345"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.setHandler(kAssignments, [&c](const FormFieldList&) {
      CampusJson a = {{"id", 11}, {"name", "A"}, {"submissiondrafts", 1}, {"teamsubmission", 0}, {"timelimit", 0}};
      a.update(c.assignmentChanges);
      return CampusJson{{"courses", CampusJson::array({{{"id", 101}, {"assignments", CampusJson::array({a})}}})}};
    });
    platform.setHandler(kStatus, [&c](const FormFieldList&) {
      return CampusJson{{"lastattempt",
                         {{"submission", {{"status", c.status}}},
                          {"submissionsenabled", true},
                          {"locked", false},
                          {"canedit", false},
                          {"caneditowner", true},
                          {"cansubmit", true}}}};
    });
    QString error;
    const std::optional<LernioActivityDetail> detail = load(assignment, error);
    ASSERT_TRUE(detail) << error.toStdString();
    EXPECT_EQ(detail->canEditSubmission, c.canEdit);
    EXPECT_EQ(detail->canFinalizeSubmission, c.canFinalize);
  }
}

TEST_F(ActivityDetailTest, AssignmentSearchAndTypeErrors) {
  // Not in the course's list: asked again without courses.
  int calls = 0;
  platform.setHandler(kAssignments, [&calls](const FormFieldList& fields) {
    ++calls;
    const bool filtered = fields.size() > 3;
    CampusJson a = {{"id", filtered ? 99 : 11}, {"name", filtered ? "Other" : "Found"}};
    return CampusJson{{"courses", CampusJson::array({{{"id", 101}, {"assignments", CampusJson::array({a})}}})}};
  });
  QString error;
  const LernioActivityItem assignment = item(QStringLiteral("assign"), 101, 11, QStringLiteral("/mod/assign/view.php?id=345"));
  std::optional<LernioActivityDetail> detail = load(assignment, error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->title, QStringLiteral("Found"));
  EXPECT_EQ(calls, 2);

  // A configuration "plugin" of another JSON type is a format error, not a degraded record.
  platform.setHandler(kAssignments, [](const FormFieldList&) {
    CampusJson a = {{"id", 11}, {"configs", CampusJson::array({{{"plugin", 5}, {"name", "enabled"}, {"value", "1"}}})}};
    return CampusJson{{"courses", CampusJson::array({{{"id", 101}, {"assignments", CampusJson::array({a})}}})}};
  });
  EXPECT_FALSE(load(assignment, error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("other: "))) << error.toStdString();
}

TEST_F(ActivityDetailTest, PluginFileLinks) {
  const MoodleClient& client = controller->moodleClient();
  const QString t = QStringLiteral("tok");
  struct Case {
    QString url;
    QString expected;
  };
  const QString file = base + QStringLiteral("/pluginfile.php/1/a.pdf");
  const Case cases[] = {
      {QStringLiteral("  "), QString()},
      {file, file + QStringLiteral("?token=tok")},
      {file + QStringLiteral("?forcedownload=1&forcedownload=2"), file + QStringLiteral("?forcedownload=1&token=tok")},
      {file + QStringLiteral("?token=kept"), file + QStringLiteral("?token=kept")},
      {file + QStringLiteral("?token=&x=1"), file + QStringLiteral("?token=tok&x=1")},
      {QStringLiteral("https://other.example/pluginfile.php/1/a.pdf"), QStringLiteral("https://other.example/pluginfile.php/1/a.pdf")},
      {QStringLiteral("/webservice/pluginfile.php/1/a.pdf"), QStringLiteral("/webservice/pluginfile.php/1/a.pdf?token=tok")},
      {base + QStringLiteral("/mod/page/view.php?id=1"), base + QStringLiteral("/mod/page/view.php?id=1")},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenizePluginFileUrl(client, c.url, t), c.expected) << c.url.toStdString();

  const QString html = QStringLiteral("<a href=\"") + file + QStringLiteral("\">x</a> <img src=\"HTTPS://other.example/pluginfile.php/2/b.png\"> "
                                                               "<a href=\"@@PLUGINFILE@@/left.txt\">y</a>");
  const QString rewritten = rewritePluginFileLinks(client, html, {}, t);
  EXPECT_TRUE(rewritten.contains(file + QStringLiteral("?token=tok\"")));
  EXPECT_TRUE(rewritten.contains(QStringLiteral("HTTPS://other.example/pluginfile.php/2/b.png\"")));
  EXPECT_TRUE(rewritten.contains(client.baseUrl() + QStringLiteral("/left.txt")));
  EXPECT_EQ(encodeUriComponent(QStringLiteral("a b(1)~!*'-_.é/")), QStringLiteral("a%20b(1)~!*'-_.%C3%A9%2F"));
}

TEST_F(ActivityDetailTest, ForumMediasiteAndGeneric) {
  // A site that lists neither the forums of a course nor paginated discussions.
  CampusJson functions = CampusJson::array();
  for (const char* name : {"core_webservice_get_site_info", "core_course_get_course_module", "core_course_get_contents",
                           "core_enrol_get_users_courses", "mod_forum_get_forum_access_information",
                           "mod_forum_get_forum_discussions"}) {
    functions.push_back({{"name", name}, {"version", "2022112809"}});
  }
  platform.setSiteMember(QStringLiteral("functions"), functions);
  signIn();
  QString error;
  std::optional<LernioActivityDetail> detail =
      load(item(QStringLiteral("forum"), 101, 1, QStringLiteral("/mod/forum/view.php?id=340")), error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->type, TimelineDetailType::forum);
  EXPECT_EQ(detail->instance, 0);
  EXPECT_EQ(detail->title, QString());
  EXPECT_EQ(detail->forumId, 1);
  // No forum list: the item's name stays.
  EXPECT_EQ(detail->forumName, QStringLiteral("Item name"));
  EXPECT_TRUE(detail->canStartDiscussion);
  // Both pinned, the newer first: the locked one, then the welcome.
  ASSERT_EQ(detail->discussions.size(), 2);
  EXPECT_EQ(detail->discussions[0].id, 802);
  EXPECT_TRUE(detail->discussions[0].pinned && detail->discussions[0].locked);
  EXPECT_EQ(detail->discussions[1].id, 801);
  EXPECT_FALSE(detail->discussions[1].locked);
  EXPECT_EQ(detail->discussions[1].messageText, QStringLiteral("The first lab starts on Monday ."));
  EXPECT_EQ(detail->discussions[1].author, QStringLiteral("Prof. Lin"));
  EXPECT_TRUE(detail->discussions[1].pinned);
  EXPECT_TRUE(detail->notes.isEmpty());
  EXPECT_EQ(platform.lastFields(QStringLiteral("mod_forum_get_forum_discussions")).mid(3),
            (FormFieldList{{QStringLiteral("forumid"), QStringLiteral("1")}, {QStringLiteral("sortorder"), QStringLiteral("-1")},
                           {QStringLiteral("page"), QStringLiteral("0")}, {QStringLiteral("perpage"), QStringLiteral("10")},
                           {QStringLiteral("groupid"), QStringLiteral("0")}}));

  platform.setHandler(QStringLiteral("mod_forum_get_forum_discussions"),
                      [](const FormFieldList&) { return CampusJson{{"discussions", CampusJson::array()}}; });
  detail = load(item(QStringLiteral("forum"), 101, 1, QStringLiteral("/mod/forum/view.php?id=340")), error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->notes, QStringList{QStringLiteral("当前没有可见讨论，或课程暂未发布讨论帖。")});

  detail = load(item(QStringLiteral("mediasite"), 101, 0, QStringLiteral("/mod/mediasite/view.php")), error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->type, TimelineDetailType::mediasite);
  EXPECT_EQ(detail->mediasiteUrl, base + QStringLiteral("/mod/mediasite/view.php"));
  EXPECT_EQ(detail->notes.size(), 2);

  const int before = platform.requestCount(kModule);
  detail = load(item(QStringLiteral("page"), 101, 6, QStringLiteral("/mod/page/view.php?id=347")), error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->type, TimelineDetailType::generic);
  EXPECT_EQ(detail->notes, QStringList{QStringLiteral("该事件类型暂未完全原生化，后续会继续搬运。")});
  EXPECT_EQ(platform.requestCount(kModule), before);
}

TEST_F(ActivityDetailTest, PaginatedDiscussionsWhereTheSiteOffersThem) {
  // The demo site offers the forum list and both discussion calls.
  QString error;
  const std::optional<LernioActivityDetail> detail =
      load(item(QStringLiteral("forum"), 101, 1, QStringLiteral("/mod/forum/view.php?id=340")), error);
  ASSERT_TRUE(detail) << error.toStdString();
  EXPECT_EQ(detail->forumName, QStringLiteral("Announcements"));
  EXPECT_EQ(detail->forumIntro, QStringLiteral("General news and announcements"));
  EXPECT_EQ(platform.lastFields(QStringLiteral("mod_forum_get_forum_discussions_paginated")).mid(3),
            (FormFieldList{{QStringLiteral("forumid"), QStringLiteral("1")}, {QStringLiteral("sortby"), QStringLiteral("timemodified")},
                           {QStringLiteral("sortdirection"), QStringLiteral("DESC")}, {QStringLiteral("page"), QStringLiteral("0")},
                           {QStringLiteral("perpage"), QStringLiteral("10")}}));
  EXPECT_EQ(detail->discussions.size(), 2);
}

TEST_F(ActivityDetailTest, NeedsASignedInSession) {
  controller->beginSignOut();
  controller->endSignOut();
  QString error;
  EXPECT_FALSE(load(item(QStringLiteral("assign"), 101, 11, QString()), error));
  EXPECT_EQ(error, QStringLiteral("请先登录后查看详情。"));
}

}  // namespace
}  // namespace zota
