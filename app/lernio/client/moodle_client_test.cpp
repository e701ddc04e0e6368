// The course platform client over real HTTPS on loopback, against the fake course platform.
#include "app/lernio/client/moodle_client.h"

#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_json_readers.h"
#include "app/lernio/client/moodle_token_login.h"
#include "app/net/http_error.h"
#include "testing/campus/fake_course_platform.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpsServer;
using testing::runTask;
using testing::campus::CoursePlatformFault;
using testing::campus::FakeCoursePlatform;
using testing::campus::FormFieldList;
using Kind = CoursePlatformFault::Kind;

const QString kCourses = QStringLiteral("core_enrol_get_users_courses");
const QString kSiteInfo = QStringLiteral("core_webservice_get_site_info");
const QString kToken = QStringLiteral("token");
const QString kUser = QStringLiteral("2023010001");
const QString kPassword = QStringLiteral("Lernio-demo-1");

struct Failure {
  QString text;
  bool retryable = false;
  QString errorCode;
  bool capability = false;
  bool rejected = false;
};

template <typename T>
Failure failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const MoodleApiException& error) {
    return {error.text(), error.retryable(), error.errorCode(),
            dynamic_cast<const MoodleCapabilityException*>(&error) != nullptr,
            dynamic_cast<const MoodleLoginRejectedException*>(&error) != nullptr};
  }
  ADD_FAILURE() << "no MoodleApiException";
  return {};
}

class MoodleClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.mount(server);
    client = makeClient();
  }

  std::unique_ptr<MoodleClient> makeClient(std::chrono::milliseconds limit = 20s, bool trustTestCa = true) {
    MoodleClient::Options options;
    options.baseUrl = server.baseUrl().toString();
    if (trustTestCa) options.tls = testing::testTlsConfiguration();
    options.exchangeLimit = limit;
    return std::make_unique<MoodleClient>(options);
  }

  MoodleLoginResult login(const QString& user = kUser, const QString& password = kPassword) {
    return runTask(tokenLogin(*client, password, user));
  }

  QCoro::Task<Json> call(const QString& function, Json arguments = Json::object()) {
    return client->callWebService(function, std::move(arguments), client->token().value_or(QString()));
  }

  QTemporaryDir state;
  FakeHttpsServer server;
  FakeCoursePlatform platform{state.path()};
  std::unique_ptr<MoodleClient> client;
};

TEST_F(MoodleClientTest, TokenLoginStoresTheTokenAndSiteInformation) {
  const MoodleLoginResult result = login();
  ASSERT_EQ(platform.issuedTokens().size(), 1);
  EXPECT_EQ(result.token, platform.issuedTokens().first());
  EXPECT_EQ(result.displayName, "Li Wen");
  EXPECT_EQ(result.userId, 4021);
  ASSERT_TRUE(result.siteInfo);
  EXPECT_TRUE(hasFunction(*result.siteInfo, kCourses));
  EXPECT_TRUE(result.siteInfo->downloadFiles);
  EXPECT_EQ(result.siteInfo->release, "4.1.9 (Build: 20240212)");
  EXPECT_EQ(client->token(), result.token);
  EXPECT_EQ(client->siteInfo(), result.siteInfo);
  // The fields in their order, nothing else.
  const FormFieldList expected{{"username", kUser}, {"password", kPassword}, {"service", "moodle_mobile_app"}};
  EXPECT_EQ(platform.lastFields(kToken), expected);
  EXPECT_EQ(server.requestsTo("/login/token.php").last().header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(MoodleClientTest, TheGateRefusesAnEarlierTokenAndUnofferedFunctionsBeforeSending) {
  const QString first = login().token;
  const QString second = login().token;
  ASSERT_NE(first, second);
  const int sitesBefore = platform.requestCount(kSiteInfo);

  const Failure stale = failureOf(client->callWebService(kCourses, Json::object(), first));
  EXPECT_TRUE(stale.capability);
  EXPECT_EQ(stale.text, "学校当前未向此账号开放所需的 Lernio 能力。");
  EXPECT_FALSE(stale.retryable);
  EXPECT_TRUE(failureOf(call("mod_lesson_launch_attempt")).capability);  // not offered to the account
  EXPECT_EQ(platform.requestCount(kCourses), 0);
  EXPECT_EQ(platform.requestCount("mod_lesson_launch_attempt"), 0);

  EXPECT_EQ(runTask(client->callWebService(kCourses, Json::object(), second)).size(), 2u);

  // The site information goes out whatever the token: here one the site does not know.
  const Failure unknown = failureOf(client->callWebService(kSiteInfo, Json::object(), "not-a-token"));
  EXPECT_EQ(platform.requestCount(kSiteInfo), sitesBefore + 1);
  EXPECT_EQ(unknown.text, "Invalid token - token not found");
  EXPECT_EQ(unknown.errorCode, "invalidtoken");
  EXPECT_FALSE(unknown.capability);

  client->forgetToken();
  EXPECT_TRUE(failureOf(client->callWebService(kCourses, Json::object(), second)).capability);
  EXPECT_EQ(platform.requestCount(kCourses), 1);
}

TEST_F(MoodleClientTest, ArgumentsAreFlattenedInOrderAndEncodedByteForByte) {
  login();
  const Json arguments = Json::parse(R"({
    "userid": 4021,
    "options": [{"name": "a", "value": 1}, {"name": "b", "value": true}],
    "skipped": null,
    "nested": {"ids": [5, 7], "empty": {}, "none": null, "ratio": 0.5},
    "text": "a+b&c%d=e 中"
  })");
  runTask(call(kCourses, arguments));
  const FormFieldList expected{{"wstoken", *client->token()},
                               {"moodlewsrestformat", "json"},
                               {"wsfunction", kCourses},
                               {"userid", "4021"},
                               {"options[0][name]", "a"},
                               {"options[0][value]", "1"},
                               {"options[1][name]", "b"},
                               {"options[1][value]", "1"},
                               {"nested[ids][0]", "5"},
                               {"nested[ids][1]", "7"},
                               {"nested[ratio]", "0.5"},
                               {"text", QString::fromUtf8("a+b&c%d=e 中")}};
  EXPECT_EQ(platform.lastFields(kCourses), expected);
  const QByteArray body = server.requestsTo("/webservice/rest/server.php").last().body;
  EXPECT_TRUE(body.endsWith("&nested%5Bratio%5D=0.5&text=a%2Bb%26c%25d%3De+%E4%B8%AD")) << body.toStdString();
}

TEST_F(MoodleClientTest, StatusesOtherThan200FailWithTheirNumberAndRetryableFlag) {
  login();
  struct Case {
    int status;
    bool retryable;
  };
  for (const Case c : {Case{204, false}, Case{400, false}, Case{404, false}, Case{408, true}, Case{425, true},
                       Case{429, true}, Case{500, true}, Case{503, true}}) {
    platform.faults().add(kCourses, CoursePlatformFault::httpStatus(c.status));
    const Failure failure = failureOf(call(kCourses));
    EXPECT_EQ(failure.text, QStringLiteral("接口 core_enrol_get_users_courses 调用失败（HTTP %1）。").arg(c.status));
    EXPECT_EQ(failure.retryable, c.retryable) << c.status;
  }
}

TEST_F(MoodleClientTest, AnswerForms) {
  login();
  platform.faults().add(kCourses, CoursePlatformFault::of(Kind::nonJson));
  Failure failure = failureOf(call(kCourses));
  EXPECT_EQ(failure.text, "服务端返回了不可解析的 JSON。");
  EXPECT_FALSE(failure.retryable);

  platform.faults().add(kCourses, CoursePlatformFault::of(Kind::scalar));
  EXPECT_EQ(failureOf(call(kCourses)).text, "接口 core_enrol_get_users_courses 返回格式异常。");

  // An empty "exception" is no site error: the answer comes back as it is.
  platform.faults().add(kSiteInfo, CoursePlatformFault::of(Kind::emptyException));
  const Json site = runTask(call(kSiteInfo));
  EXPECT_EQ(site.at("exception"), "");
  EXPECT_EQ(site.at("userid"), 4021);

  platform.faults().add(kCourses, CoursePlatformFault::of(Kind::invalidToken));
  failure = failureOf(call(kCourses));
  EXPECT_EQ(failure.text, "Invalid token - token not found");
  EXPECT_EQ(failure.errorCode, "invalidtoken");
  EXPECT_FALSE(failure.retryable);

  const Json none = runTask(call("core_course_get_recent_courses"));
  EXPECT_TRUE(none.is_array() && none.empty());

  platform.faults().add("core_completion_update_activity_completion_status_manually",
                        CoursePlatformFault::of(Kind::warnings));
  const Json written = runTask(call("core_completion_update_activity_completion_status_manually"));
  EXPECT_EQ(readWarningMessages(written), QStringList{"Course is not visible"});

  EXPECT_THROW(requireMoodleObject(none), MoodleApiException);
  EXPECT_EQ(&requireMoodleObject(written), &written);
}

TEST_F(MoodleClientTest, SiteErrorTextsComeFromTheFirstNonBlankMember) {
  EXPECT_EQ(wsErrorText(Json::parse(R"({"message": " ", "error": "E", "errorcode": "c"})")), "E");
  EXPECT_EQ(wsErrorText(Json::parse(R"({"message": 5, "errorcode": " code "})")), "code");
  EXPECT_EQ(wsErrorText(Json::parse(R"({"debuginfo": "d"})")), "d");
  EXPECT_EQ(wsErrorText(Json::parse(R"({"stacktrace": "s"})")), "接口调用失败。");
  EXPECT_EQ(wsErrorText(Json::parse(R"({})"), "其他"), "其他");
}

TEST_F(MoodleClientTest, OtherCharsetsAreDecodedAndAChineseSiteAnswersInChinese) {
  platform.setLanguage("zh_cn");
  login();
  platform.faults().add(kCourses, CoursePlatformFault::of(Kind::gbkCharset));
  const Json courses = runTask(call(kCourses));
  EXPECT_EQ(courses.at(1).at("fullname"), "线性代数");
  platform.faults().add(kCourses, CoursePlatformFault::of(Kind::invalidToken));
  const Failure failure = failureOf(call(kCourses));
  EXPECT_EQ(failure.text, "无效令牌 - 找不到令牌");
  EXPECT_EQ(failure.errorCode, "invalidtoken");

  MoodleFormResponse latin;
  latin.contentType = "text/html";
  latin.body = "caf\xe9";
  EXPECT_EQ(latin.text(), QString::fromUtf8("café"));
  MoodleFormResponse json;
  json.contentType = "application/json";
  json.body = "caf\xe9";
  EXPECT_THROW(json.text(), FormatError);
  EXPECT_THROW(json.json(), FormatError);
  json.contentType = "application/json; charset=\"UTF-8\"";
  json.body = "\"中\"";
  EXPECT_EQ(json.json(), Json("中"));
  json.contentType = "application/json; charset=no-such-charset";
  EXPECT_THROW(json.json(), FormatError);
}

TEST_F(MoodleClientTest, TransportFailuresAreRetryableTextsLedByTheLabel) {
  client = makeClient(1s);  // hangs end soon; a loaded machine still finishes a real exchange
  login();
  platform.faults().add(kCourses, CoursePlatformFault::hang());
  Failure failure = failureOf(call(kCourses));
  EXPECT_EQ(failure.text, "接口 core_enrol_get_users_courses请求超时，请稍后重试。");
  EXPECT_TRUE(failure.retryable);

  platform.faults().add(kToken, CoursePlatformFault::hang());
  failure = failureOf(tokenLogin(*client, kPassword, kUser));
  EXPECT_EQ(failure.text, "登录请求超时，请稍后重试。");
  EXPECT_TRUE(failure.retryable);

  login();
  platform.faults().add(kCourses, CoursePlatformFault::of(Kind::dropConnection));
  failure = failureOf(call(kCourses));
  EXPECT_EQ(failure.text, "接口 core_enrol_get_users_courses网络连接失败，请稍后重试。");
  EXPECT_TRUE(failure.retryable);
}

TEST_F(MoodleClientTest, AnUntrustedCertificateTakesTheSchoolTlsText) {
  client = makeClient(20s, false);
  const Failure failure = failureOf(tokenLogin(*client, kPassword, kUser));
  EXPECT_EQ(failure.text, "学校服务器证书校验失败，已停止连接，请稍后重试或联系学校。");
  EXPECT_FALSE(failure.retryable);
  EXPECT_EQ(platform.requestCount(kToken), 0);
}

TEST_F(MoodleClientTest, TokenLoginFailures) {
  Failure failure = failureOf(tokenLogin(*client, "wrong", kUser));
  EXPECT_TRUE(failure.rejected);
  EXPECT_EQ(failure.text, "Invalid login, please try again");
  EXPECT_EQ(failure.errorCode, "invalidlogin");
  EXPECT_FALSE(failure.retryable);

  platform.setLanguage("zh_cn");
  EXPECT_EQ(failureOf(tokenLogin(*client, "wrong", kUser)).text, "登录无效，请重试");

  platform.faults().add(kToken, CoursePlatformFault::of(Kind::requireCorrectAccess));
  failure = failureOf(tokenLogin(*client, kPassword, kUser));
  EXPECT_EQ(failure.text, "Lernio 登录地址与学校当前站点不一致，请更新客户端后重试。");
  EXPECT_FALSE(failure.rejected);

  platform.faults().add(kToken, CoursePlatformFault::of(Kind::blankToken));
  failure = failureOf(tokenLogin(*client, kPassword, kUser));
  EXPECT_EQ(failure.text, "未获取到 token，登录失败。");
  EXPECT_FALSE(failure.rejected);
  EXPECT_EQ(platform.requestCount(kSiteInfo), 0);  // a token of spaces is no token

  for (const auto& [status, retryable] : {std::pair{503, true}, std::pair{204, false}, std::pair{403, false}}) {
    platform.faults().add(kToken, CoursePlatformFault::httpStatus(status));
    failure = failureOf(tokenLogin(*client, kPassword, kUser));
    EXPECT_EQ(failure.text, QStringLiteral("登录接口失败（HTTP %1）。").arg(status));
    EXPECT_EQ(failure.retryable, retryable);
  }
  platform.faults().add(kToken, CoursePlatformFault::of(Kind::scalar));
  EXPECT_EQ(failureOf(tokenLogin(*client, kPassword, kUser)).text, "服务端返回结构异常。");
  platform.faults().add(kToken, CoursePlatformFault::of(Kind::nonJson));
  EXPECT_EQ(failureOf(tokenLogin(*client, kPassword, kUser)).text, "服务端返回了不可解析的 JSON。");
}

TEST_F(MoodleClientTest, AFailedLoginLeavesTheClientWithoutAToken) {
  login();
  ASSERT_TRUE(client->token());
  platform.faults().add(kSiteInfo, CoursePlatformFault::httpStatus(500));
  const Failure failure = failureOf(tokenLogin(*client, kPassword, kUser));
  EXPECT_EQ(failure.text, "接口 core_webservice_get_site_info 调用失败（HTTP 500）。");
  EXPECT_EQ(platform.issuedTokens().size(), 2);  // the site issued one, the client did not keep it
  EXPECT_FALSE(client->token());
  EXPECT_FALSE(client->siteInfo());

  platform.faults().add(kSiteInfo, CoursePlatformFault::of(Kind::scalar));
  EXPECT_EQ(failureOf(tokenLogin(*client, kPassword, kUser)).text, "接口 core_webservice_get_site_info 返回格式异常。");
  EXPECT_FALSE(client->token());
}

TEST_F(MoodleClientTest, SiteInformationWithoutNameOrIdAndItsFileFlagForms) {
  platform.putUser({{"username", "guest01"}, {"password", "pw guest"}});
  const MoodleLoginResult guest = login("guest01", "pw guest");
  EXPECT_EQ(guest.displayName, "guest01");
  EXPECT_EQ(guest.userId, 0);

  for (const auto& [value, expected] : std::vector<std::pair<testing::campus::CampusJson, bool>>{
           {"yes", true}, {"1", true}, {1, true}, {"no", false}, {"0", false}, {0, false}, {"later", false}}) {
    platform.setSiteMember("downloadfiles", value);
    EXPECT_EQ(login().siteInfo->downloadFiles, expected) << value.dump();
  }
  platform.setSiteMember("downloadfiles", nullptr);
  EXPECT_FALSE(login().siteInfo->downloadFiles);
}

TEST_F(MoodleClientTest, DisposeClosesTheClientAndForgetsTheLogin) {
  const MoodleLoginResult result = login();
  client->dispose();
  client->dispose();
  EXPECT_TRUE(client->isClosed());
  EXPECT_FALSE(client->token());
  client->setLogin(result.token, result.siteInfo);
  EXPECT_FALSE(client->token());
  EXPECT_THROW(runTask(client->callWebService(kSiteInfo, Json::object(), result.token)), HttpError);
}

TEST(MoodleClientSettingsTest, BaseUrlIsCheckedAtUse) {
  MoodleClient::Options options;
  options.baseUrl = QStringLiteral(" https://lernio.example.test/moodle/ ");
  EXPECT_EQ(MoodleClient(options).baseUrl(), "https://lernio.example.test/moodle");
  options.baseUrl = QStringLiteral("http://lernio.example.test");
  MoodleClient insecure(options);
  EXPECT_THROW(insecure.baseUrl(), FormatError);
  EXPECT_THROW(runTask(tokenLogin(insecure, "p", "u")), FormatError);
  EXPECT_EQ(MoodleClient().baseUrl(), "https://lernio.zota.edu.cn");
}

TEST(MoodleFormArgumentsTest, FlatteningOfNestedValues) {
  FormFieldList fields;
  flattenWsArgument("a", Json::parse(R"([[1, [2]], {"k": [false, null, "x", true, "true"]}, null, -3])"), fields);
  const FormFieldList expected{{"a[0][0]", "1"},   {"a[0][1][0]", "2"}, {"a[1][k][0]", "0"},  {"a[1][k][2]", "x"},
                               {"a[1][k][3]", "1"}, {"a[1][k][4]", "true"}, {"a[3]", "-3"}};
  EXPECT_EQ(fields, expected);
  FormFieldList none;
  flattenWsArgument("b", Json::parse("{}"), none);
  flattenWsArgument("c", Json(), none);
  flattenWsArgument("d", Json::array(), none);
  EXPECT_TRUE(none.isEmpty());
}

}  // namespace
}  // namespace zota
