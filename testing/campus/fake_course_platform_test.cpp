// The fake course platform's own wire shapes and state, seen through a plain HTTPS client.
#include "testing/campus/fake_course_platform.h"

#include "testing/fake_https_server.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota::testing::campus {
namespace {

// A POST of a form body, answered as (status, content type, body).
struct Answer {
  int status = 0;
  QByteArray contentType;
  CampusJson json;
};

Answer post(const QUrl& url, const QByteArray& form) {
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setSslConfiguration(testTlsConfiguration());
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  QNetworkReply* reply = manager.post(request, form);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  Answer answer;
  answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  const QByteArray body = reply->readAll();
  answer.json = CampusJson::parse(body.begin(), body.end(), nullptr, false);
  reply->deleteLater();
  return answer;
}

QStringList keysOf(const CampusJson& object) {
  QStringList keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.append(QString::fromStdString(it.key()));
  return keys;
}

class FakeCoursePlatformTest : public ::testing::Test {
 protected:
  QByteArray login(const QString& prefix = QString()) {
    const Answer answer =
        post(server.url(prefix + "/login/token.php"), "username=2023010001&password=Lernio-demo-1&service=moodle_mobile_app");
    return QByteArray::fromStdString(answer.json.value("token", std::string()));
  }
  Answer call(const QByteArray& token, const QByteArray& function, const QString& prefix = QString()) {
    return post(server.url(prefix + "/webservice/rest/server.php"),
                "wstoken=" + token + "&moodlewsrestformat=json&wsfunction=" + function);
  }

  QTemporaryDir state;
  FakeHttpsServer server;
};

TEST_F(FakeCoursePlatformTest, AnswersInMoodlesShapes) {
  FakeCoursePlatform platform(state.path());
  platform.mount(server);
  const Answer refused = post(server.url("/login/token.php"), "username=2023010001&password=x&service=moodle_mobile_app");
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.contentType, "application/json; charset=utf-8");
  EXPECT_EQ(keysOf(refused.json), (QStringList{"error", "errorcode", "stacktrace", "debuginfo", "reproductionlink"}));
  EXPECT_EQ(refused.json["errorcode"], "invalidlogin");

  const QByteArray token = login();
  EXPECT_EQ(token.size(), 32);
  const Answer site = call(token, "core_webservice_get_site_info");
  EXPECT_EQ(keysOf(site.json),
            (QStringList{"sitename", "username", "firstname", "lastname", "fullname", "lang", "userid", "siteurl",
                         "userpictureurl", "functions", "downloadfiles", "uploadfiles", "release", "version",
                         "mobilecssurl", "advancedfeatures", "usercanmanageownfiles", "userquota",
                         "usermaxuploadfilesize", "userhomepage", "userprivateaccesskey", "siteid", "sitecalendartype",
                         "usercalendartype", "userissiteadmin", "theme", "limitconcurrentlogins", "usersessionscount",
                         "policyagreed"}));
  EXPECT_EQ(site.json["siteurl"], server.baseUrl().toString().toStdString());

  const Answer unknown = call("nope", "core_webservice_get_site_info");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(keysOf(unknown.json), (QStringList{"exception", "errorcode", "message"}));
  EXPECT_EQ(unknown.json["errorcode"], "invalidtoken");
  EXPECT_EQ(call(token, "mod_lesson_launch_attempt").json["errorcode"], "accessexception");
  EXPECT_EQ(platform.requestCount("core_webservice_get_site_info"), 2);
  EXPECT_EQ(platform.requestCount("token"), 2);
}

TEST_F(FakeCoursePlatformTest, StateSurvivesARestartOnTheSameFolder) {
  QByteArray token;
  {
    FakeCoursePlatform platform(state.path());
    platform.mount(server);
    token = login();
    platform.setLanguage("zh_cn");
    server.clearRoutes();
  }
  FakeCoursePlatform again(state.path());
  again.mount(server);
  EXPECT_EQ(again.issuedTokens(), QStringList{QString::fromLatin1(token)});
  EXPECT_EQ(call(token, "core_enrol_get_users_courses").json.size(), 2u);
  EXPECT_EQ(call("nope", "core_enrol_get_users_courses").json["message"], "无效令牌 - 找不到令牌");
  again.expireTokens();
  EXPECT_EQ(call(token, "core_enrol_get_users_courses").json["errorcode"], "accessexception");

  QTemporaryDir fresh;
  FakeCoursePlatform other(fresh.path());
  EXPECT_TRUE(other.issuedTokens().isEmpty());
}

// A choice answered and a submission saved stay after a restart; the rest of the demo is as loaded.
TEST_F(FakeCoursePlatformTest, ChoicesAndSubmissionsSurviveARestart) {
  QByteArray token;
  {
    FakeCoursePlatform platform(state.path());
    platform.mount(server);
    token = login();
    ASSERT_EQ(call(token, "mod_choice_submit_choice_response&choiceid=41&responses[0]=413").json["answers"].size(), 1u);
    for (CampusJson& config : platform.activityData()["assignments"][0]["assignments"][0]["configs"]) {
      if (config["plugin"] == "onlinetext" && config["name"] == "enabled") config["value"] = "1";
    }
    const Answer saved = call(token, "mod_assign_save_submission&assignmentid=11"
                                     "&plugindata[onlinetext_editor][text]=%E6%88%91%E7%9A%84%E7%AD%94%E6%A1%88"
                                     "&plugindata[onlinetext_editor][format]=1");
    ASSERT_TRUE(saved.json.is_array()) << saved.json.dump();
    server.clearRoutes();
  }
  FakeCoursePlatform again(state.path());
  again.mount(server);
  const CampusJson options = again.choiceOptions(41);
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[2]["checked"], true);
  EXPECT_EQ(options[0]["checked"], false);
  const Answer status = call(token, "mod_assign_get_submission_status&assignid=11");
  const CampusJson& plugins = status.json["lastattempt"]["submission"]["plugins"];
  bool hasText = false;
  for (const CampusJson& plugin : plugins) {
    if (plugin.value("type", "") == "onlinetext") hasText = plugin["editorfields"][0]["text"] == "我的答案";
  }
  EXPECT_TRUE(hasText) << status.json.dump();

  QTemporaryDir fresh;
  FakeCoursePlatform other(fresh.path());
  EXPECT_EQ(other.choiceOptions(41)[2]["checked"], false);
}

// As the site's save does: every switched-on submission type saves what was sent for it. The online text is
// stored from "onlinetext_editor" even when a save leaves it out; a draft area replaces the files.
TEST_F(FakeCoursePlatformTest, ASaveRunsEverySubmissionTypeTheAssignmentHas) {
  FakeCoursePlatform platform(state.path());
  platform.mount(server);
  const QByteArray token = login();
  for (CampusJson& config : platform.activityData()["assignments"][0]["assignments"][0]["configs"]) {
    if (config["plugin"] == "onlinetext" && config["name"] == "enabled") config["value"] = "1";
  }
  const auto submission = [&] {
    return call(token, "mod_assign_get_submission_status&assignid=11").json["lastattempt"]["submission"];
  };
  const auto textOf = [](const CampusJson& held) -> std::string {
    for (const CampusJson& plugin : held["plugins"]) {
      if (plugin.value("type", "") == "onlinetext") return plugin["editorfields"][0].value("text", "<none>");
    }
    return "<no plugin>";
  };
  const auto filesOf = [](const CampusJson& held) {
    for (const CampusJson& plugin : held["plugins"]) {
      if (plugin.value("type", "") == "file") return plugin["fileareas"][0]["files"].size();
    }
    return std::size_t(99);
  };
  // The demo's handed-in file is there to fetch with the token.
  QNetworkAccessManager manager;
  QNetworkRequest fetch(server.url("/webservice/pluginfile.php/9345/assignsubmission_file/submission_files/7001/loops.zip?token=" +
                                   QString::fromLatin1(token)));
  fetch.setSslConfiguration(testTlsConfiguration());
  QNetworkReply* reply = manager.get(fetch);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(reply->readAll().size(), 2048);
  reply->deleteLater();

  ASSERT_TRUE(call(token, "mod_assign_save_submission&assignmentid=11&plugindata[onlinetext_editor][text]=first"
                          "&plugindata[onlinetext_editor][format]=1").json.is_array());
  EXPECT_EQ(textOf(submission()), "first");
  EXPECT_EQ(filesOf(submission()), 1u);  // no draft area sent: the files stay
  const qint64 empty = call(token, "core_files_get_unused_draft_itemid").json.value("itemid", qint64(0));
  ASSERT_GT(empty, 0);
  ASSERT_TRUE(call(token, "mod_assign_save_submission&assignmentid=11&plugindata[files_filemanager]=" +
                              QByteArray::number(empty)).json.is_array());
  EXPECT_EQ(textOf(submission()), "");
  EXPECT_EQ(filesOf(submission()), 0u);

  // A type the assignment has switched off keeps nothing of what is sent for it.
  ASSERT_TRUE(call(token, "mod_assign_save_submission&assignmentid=13&plugindata[onlinetext_editor][text]=ignored"
                          "&plugindata[onlinetext_editor][format]=1").json.is_array());
  EXPECT_EQ(textOf(call(token, "mod_assign_get_submission_status&assignid=13").json["lastattempt"]["submission"]),
            "<no plugin>");
}

TEST_F(FakeCoursePlatformTest, SitesSharingAHostMountBelowTheirOwnPrefix) {
  QTemporaryDir secondState;
  FakeCoursePlatform first(state.path());
  FakeCoursePlatform second(secondState.path());
  first.mount(server, "/a");
  second.mount(server, "/b");
  const QByteArray token = login("/a");
  EXPECT_EQ(call(token, "core_enrol_get_users_courses", "/a").json.size(), 2u);
  EXPECT_EQ(call(token, "core_enrol_get_users_courses", "/b").json["errorcode"], "invalidtoken");
  EXPECT_EQ(first.requestCount("token"), 1);
  EXPECT_EQ(second.requestCount("token"), 0);
}

TEST_F(FakeCoursePlatformTest, FaultsAnswerTheirTargetsRequestsInOrder) {
  FakeCoursePlatform platform(state.path());
  platform.mount(server);
  const QByteArray token = login();
  platform.faults().add("core_enrol_get_users_courses", CoursePlatformFault::httpStatus(503));
  platform.faults().add("core_enrol_get_users_courses", CoursePlatformFault::of(CoursePlatformFault::Kind::scalar));
  EXPECT_EQ(platform.faults().pendingCount("core_enrol_get_users_courses"), 2);
  EXPECT_EQ(call(token, "core_enrol_get_users_courses").status, 503);
  EXPECT_EQ(call(token, "core_enrol_get_users_courses").json, CampusJson("ok"));
  EXPECT_EQ(call(token, "core_enrol_get_users_courses").json.size(), 2u);
  EXPECT_EQ(platform.faults().pendingCount("core_enrol_get_users_courses"), 0);
}

TEST_F(FakeCoursePlatformTest, PagesTheTimelineAndAnswersCourseContents) {
  FakeCoursePlatform platform(state.path());
  platform.mount(server);
  const QByteArray token = login();
  const Answer first = post(server.url("/webservice/rest/server.php"),
                            "wstoken=" + token + "&moodlewsrestformat=json&wsfunction=core_calendar_get_action_events_by_timesort"
                            "&timesortfrom=0&limitnum=2&aftereventid=0");
  EXPECT_EQ(keysOf(first.json), (QStringList{"events", "firstid", "lastid"}));
  ASSERT_EQ(first.json["events"].size(), 2u);
  EXPECT_EQ(first.json["firstid"], 501);
  EXPECT_EQ(first.json["lastid"], 502);
  // Links name the host the request reached.
  EXPECT_EQ(first.json["events"][0]["course"]["id"], 101);
  const Answer rest = post(server.url("/webservice/rest/server.php"),
                           "wstoken=" + token + "&moodlewsrestformat=json&wsfunction=core_calendar_get_action_events_by_timesort"
                           "&limitnum=50&aftereventid=502");
  ASSERT_EQ(rest.json["events"].size(), 1u);
  EXPECT_EQ(rest.json["events"][0]["id"], 503);

  const Answer contents = post(server.url("/webservice/rest/server.php"),
                               "wstoken=" + token + "&moodlewsrestformat=json&wsfunction=core_course_get_contents&courseid=101");
  ASSERT_TRUE(contents.json.is_array());
  const std::string link = contents.json[1]["modules"][0]["contents"][0]["fileurl"];
  EXPECT_EQ(link.rfind(server.baseUrl().toString().toStdString(), 0), 0u) << link;
  const Answer missing = post(server.url("/webservice/rest/server.php"),
                              "wstoken=" + token + "&moodlewsrestformat=json&wsfunction=core_course_get_contents&courseid=9");
  EXPECT_EQ(missing.json["errorcode"], "invalidrecord");
}

// As on the site, an assignment handed in has no timeline action any more and leaves the timeline; a draft stays.
TEST_F(FakeCoursePlatformTest, AnAssignmentHandedInLeavesTheTimeline) {
  FakeCoursePlatform platform(state.path());
  platform.mount(server);
  const QByteArray token = login();
  const auto timelineIds = [&] {
    const Answer page = call(token, "core_calendar_get_action_events_by_timesort&timesortfrom=0&limitnum=50&aftereventid=0");
    std::vector<qint64> ids;
    for (const CampusJson& event : page.json["events"]) ids.push_back(event.value("id", qint64(0)));
    return ids;
  };
  EXPECT_EQ(timelineIds(), (std::vector<qint64>{501, 502, 503}));
  const Answer handedIn = call(token, "mod_assign_submit_for_grading&assignmentid=11&acceptsubmissionstatement=1");
  ASSERT_TRUE(handedIn.json.is_array() && handedIn.json.empty()) << handedIn.json.dump();
  EXPECT_EQ(timelineIds(), (std::vector<qint64>{502, 503}));
}

// Booleans and integers pass only in the forms the site takes; anything else is refused before the function
// runs, so a refused write changes nothing.
TEST_F(FakeCoursePlatformTest, ChecksBooleanAndIntegerArgumentsAsTheSiteDoes) {
  FakeCoursePlatform platform(state.path());
  platform.mount(server);
  const QByteArray token = login();
  struct Case {
    const char* arguments;
    bool accepted;
  };
  const Case cases[] = {
      {"&cmid=362&completed=1", true},
      {"&cmid=362&completed=0", true},
      {"&cmid=362&completed=true", false},
      {"&cmid=362&completed=false", false},
      {"&cmid=362&completed=yes", false},
      {"&cmid=362&completed=", false},
      {"&cmid=362&completed=2", false},
      {"&cmid=362.0&completed=1", false},
      {"&cmid=%20362&completed=1", false},
      {"&cmid=%2B362&completed=1", false},
      {"&cmid=0362&completed=1", false},
      {"&cmid=99999999999999999999&completed=1", false},
  };
  for (const Case& c : cases) {
    const Answer answer =
        call(token, QByteArray("core_completion_update_activity_completion_status_manually") + c.arguments);
    if (c.accepted) {
      EXPECT_EQ(answer.json.value("status", false), true) << c.arguments << " " << answer.json.dump();
    } else {
      EXPECT_EQ(answer.json, (CampusJson{{"exception", "invalid_parameter_exception"},
                                         {"errorcode", "invalidparameter"},
                                         {"message", "Invalid parameter value detected"}}))
          << c.arguments;
    }
  }
  // List members and negative numbers are integers too; a refused write leaves the state as it was.
  EXPECT_TRUE(call(token, "mod_forum_get_forums_by_courses&courseids[0]=101&courseids[1]=-1").json.is_array());
  EXPECT_EQ(call(token, "mod_forum_get_forums_by_courses&courseids[0]=101&courseids[1]=x").json["errorcode"],
            "invalidparameter");
  const CampusJson before = platform.activityData()["submissionstatus"];
  EXPECT_EQ(call(token, "mod_assign_submit_for_grading&assignmentid=11&acceptsubmissionstatement=true").json["errorcode"],
            "invalidparameter");
  EXPECT_EQ(platform.activityData()["submissionstatus"], before);
}

TEST(FakeCoursePlatformFormTest, DecodesPlusAsSpaceAndPercentEscapesAsUtf8) {
  const FormFieldList fields = FakeCoursePlatform::decodeForm("a=b+c&t=a%2Bb%26c%25d%3De+%E4%B8%AD&empty=&bare");
  const FormFieldList expected{{"a", "b c"}, {"t", QString::fromUtf8("a+b&c%d=e 中")}, {"empty", ""}, {"bare", ""}};
  EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace zota::testing::campus
