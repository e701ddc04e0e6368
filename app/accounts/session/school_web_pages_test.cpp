// openSchoolWebPage on the controller against the fake SSO, portal and MIS: the policy with the landing
// cookie, the retry schedule on a fake clock, and the failures before any request.
#include "app/accounts/session/school_session_controller.h"

#include "testing/school_session_fixture.h"
#include "app/accounts/school_web/school_web_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::FakeHttpRequest;
using testing::FakeResponse;
using testing::SchoolCampus;
using testing::waitUntil;

class SchoolWebPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { makeController(std::chrono::seconds(20)); }
  // The step limit bounds each wait of a request; only the time-out case shortens it.
  void makeController(std::chrono::milliseconds step) {
    SchoolSessionController::Services services;
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options(&clock, step));
    services.sleeper = &clock;
    services.clock = &clock;
    controller = std::make_unique<testing::TestSessionController>(std::move(services));
  }
  void signIn() {
    controller->setLoginRecord(testing::kSchoolUser, std::make_shared<const MoodleLoginResult>(),
                               testing::kSchoolPassword);
  }

  // Runs the page opening to its end, moving the fake clock over each wait; the waits are recorded.
  WebViewPolicy open(OfficialWebTarget target) {
    bool done = false;
    std::optional<WebViewPolicy> policy;
    std::exception_ptr failure;
    auto wrapper = [&]() -> QCoro::Task<void> {
      try {
        QCoro::Task<WebViewPolicy> opening = controller->openSchoolWebPage(target);
        WebViewPolicy opened = co_await std::move(opening);
        policy = std::move(opened);
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
    };
    QCoro::Task<void> running = wrapper();
    while (!done) {
      if (!waitUntil([&] { return done || clock.pendingSleepCount() > 0; }, std::chrono::seconds(20))) break;
      if (done) break;
      const auto next = *clock.nextWakeIn();
      waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(next));
      if (duringWait) duringWait();
      clock.advance(next);
    }
    if (!done) throw std::runtime_error("the page opening neither finished nor waited");
    if (failure) std::rethrow_exception(failure);
    return *policy;
  }
  QString failureOf(OfficialWebTarget target) {
    try {
      open(target);
    } catch (const Error& error) {
      return error.text();
    }
    return QStringLiteral("(no error)");
  }

  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  FakeClock clock;
  std::unique_ptr<testing::TestSessionController> controller;
  std::function<void()> duringWait;  // runs when the opening waits, before the clock moves on
  std::vector<std::chrono::milliseconds> waits;
};

TEST_F(SchoolWebPagesTest, APortalPageGetsThePolicyWithTheLandingCookie) {
  signIn();
  const WebViewPolicy policy = open(OfficialWebTarget::portal);
  EXPECT_EQ(policy.baseUrl, campus.portalBase());
  EXPECT_TRUE(testing::hasCookie(policy, QStringLiteral("ecology_JSessionid")));
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(testing::hasCookie(open(OfficialWebTarget::mis), QStringLiteral("MIS_SESSION")));
}

TEST_F(SchoolWebPagesTest, ATimedOutFirstAttemptDropsTheCookiesWaitsAndSucceeds) {
  makeController(std::chrono::milliseconds(1000));
  signIn();
  int landings = 0;
  campus.portal.routeWhen([&landings](const FakeHttpRequest& request) {
    return request.path == u"/wui/index.html" && landings++ == 0;
  }).respond(FakeResponse::hang());
  const WebViewPolicy policy = open(OfficialWebTarget::portal);
  EXPECT_TRUE(testing::hasCookie(policy, QStringLiteral("ecology_JSessionid")));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(350)}));
  // The second attempt began without the portal's cookies: the SSO handed over again.
  EXPECT_EQ(campus.portalFake.requestCount(QStringLiteral("/sso/callback")), 2);
}

TEST_F(SchoolWebPagesTest, ThreeFailuresReachThePageAfter350And900Milliseconds) {
  signIn();
  campus.portal.route("GET", QStringLiteral("/api/hrm/login/getAccountList")).respond(FakeResponse(503));
  EXPECT_EQ(failureOf(OfficialWebTarget::portal), QStringLiteral("请求失败（HTTP 503）。"));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(350), std::chrono::milliseconds(900)}));

  // A failure that is not retryable is not tried again.
  waits.clear();
  campus.ssoFake.setPassword(testing::kSchoolUser, QStringLiteral("changed"));
  controller->schoolWebSession().invalidateSchoolSession();
  EXPECT_EQ(failureOf(OfficialWebTarget::mis), QStringLiteral("用户名或密码错误"));
  EXPECT_TRUE(waits.empty());
}

TEST_F(SchoolWebPagesTest, ALoginThatChangesDuringTheWaitEndsTheOpening) {
  signIn();
  campus.portal.route("GET", QStringLiteral("/api/hrm/login/getAccountList")).respond(FakeResponse(503));
  duringWait = [this] { controller->moveGeneration(); };
  EXPECT_EQ(failureOf(OfficialWebTarget::portal), SchoolWebSession::kSessionChanged);
  EXPECT_EQ(waits.size(), 1u);

  duringWait = [this] { controller->beginSignOut(); };
  waits.clear();
  EXPECT_EQ(failureOf(OfficialWebTarget::portal), SchoolWebSession::kSessionChanged);
  EXPECT_EQ(waits.size(), 1u);
  // While signing out nothing is tried, and dropping a page session does nothing.
  EXPECT_EQ(failureOf(OfficialWebTarget::mis), QStringLiteral("退出登录处理中，请稍后重试。"));
  const int requests = campus.mis.requestCount();
  testing::runTask(controller->dropSchoolPageSession(OfficialWebTarget::mis));
  EXPECT_EQ(campus.mis.requestCount(), requests);
}

TEST_F(SchoolWebPagesTest, NoCredentialsNoRequest) {
  EXPECT_EQ(failureOf(OfficialWebTarget::portal), QStringLiteral("请先登录后再加载学校官网页面。"));
  EXPECT_EQ(campus.sso.requestCount() + campus.portal.requestCount(), 0);
  controller->dispose();
  EXPECT_TRUE(controller->schoolWebSession().isClosed());
}

}  // namespace
}  // namespace zota
