// The school web session's rules: trust, redirect plan, cookie acceptance, selection and import, the web
// view policy, the request loop and the operation queue, on the real HTTPS fakes.
#include "app/accounts/school_web/school_web_session.h"

#include "app/accounts/school_web/school_web_test_support.h"
#include "app/net/http_error.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeResponse;
using testing::inOperation;
using testing::runTask;
using testing::SchoolCampus;

const QString kSso = QStringLiteral("https://sso.campus.test");
const QString kPortal = QStringLiteral("https://portal.campus.test");
const QString kMis = QStringLiteral("https://mis.campus.test");

SchoolWebSession::Options offlineOptions(const Clock* clock) {
  SchoolWebSession::Options options;
  options.settings = SchoolWebSettings{kSso, kPortal, kMis, QStringLiteral("campus.test"), QStringLiteral("p"),
                                       QStringLiteral("m")};
  options.clock = clock;
  return options;
}

QString messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.text();
  }
  return QStringLiteral("(no error)");
}

TEST(SchoolWebTrustTest, OnlyHttpsUrlsOfTheThreeOriginsAreTrusted) {
  FakeClock clock;
  SchoolWebSession session(offlineOptions(&clock));
  const struct {
    const char* url;
    bool trusted;
  } rows[] = {
      {"https://sso.campus.test/auth", true},
      {"https://PORTAL.campus.test/wui/index.html", true},
      {"https://mis.campus.test:443/mis", true},
      {"http://sso.campus.test/", false},              // plain http
      {"https://sso.campus.test:8443/", false},        // another port
      {"https://user:pw@sso.campus.test/", false},     // user information
      {"https://www.campus.test/", false},             // another school host
      {"https://127.0.0.1/", false},                   // an address
      {"https://evil.example/", false},
      {"ftp://sso.campus.test/", false},
  };
  for (const auto& row : rows) EXPECT_EQ(session.isTrustedSchoolUrl(QUrl(QString::fromLatin1(row.url))), row.trusted) << row.url;
}

TEST(SchoolWebTrustTest, AWrongBaseUrlFailsEveryRequestWithItsSetting) {
  FakeClock clock;
  SchoolWebSession::Options options = offlineOptions(&clock);
  options.settings->misBaseUrl = QStringLiteral("http://mis.campus.test");
  SchoolWebSession session(options);
  const QString message = messageOf([&] {
    inOperation<SchoolWebResponse>(session, [&]() { return session.sendSchoolWebRequest("GET", QUrl(kSso)); });
  });
  EXPECT_TRUE(message.startsWith(QLatin1String("ZOTA_MIS_BASE_URL"))) << message.toStdString();
}

TEST(SchoolWebRedirectPlanTest, StatusMethodAndOriginDecideMethodBodyAndHeaders) {
  FakeClock clock;
  SchoolWebSession session(offlineOptions(&clock));
  const HttpHeaders headers{{"Content-Type", "application/json"}, {"Cookie", "a=1"},   {"Authorization", "x"},
                            {"Referer", kSso.toUtf8()},           {"Origin", "o"},     {"X-Keep", "k"},
                            {"Content-Length", "4"}};
  const QUrl from(kSso + QStringLiteral("/a"));
  const QUrl same(kSso + QStringLiteral("/b"));
  const QUrl other(kPortal + QStringLiteral("/c"));
  const struct {
    int status;
    const char* method;
    bool sameOrigin;
    const char* body;  // null: none
    const char* method2;
    bool keepsBody;
  } rows[] = {
      {301, "POST", true, "body", "GET", false},  {302, "post", true, "body", "GET", false},
      {303, "PUT", true, "body", "GET", false},   {303, "GET", false, nullptr, "GET", false},
      {307, "POST", true, "body", "POST", true},  {308, "PUT", true, "body", "PUT", true},
      {301, "PUT", true, "body", "PUT", true},    {302, "GET", false, nullptr, "GET", false},
      {307, "POST", false, "", "POST", true},  // an empty body may cross
  };
  for (const auto& row : rows) {
    const std::optional<QString> body = row.body ? std::optional(QString::fromLatin1(row.body)) : std::nullopt;
    const SchoolRedirectStep step =
        session.planSchoolRedirect(from, row.sameOrigin ? same : other, row.status, row.method, headers, body);
    EXPECT_EQ(step.method, QByteArray(row.method2)) << row.status << row.method;
    EXPECT_EQ(step.body.has_value() && !step.body->isEmpty(), row.keepsBody && body && !body->isEmpty());
    const bool hasBody = step.body && !step.body->isEmpty();
    EXPECT_EQ(hasHttpHeader(step.headers, "content-type"), hasBody) << row.status << row.method;
    EXPECT_EQ(hasHttpHeader(step.headers, "content-length"), hasBody);
    for (const char* credential : {"cookie", "authorization", "referer", "origin"})
      EXPECT_EQ(hasHttpHeader(step.headers, credential), row.sameOrigin) << credential;
    EXPECT_TRUE(hasHttpHeader(step.headers, "x-keep"));
  }
  EXPECT_EQ(messageOf([&] { session.planSchoolRedirect(from, other, 307, "POST", headers, QStringLiteral("pw")); }),
            QStringLiteral("为保护登录信息，已拒绝跨来源转发请求内容。"));
  for (const char* target : {"http://sso.campus.test/", "https://evil.example/", "https://u@sso.campus.test/",
                             "https://sso.campus.test:444/"}) {
    EXPECT_EQ(messageOf([&] { session.planSchoolRedirect(from, QUrl(QString::fromLatin1(target)), 302, "GET", {}, {}); }),
              QStringLiteral("请求跳转到了不受信任的学校地址。"))
        << target;
  }
}

SetCookie cookie(const char* header) { return *parseSetCookie(QByteArray(header)); }

TEST(SchoolWebCookieTest, AcceptanceFollowsOriginsDomainsAndExpiry) {
  FakeClock clock;
  SchoolWebSession session(offlineOptions(&clock));
  const QUrl ssoUrl(kSso + QStringLiteral("/auth/login"));
  session.storeSchoolResponseCookies({cookie("host=1; Path=/"), cookie("campus=2; Domain=.campus.test; Path=/"),
                                      cookie("suffix=3; Domain=test; Path=/"),
                                      cookie("outside=4; Domain=example.com; Path=/"),
                                      cookie("trailing=5; Domain=campus.test.; Path=/"),
                                      cookie("sibling=6; Domain=portal.campus.test; Path=/"),
                                      cookie("pathless=7"), cookie("gone=8; Max-Age=0")},
                                     ssoUrl);
  // Nothing is taken from a URL outside the three systems.
  session.storeSchoolResponseCookies({cookie("stranger=9")}, QUrl(QStringLiteral("https://www.campus.test/")));
  QStringList names;
  for (const WebCookie& stored : session.cookies()) names.append(stored.name + u'@' + stored.domain + stored.path);
  EXPECT_EQ(names, (QStringList{"host@sso.campus.test/", "campus@campus.test/", "pathless@sso.campus.test/auth"}));

  // Domain cookies of the school domain reach portal and MIS; host-only ones stay on their host.
  auto sent = [&](const QString& url) {
    QStringList pairs;
    for (const WebCookie& c : session.schoolCookiesForUrl(QUrl(url))) pairs.append(c.name);
    return pairs.join(u',');
  };
  EXPECT_EQ(sent(kPortal + QStringLiteral("/wui/index.html")), QStringLiteral("campus"));
  EXPECT_EQ(sent(kMis + QStringLiteral("/mis/usr/index.do")), QStringLiteral("campus"));
  EXPECT_EQ(sent(kSso + QStringLiteral("/auth/x")), QStringLiteral("host,campus,pathless"));
  EXPECT_EQ(sent(QStringLiteral("https://www.campus.test/")), QString());

  // Max-Age=0 deletes the stored cookie of that name, domain and path; a replaced cookie moves to the end.
  session.storeSchoolResponseCookies({cookie("host=x; Max-Age=0; Path=/"), cookie("campus=3; Domain=campus.test; Path=/")},
                                     ssoUrl);
  EXPECT_EQ(sent(kSso + QStringLiteral("/auth/x")), QStringLiteral("pathless,campus"));

  // Expired cookies are skipped, not removed.
  session.storeSchoolResponseCookies({cookie("short=1; Max-Age=60; Path=/")}, ssoUrl);
  clock.advance(std::chrono::seconds(61));
  EXPECT_FALSE(sent(kSso + QStringLiteral("/")).contains(QLatin1String("short")));
  EXPECT_EQ(session.cookies().last().name, QStringLiteral("short"));
}

TEST(SchoolWebCookieTest, PathAndSecureSelection) {
  FakeClock clock;
  SchoolWebSession session(offlineOptions(&clock));
  session.storeSchoolResponseCookies({cookie("m=1; Path=/mis; Secure")}, QUrl(kMis + QStringLiteral("/mis/sso")));
  const struct {
    const char* path;
    bool sent;
  } rows[] = {{"/mis", true}, {"/mis/usr/index.do", true}, {"/misc", false}, {"/", false}, {"/MIS", false}};
  for (const auto& row : rows) {
    EXPECT_EQ(session.schoolCookiesForUrl(QUrl(kMis + QString::fromLatin1(row.path))).size(), row.sent ? 1 : 0)
        << row.path;
  }
  const WebCookie secure = session.cookies().first();
  EXPECT_TRUE(cookieMatchesUrl(secure, QUrl(QStringLiteral("https://mis.campus.test/mis"))));
  EXPECT_FALSE(cookieMatchesUrl(secure, QUrl(QStringLiteral("http://mis.campus.test/mis"))));
}

WebCookie viewCookie(QString name, QString domain, bool hostOnly = true, bool secure = true, QString path = "/") {
  WebCookie web;
  web.name = std::move(name);
  web.value = QStringLiteral("v");
  web.domain = std::move(domain);
  web.path = std::move(path);
  web.hostOnly = hostOnly;
  web.secure = secure;
  web.sameSite = QStringLiteral(" Strict ");
  return web;
}

TEST(SchoolWebCookieTest, ImportTakesOnlySecureHostOnlyCookiesOfTheLandingHost) {
  FakeClock clock;
  SchoolWebSession session(offlineOptions(&clock));
  session.storeSchoolResponseCookies({cookie("parent=1; Domain=campus.test; Path=/")}, QUrl(kSso));
  WebCookie expired = viewCookie("expired", "portal.campus.test");
  expired.expires = clock.now();
  const QList<WebCookie> refused{
      viewCookie("plain", "portal.campus.test", true, false),    // not secure
      viewCookie("wide", "portal.campus.test", false),           // not host-only
      viewCookie("foreign", "mis.campus.test"),                  // another host
      viewCookie("", "portal.campus.test"),                      // no name
      viewCookie(QString(257, u'n'), "portal.campus.test"),      // name too long
      viewCookie("path", "portal.campus.test", true, true, "x"),  // path without "/"
      viewCookie("semi", "portal.campus.test", true, true, "/a;b"),
      viewCookie("parent", "portal.campus.test"),  // a parent-domain cookie of that name and path is there
      expired,
  };
  session.importWebViewCookiesNow(refused, OfficialWebTarget::portal);
  ASSERT_EQ(session.cookies().size(), 1);

  WebCookie big = viewCookie("big", ".Portal.campus.test");
  big.value = QString(8192, u'v');
  session.importWebViewCookiesNow({big, viewCookie("ecology", "portal.campus.test")}, OfficialWebTarget::portal);
  ASSERT_EQ(session.cookies().size(), 3);
  EXPECT_EQ(session.cookies()[1].domain, QStringLiteral("portal.campus.test"));
  EXPECT_EQ(session.cookies()[2].sameSite, std::optional<QString>(QStringLiteral("strict")));
  // The same name, domain and path replaces the stored one and moves it to the end.
  WebCookie renewed = viewCookie("big", "portal.campus.test");
  renewed.value = QStringLiteral("new");
  session.importWebViewCookiesNow({renewed}, OfficialWebTarget::portal);
  ASSERT_EQ(session.cookies().size(), 3);
  EXPECT_EQ(session.cookies().last().value, QStringLiteral("new"));

  // Queued import: an empty list queues nothing.
  runTask(session.importWebViewCookies({}, OfficialWebTarget::portal));
  runTask(session.importWebViewCookies({viewCookie("queued", "mis.campus.test")}, OfficialWebTarget::mis));
  EXPECT_EQ(session.cookies().last().name, QStringLiteral("queued"));
  session.clearSchoolSystemCookies(OfficialWebTarget::portal);
  EXPECT_EQ(session.cookies().size(), 2);  // the parent-domain cookie stays
}

TEST(SchoolWebPolicyTest, OneCookiePerNameAndPathHostOnlyWins) {
  FakeClock clock;
  SchoolWebSession session(offlineOptions(&clock));
  session.storeSchoolResponseCookies({cookie("sid=domain; Domain=campus.test; Path=/"), cookie("lang=zh; Domain=campus.test; Path=/"),
                                      cookie("old=1; Max-Age=30; Path=/"), cookie("keep=1; Path=/")},
                                     QUrl(kPortal + QStringLiteral("/x")));
  session.storeSchoolResponseCookies({cookie("sid=host; Path=/; SameSite=LAX")}, QUrl(kPortal + QStringLiteral("/x")));
  clock.advance(std::chrono::seconds(31));
  const WebViewPolicy policy = session.buildSchoolWebViewPolicy(OfficialWebTarget::portal);
  EXPECT_EQ(policy.baseUrl, kPortal);
  EXPECT_EQ(policy.effectiveAllowedOrigins(), QStringList{kPortal});
  EXPECT_TRUE(policy.useEphemeralSession);
  QStringList exported;
  for (const WebCookie& web : policy.cookies) {
    EXPECT_EQ(web.domain, QStringLiteral("portal.campus.test"));
    EXPECT_TRUE(web.hostOnly);
    exported.append(web.name + u'=' + web.value);
  }
  EXPECT_EQ(exported, (QStringList{"sid=host", "lang=zh", "keep=1"}));
  EXPECT_EQ(policy.cookies[0].sameSite, std::optional<QString>(QStringLiteral("lax")));
  EXPECT_TRUE(session.hasLandingCookie(OfficialWebTarget::portal));
  EXPECT_FALSE(session.hasLandingCookie(OfficialWebTarget::mis));  // only the domain cookie reaches MIS
  EXPECT_EQ(session.buildSchoolWebViewPolicy(OfficialWebTarget::mis).cookies.size(), 2);
}

// --- The request loop on the fakes (loopback addresses) ---

class SchoolWebRequestTest : public ::testing::Test {
 protected:
  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  FakeClock clock;
  std::unique_ptr<SchoolWebSession> session =
      std::make_unique<SchoolWebSession>(campus.options(&clock));

  SchoolWebResponse send(QByteArray method, const QString& url, HttpHeaders headers = {},
                         std::optional<QString> body = std::nullopt, std::optional<qint64> maxBytes = std::nullopt) {
    SchoolWebSession* s = session.get();
    return inOperation<SchoolWebResponse>(*s, [=]() { return s->sendSchoolWebRequest(method, QUrl(url), headers, body, maxBytes); });
  }
  QString failureOf(QByteArray method, const QString& url, std::optional<qint64> maxBytes = std::nullopt) {
    return messageOf([&] { send(method, url, {}, std::nullopt, maxBytes); });
  }
};

TEST_F(SchoolWebRequestTest, EightRedirectsAreFollowedAndANinthFails) {
  for (int hop = 0; hop < 9; ++hop) {
    campus.sso.route("GET", QStringLiteral("/hop%1").arg(hop))
        .respond(FakeResponse::redirect(302, QStringLiteral("/hop%1").arg(hop + 1).toUtf8()));
  }
  campus.sso.route("GET", QStringLiteral("/hop8")).respond(FakeResponse::text(200, "end"));
  const SchoolWebResponse response = send("GET", campus.ssoBase() + QStringLiteral("/hop0"));
  EXPECT_EQ(response.text, QStringLiteral("end"));
  EXPECT_EQ(response.url.path(), QStringLiteral("/hop8"));
  EXPECT_EQ(response.mimeType, std::optional<QString>(QStringLiteral("text/plain")));
  campus.sso.route("GET", QStringLiteral("/hop8")).respond(FakeResponse::redirect(302, "/hop9"));
  EXPECT_EQ(failureOf("GET", campus.ssoBase() + QStringLiteral("/hop0")), QStringLiteral("请求跳转过多，请稍后重试。"));
}

TEST_F(SchoolWebRequestTest, PostRedirectsAndCrossOriginBodies) {
  campus.sso.route("POST", QStringLiteral("/found")).respond(FakeResponse::redirect(302, "/landed"));
  campus.sso.route("POST", QStringLiteral("/temporary")).respond(FakeResponse::redirect(307, "/landed"));
  campus.sso.route("", QStringLiteral("/landed")).respond(FakeResponse::text(200, "ok"));
  campus.sso.route("POST", QStringLiteral("/away"))
      .respond(FakeResponse::redirect(307, (campus.portalBase() + QStringLiteral("/take")).toUtf8()));
  campus.sso.route("GET", QStringLiteral("/awayGet"))
      .respond(FakeResponse::redirect(302, (campus.portalBase() + QStringLiteral("/take")).toUtf8()));
  campus.portal.route("", QStringLiteral("/take")).respond(FakeResponse::text(200, "taken"));
  const HttpHeaders json{{"content-type", "application/json"}, {"referer", "r"}, {"origin", "o"}};

  send("POST", campus.ssoBase() + QStringLiteral("/found"), json, QStringLiteral("{\"名\":1}"));
  const auto get = campus.sso.lastRequest();
  EXPECT_EQ(get.method, "GET");
  EXPECT_TRUE(get.body.isEmpty());
  EXPECT_FALSE(get.hasHeader("content-type"));
  EXPECT_FALSE(get.hasHeader("content-length"));

  send("POST", campus.ssoBase() + QStringLiteral("/temporary"), json, QStringLiteral("{\"名\":1}"));
  EXPECT_EQ(campus.sso.lastRequest().method, "POST");
  EXPECT_EQ(campus.sso.lastRequest().body, QStringLiteral("{\"名\":1}").toUtf8());  // JSON goes as UTF-8
  EXPECT_EQ(campus.sso.lastRequest().header("accept-language"), "zh-CN,zh;q=0.9,en;q=0.8");
  EXPECT_TRUE(campus.sso.lastRequest().header("user-agent").endsWith("Edg/145.0.0.0"));

  EXPECT_EQ(messageOf([&] { send("POST", campus.ssoBase() + QStringLiteral("/away"), json, QStringLiteral("pw")); }),
            QStringLiteral("为保护登录信息，已拒绝跨来源转发请求内容。"));
  EXPECT_EQ(campus.portal.requestCount(), 0);
  send("GET", campus.ssoBase() + QStringLiteral("/awayGet"), json);
  EXPECT_FALSE(campus.portal.lastRequest().hasHeader("referer"));
  EXPECT_FALSE(campus.portal.lastRequest().hasHeader("origin"));
}

TEST_F(SchoolWebRequestTest, HostileRedirectTargets) {
  const char* targets[] = {"http://127.0.0.1/", "https://evil.example/", "https://user@127.0.0.1/", "https://@127.0.0.1/"};
  for (const char* target : targets) {
    campus.sso.route("GET", QStringLiteral("/bad")).respond(FakeResponse::redirect(302, target));
    EXPECT_EQ(failureOf("GET", campus.ssoBase() + QStringLiteral("/bad")), QStringLiteral("请求跳转到了不受信任的学校地址。"))
        << target;
  }
  // Another port of the same address is another origin.
  campus.sso.route("GET", QStringLiteral("/port"))
      .respond(FakeResponse::redirect(302, QStringLiteral("https://127.0.0.1:%1/").arg(campus.sso.port() + 1).toUtf8()));
  EXPECT_EQ(failureOf("GET", campus.ssoBase() + QStringLiteral("/port")), QStringLiteral("请求跳转到了不受信任的学校地址。"));

}

TEST_F(SchoolWebRequestTest, TheSizeLimitAdmitsExactlyTheLimit) {
  campus.portal.route("GET", QStringLiteral("/exact")).respond(FakeResponse::oversized(1000));
  campus.portal.route("GET", QStringLiteral("/over")).respond(FakeResponse::oversized(1001));
  EXPECT_EQ(send("GET", campus.portalBase() + QStringLiteral("/exact"), {}, std::nullopt, 1000).bytes.size(), 1000);
  EXPECT_EQ(failureOf("GET", campus.portalBase() + QStringLiteral("/over"), 1000),
            QStringLiteral("学校接口返回的数据超过安全大小限制。"));
  EXPECT_EQ(send("GET", campus.portalBase() + QStringLiteral("/over")).bytes.size(), 1001);  // no limit given
}

TEST_F(SchoolWebRequestTest, JsonRequestFailures) {
  const struct {
    FakeResponse answer;
    const char* message;
    bool retryable;
    bool relogin;
  } rows[] = {
      {FakeResponse::json("{}", 404), "请求失败（HTTP 404）。", false, false},
      {FakeResponse::json("{}", 401), "请求失败（HTTP 401）。", false, true},
      {FakeResponse::json("{}", 403), "请求失败（HTTP 403）。", false, true},
      {FakeResponse::json("{}", 429), "请求失败（HTTP 429）。", true, false},
      {FakeResponse::json("{}", 503), "请求失败（HTTP 503）。", true, false},
      {FakeResponse::html("<html>请先登录</html>"), "接口返回格式异常。", true, false},
      {FakeResponse::json("[1,2]"), "接口返回格式异常。", true, false},
      {FakeResponse::json("\"text\""), "接口返回格式异常。", true, false},
  };
  SchoolWebSession* s = session.get();
  const QUrl url(campus.portalBase() + QStringLiteral("/api"));
  for (const auto& row : rows) {
    campus.portal.route("GET", QStringLiteral("/api")).respond(row.answer);
    try {
      inOperation<Json>(*s, [=]() { return s->sendSchoolJsonRequest("GET", url); });
      ADD_FAILURE() << row.message;
    } catch (const SchoolWebException& error) {
      EXPECT_EQ(error.text(), QString::fromUtf8(row.message));
      EXPECT_EQ(error.retryable(), row.retryable) << row.message;
      EXPECT_EQ(error.needsRelogin(), row.relogin) << row.message;
    }
  }
  campus.portal.route("GET", QStringLiteral("/api")).respond(FakeResponse::json(R"({"status":"1"})"));
  const Json answer = inOperation<Json>(*s, [=]() { return s->sendSchoolJsonRequest("GET", url); });
  EXPECT_EQ(answer["status"], "1");
  EXPECT_EQ(campus.portal.lastRequest().header("content-type"), "application/json");
}

// Each wait of a hop has one step: a head later than that fails, so does a body that takes longer than a
// step after its head, while a hop whose head and body each come within a step passes.
TEST_F(SchoolWebRequestTest, TheHeadAndTheBodyEachGetOneStep) {
  SchoolWebSession stepped(campus.options(&clock, std::chrono::milliseconds(1000)));
  campus.sso.route("GET", QStringLiteral("/late-head"))
      .respond(FakeResponse::text(200, "late").withHeadersDelay(std::chrono::milliseconds(1500)));
  campus.sso.route("GET", QStringLiteral("/slow-body"))
      .respond(FakeResponse::slow("0123456789", 3, std::chrono::milliseconds(500)));
  campus.sso.route("GET", QStringLiteral("/steady"))
      .respond(FakeResponse::slow("0123", 2, std::chrono::milliseconds(600)).withHeadersDelay(std::chrono::milliseconds(600)));
  const auto failureOf = [&](const char* path) -> std::optional<HttpError::Kind> {
    const QUrl url(campus.ssoBase() + QString::fromLatin1(path));
    try {
      inOperation<SchoolWebResponse>(stepped, [&]() { return stepped.sendSchoolWebRequest("GET", url); });
    } catch (const HttpError& error) {
      return error.kind();
    }
    return std::nullopt;
  };
  EXPECT_EQ(failureOf("/late-head"), HttpError::Kind::headTimeout);
  EXPECT_EQ(failureOf("/slow-body"), HttpError::Kind::totalTimeout);
  EXPECT_EQ(failureOf("/steady"), std::nullopt);
}

TEST_F(SchoolWebRequestTest, InvalidatingWhileAwaitingTheHeadStoresNothing) {
  campus.sso.route("GET", QStringLiteral("/slow"))
      .respond(FakeResponse::text(200, "late").withHeader("Set-Cookie", "late=1; Path=/").withHeadersDelay(
          std::chrono::milliseconds(300)));
  SchoolWebSession* s = session.get();
  const QUrl url(campus.ssoBase() + QStringLiteral("/slow"));
  QCoro::Task<SchoolWebResponse> pending =
      s->enqueueSessionOperation<SchoolWebResponse>([=]() { return s->sendSchoolWebRequest("GET", url); });
  ASSERT_TRUE(campus.sso.waitForRequests(1));
  s->invalidateSchoolSession();
  EXPECT_EQ(messageOf([&] { runTask(std::move(pending)); }), SchoolWebSession::kSessionChanged);
  EXPECT_TRUE(s->cookies().isEmpty());
}

TEST_F(SchoolWebRequestTest, TheQueueRunsInOrderAndAFailureDoesNotBlockTheNext) {
  SchoolWebSession* s = session.get();
  QStringList order;
  QCoro::Task<int> failing = s->enqueueSessionOperation<int>([&order]() -> QCoro::Task<int> {
    order.append(QStringLiteral("first"));
    throw SchoolWebException(QStringLiteral("boom"));
    co_return 0;
  });
  QCoro::Task<int> second = s->enqueueSessionOperation<int>([&order]() -> QCoro::Task<int> {
    order.append(QStringLiteral("second"));
    co_return 2;
  });
  EXPECT_EQ(messageOf([&] { runTask(std::move(failing)); }), QStringLiteral("boom"));
  EXPECT_EQ(runTask(std::move(second)), 2);
  EXPECT_EQ(order, (QStringList{"first", "second"}));

  // Queued behind a running operation, under an older generation: fails without running. The running one
  // fails too once it returns.
  QCoro::Task<int> running = s->enqueueSessionOperation<int>([this]() -> QCoro::Task<int> {
    QCoro::Task<void> pausing = clock.sleepFor(std::chrono::seconds(1));
    co_await std::move(pausing);
    co_return 1;
  });
  bool ran = false;
  QCoro::Task<int> stale = s->enqueueSessionOperation<int>([&ran]() -> QCoro::Task<int> {
    ran = true;
    co_return 1;
  });
  s->invalidateSchoolSession();
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(messageOf([&] { runTask(std::move(running)); }), SchoolWebSession::kSessionChanged);
  EXPECT_EQ(messageOf([&] { runTask(std::move(stale)); }), SchoolWebSession::kSessionChanged);
  EXPECT_FALSE(ran);
  // Outside an operation no request goes out.
  EXPECT_EQ(messageOf([&] { runTask(s->sendSchoolWebRequest("GET", QUrl(campus.ssoBase()))); }),
            SchoolWebSession::kSessionChanged);
  s->disposeSchoolWebSession();
  EXPECT_EQ(messageOf([&] { inOperation<int>(*s, []() -> QCoro::Task<int> { co_return 1; }); }),
            SchoolWebSession::kSessionChanged);
}

}  // namespace
}  // namespace zota
