// The module, content and grades tools over a real school session on the fake course platform.
#include "app/assistant/agent/module_tools/lernio_module_tools.h"

#include "app/assistant/agent/client_tool_runner.h"
#include "app/assistant/agent/module_tools/module_reads.h"
#include "app/lernio/activities/quiz_attempt.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "testing/campus/fake_course_quizzes.h"
#include "testing/campus/fake_registry.h"
#include "testing/school_session_fixture.h"

#include <QGeoPositionInfoSource>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;
using testing::campus::FakeCoursePlatformError;
using testing::campus::FakeRegistry;

const QString kAssignment = QStringLiteral("m1:101:345:11:assign");

std::string repeated(const char* text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

CampusJson fileJson(int index, const std::string& host = "lernio.zota.edu.cn") {
  return {{"type", "file"},
          {"filename", "资料" + std::to_string(index) + "_" + std::string(200, 'f') + ".pdf"},
          {"fileurl", "https://" + host + "/webservice/pluginfile.php/1/mod_resource/content/" + std::to_string(index) + ".pdf"},
          {"filesize", 1000 + index},
          {"mimetype", "application/pdf"},
          {"timemodified", 1750000000},
          {"author", "王老师"}};
}

class LernioModuleToolsTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    testing::SchoolSessionFixture::SetUp();
    toolsHolder = std::make_unique<AssistantLocalTools>(controller.get(), &registry, nullptr, clock);
    signIn();
    testing::runTask(controller->loadEnrolledCourses());
  }

  AssistantLocalTools& tools() { return *toolsHolder; }

  template <typename T>
  T run(QCoro::Task<T> task) {
    std::exception_ptr failure;
    std::optional<T> value = runWithClock(std::move(task), failure);
    if (failure) std::rethrow_exception(failure);
    return std::move(*value);
  }

  QString failureOf(QCoro::Task<AssistantLernioToolResult> task) {
    try {
      run(std::move(task));
    } catch (const Error& error) {
      return error.text();
    }
    return QStringLiteral("ok");
  }

  // A course 101 copy with one extra section holding the given modules.
  void addModules(CampusJson modules) {
    CampusJson contents = CampusJson::parse(platformContents101());
    contents.push_back({{"id", 1900}, {"section", 9}, {"name", "Extra"}, {"visible", 1}, {"uservisible", true},
                        {"modules", std::move(modules)}});
    platform.setCourseContents(101, contents);
  }

  static std::string platformContents101() {
    QFile file(testing::campus::FakeCoursePlatform::defaultDemoDataFolder() + QStringLiteral("/course_contents.json"));
    file.open(QIODevice::ReadOnly);
    return CampusJson::parse(file.readAll().toStdString())["101"].dump();
  }

  static CampusJson module(qint64 id, qint64 instance, const std::string& type, const std::string& name) {
    return {{"id", id}, {"instance", instance}, {"name", name}, {"modname", type}, {"visible", 1},
            {"uservisible", true}, {"downloadcontent", 1}, {"contents", CampusJson::array()}};
  }

  AssistantScreenContextRegistry registry;
  std::unique_ptr<AssistantLocalTools> toolsHolder;
};

TEST_F(LernioModuleToolsTest, ModuleToolReferenceStates) {
  addModules(CampusJson::array({module(901, 9010, "Assign ", "Spaced type")}));
  struct Row {
    QString reference;
    const char16_t* text;
  } rows[] = {
      {QStringLiteral("m1:101:345:11:Assign"), u"Lernio 课程模块引用无效。"},
      {QStringLiteral("m1:101:999:11:assign"), u"Lernio 课程模块引用已失效。"},
      {QStringLiteral("m1:101:345:12:assign"), u"Lernio 课程模块引用已失效。"},  // the instance changed
      {QStringLiteral("m1:555:345:11:assign"), u"Lernio 课程模块引用已失效。"},  // no such course
      {QStringLiteral("m1:101:357:57:label"), u"该 Lernio 课程模块当前不可见。"},  // in a hidden section
      {QStringLiteral("m1:101:355:55:resource"), u"该 Lernio 课程模块当前不可见。"},
      {QStringLiteral(" m1:101:345:11:assign"), u"Lernio 课程模块引用已变化。"},
      {QStringLiteral("m1:101:901:9010:assign"), u"ok"},  // "Assign " trimmed and lower-cased
  };
  for (const Row& row : rows) {
    EXPECT_EQ(failureOf(readLernioModule(tools(), row.reference, true)), QString::fromUtf16(row.text))
        << row.reference.toStdString();
  }
  // The content tool compares the stored type exactly.
  EXPECT_EQ(failureOf(readLernioContent(tools(), QStringLiteral("m1:101:901:9010:assign"), 0, QStringLiteral("description"), 0, 0)),
            u"Lernio 课程模块引用已失效。");
}

TEST_F(LernioModuleToolsTest, AssignmentModuleAndItsFailingRead) {
  const AssistantLernioToolResult result = run(readLernioModule(tools(), kAssignment, true));
  EXPECT_EQ(result.resultKey, QStringLiteral("module:") + kAssignment);
  ASSERT_TRUE(result.activity);
  EXPECT_TRUE(result.activity->dueAt.has_value());
  EXPECT_TRUE(result.summary.isEmpty());
  EXPECT_TRUE(result.capabilities.contains(u"assignment_read"));
  EXPECT_TRUE(result.capabilities.contains(u"module_read"));
  EXPECT_LE(qint64(result.toJson().dump().size()), kModuleResultBudget);

  platform.setHandler(QStringLiteral("mod_assign_get_assignments"), [](const auto&) -> CampusJson {
    throw FakeCoursePlatformError{"moodle_exception", "nopermission", "No permission"};
  });
  const AssistantLernioToolResult failed = run(readLernioModule(tools(), kAssignment, true));
  EXPECT_EQ(failed.summary, u"该作业当前无法通过 Lernio Mobile Service 读取。");
  EXPECT_FALSE(failed.activity);
  EXPECT_FALSE(failed.capabilities.contains(u"assignment_read"));
}

TEST_F(LernioModuleToolsTest, ShrinkDropsFilesBeforeAnythingElse) {
  CampusJson many = module(902, 9020, "resource", "Twenty files");
  for (int f = 0; f < 20; ++f) many["contents"].push_back(fileJson(f));
  many["description"] = std::string(3000, 'd');
  addModules(CampusJson::array({many}));
  const AssistantLernioToolResult result = run(readLernioModule(tools(), QStringLiteral("m1:101:902:9020:resource"), true));
  EXPECT_EQ(result.files.size(), 8);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.summary.size(), 3000);

  // Long CJK names, summary and note (3 UTF-8 bytes a character): the result is too large, and files go first.
  CampusJson heavy = module(903, 9030, "resource", "Heavy");
  for (int f = 0; f < 8; ++f) {
    CampusJson file = fileJson(f);
    file["filename"] = repeated("名", 300) + std::to_string(f);
    file["author"] = repeated("作", 200);
    heavy["contents"].push_back(file);
  }
  heavy["description"] = repeated("课", 3900);
  heavy["availabilityinfo"] = "<p>" + repeated("限", 900) + "</p>";
  addModules(CampusJson::array({heavy}));
  clock.advance(std::chrono::seconds(121));  // past the contents cache
  const AssistantLernioToolResult shrunk = run(readLernioModule(tools(), QStringLiteral("m1:101:903:9030:resource"), true));
  EXPECT_LE(qint64(shrunk.toJson().dump().size()), kModuleResultBudget);
  EXPECT_LT(shrunk.files.size(), 8);
  EXPECT_GT(shrunk.files.size(), 0);
  EXPECT_EQ(shrunk.summary.size(), 3900);
  EXPECT_EQ(shrunk.availabilityInfo.size(), 900);

  EXPECT_EQ(halveText(QStringLiteral("abcd ef")), u"abc");
  EXPECT_EQ(halveText(QStringLiteral("a")), u"");
  EXPECT_EQ(halveText(QStringLiteral("abcd  efgh")), u"abcd");
}

TEST_F(LernioModuleToolsTest, ContentWindowsAndKinds) {
  // A long description read from its start, the middle and the last window.
  CampusJson long_ = module(904, 9040, "url", "Long text");
  std::string html;
  for (int p = 0; p < 2000; ++p) html += "<p>Paragraph " + std::to_string(p) + " " + std::string(80, 'x') + "</p>";
  long_["description"] = html;
  CampusJson foreign = module(905, 9050, "resource", "Foreign file");
  foreign["contents"].push_back(fileJson(1, "files.example.org"));
  addModules(CampusJson::array({long_, foreign}));
  const QString reference = QStringLiteral("m1:101:904:9040:url");
  const AssistantLernioToolResult first = run(readLernioContent(tools(), reference, 0, QStringLiteral("description"), 0, 0));
  ASSERT_TRUE(first.content);
  EXPECT_EQ(first.content->offset, 0);
  EXPECT_EQ(first.content->state, u"truncated");
  EXPECT_TRUE(first.content->text.startsWith(u"Paragraph 0 "));
  ASSERT_TRUE(first.content->nextOffset);
  EXPECT_LE(first.content->text.toUtf8().size(), 16000);
  EXPECT_EQ(first.resultKey, QStringLiteral("content:") + reference + QStringLiteral(":description:0:0:0"));
  const qint64 total = first.content->totalCharacters;
  const AssistantLernioToolResult middle =
      run(readLernioContent(tools(), reference, 0, QStringLiteral("description"), *first.content->nextOffset, 0));
  EXPECT_EQ(middle.content->offset, *first.content->nextOffset);
  EXPECT_EQ(middle.content->state, u"truncated");
  const AssistantLernioToolResult last = run(readLernioContent(tools(), reference, 0, QStringLiteral("description"), total - 10, 0));
  EXPECT_EQ(last.content->text.size(), 10);
  EXPECT_FALSE(last.content->nextOffset);

  EXPECT_EQ(failureOf(readLernioContent(tools(), reference, 0, QStringLiteral("quiz"), 0, 0)), u"正文类型与模块不匹配。");
  EXPECT_EQ(failureOf(readLernioContent(tools(), reference, 0, QStringLiteral("discussion"), 0, 0)), u"正文类型与模块不匹配。");
  // A file link to another host is never fetched.
  const QString foreignRef = QStringLiteral("m1:101:905:9050:resource");
  EXPECT_EQ(failureOf(readLernioContent(tools(), foreignRef, 0, QStringLiteral("file"), 0, 0)), u"课程文件来源不在当前学校会话内。");
  EXPECT_EQ(failureOf(readLernioContent(tools(), foreignRef, 1, QStringLiteral("file"), 0, 0)), u"课程文件引用已失效。");
  const AssistantLernioToolResult files = run(readLernioContent(tools(), foreignRef, 0, QStringLiteral("files"), 0, 0));
  EXPECT_TRUE(files.content->text.startsWith(u"0: 资料1_"));

  // The demo assignment: its description names its due date's text; its files list what was handed in.
  const AssistantLernioToolResult description =
      run(readLernioContent(tools(), kAssignment, 0, QStringLiteral("description"), 0, 0));
  EXPECT_EQ(description.content->state, u"complete");
}

TEST_F(LernioModuleToolsTest, CourseGrades) {
  struct Row {
    QString courseId;
    const char16_t* text;
  } rows[] = {
      {QStringLiteral("999"), u"Lernio 课程标识已失效。"},
      {QStringLiteral("abc"), u"Lernio 课程标识已失效。"},
      {QStringLiteral("0"), u"Lernio 课程标识已失效。"},
  };
  for (const Row& row : rows) EXPECT_EQ(failureOf(readCourseGrades(tools(), row.courseId)), QString::fromUtf16(row.text));
  const AssistantLernioToolResult grades = run(readCourseGrades(tools(), QStringLiteral("101")));
  EXPECT_EQ(grades.kind, u"course_grades");
  EXPECT_EQ(grades.resultKey, u"course_grades:101");
  ASSERT_TRUE(grades.courseGrades);
  ASSERT_FALSE(grades.courseGrades->items.isEmpty());
  EXPECT_EQ(grades.capabilities, QStringList{QStringLiteral("grades_read")});

  // A hundred items with HTML feedback: 64 converted, the last dropped until 22,528 bytes.
  CampusJson items = CampusJson::array();
  for (int i = 0; i < 100; ++i) {
    items.push_back({{"id", 8000 + i}, {"itemname", "Item " + std::to_string(i)}, {"itemmodule", "assign"}, {"cmid", 345},
                     {"gradeformatted", "90.00"}, {"rangeformatted", "0–100"}, {"percentageformatted", "90.00 %"},
                     {"feedback", "<p>" + std::string(400, 'g') + "</p>"}, {"gradedategraded", 1756900000}});
  }
  platform.setHandler(QStringLiteral("gradereport_user_get_grade_items"), [&](const auto& fields) {
    qint64 user = 0;
    for (const auto& [name, value] : fields) {
      if (name == u"userid") user = value.toLongLong();
    }
    return CampusJson{{"usergrades", CampusJson::array({{{"userid", user}, {"gradeitems", items}}})},
                      {"warnings", CampusJson::array()}};
  });
  const AssistantLernioToolResult many = run(readCourseGrades(tools(), QStringLiteral("101")));
  EXPECT_TRUE(many.truncated);
  EXPECT_LT(many.courseGrades->items.size(), 64);
  EXPECT_LE(qint64(many.toJson().dump().size()), kModuleResultBudget);
  EXPECT_EQ(many.courseGrades->items[0].feedback, QString(400, u'g'));
}

TEST_F(LernioModuleToolsTest, ActivityAndQuizAttemptOfTimelineItems) {
  testing::runTask(controller->refreshTimeline());
  const AssistantActivityContext activity = run(readLernioActivity(tools(), QStringLiteral("501")));
  EXPECT_EQ(activity.itemId, 501);
  EXPECT_EQ(activity.courseModuleId, 345);  // the module found in the course contents
  EXPECT_EQ(activity.instanceId, 11);
  EXPECT_EQ(activity.activityType, u"assign");
  EXPECT_TRUE(activity.dueAt.has_value());

  const AssistantQuizAttemptContext quiz = run(readLernioQuizAttempt(tools(), QStringLiteral("502")));
  EXPECT_GT(quiz.quizId, 0);
  EXPECT_LE(quiz.questions.size(), 40);
  const auto failure = [&](auto task) {
    try {
      run(std::move(task));
    } catch (const Error& error) {
      return error.text();
    }
    return QStringLiteral("ok");
  };
  EXPECT_EQ(failure(readLernioActivity(tools(), QStringLiteral("999"))), u"Lernio 活动稳定标识已失效。");
  EXPECT_EQ(failure(readLernioQuizAttempt(tools(), QStringLiteral("999"))), u"Lernio 测验稳定标识已失效。");
  EXPECT_EQ(failure(readLernioQuizAttempt(tools(), QStringLiteral("501"))), u"该 Lernio 活动不是 Quiz。");
}

TEST_F(LernioModuleToolsTest, RunnerArgumentRules) {
  AssistantToolRunner runner(tools(), [] { return std::unique_ptr<QGeoPositionInfoSource>(); }, clock);
  const auto refusal = [&](const char* name, Json arguments, const char* protocol = "5") {
    AssistantToolCallInput input;
    input.call = AgentToolCall{QStringLiteral("c1"), QString::fromLatin1(name), std::move(arguments)};
    input.contextProtocol = QString::fromLatin1(protocol);
    try {
      std::exception_ptr failure;
      runWithClock(runner.runClientToolCall(std::move(input)), failure);
      if (failure) std::rethrow_exception(failure);
    } catch (const Error& error) {
      return error.text();
    }
    return QStringLiteral("ok");
  };
  const std::string ref = kAssignment.toStdString();
  EXPECT_EQ(refusal("get_lernio_module", Json{{"module_ref", ref}}, "3"), u"当前服务端不支持 Lernio 多结果工具。");
  EXPECT_EQ(refusal("get_lernio_module", Json{{"module_ref", "m1:101:345:11:Assign"}}), u"Kiwo课程模块工具参数无效。");
  EXPECT_EQ(refusal("get_lernio_module", Json{{"module_ref", ref}, {"x", 1}}), u"Kiwo课程模块工具参数无效。");
  EXPECT_EQ(refusal("get_lernio_module", Json{{"module_ref", ref}}), u"ok");
  EXPECT_EQ(refusal("read_lernio_content", Json{{"module_ref", ref}, {"kind", "slides"}}), u"Kiwo正文读取参数无效。");
  EXPECT_EQ(refusal("read_lernio_content", Json{{"module_ref", ref}, {"offset", -1}}), u"Kiwo正文读取参数无效。");
  EXPECT_EQ(refusal("read_lernio_content", Json{{"module_ref", ref}, {"extra", 1}}), u"Kiwo正文读取参数无效。");
  EXPECT_EQ(refusal("read_lernio_content", Json{{"module_ref", ref}, {"kind", "description"}, {"page", 2}}), u"ok");
  EXPECT_EQ(refusal("get_lernio_course_grades", Json{{"course_id", "0101"}}), u"Kiwo课程成绩工具参数无效。");
  EXPECT_EQ(refusal("get_lernio_course_grades", Json{{"course_id", "101"}}), u"ok");
  EXPECT_EQ(refusal("get_lernio_activity", Json{{"item_id", "  "}}), u"Kiwo活动详情工具参数无效。");
  EXPECT_EQ(refusal("get_lernio_quiz_attempt", Json{{"item_id", 502}}), u"Kiwo测验工具参数无效。");
  // A failing read says the item moved on, whatever the failure was.
  EXPECT_EQ(refusal("get_lernio_activity", Json{{"item_id", "12345"}}), u"该 Lernio 活动已变化，请重新读取活动索引。");
  EXPECT_EQ(refusal("get_lernio_quiz_attempt", Json{{"item_id", "12345"}}), u"该 Quiz 状态已变化，请重新读取活动索引。");
}

TEST_F(LernioModuleToolsTest, AFilesTextIsDownloadedOnceWithinTheCacheTimeAndAPdfWithoutTextFails) {
  CampusJson notes = module(906, 9060, "resource", "Lecture notes");
  notes["contents"].push_back(fileJson(0));
  notes["contents"].push_back(fileJson(1));
  addModules(CampusJson::array({notes}));
  platform.putCourseFile(QStringLiteral("/pluginfile.php/1/mod_resource/content/0.pdf"),
                         FakeRegistry::textPdf({{"Lecture 1", "Matrices and linear maps"}}), "application/pdf");
  platform.putCourseFile(QStringLiteral("/pluginfile.php/1/mod_resource/content/1.pdf"), FakeRegistry::textPdf({{}}),
                         "application/pdf");
  const QString reference = QStringLiteral("m1:101:906:9060:resource");
  const QString target = QStringLiteral("GET /webservice/pluginfile.php");
  const int before = platform.requestCount(target);
  const auto read = [&] { return run(readLernioContent(tools(), reference, 0, QStringLiteral("file"), 0, 0)); };
  const AssistantLernioToolResult first = read();
  ASSERT_TRUE(first.content);
  EXPECT_TRUE(first.content->text.contains(u"Matrices and linear maps")) << first.content->text.toStdString();
  clock.advance(std::chrono::seconds(100));
  EXPECT_EQ(read().content->text, first.content->text);
  EXPECT_EQ(platform.requestCount(target) - before, 1);
  clock.advance(std::chrono::seconds(21));  // 121 s after the first read
  EXPECT_EQ(read().content->text, first.content->text);
  EXPECT_EQ(platform.requestCount(target) - before, 2);

  EXPECT_EQ(failureOf(readLernioContent(tools(), reference, 1, QStringLiteral("file"), 0, 0)),
            u"扫描PDF需要图像识别，当前未取得文字");
}

TEST_F(LernioModuleToolsTest, AForumIsReadPageByPageAndATokenErrorMidReadEndsAsAChangedSession) {
  addModules(CampusJson::array({module(907, 9070, "forum", "Q&A")}));
  const CampusJson demo = platform.activityData()["discussions"]["1"][0];
  CampusJson discussions = CampusJson::array();
  for (int i = 0; i < 25; ++i) {
    CampusJson discussion = demo;
    discussion["id"] = discussion["discussion"] = 7000 + i;
    discussion["name"] = discussion["subject"] = "Question " + std::to_string(i);
    discussion["timemodified"] = 1760000000 - i;  // newest first: the site's order is the index
    discussion["pinned"] = false;
    discussions.push_back(discussion);
  }
  platform.activityData()["discussions"]["9070"] = discussions;
  CampusJson post = platform.activityData()["posts"]["801"][0];
  post["id"] = 71230;
  post["message"] = "<p>Use the lab machines.</p>";
  platform.activityData()["posts"]["7012"] = CampusJson::array({post});
  const QString reference = QStringLiteral("m1:101:907:9070:forum");
  const auto page = [&](qint64 number) {
    return run(readLernioContent(tools(), reference, 0, QStringLiteral("discussion"), 0, number));
  };
  const struct {
    qint64 page;
    const char16_t* first;
    std::optional<qint64> next;
  } pages[] = {{0, u"Question 0", 1}, {1, u"Question 10", 2}, {2, u"Question 20", std::nullopt}};
  for (const auto& row : pages) {
    SCOPED_TRACE(row.page);
    const AssistantLernioToolResult result = page(row.page);
    ASSERT_TRUE(result.content);
    EXPECT_TRUE(result.content->text.contains(QString::fromUtf16(row.first)));
    EXPECT_EQ(result.content->nextSourcePage, row.next);
    EXPECT_EQ(result.content->state, row.next ? u"truncated" : u"complete");
    EXPECT_EQ(result.content->sourceComplete, !row.next);
  }
  // A discussion is read on the page that lists it.
  const AssistantLernioToolResult posts = run(readLernioContent(tools(), reference, 7012, QStringLiteral("discussion"), 0, 1));
  EXPECT_TRUE(posts.content->text.contains(u"Use the lab machines.")) << posts.content->text.toStdString();
  EXPECT_EQ(failureOf(readLernioContent(tools(), reference, 7012, QStringLiteral("discussion"), 0, 0)),
            u"讨论不在当前论坛可见列表中。");

  // The token goes stale mid-read: the runner logs in again once, and the read, which began under the old
  // login, ends as a changed session; the next read runs under the new login without another.
  const QString function = QStringLiteral("mod_forum_get_forum_discussions_paginated");
  const int logins = platform.requestCount(QStringLiteral("token"));
  platform.faults().add(function, CoursePlatformFault::of(CoursePlatformFault::Kind::invalidToken));
  EXPECT_EQ(failureOf(readLernioContent(tools(), reference, 0, QStringLiteral("discussion"), 0, 1)), u"登录状态已变化。");
  EXPECT_EQ(platform.requestCount(QStringLiteral("token")) - logins, 1);
  EXPECT_EQ(failureOf(readLernioContent(tools(), reference, 0, QStringLiteral("discussion"), 0, 1)), u"ok");
  EXPECT_EQ(platform.requestCount(QStringLiteral("token")) - logins, 1);
}

TEST_F(LernioModuleToolsTest, AQuizIsReadByTheItemIdsPage) {
  const QString reference = QStringLiteral("m1:101:346:21:quiz");
  // An attempt in progress, whose pages the tool reads.
  const LernioActivityItem item = run(moduleAsActivityItem(*controller, reference));
  run(startQuizAttempt(*controller, item));
  const auto page = [&](qint64 number) {
    return run(readLernioContent(tools(), reference, number, QStringLiteral("quiz"), 0, 0));
  };
  const AssistantLernioToolResult first = page(0);
  ASSERT_TRUE(first.content);
  EXPECT_TRUE(first.content->text.contains(u"\nnext_page: 1\n")) << first.content->text.toStdString();
  EXPECT_TRUE(first.content->text.contains(u"Which key")) << first.content->text.toStdString();
  EXPECT_EQ(first.content->nextSourcePage, 1);
  const AssistantLernioToolResult last = page(2);
  EXPECT_TRUE(last.content->text.contains(u"\nnext_page: -1\n")) << last.content->text.toStdString();
  EXPECT_FALSE(last.content->nextSourcePage);
  EXPECT_EQ(last.resultKey, QStringLiteral("content:") + reference + QStringLiteral(":quiz:2:0:0"));
  EXPECT_EQ(failureOf(readLernioContent(tools(), kAssignment, 0, QStringLiteral("quiz"), 0, 0)), u"正文类型与模块不匹配。");
}

TEST_F(LernioModuleToolsTest, ALongQuizPageKeepsAsManyQuestionsAsFit) {
  // Quiz 21's first page becomes 40 questions of 1,600 CJK characters (a result of about 200 KB).
  CampusJson& quiz = platform.quizzes().quiz(21);
  const CampusJson model = quiz["pages"][0][0];
  CampusJson page = CampusJson::array();
  for (int slot = 1; slot <= 40; ++slot) {
    std::string html = model["html"].get<std::string>();
    const std::string number = std::to_string(slot);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{usage}:1_", "{usage}:" + number + "_"},
                                   {"Which keyword declares a constant in C++?", repeated("题", 1600)}}) {
      for (std::size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + to.size())) {
        html.replace(at, from.size(), to);
      }
    }
    CampusJson question = model;
    question["slot"] = slot;
    question["html"] = html;
    page.push_back(question);
  }
  for (std::size_t later = 1; later < quiz["pages"].size(); ++later) {
    for (CampusJson& question : quiz["pages"][later]) question["slot"] = question["slot"].get<int>() + 40;
  }
  quiz["pages"][0] = page;
  const QString reference = QStringLiteral("m1:101:346:21:quiz");
  run(startQuizAttempt(*controller, run(moduleAsActivityItem(*controller, reference))));

  const AssistantLernioToolResult result = run(readLernioModule(tools(), reference, true));
  ASSERT_TRUE(result.quizAttempt);
  const qsizetype kept = result.quizAttempt->questions.size();
  EXPECT_GE(kept, 2);
  EXPECT_LT(kept, 9);
  EXPECT_TRUE(result.truncated);
  EXPECT_TRUE(result.quizAttempt->truncated);
  EXPECT_LE(qint64(result.toJson().dump().size()), kModuleResultBudget);
  // One more question of the same size (a one-digit slot, as the last kept one) would not fit.
  AssistantLernioToolResult more = result;
  AssistantQuizQuestion next = more.quizAttempt->questions.last();
  next.slot = kept + 1;
  more.quizAttempt->questions.append(next);
  EXPECT_GT(qint64(more.toJson().dump().size()), kModuleResultBudget);
  for (qsizetype i = 0; i < kept; ++i) EXPECT_EQ(result.quizAttempt->questions[i].slot, i + 1);
}

TEST_F(LernioModuleToolsTest, AFeedbacksQuestionsComeOnlyUnderProtocol5) {
  const QString reference = QStringLiteral("m1:102:363:51:feedback");
  const AssistantLernioToolResult five = run(readLernioModule(tools(), reference, true));
  EXPECT_TRUE(five.capabilities.contains(u"feedback_read"));
  ASSERT_TRUE(five.content);
  EXPECT_TRUE(five.content->text.contains(u"本课程的进度合适吗？")) << five.content->text.toStdString();

  // Protocol 4: the same module and capabilities, no questionnaire and no questionnaire request.
  const int items = platform.requestCount(QStringLiteral("mod_feedback_get_items"));
  const AssistantLernioToolResult four = run(readLernioModule(tools(), reference, false));
  EXPECT_EQ(four.capabilities, five.capabilities);
  EXPECT_FALSE(four.content);
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_feedback_get_items")), items);

  // The items failing leave the module with an unavailable questionnaire.
  platform.setHandler(QStringLiteral("mod_feedback_get_items"), [](const auto&) -> CampusJson {
    throw FakeCoursePlatformError{"moodle_exception", "nopermission", "No permission"};
  });
  const AssistantLernioToolResult failed = run(readLernioModule(tools(), reference, true));
  ASSERT_TRUE(failed.content);
  EXPECT_EQ(failed.content->state, u"unavailable");
  EXPECT_TRUE(failed.content->text.isEmpty());
}

TEST_F(LernioModuleToolsTest, ManualCompletionOnlyOfModulesTheStudentMarks) {
  const auto completion = [](int state, bool automatic) {
    return CampusJson{{"state", state}, {"timecompleted", 0}, {"overrideby", nullptr}, {"valueused", false},
                      {"hascompletion", true}, {"isautomatic", automatic}, {"istrackeduser", true}, {"uservisible", true},
                      {"details", CampusJson::array()}};
  };
  CampusJson done = module(908, 9080, "page", "Read me");
  done["completion"] = 1;
  done["completiondata"] = completion(1, false);
  CampusJson open = module(909, 9090, "page", "Read me too");
  open["completion"] = 1;
  open["completiondata"] = completion(0, false);
  CampusJson automatic = module(910, 9100, "page", "Viewed");
  automatic["completion"] = 2;
  automatic["completiondata"] = completion(1, true);
  CampusJson untracked = module(911, 9110, "page", "No tracking");
  addModules(CampusJson::array({done, open, automatic, untracked}));
  const auto read = [&](const char* reference) {
    try {
      return run(readManualCompletion(*controller, QString::fromLatin1(reference))).completed ? QStringLiteral("complete")
                                                                                      : QStringLiteral("open");
    } catch (const Error& error) {
      return error.text();
    }
  };
  EXPECT_EQ(read("m1:101:908:9080:page"), u"complete");
  EXPECT_EQ(read("m1:101:909:9090:page"), u"open");
  EXPECT_EQ(read("m1:101:910:9100:page"), u"该课程模块不支持手动完成状态。");
  EXPECT_EQ(read("m1:101:911:9110:page"), u"该课程模块不支持手动完成状态。");
  EXPECT_EQ(read("m1:101:999:11:page"), u"Lernio 课程模块引用已失效。");
}

}  // namespace
}  // namespace zota
