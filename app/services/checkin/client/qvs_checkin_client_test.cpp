/*
 * Drives the client against a fake QVS mounted on a local HTTPS server, with a clock moved by hand
 * and a sleeper that only records. Most tests judge the client by what reached the server: the
 * number of logins and list requests shows whether a page was cached, shared, retried or never
 * sent. Faults queued on the fake make chosen requests slow, refused or malformed.
 */
#include "app/services/checkin/client/qvs_checkin_client.h"
#include "app/services/checkin/client/qvs_checkin_test_support.h"

#include "app/base/errors.h"
#include "testing/campus/fake_qvs.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <memory>
#include <vector>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::failureOf;
using testing::runTask;
using testing::campus::FakeQvs;
using testing::campus::QvsFault;
using testing::campus::QvsJson;

const QString kUser = QStringLiteral("2023010001");
const QString kPassword = QStringLiteral("Lernio-demo-1");
const QString kOtherUser = QStringLiteral("2023010002");
const QString kOtherPassword = QStringLiteral("Lernio-demo-2");

// Returns without waiting, so the retry tests take no real time, and keeps the durations so that
// they can check that a pause of 350 ms was asked for.
class RecordingSleeper final : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    co_return;
  }
  std::vector<std::chrono::milliseconds> pauses;
};

class QvsCheckinClientTest : public ::testing::Test {
 protected:
  QvsCheckinClientTest() {
    qvs.mount(server);
    client = std::make_unique<QvsCheckinClient>(QvsCheckinClient::Options{
        server.baseUrl().toString(), testing::testTlsConfiguration(), &clock, &sleeper});
  }

  QvsPage<QvsCheckinProject> projects(int page = 1, bool force = false) {
    return runTask(client->fetchProjectsPage(kUser, kPassword, page, force));
  }
  // Counts requests to both lists but not logins, which the tests check on their own.
  int listRequests() const {
    return qvs.requestCount(FakeQvs::projectsTarget) + qvs.requestCount(FakeQvs::recordsTarget);
  }

  testing::FakeHttpsServer server;
  FakeQvs qvs;
  FakeClock clock;
  RecordingSleeper sleeper;
  // Declared last and so destroyed first, while the server, clock and sleeper that the client
  // points to still exist.
  std::unique_ptr<QvsCheckinClient> client;
};

TEST_F(QvsCheckinClientTest, LogsInOnceAndReadsBothListsWithTheRawToken) {
  const QvsPage<QvsCheckinProject> page = projects();
  ASSERT_EQ(page.items.size(), 4);
  EXPECT_EQ(page.items[0].id, "1201");
  EXPECT_EQ(page.items[0].title, "2025秋 学术讲座");
  EXPECT_EQ(page.items[1].id, "volunteer-2025");
  EXPECT_TRUE(page.items[1].finished);
  EXPECT_FALSE(page.hasMore);
  EXPECT_EQ(qvs.lastLoginBody(), (QvsJson{{"username", kUser.toStdString()}, {"password", kPassword.toStdString()}}));

  const QvsPage<QvsCheckinRecord> records = runTask(client->fetchRecordsPage(kUser, kPassword, "1201", 1, false));
  // Of five records one is unsettled and one has an unconfirmed state: three are kept.
  ASSERT_EQ(records.items.size(), 3);
  EXPECT_TRUE(records.hasUnconfirmedStatus);
  EXPECT_EQ(records.items[2].sessions.size(), 2);
  // Both lists were read with one login, so the second fetch reused the token of the first.
  EXPECT_EQ(qvs.requestCount(FakeQvs::loginTarget), 1);

  const auto login = server.requestsTo("/api/auth/login").value(0);
  EXPECT_EQ(login.header("Content-Type"), "application/json;charset=UTF-8");
  EXPECT_EQ(login.header("Accept"), "application/json");
  EXPECT_TRUE(login.header("Authorization").isEmpty());
  const auto recordsRequest = server.requestsTo("/api/user/checkin/log/list").value(0);
  // The raw text is compared, so the order counts as well: the list's own items come first, then
  // page number and page size.
  EXPECT_EQ(recordsRequest.rawQuery, "projectId=1201&sortField=createTime&sortOrder=descend&pageNo=1&pageSize=30");
  // The header equals the issued token itself, with no scheme word in front of it.
  EXPECT_EQ(recordsRequest.header("Authorization"), qvs.issuedTokens().value(0).toUtf8());
  EXPECT_EQ(server.requestsTo("/api/user/authorityUser/list").value(0).rawQuery, "pageNo=1&pageSize=30");
}

TEST_F(QvsCheckinClientTest, AnIdWithAnAtSignLogsInAsEmail) {
  const QString email = QStringLiteral("2023010001@mail.zota.edu.cn");
  runTask(client->fetchProjectsPage(email, kPassword, 1, false));
  EXPECT_EQ(qvs.lastLoginBody(), (QvsJson{{"email", email.toStdString()}, {"password", kPassword.toStdString()}}));
  // The different id is what makes the wrong password matter: changing the user drops the token
  // and forces a login. With the same id the held token would be used and the password never sent.
  EXPECT_EQ(failureOf(client->fetchProjectsPage(kUser, QStringLiteral("wrong"), 1, false)),
            QvsCheckinFailure::authentication);
}

// Timeline in minutes: loaded at 0, reused at 1, forced at 1, and loaded again at 3, because an
// age of exactly 2 is no longer fresh. At 32 that page is 29 old, shown but not fresh; at 33 it is
// 30 old and gone.
TEST_F(QvsCheckinClientTest, PagesAreReusedForTwoMinutesAndShownForThirty) {
  projects();
  EXPECT_EQ(listRequests(), 1);
  clock.advance(1min);
  projects();
  EXPECT_EQ(listRequests(), 1);
  projects(1, /*force=*/true);
  EXPECT_EQ(listRequests(), 2);
  clock.advance(2min);
  projects();
  EXPECT_EQ(listRequests(), 3);
  clock.advance(29min);
  EXPECT_TRUE(client->cachedProjectsPage("1"));
  EXPECT_FALSE(client->cachedProjectsPage("1", /*requireFresh=*/true));
  clock.advance(1min);
  EXPECT_FALSE(client->cachedProjectsPage("1"));
  // The empty list shows that the read just above removed the expired entry and did not merely
  // hide it.
  EXPECT_TRUE(client->cachedProjectKeys().isEmpty());
}

TEST_F(QvsCheckinClientTest, CallersOfARunningRequestShareItEvenWhenForced) {
  // The three tasks are created before any is awaited. The first has registered its flight by the
  // time it returns, so the other two find it running.
  auto first = client->fetchProjectsPage(kUser, kPassword, 1, false);
  auto second = client->fetchProjectsPage(kUser, kPassword, 1, false);
  auto forced = client->fetchProjectsPage(kUser, kPassword, 1, true);
  EXPECT_EQ(runTask(std::move(first)).items.size(), 4);
  EXPECT_EQ(runTask(std::move(second)).items.size(), 4);
  EXPECT_EQ(runTask(std::move(forced)).items.size(), 4);
  EXPECT_EQ(listRequests(), 1);
}

TEST_F(QvsCheckinClientTest, TheCacheKeepsTwentyFourPagesAndMovesARestoredKeyToTheEnd) {
  for (int page = 1; page <= 24; ++page) projects(page);
  // The order is now 2 to 24, then 1. Storing page 25 makes 25 entries and drops the oldest, "2";
  // that leaves 3 to 24 at indexes 0 to 21, "1" at 22 and "25" at 23.
  projects(1, /*force=*/true);  // "1" becomes the newest
  projects(25);
  const QStringList keys = client->cachedProjectKeys();
  ASSERT_EQ(keys.size(), 24);
  EXPECT_FALSE(keys.contains("2"));
  EXPECT_EQ(keys.value(22), "1");
  EXPECT_EQ(keys.value(23), "25");
}

TEST_F(QvsCheckinClientTest, ClearingWhileARequestIsQueuedEndsItWithSessionChangedAndStoresNothing) {
  // The delayed head keeps the first request running, so the second one has to wait behind it on
  // the chain.
  qvs.addFault(FakeQvs::projectsTarget, QvsFault::slowHead(200ms));
  auto running = client->fetchProjectsPage(kUser, kPassword, 1, false);
  auto queued = client->fetchRecordsPage(kUser, kPassword, "1201", 1, false);
  // Clearing only after the server has seen the projects request ensures that one request is
  // really running and the other still queued.
  ASSERT_TRUE(testing::waitUntil([&] { return qvs.requestCount(FakeQvs::projectsTarget) == 1; }));
  client->clearCheckinCaches();
  EXPECT_EQ(failureOf(std::move(running)), QvsCheckinFailure::sessionChanged);
  EXPECT_EQ(failureOf(std::move(queued)), QvsCheckinFailure::sessionChanged);
  // The queued request found its generation outdated on starting and ended before sending.
  EXPECT_EQ(qvs.requestCount(FakeQvs::recordsTarget), 0);
  EXPECT_TRUE(client->cachedProjectKeys().isEmpty());
  EXPECT_TRUE(client->cachedRecordKeys().isEmpty());
  EXPECT_EQ(client->account(), "");
  // A later call logs in afresh.
  projects();
  EXPECT_EQ(qvs.requestCount(FakeQvs::loginTarget), 2);
}

TEST_F(QvsCheckinClientTest, AnotherUserClearsBothCachesAndLogsInAgain) {
  projects();
  runTask(client->fetchRecordsPage(kUser, kPassword, "1201", 1, false));
  const QvsPage<QvsCheckinProject> other = runTask(client->fetchProjectsPage(kOtherUser, kOtherPassword, 1, false));
  EXPECT_TRUE(other.items.isEmpty());
  // The keys alone look unchanged, but this "1" is the second user's page, stored after the first
  // user's entries were cleared.
  EXPECT_EQ(client->cachedProjectKeys(), QStringList{"1"});
  EXPECT_TRUE(client->cachedRecordKeys().isEmpty());
  EXPECT_EQ(qvs.requestCount(FakeQvs::loginTarget), 2);
  EXPECT_EQ(client->account(), kOtherUser);
}

TEST_F(QvsCheckinClientTest, AnExpiredTokenGetsOneNewLoginAndASecondRejectionIsAuthentication) {
  for (auto rejection : {FakeQvs::TokenRejection::http401, FakeQvs::TokenRejection::loginExpiredCode}) {
    // Drops the token left from the previous round, so each kind of rejection starts with a login
    // of its own.
    client->clearCheckinCaches();
    qvs.setTokenRejection(rejection);
    projects();
    const int logins = qvs.requestCount(FakeQvs::loginTarget);
    qvs.expireTokens();
    EXPECT_EQ(projects(1, true).items.size(), 4);
    // One login more than before: the forced load was refused, signed in again and then succeeded.
    EXPECT_EQ(qvs.requestCount(FakeQvs::loginTarget), logins + 1);

    // Refused again after the new login: two requests, one login, then authentication.
    const int before = qvs.requestCount(FakeQvs::projectsTarget);
    // Two faults are needed: the first refuses the held token, the second refuses the new one, and
    // that ends the attempts.
    qvs.addFault(FakeQvs::projectsTarget, QvsFault::httpStatus(401), 2);
    EXPECT_EQ(failureOf(client->fetchProjectsPage(kUser, kPassword, 1, true)), QvsCheckinFailure::authentication);
    EXPECT_EQ(qvs.requestCount(FakeQvs::projectsTarget), before + 2);
    EXPECT_EQ(qvs.requestCount(FakeQvs::loginTarget), logins + 2);
    qvs.clearFaults();
  }
}

TEST_F(QvsCheckinClientTest, TheLoginTokenMustBeOneLineOfAtMost16384Characters) {
  const struct {
    QvsJson token;
    std::optional<QvsCheckinFailure> failure;
  } cases[] = {
      {std::string(16384, 't'), std::nullopt},
      {std::string(16385, 't'), QvsCheckinFailure::authentication},
      {"", QvsCheckinFailure::authentication},
      {"abc\ndef", QvsCheckinFailure::authentication},
      {"abc\rdef", QvsCheckinFailure::authentication},
      {42, QvsCheckinFailure::authentication},
  };
  for (const auto& c : cases) {
    // Without a clear the held token would be reused and the prepared one never requested.
    client->clearCheckinCaches();
    qvs.setNextToken(c.token);
    const auto before = server.requestsTo("/api/user/authorityUser/list").size();
    // The message prints the size of the token, not its text, which can exceed 16000 characters.
    EXPECT_EQ(failureOf(client->fetchProjectsPage(kUser, kPassword, 1, true)), c.failure) << c.token.dump().size();
    if (!c.failure) {
      ASSERT_EQ(server.requestsTo("/api/user/authorityUser/list").size(), before + 1);
      // The length equals that of the token, so it was sent whole and with nothing added.
      EXPECT_EQ(server.requestsTo("/api/user/authorityUser/list").last().header("Authorization").size(), 16384);
    }
  }
}

TEST_F(QvsCheckinClientTest, ReplyEnvelopesAndStatusesMapToTheirFailures) {
  // A valid page without items, so in the cases that use it the fields around it decide the
  // outcome.
  const QByteArray page = R"({"pageNo":1,"totalCount":0,"data":[]})";
  const struct {
    const char* name;
    QvsFault fault;
    int times;
    std::optional<QvsCheckinFailure> failure;
    // Expected number of list requests: 2 where a transient status is retried, otherwise 1.
    int sends;
  } cases[] = {
      {"no success, no code", QvsFault::rawBody("{\"result\":" + page + "}"), 1, std::nullopt, 1},
      {"code null", QvsFault::rawBody("{\"code\":null,\"result\":" + page + "}"), 1, std::nullopt, 1},
      {"code 200", QvsFault::rawBody("{\"success\":true,\"code\":200,\"result\":" + page + "}"), 1, std::nullopt, 1},
      {"success false, no code", QvsFault::rawBody("{\"success\":false,\"result\":" + page + "}"), 1,
       QvsCheckinFailure::invalidData, 1},
      {"code text 200", QvsFault::rawBody("{\"code\":\"200\",\"result\":" + page + "}"), 1,
       QvsCheckinFailure::invalidData, 1},
      {"code 403", QvsFault::rawBody(R"({"success":false,"code":403})"), 1, QvsCheckinFailure::permission, 1},
      {"code 500", QvsFault::rawBody(R"({"success":false,"code":500})"), 1, QvsCheckinFailure::invalidData, 1},
      {"not an object", QvsFault::rawBody("[]"), 1, QvsCheckinFailure::invalidData, 1},
      {"not JSON", QvsFault::rawBody("<html>"), 1, QvsCheckinFailure::invalidData, 1},
      {"not UTF-8", QvsFault::rawBody("{\"code\":200,\"m\":\"\xff\"}"), 1, QvsCheckinFailure::invalidData, 1},
      {"HTTP 403", QvsFault::httpStatus(403), 1, QvsCheckinFailure::permission, 1},
      {"HTTP 404", QvsFault::httpStatus(404), 1, QvsCheckinFailure::network, 1},
      {"503 once", QvsFault::httpStatus(503), 1, std::nullopt, 2},
      {"503 twice", QvsFault::httpStatus(503), 2, QvsCheckinFailure::network, 2},
      {"502 once", QvsFault::httpStatus(502), 1, std::nullopt, 2},
      {"302", QvsFault::of(QvsFault::Kind::redirect), 1, QvsCheckinFailure::network, 1},
      {"oversized", QvsFault::of(QvsFault::Kind::oversized), 1, QvsCheckinFailure::invalidData, 1},
      {"malformed element", QvsFault::of(QvsFault::Kind::malformedElement), 1, QvsCheckinFailure::invalidData, 1},
  };
  // Signing in beforehand means that each fault meets a list request and the counts below contain
  // no login.
  projects();  // logged in
  for (const auto& c : cases) {
    qvs.clearFaults();
    qvs.addFault(FakeQvs::projectsTarget, c.fault, c.times);
    sleeper.pauses.clear();
    const int before = qvs.requestCount(FakeQvs::projectsTarget);
    // Forced, because a case that succeeds stores its page and the next one would otherwise be
    // answered from the cache.
    EXPECT_EQ(failureOf(client->fetchProjectsPage(kUser, kPassword, 1, true)), c.failure) << c.name;
    EXPECT_EQ(qvs.requestCount(FakeQvs::projectsTarget) - before, c.sends) << c.name;
    // A pause is expected exactly where a second send is; the list is emptied before each case so
    // that earlier pauses do not count.
    EXPECT_EQ(sleeper.pauses, c.sends == 2 ? std::vector{350ms} : std::vector<std::chrono::milliseconds>{}) << c.name;
  }
  // Still the first login: none of these failures, permission included, makes the client sign in
  // again.
  EXPECT_EQ(qvs.requestCount(FakeQvs::loginTarget), 1);
}

TEST_F(QvsCheckinClientTest, TheLoginIsSentOnceAndItsEnvelopeErrorsAreAuthentication) {
  qvs.addFault(FakeQvs::loginTarget, QvsFault::httpStatus(503));
  EXPECT_EQ(failureOf(client->fetchProjectsPage(kUser, kPassword, 1, false)), QvsCheckinFailure::network);
  // A 503 that would be retried on a list ends a login after one send.
  EXPECT_EQ(qvs.requestCount(FakeQvs::loginTarget), 1);
  qvs.addFault(FakeQvs::loginTarget, QvsFault::rawBody(R"({"success":false,"code":403})"));
  // The same code on a list request means permission, as the table in the previous test shows.
  EXPECT_EQ(failureOf(client->fetchProjectsPage(kUser, kPassword, 1, false)), QvsCheckinFailure::authentication);
  // Here the result is text where an object is expected, so the reply is malformed and not a
  // refusal.
  qvs.addFault(FakeQvs::loginTarget, QvsFault::rawBody(R"({"code":200,"result":"token"})"));
  EXPECT_EQ(failureOf(client->fetchProjectsPage(kUser, kPassword, 1, false)), QvsCheckinFailure::invalidData);
  EXPECT_EQ(listRequests(), 0);
  // A failed request leaves the cache as it was.
  EXPECT_TRUE(client->cachedProjectKeys().isEmpty());
}

TEST_F(QvsCheckinClientTest, ArgumentsAndDisposal) {
  EXPECT_THROW(runTask(client->fetchProjectsPage(kUser, kPassword, 0, false)), RangeError);
  // With the line above this checks both edges: 0 and 10001 lie just outside the accepted 1 to
  // 10000.
  EXPECT_THROW(runTask(client->fetchProjectsPage(kUser, kPassword, 10001, false)), RangeError);
  // The space makes the id invalid, so the call fails before it touches the account or the cache.
  EXPECT_EQ(failureOf(client->fetchRecordsPage(kUser, kPassword, "a b", 1, false)), QvsCheckinFailure::invalidData);
  projects();
  client->disposeQvsCheckinClient();
  // The page was cached a moment ago, yet the closed state is checked first and disposal has
  // emptied the cache.
  EXPECT_EQ(failureOf(client->fetchProjectsPage(kUser, kPassword, 1, false)), QvsCheckinFailure::sessionChanged);
  EXPECT_TRUE(client->cachedProjectKeys().isEmpty());
}

TEST_F(QvsCheckinClientTest, DisposingWhileARequestRunsEndsItWithSessionChanged) {
  qvs.addFault(FakeQvs::projectsTarget, QvsFault::slowHead(5s));
  auto running = client->fetchProjectsPage(kUser, kPassword, 1, false);
  ASSERT_TRUE(testing::waitUntil([&] { return qvs.requestCount(FakeQvs::projectsTarget) == 1; }));
  // Destroys the client while its request waits for the delayed head. The task can still end in
  // order because it holds the shared state itself.
  client.reset();
  EXPECT_EQ(failureOf(std::move(running)), QvsCheckinFailure::sessionChanged);
}

}  // namespace
}  // namespace zota
