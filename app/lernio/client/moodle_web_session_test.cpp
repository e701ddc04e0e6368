// The cookie web session against the fake course platform's login form, counting what reached the site.
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_client.h"
#include "testing/campus/fake_course_platform.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeHttpsServer;
using testing::FakeResponse;
using testing::runTask;
using testing::waitUntil;
using testing::campus::CoursePlatformFault;
using testing::campus::FakeCoursePlatform;

const QString kWebUser = QStringLiteral("2023010001");
const QString kWebPassword = QStringLiteral("Lernio-demo-1");
const QString kLoginForm = QStringLiteral("GET /login/index.php");
const QString kLoginPost = QStringLiteral("POST /login/index.php");
const QString kDashboard = QStringLiteral("GET /my/");
const QString kChanged = QStringLiteral("登录状态已变化，请重新打开页面。");

struct Counts {
  int form = 0;
  int post = 0;
  int dashboard = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

void PrintTo(const Counts& counts, std::ostream* out) {
  *out << "{form " << counts.form << ", post " << counts.post << ", /my/ " << counts.dashboard << "}";
}

class MoodleWebSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.mount(server);
    MoodleClient::Options options;
    options.baseUrl = server.baseUrl().toString();
    options.tls = testing::testTlsConfiguration();
    // The session cookie is host-only on the site's address.
    options.cookieDomain = server.address().toString();
    client = std::make_unique<MoodleClient>(options);
  }

  Counts counts() const {
    return {platform.requestCount(kLoginForm), platform.requestCount(kLoginPost), platform.requestCount(kDashboard)};
  }
  // The counts since the last call.
  Counts step() {
    const Counts now = counts();
    const Counts delta{now.form - last.form, now.post - last.post, now.dashboard - last.dashboard};
    last = now;
    return delta;
  }
  WebViewPolicy ensure(const QString& password = kWebPassword) { return runTask(client->ensureWebSession(password, kWebUser)); }
  MoodleApiException failureOf(const QString& password = kWebPassword) {
    try {
      ensure(password);
    } catch (const MoodleApiException& error) {
      return error;
    }
    ADD_FAILURE() << "the web session opened";
    return MoodleApiException(QString());
  }

  QTemporaryDir state;
  FakeHttpsServer server;
  FakeCoursePlatform platform{state.path()};
  std::unique_ptr<MoodleClient> client;
  Counts last;
};

TEST_F(MoodleWebSessionTest, LogsInOnceAndThenOnlyChecksTheDashboard) {
  const WebViewPolicy policy = ensure();
  // The form, its post (303 to "/my/", followed) and the dashboard check.
  EXPECT_EQ(step(), (Counts{1, 1, 2}));
  EXPECT_EQ(policy.baseUrl, server.baseUrl().toString());
  EXPECT_EQ(policy.effectiveAllowedOrigins(), QStringList{policy.baseUrl});
  ASSERT_EQ(policy.cookies.size(), 1);
  const WebCookie& session = policy.cookies[0];
  EXPECT_EQ(session.name, QStringLiteral("MoodleSession"));
  EXPECT_EQ(session.domain, server.address().toString());
  EXPECT_TRUE(session.hostOnly);
  EXPECT_TRUE(session.secure);
  EXPECT_TRUE(session.httpOnly);
  EXPECT_EQ(session.sameSite, QStringLiteral("none"));
  EXPECT_EQ(client->webUser(), kWebUser);
  const QList<QPair<QString, QString>> fields = platform.lastFields(kLoginPost);
  ASSERT_EQ(fields.size(), 3);
  EXPECT_EQ(fields[0].first, QStringLiteral("logintoken"));
  EXPECT_EQ(fields[2], (QPair<QString, QString>(QStringLiteral("password"), kWebPassword)));

  ensure();
  EXPECT_EQ(step(), (Counts{0, 0, 1}));

  // Two callers at once: the second waits for the first, then only checks.
  client->dropWebSession();
  QCoro::Task<WebViewPolicy> first = client->ensureWebSession(kWebPassword, kWebUser);
  QCoro::Task<WebViewPolicy> second = client->ensureWebSession(kWebPassword, kWebUser);
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(step(), (Counts{1, 1, 3}));
}

TEST_F(MoodleWebSessionTest, AnEndedSessionOrARefusedCheckLogsInAgain) {
  ensure();
  step();
  // "/my/" answers 303 to the form, which answers 200 with a login form.
  platform.endWebSessions();
  ensure();
  EXPECT_EQ(step(), (Counts{2, 1, 3}));

  for (const int status : {401, 403}) {
    platform.faults().add(kDashboard, CoursePlatformFault::httpStatus(status));
    ensure();
    EXPECT_EQ(step(), (Counts{1, 1, 3})) << status;
  }
}

TEST_F(MoodleWebSessionTest, Failures) {
  ensure();
  const struct {
    const char* name;
    QString target;
    CoursePlatformFault fault;
    QString text;
    bool retryable;
  } cases[] = {
      {"/my/ 404", kDashboard, CoursePlatformFault::httpStatus(404), QStringLiteral("Lernio 网页会话检查失败（HTTP 404）。"), false},
      {"/my/ 503", kDashboard, CoursePlatformFault::httpStatus(503), QStringLiteral("Lernio 网页会话检查失败（HTTP 503）。"), true},
      {"/my/ 429", kDashboard, CoursePlatformFault::httpStatus(429), QStringLiteral("Lernio 网页会话检查失败（HTTP 429）。"), true},
      {"/my/ dropped", kDashboard, CoursePlatformFault::of(CoursePlatformFault::Kind::dropConnection),
       QStringLiteral("网页登录网络连接失败，请稍后重试。"), true},
  };
  for (const auto& c : cases) {
    platform.faults().add(c.target, c.fault);
    const MoodleApiException error = failureOf();
    EXPECT_EQ(error.text(), c.text) << c.name;
    EXPECT_EQ(error.retryable(), c.retryable) << c.name;
  }

  // The form itself failing, or without a token.
  client->dropWebSession();
  platform.faults().add(kLoginForm, CoursePlatformFault::httpStatus(425));
  const MoodleApiException formFailed = failureOf();
  EXPECT_EQ(formFailed.text(), QStringLiteral("Lernio 网页会话检查失败（HTTP 425）。"));
  EXPECT_FALSE(formFailed.retryable());  // 425 is not among the web session's retryable statuses
  platform.faults().add(kLoginForm, CoursePlatformFault::httpStatus(200));
  EXPECT_EQ(failureOf().text(), QStringLiteral("未能获取官网登录令牌（logintoken）。"));

  // A wrong password ends on the login form.
  const MoodleApiException rejected = failureOf(QStringLiteral("wrong"));
  EXPECT_EQ(rejected.text(), QStringLiteral("官网会话建立失败，请检查账号密码后重试。"));
  EXPECT_FALSE(rejected.retryable());
  EXPECT_EQ(client->webUser(), std::nullopt);
  // The chain goes on after failures.
  ensure();
  EXPECT_EQ(client->webUser(), kWebUser);
}

TEST_F(MoodleWebSessionTest, ABodyThatStallsTimesOut) {
  MoodleClient::Options options;
  options.baseUrl = server.baseUrl().toString();
  options.tls = testing::testTlsConfiguration();
  options.webExchangeLimit = std::chrono::seconds(1);
  client = std::make_unique<MoodleClient>(options);
  // The head comes at once; the rest of the body only after the limit.
  server.route("GET", QStringLiteral("/login/index.php"))
      .respond(FakeResponse::slow(QByteArray(64, 'x'), 32, std::chrono::milliseconds(2500), "text/html"));
  const MoodleApiException error = failureOf();
  EXPECT_EQ(error.text(), QStringLiteral("网页登录请求超时，请稍后重试。"));
  EXPECT_TRUE(error.retryable());
}

TEST_F(MoodleWebSessionTest, RedirectLoopsStopAfterEightHops) {
  server.route("GET", QStringLiteral("/my/")).respond(FakeResponse::redirect(302, "/my/"));
  const MoodleApiException error = failureOf();
  EXPECT_EQ(error.text(), QStringLiteral("Lernio 网页会话检查失败（HTTP 302）。"));
  // Eight hops after the post's 303 to "/my/", then the check: one request and eight hops.
  EXPECT_EQ(int(server.requestsTo(QStringLiteral("/my/")).size()), 17);
}

TEST_F(MoodleWebSessionTest, DroppingTheSessionDuringALoginFailsIt) {
  // The form answers late enough for the drop to come first; its cookie must not be stored.
  server.route("GET", QStringLiteral("/login/index.php"))
      .respond(FakeResponse::html("<input type=\"hidden\" name=\"logintoken\" value=\"t\">")
                   .withHeader("Set-Cookie", "MoodleSession=late; path=/")
                   .withHeadersDelay(std::chrono::seconds(1)));
  QCoro::Task<WebViewPolicy> running = client->ensureWebSession(kWebPassword, kWebUser);
  ASSERT_TRUE(waitUntil([this] { return server.requestsTo(QStringLiteral("/login/index.php")).size() == 1; }));
  client->dropWebSession();
  try {
    runTask(std::move(running));
    ADD_FAILURE() << "the login went on";
  } catch (const MoodleApiException& error) {
    EXPECT_EQ(error.text(), kChanged);
    EXPECT_FALSE(error.retryable());
  }
  EXPECT_TRUE(client->cookieJar().cookies().isEmpty());
  EXPECT_EQ(client->webUser(), std::nullopt);
  EXPECT_EQ(platform.requestCount(kLoginPost), 0);

  // A closed client opens no web session.
  client->dispose();
  EXPECT_EQ(failureOf().text(), kChanged);
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

// The site pages the Lernio tab shows answer HTML to the signed-in web session only.
TEST_F(MoodleWebSessionTest, SitePagesAnswerTheSignedInWebSession) {
  const WebViewPolicy policy = ensure();
  ASSERT_EQ(policy.cookies.size(), 1);
  QNetworkAccessManager manager;
  manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  const auto get = [&](const QString& path, bool withCookie) {
    QNetworkRequest request(QUrl(server.baseUrl().toString() + path));
    request.setSslConfiguration(testing::testTlsConfiguration());
    if (withCookie) request.setRawHeader("Cookie", "MoodleSession=" + policy.cookies[0].value.toUtf8());
    QNetworkReply* reply = manager.get(request);
    EXPECT_TRUE(testing::waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(10)));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return std::make_pair(status, body);
  };
  const std::pair<const char*, const char*> pages[] = {
      {"/blog/index.php", "<title>Site blog</title>"},
      {"/badges/view.php?type=1", "<title>Site badges</title>"},
      {"/tag/search.php", "<title>Tags</title>"},
  };
  for (const auto& [path, title] : pages) {
    SCOPED_TRACE(path);
    const auto [status, body] = get(QString::fromLatin1(path), true);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(body.contains(title)) << body.toStdString();
    EXPECT_EQ(get(QString::fromLatin1(path), false).first, 303);
  }
}

}  // namespace
}  // namespace zota
