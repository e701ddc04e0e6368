// The session runner and the token login with retries, on the fake clock, counting what reached the fake
// course platform.
#include "app/accounts/session/lernio_session_runner.h"

#include "testing/school_session_fixture.h"

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::campus::CoursePlatformFault;
using testing::kCoursesFunction;
using Kind = CoursePlatformFault::Kind;
using Milliseconds = std::vector<std::chrono::milliseconds>;

const QString kToken = QStringLiteral("token");
const QString kWriteFunction = QStringLiteral("core_completion_update_activity_completion_status_manually");
// The expected texts are spelled out here instead of being taken from the runner, so a changed
// message fails a test.
const QString kTimeout = QStringLiteral("接口 core_enrol_get_users_courses请求超时，请稍后重试。");
const QString kSessionChanged = QStringLiteral("登录状态已变化，请重试。");
const QString kUnconfirmed = QStringLiteral("操作结果尚未确认，请先刷新 Lernio 状态，核对后再决定是否重新操作。");

// Short enough for the hang faults to time out soon, long enough for a loopback exchange on a loaded machine.
constexpr std::chrono::milliseconds kShortExchangeLimit = 1s;

class LernioSessionRunnerTest : public testing::SchoolSessionFixture {
 protected:
  // An idempotent read of the courses, counting the body's runs and the tokens it was given.
  QCoro::Task<Json> readCourses() {
    // The body is a coroutine that reaches this through its closure. runLernioCall holds the
    // closure in its own frame, so it outlives every run of the body, including those after a
    // wait.
    return runLernioCall(*controller, [this](MoodleLoginRecord record) -> QCoro::Task<Json> {
      ++bodyRuns;
      tokensSeen.append(record->token);
      Json answer = co_await callCourses(*controller, record);
      co_return answer;
    });
  }
  QCoro::Task<Json> writeCompletion() {
    return runLernioWrite(*controller, [this](MoodleLoginRecord record) -> QCoro::Task<Json> {
      ++bodyRuns;
      Json answer = co_await controller->moodleClient().callWebService(kWriteFunction, Json::object(), record->token);
      co_return answer;
    });
  }

  int bodyRuns = 0;
  QStringList tokensSeen;
};

// Runs one and two fail with retryCount 0 and 1 and are followed by 350 ms and 900 ms. The third
// fails with retryCount 2, so the time-out itself reaches the caller.
TEST_F(LernioSessionRunnerTest, ThreeTimeOutsAreThreeRunsWithWaitsOf350And900Milliseconds) {
  exchangeLimit = kShortExchangeLimit;
  // The controller is rebuilt after the limit is changed and before the sign-in, because the login
  // record is read from the controller that runs the call.
  controller = makeController();
  signIn();
  platform.faults().add(kCoursesFunction, CoursePlatformFault::hang(), 3);
  std::exception_ptr failure;
  runWithClock(readCourses(), failure);
  EXPECT_EQ(failureText(failure), kTimeout);
  EXPECT_EQ(platform.requestCount(kCoursesFunction), 3);
  EXPECT_EQ(bodyRuns, 3);
  EXPECT_EQ(sleeps, (Milliseconds{350ms, 900ms}));
}

TEST_F(LernioSessionRunnerTest, RetryableFailuresThenASuccess) {
  signIn();
  // Two different retryable statuses share one retry budget: 503 uses the first wait, 429 the
  // second, and the third run meets no fault.
  platform.faults().add(kCoursesFunction, CoursePlatformFault::httpStatus(503));
  platform.faults().add(kCoursesFunction, CoursePlatformFault::httpStatus(429));
  std::exception_ptr failure;
  const std::optional<Json> courses = runWithClock(readCourses(), failure);
  ASSERT_TRUE(courses) << failureText(failure).toStdString();
  EXPECT_EQ(courses->size(), 2u);
  EXPECT_EQ(sleeps, (Milliseconds{350ms, 900ms}));

  // A failure that repeating cannot mend is not repeated.
  platform.faults().add(kCoursesFunction, CoursePlatformFault::of(Kind::nonJson));
  // The first half left three runs and two waits behind; without the reset the counts below would
  // include them.
  bodyRuns = 0;
  sleeps.clear();
  runWithClock(readCourses(), failure);
  EXPECT_EQ(failureText(failure), "服务端返回了不可解析的 JSON。");
  EXPECT_EQ(bodyRuns, 1);
  EXPECT_TRUE(sleeps.empty());
}

// The first run fails on the revoked token, the runner logs in again by itself, and the second run
// is handed the fresh record instead of the one captured at the start.
TEST_F(LernioSessionRunnerTest, AnInvalidTokenRelogsInOnceAndRunsAgainWithTheNewRecord) {
  const MoodleLoginRecord first = signIn();
  platform.revokeTokens();
  std::exception_ptr failure;
  const std::optional<Json> courses = runWithClock(readCourses(), failure);
  ASSERT_TRUE(courses) << failureText(failure).toStdString();
  // One token request comes from signIn and one from the re-login.
  EXPECT_EQ(platform.requestCount(kToken), 2);
  EXPECT_EQ(bodyRuns, 2);
  ASSERT_EQ(tokensSeen.size(), 2);
  EXPECT_EQ(tokensSeen[0], first->token);
  EXPECT_EQ(tokensSeen[1], platform.issuedTokens().last());
  // The re-login also replaces the controller's record, so later calls start with the new token.
  EXPECT_NE(controller->loginResult(), first);
  EXPECT_EQ(controller->loginResult()->token, tokensSeen[1]);
  // A re-login goes straight to the next run; the waits belong to retryable failures.
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(LernioSessionRunnerTest, ReloginByErrorCodeOnAChineseSite) {
  platform.setLanguage("zh_cn");
  // An expired token answers "accessexception" with a message that names no token; an unknown one has its
  // message translated. Both are told by their code.
  for (const bool expire : {true, false}) {
    SCOPED_TRACE(expire ? "expired" : "revoked");
    signIn();
    // The platform keeps counting across both rounds, so the re-login is measured as a difference
    // from this number.
    const int logins = platform.requestCount(kToken);
    expire ? platform.expireTokens() : platform.revokeTokens();
    bodyRuns = 0;
    std::exception_ptr failure;
    const std::optional<Json> courses = runWithClock(readCourses(), failure);
    ASSERT_TRUE(courses) << failureText(failure).toStdString();
    EXPECT_EQ(platform.requestCount(kToken), logins + 1);
    EXPECT_EQ(bodyRuns, 2);
  }
}

// The first invalid token sets reloginDone. The second therefore skips the re-login branch, and as
// the error is not retryable either, it passes through: two logins, two course requests, no wait.
TEST_F(LernioSessionRunnerTest, ASecondInvalidTokenPassesThroughWithoutAnotherRelogin) {
  signIn();
  platform.faults().add(kCoursesFunction, CoursePlatformFault::of(Kind::invalidToken), 2);
  std::exception_ptr failure;
  runWithClock(readCourses(), failure);
  EXPECT_EQ(failureText(failure), "Invalid token - token not found");
  EXPECT_EQ(platform.requestCount(kToken), 2);
  EXPECT_EQ(platform.requestCount(kCoursesFunction), 2);
  EXPECT_TRUE(sleeps.empty());
}

// A time-out is retryable, which for a write means that the site may or may not have carried it
// out. The runner reports that doubt where a read would be repeated.
TEST_F(LernioSessionRunnerTest, AWriteIsSentOnceAndATimeOutLeavesItUnconfirmed) {
  exchangeLimit = kShortExchangeLimit;
  controller = makeController();
  signIn();
  platform.faults().add(kWriteFunction, CoursePlatformFault::hang());
  std::exception_ptr failure;
  runWithClock(writeCompletion(), failure);
  EXPECT_EQ(failureText(failure), kUnconfirmed);
  EXPECT_EQ(platform.requestCount(kWriteFunction), 1);
  EXPECT_TRUE(sleeps.empty());

  // A write's invalid token is its failure: no re-login, no second attempt.
  platform.revokeTokens();
  runWithClock(writeCompletion(), failure);
  EXPECT_EQ(failureText(failure), "Invalid token - token not found");
  // The single token request is still the one from signIn. The two write requests are the
  // timed-out one and the one refused here.
  EXPECT_EQ(platform.requestCount(kToken), 1);
  EXPECT_EQ(platform.requestCount(kWriteFunction), 2);

  // A successful write comes back as the site answered it.
  signIn();
  const std::optional<Json> done = runWithClock(writeCompletion(), failure);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->at("status"), true);
}

// Three sessions are signed out while their request is under way: one whose request succeeds, one
// that gets a retryable failure and one with an invalid token. The success becomes the session
// message, while both failures keep their own text.
TEST_F(LernioSessionRunnerTest, ASignOutWhileWaitingDropsASuccessAndPassesAFailureUnchanged) {
  signIn();
  // The sign-out starts when the server receives the courses request, so the body is still waiting
  // for its answer. The filter keeps the login requests from starting it. The connection lasts for
  // the whole test and fires again in the later parts.
  QObject::connect(&server, &testing::FakeHttpsServer::requestReceived, controller.get(),
                   [this](const testing::FakeHttpRequest& request) {
                     if (request.body.contains("wsfunction=core_enrol_get_users_courses")) controller->beginSignOut();
                   });
  std::exception_ptr failure;
  runWithClock(readCourses(), failure);
  EXPECT_EQ(failureText(failure), kSessionChanged);
  EXPECT_EQ(platform.requestCount(kCoursesFunction), 1);

  // The sign-out begun by the handler must end before the next sign-in, or the session would not
  // count as current.
  controller->endSignOut();
  signIn();
  bodyRuns = 0;
  platform.faults().add(kCoursesFunction, CoursePlatformFault::httpStatus(503));
  runWithClock(readCourses(), failure);
  // With a current session a 503 would be retried after 350 ms. The session test comes first, so
  // the failure passes unchanged after one run.
  EXPECT_EQ(failureText(failure), "接口 core_enrol_get_users_courses 调用失败（HTTP 503）。");
  EXPECT_EQ(bodyRuns, 1);
  EXPECT_TRUE(sleeps.empty());

  controller->endSignOut();
  signIn();
  bodyRuns = 0;
  platform.revokeTokens();
  runWithClock(readCourses(), failure);
  EXPECT_EQ(failureText(failure), "Invalid token - token not found");  // no re-login for a gone session
  EXPECT_EQ(bodyRuns, 1);
}

// Covers the check after the sleep. The test steps the clock by hand, because the session has to
// move between the start and the end of the wait.
TEST_F(LernioSessionRunnerTest, ASessionThatMovedDuringTheRetryWaitEndsTheCall) {
  signIn();
  platform.faults().add(kCoursesFunction, CoursePlatformFault::httpStatus(500));
  std::exception_ptr failure;
  bool done = false;
  auto driver = [&]() -> QCoro::Task<void> {
    try {
      co_await readCourses();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  };
  QCoro::Task<void> running = driver();
  // The generation may move only once the runner is asleep. Moved earlier, it would be caught
  // right after the failed run, and the HTTP 500 would pass through in place of the session
  // message.
  ASSERT_TRUE(testing::waitUntil([&] { return clock.pendingSleepCount() == 1; }));
  controller->moveGeneration();
  // Exactly the first delay, enough to wake the runner, which then finds the old generation and
  // throws before a second run.
  clock.advance(350ms);
  ASSERT_TRUE(testing::waitUntil([&] { return done; }));
  EXPECT_EQ(failureText(failure), kSessionChanged);
  EXPECT_EQ(bodyRuns, 1);
}

// No sign-in took place, so the record is empty and the call throws before it enters its loop.
TEST_F(LernioSessionRunnerTest, WithoutALoginRecordNothingRuns) {
  std::exception_ptr failure;
  runWithClock(readCourses(), failure);
  EXPECT_EQ(failureText(failure), "请先登录 Lernio 账号。");
  EXPECT_EQ(bodyRuns, 0);
}

TEST_F(LernioSessionRunnerTest, LoginWithRetryRepeatsTransportFailuresTwice) {
  exchangeLimit = kShortExchangeLimit;
  controller = makeController();
  // Two hangs use up both retries and the third request succeeds, which is the latest success the
  // login can still reach.
  platform.faults().add(kToken, CoursePlatformFault::hang(), 2);
  std::exception_ptr failure;
  const std::optional<MoodleLoginResult> result = runWithClock(
      loginWithRetry(*controller, controller->generation(), testing::kDemoPassword, testing::kDemoUser), failure);
  ASSERT_TRUE(result) << failureText(failure).toStdString();
  EXPECT_EQ(result->token, platform.issuedTokens().last());
  EXPECT_EQ(sleeps, (Milliseconds{350ms, 900ms}));
  EXPECT_EQ(platform.requestCount(kToken), 3);

  // A third hang is met with retryCount 2 and ends the login with its own time-out text. Three
  // more requests bring the total to six.
  platform.faults().add(kToken, CoursePlatformFault::hang(), 3);
  sleeps.clear();
  runWithClock(loginWithRetry(*controller, controller->generation(), testing::kDemoPassword, testing::kDemoUser),
               failure);
  EXPECT_EQ(failureText(failure), "登录请求超时，请稍后重试。");
  EXPECT_EQ(platform.requestCount(kToken), 6);
  EXPECT_EQ(sleeps, (Milliseconds{350ms, 900ms}));
}

// Neither case waits: a wrong password is refused by its exception type, and the access error is
// not worth repeating. Each costs one token request, hence the counts 1 and 2.
TEST_F(LernioSessionRunnerTest, LoginWithRetryNeverRepeatsRejectedCredentials) {
  std::exception_ptr failure;
  runWithClock(loginWithRetry(*controller, controller->generation(), "wrong", testing::kDemoUser), failure);
  EXPECT_EQ(failureText(failure), "Invalid login, please try again");
  // The type is checked besides the text, because decideLoginFailure goes by the type.
  EXPECT_THROW(std::rethrow_exception(failure), MoodleLoginRejectedException);
  EXPECT_EQ(platform.requestCount(kToken), 1);

  platform.faults().add(kToken, CoursePlatformFault::of(Kind::requireCorrectAccess));
  runWithClock(loginWithRetry(*controller, controller->generation(), testing::kDemoPassword, testing::kDemoUser),
               failure);
  EXPECT_EQ(platform.requestCount(kToken), 2);
  EXPECT_TRUE(sleeps.empty());
}

// The generation handed in is out of date from the start. The first request still goes out, as the
// session is looked at after a retryable failure; the 503 then ends in the session message before
// any wait.
TEST_F(LernioSessionRunnerTest, LoginWithRetryStopsWhenTheGenerationMoves) {
  platform.faults().add(kToken, CoursePlatformFault::httpStatus(503));
  const int generation = controller->generation();
  controller->moveGeneration();
  std::exception_ptr failure;
  runWithClock(loginWithRetry(*controller, generation, testing::kDemoPassword, testing::kDemoUser), failure);
  EXPECT_EQ(failureText(failure), kSessionChanged);
  EXPECT_EQ(platform.requestCount(kToken), 1);
  EXPECT_TRUE(sleeps.empty());
}

}  // namespace
}  // namespace zota
