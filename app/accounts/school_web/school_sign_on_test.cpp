// The SSO password login and the portal, MIS and page sessions, end to end against the fake SSO, portal
// and MIS: by host name through the proxy (with the campus-wide cookie) and by loopback address.
#include "app/accounts/school_web/school_web_session.h"

#include "app/accounts/school_web/school_web_test_support.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::inOperation;
using testing::kSchoolPassword;
using testing::kSchoolUser;
using testing::runTask;
using testing::SchoolCampus;
using testing::campus::FakeSingleSignOn;

class SchoolSignOnTest : public ::testing::TestWithParam<SchoolCampus::Hosts> {
 protected:
  SchoolCampus campus{GetParam()};
  FakeClock clock;
  SchoolWebSession session{campus.options(&clock)};

  void run(std::function<QCoro::Task<void>(SchoolWebSession&)> body) {
    SchoolWebSession* s = &session;
    inOperation<void>(session, [s, body]() { return body(*s); });
  }
  void ensurePortal(const QString& password = kSchoolPassword, bool force = false) {
    run([=](SchoolWebSession& s) { return s.ensurePortalLogin(password, kSchoolUser, force); });
  }
  void ensureMis(const QString& password = kSchoolPassword, bool force = false) {
    run([=](SchoolWebSession& s) { return s.ensureMisSession(password, kSchoolUser, force); });
  }
  SchoolWebException failure(const std::function<void()>& action) {
    try {
      action();
    } catch (const SchoolWebException& error) {
      return error;
    }
    ADD_FAILURE() << "no SchoolWebException";
    return SchoolWebException(QString());
  }
  int accountLists() const { return campus.portalFake.requestCount(QStringLiteral("/api/hrm/login/getAccountList")); }
};

TEST_P(SchoolSignOnTest, PasswordLoginOpensThePortalAndASecondCallOnlyChecksIt) {
  ensurePortal();
  EXPECT_EQ(session.signedInSsoUser(), std::optional<QString>(kSchoolUser));
  EXPECT_TRUE(session.portalSessionFlag());
  EXPECT_EQ(campus.ssoFake.loginCount(), 1);
  EXPECT_EQ(campus.ssoFake.receivedPasswords(), QList<QByteArray>{kSchoolPassword.toUtf8()});
  const auto login = campus.sso.requestsTo(QStringLiteral("/auth/pwd/tencent/login")).first();
  const Json body = parseJson(login.body);
  EXPECT_EQ(body["userName"], kSchoolUser.toStdString());
  EXPECT_TRUE(QString::fromStdString(body["randomP"].get<std::string>()).contains(QRegularExpression("^0\\.\\d{5}[0-9a-f]+$")));
  EXPECT_EQ(campus.portalFake.campusCookieSeen(), campus.named);

  const int ssoRequests = campus.sso.requestCount();
  const int portalRequests = campus.portal.requestCount();
  const int lists = accountLists();
  ensurePortal();
  EXPECT_EQ(campus.sso.requestCount(), ssoRequests);
  EXPECT_EQ(campus.portal.requestCount(), portalRequests + 1);
  EXPECT_EQ(accountLists(), lists + 1);
}

TEST_P(SchoolSignOnTest, MisOpensThroughTheSsoAndAValidSessionCostsOneLandingRequest) {
  ensurePortal();
  const int logins = campus.ssoFake.loginCount();
  ensureMis();
  EXPECT_TRUE(session.misSessionFlag());
  EXPECT_EQ(campus.ssoFake.loginCount(), logins);  // the SSO cookies sufficed
  EXPECT_EQ(campus.misFake.campusCookieSeen(), campus.named);
  const int ssoRequests = campus.sso.requestCount();
  const int landings = campus.misFake.requestCount(QStringLiteral("/mis/usr/index.do"));
  ensureMis();
  EXPECT_EQ(campus.sso.requestCount(), ssoRequests);
  EXPECT_EQ(campus.misFake.requestCount(QStringLiteral("/mis/usr/index.do")), landings + 1);

  // MIS forgot the session and the SSO too: the entry meets the login page, the password login follows.
  campus.misFake.expireSessions();
  campus.ssoFake.expireSessions();
  ensureMis();
  EXPECT_TRUE(session.misSessionFlag());
  EXPECT_EQ(campus.ssoFake.loginCount(), logins + 1);
}

TEST_P(SchoolSignOnTest, AnotherUserSignsInBeforeAnyEntry) {
  ensureMis();
  EXPECT_EQ(campus.ssoFake.loginCount(), 1);
  // The first entry of the session comes only after the login.
  const auto requests = campus.sso.requests();
  int loginAt = -1;
  int firstEntry = -1;
  for (int i = 0; i < requests.size(); ++i) {
    if (requests[i].path == u"/auth/pwd/tencent/login" && loginAt < 0) loginAt = i;
    if (requests[i].path.startsWith(QLatin1String("/auth/sso/")) && firstEntry < 0) firstEntry = i;
  }
  EXPECT_GE(loginAt, 0);
  EXPECT_GT(firstEntry, loginAt);
}

TEST_P(SchoolSignOnTest, LoginRefusals) {
  EXPECT_EQ(failure([&] { ensurePortal(QStringLiteral("wrong")); }).text(), QStringLiteral("用户名或密码错误"));
  campus.ssoFake.setLoginMode(FakeSingleSignOn::LoginMode::refuseWithoutMessage);
  EXPECT_EQ(failure([&] { ensurePortal(); }).text(), QStringLiteral("统一认证登录失败。"));
  campus.ssoFake.setLoginMode(FakeSingleSignOn::LoginMode::needVerifyCode);
  const SchoolWebException code = failure([&] { ensurePortal(); });
  EXPECT_EQ(code.text(), QStringLiteral("统一认证要求验证码，当前版本暂不支持。"));
  EXPECT_FALSE(code.retryable());
  EXPECT_FALSE(code.needsRelogin());
  EXPECT_FALSE(session.signedInSsoUser().has_value());

  campus.sso.route("GET", QStringLiteral("/auth/flow/login/getSm2PubK")).respond(FakeResponse::json(R"({"data":""})"));
  const SchoolWebException key = failure([&] { ensurePortal(); });
  EXPECT_EQ(key.text(), QStringLiteral("未获取到统一认证公钥。"));
  EXPECT_TRUE(key.retryable());
  campus.sso.route("GET", QStringLiteral("/auth/flow/login/getSm2PubK"))
      .respond(FakeResponse::json(R"({"data":"04abc"})"));
  EXPECT_THROW(ensurePortal(), FormatError);
}

TEST_P(SchoolSignOnTest, EntriesAnsweringWithScriptsAndMetaRefreshReachTheSystems) {
  for (auto style : {FakeSingleSignOn::EntryStyle::locationReplaceScript, FakeSingleSignOn::EntryStyle::metaRefreshCapitals}) {
    campus.ssoFake.setEntryStyle(style);
    ensurePortal(kSchoolPassword, true);
    EXPECT_TRUE(session.portalSessionFlag());
    ensureMis(kSchoolPassword, true);
    EXPECT_TRUE(session.misSessionFlag());
  }
}

TEST_P(SchoolSignOnTest, TheSecondEntryOpensMisWhenTheFirstEndsOnTheLoginPage) {
  ensurePortal();
  const int logins = campus.ssoFake.loginCount();
  campus.sso.routePrefix("GET", QStringLiteral("/auth/sso/login/")).respond(FakeResponse::redirect(302, "/login"));
  ensureMis();
  EXPECT_TRUE(session.misSessionFlag());
  EXPECT_EQ(campus.ssoFake.loginCount(), logins);
  EXPECT_EQ(campus.sso.requestsTo(QStringLiteral("/auth/sso/ssoLogin")).size(), 1);
}

TEST_P(SchoolSignOnTest, ALandingWithoutTheMisMarkFails) {
  campus.misFake.setLandingPage("<html><body>维护中</body></html>");
  const SchoolWebException error = failure([&] { ensureMis(); });
  EXPECT_EQ(error.text(), QStringLiteral("MIS 会话建立失败，请重新登录后重试。"));
  EXPECT_TRUE(error.retryable());
  EXPECT_FALSE(session.misSessionFlag());
}

TEST_P(SchoolSignOnTest, AnEntryAnswering401LeadsToThePasswordLoginAndTheEntriesAgain) {
  ensurePortal();
  campus.misFake.expireSessions();
  const int logins = campus.ssoFake.loginCount();
  campus.sso.routePrefix("GET", QStringLiteral("/auth/sso/login/"))
      .respondInOrder({FakeResponse(401), FakeResponse::redirect(302, (campus.misBase() + "/mis/usr/index.do").toUtf8())});
  // After the login the first entry sends the browser to MIS, which asks the SSO's service entry.
  ensureMis();
  EXPECT_EQ(campus.ssoFake.loginCount(), logins + 1);
  EXPECT_TRUE(session.misSessionFlag());
}

TEST_P(SchoolSignOnTest, PageSessionsCarryTheLandingCookie) {
  SchoolWebSession* s = &session;
  const WebViewPolicy portal = runTask(s->queueSchoolPageSession(kSchoolUser, OfficialWebTarget::portal, kSchoolPassword));
  EXPECT_EQ(portal.baseUrl, campus.portalBase());
  EXPECT_TRUE(testing::hasCookie(portal, QStringLiteral("ecology_JSessionid")));
  EXPECT_FALSE(testing::hasCookie(portal, QStringLiteral("MIS_SESSION")));
  EXPECT_EQ(testing::hasCookie(portal, QStringLiteral("CAMPUS_TGC")), campus.named);
  const WebViewPolicy mis = runTask(s->queueSchoolPageSession(kSchoolUser, OfficialWebTarget::mis, kSchoolPassword));
  EXPECT_TRUE(testing::hasCookie(mis, QStringLiteral("MIS_SESSION")));
  for (const WebCookie& cookie : mis.cookies) EXPECT_EQ(cookie.domain, QUrl(campus.misBase()).host());
}

INSTANTIATE_TEST_SUITE_P(Hosts, SchoolSignOnTest,
                         ::testing::Values(SchoolCampus::Hosts::named, SchoolCampus::Hosts::loopback),
                         [](const auto& info) {
                           return info.param == SchoolCampus::Hosts::named ? "Named" : "Loopback";
                         });

TEST(SchoolPageTextTest, PageRedirectsAndLoginPages) {
  const struct {
    const char* text;
    const char* target;
  } redirects[] = {
      {"<script>redirect('/a')</script>", "/a"},
      {"<script>window.location.replace(\"https://x/wui/index.html\")</script>", "https://x/wui/index.html"},
      {"<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=/mis/usr/index.do\">", "/mis/usr/index.do"},
      {"<script>Location.Replace(' ')</script><meta http-equiv='refresh' content='0;url=/b'>", "/b"},
      {"plain page", nullptr},
      {"", nullptr},
  };
  for (const auto& row : redirects) {
    const std::optional<QString> target = SchoolWebSession::extractPageRedirect(QString::fromUtf8(row.text));
    EXPECT_EQ(target, row.target ? std::optional(QString::fromLatin1(row.target)) : std::nullopt) << row.text;
  }

  FakeClock clock;
  SchoolWebSession::Options options;
  options.settings = SchoolWebSettings{"https://sso.campus.test", "https://portal.campus.test", "https://mis.campus.test",
                                       "campus.test", "p", "m"};
  options.clock = &clock;
  SchoolWebSession session(options);
  auto page = [](const char* url, const char* text) {
    SchoolWebResponse response;
    response.url = QUrl(QString::fromLatin1(url));
    response.text = QString::fromUtf8(text);
    return response;
  };
  const struct {
    SchoolWebResponse response;
    bool sso;
    bool looks;
  } rows[] = {
      {page("https://portal.campus.test/wui/index.html", "<div>请先登录</div>"), true, true},
      {page("https://mis.campus.test/mis/usr/index.do", "<h1>ZOTA MIS</h1>"), false, false},
      {page("https://mis.campus.test/mis/usr/index.do", "<FORM><input type=password> Login"), true, true},
      {page("https://mis.campus.test/mis/x", "登录超时"), false, true},
      {page("https://portal.campus.test/wui/index.html", "ZOTA Portal"), false, true},  // off MIS
      {page("https://sso.campus.test/", "welcome"), true, true},
      {page("https://sso.campus.test/login?service=m", ""), true, true},
      {page("https://sso.campus.test/auth/sso/ssoLogin", "handing over"), false, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(session.isSsoLoginPage(row.response), row.sso) << row.response.url.toString().toStdString();
    EXPECT_EQ(session.looksLikeSsoLoginPage(row.response), row.looks) << row.response.url.toString().toStdString();
  }
}

TEST(SchoolLoginValueTest, FiveDecimalsThenTheMicrosecondsInHex) {
  FakeClock clock(Instant(std::chrono::microseconds(0x1234abcd)));
  SchoolWebSession::Options options;
  options.settings = SchoolWebSettings{"https://a.test", "https://b.test", "https://c.test", "test", "p", "m"};
  options.clock = &clock;
  options.randomSeed = 1;
  SchoolWebSession session(options);
  for (int i = 0; i < 50; ++i) {
    const QString value = session.loginRandomValue();
    EXPECT_TRUE(value.contains(QRegularExpression(QStringLiteral("^0\\.\\d{5}1234abcd$")))) << value.toStdString();
  }
}

}  // namespace
}  // namespace zota
