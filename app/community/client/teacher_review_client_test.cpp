#include "app/community/client/community_test_support.h"

#include "testing/scoped_time_zone.h"

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::FakeResponse;

const QString kTeacherKey = QStringLiteral("tchr_4e999891ae7c8b136e1dbc1bab6746a48fb29351");
const QString kTeacherListPath = QStringLiteral("/v2/directory/public/teachers/") + kTeacherKey + QStringLiteral("/reviews");
const QString kTeacherMinePath = QStringLiteral("/v2/teacher-reviews/") + kTeacherKey + QStringLiteral("/mine");
const QString kTeacherSavePath = QStringLiteral("/v2/teacher-reviews/") + kTeacherKey;
const QString kPolicyPath = QStringLiteral("/v2/public/community/policy");

class TeacherReviewClientTest : public testing::CommunityFixture {
 protected:
  void SetUp() override {
    CommunityFixture::SetUp();
    TeacherReviewClient::Options options = teacherOptions();
    options.limits.headTimeout = 300ms;  // no test waits 12 s for a silent server
    client_ = std::make_unique<TeacherReviewClient>(storage_, options);
  }
  void TearDown() override { client_->dispose(); }

  static TeacherReviewInput input(qint64 expectedVersion = 0) {
    TeacherReviewInput value;
    value.styleDimensions = {{TeacherStyleDimension::pace, 2}, {TeacherStyleDimension::requirements, 3}};
    value.expectedVersion = expectedVersion;
    value.comment = QStringLiteral("板书清楚");
    value.courseEvidence = {{"CS1010", "程序设计基础", "2026-2027-1", "2026-2027 学年第一学期"}};
    return value;
  }

  template <typename T>
  QString outcome(QCoro::Task<T> task) {
    return testing::communityOutcome(std::move(task)).second;
  }

  CommunityPolicyFetchOptions policyOptions() {
    CommunityPolicyFetchOptions options;
    options.baseUrl = server_.baseUrl().toString();
    options.tlsContext = testing::testTlsConfiguration();
    options.limits.chunkTimeout = 300ms;
    options.limits.headTimeout = 300ms;
    return options;
  }

  std::unique_ptr<TeacherReviewClient> client_;
};

TEST_F(TeacherReviewClientTest, TheThreeEndpointsAnswer) {
  const TeacherReviewPage page = runTask(client_->fetchTeacherReviews(kTeacherKey, false));
  EXPECT_EQ(page.total, 2);
  EXPECT_EQ(page.limit, 50);
  EXPECT_EQ(page.summary.courseLinkedCount, 1);
  EXPECT_EQ(page.summary.styleDistribution.value(TeacherStyleDimension::requirements), (std::array<qint64, 3>{0, 1, 1}));
  EXPECT_EQ(server_.lastRequest().rawQuery, "course_linked_only=false&offset=0&limit=50");
  EXPECT_FALSE(server_.lastRequest().hasHeader("Authorization"));
  EXPECT_EQ(runTask(client_->fetchTeacherReviews(kTeacherKey, true, 1)).items.size(), 0);
  EXPECT_EQ(server_.lastRequest().rawQuery, "course_linked_only=true&offset=1&limit=50");

  bindBob();
  EXPECT_FALSE(runTask(client_->fetchMyTeacherReview(bob(), kTeacherKey)).review);
  const MyTeacherReview saved = runTask(client_->saveTeacherReview(bob(), kTeacherKey, input()));
  ASSERT_TRUE(saved.review);
  EXPECT_EQ(saved.review->version, 1);
  EXPECT_EQ(saved.review->comment, QStringLiteral("板书清楚"));
  EXPECT_TRUE(saved.review->courseLinked);
  EXPECT_EQ(server_.lastRequest().body,
            QByteArray(R"({"consent_version":"teacher-reviews.2026-08-24","expected_version":0,"review_format":"style_v1",)"
                       R"("style_dimensions":{"requirements":3,"pace":2},"comment":"板书清楚","course_evidence":[)"
                       R"({"course_code":"CS1010","course_name":"程序设计基础","semester_id":"2026-2027-1",)"
                       R"("semester_name":"2026-2027 学年第一学期"}]})"));
  EXPECT_EQ(server_.lastRequest().header("Content-Type"), "application/json");
  EXPECT_EQ(server_.lastRequest().header("Authorization"), "Bearer " + storedToken().toUtf8());
  EXPECT_EQ(runTask(client_->fetchMyTeacherReview(bob(), kTeacherKey)).review->id, saved.review->id);
}

TEST_F(TeacherReviewClientTest, StatusesNetworkFailuresAndBadArguments) {
  const struct {
    QList<FakeResponse> answers;
    const char* text;
    int requests;
  } cases[] = {
      {{FakeResponse(503), FakeResponse(503), FakeResponse(503)}, "加载教师评价失败（HTTP 503）。", 3},
      {{FakeResponse(429), FakeResponse(404)}, "加载教师评价失败（HTTP 404）。", 2},
      {{FakeResponse(500), FakeResponse::json(R"({"total": 1})")}, "ok", 2},
      {{FakeResponse::redirect(302, "https://elsewhere.test/")}, "加载教师评价失败（HTTP 302）。", 1},
      {{FakeResponse::hang(), FakeResponse::hang(), FakeResponse::hang()}, "教师评价网络连接不稳定，请稍后重试。", 3},
      {{FakeResponse::json("[1]")}, "教师评价响应格式无效。", 1},
      {{FakeResponse::json(R"({"items": [1]})")}, "Invalid JSON member: items", 1},
  };
  for (const auto& c : cases) {
    server_.clearRequests();
    sleeper_.pauses.clear();
    for (const FakeResponse& answer : c.answers) community_.queueAnswer(kTeacherListPath, answer);
    EXPECT_EQ(outcome(client_->fetchTeacherReviews(kTeacherKey, false)), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(requestsTo(kTeacherListPath), c.requests) << c.text;
    const std::vector<std::chrono::milliseconds> pauses{300ms, 900ms};
    EXPECT_EQ(sleeper_.pauses, std::vector(pauses.begin(), pauses.begin() + (c.requests - 1))) << c.text;
  }

  server_.clearRequests();
  EXPECT_EQ(outcome(client_->fetchTeacherReviews(QStringLiteral("tchr_4E999891ae7c8b136e1dbc1bab6746a48fb29351"), false)),
            QStringLiteral("教师评价标识无效。"));
  EXPECT_EQ(outcome(client_->fetchTeacherReviews(kTeacherKey + u'0', false)), QStringLiteral("教师评价标识无效。"));
  EXPECT_EQ(outcome(client_->fetchTeacherReviews(kTeacherKey, false, -1)), QStringLiteral("教师评价分页参数无效。"));
  EXPECT_EQ(outcome(client_->fetchMyTeacherReview(bob(), QStringLiteral("tchr_/x"))), QStringLiteral("教师评价标识无效。"));
  EXPECT_EQ(outcome(client_->saveTeacherReview(bob(), QStringLiteral("x"), input())), QStringLiteral("教师评价标识无效。"));
  EXPECT_EQ(server_.requestCount(), 0);
}

TEST_F(TeacherReviewClientTest, MyReviewWithoutOrWithARejectedToken) {
  const MyTeacherReview tokenless = runTask(client_->fetchMyTeacherReview(bob(), kTeacherKey));
  EXPECT_TRUE(tokenless.canReview);
  EXPECT_FALSE(tokenless.review);
  EXPECT_EQ(server_.requestCount(), 0);

  bindBob();
  community_.queueAnswer(kTeacherMinePath, FakeResponse::json("{}", 401));
  EXPECT_TRUE(runTask(client_->fetchMyTeacherReview(bob(), kTeacherKey)).canReview);
  EXPECT_EQ(storedToken(), QString());
  EXPECT_TRUE(storedRecord());  // the installation id stays

  // A token refreshed meanwhile by a save is not the one rejected: it stays.
  bind();
  community_.queueAnswer(kTeacherMinePath, FakeResponse::json("{}", 401));
  onFirstRequestTo(kTeacherMinePath, [this] { replaceStoredToken(); });
  const QString rejected = storedToken();
  runTask(client_->fetchMyTeacherReview(bob(), kTeacherKey));
  EXPECT_FALSE(storedToken().isEmpty());
  EXPECT_NE(storedToken(), rejected);
  community_.queueAnswer(kTeacherMinePath, FakeResponse(500));
  community_.queueAnswer(kTeacherMinePath, FakeResponse(500));
  community_.queueAnswer(kTeacherMinePath, FakeResponse(500));
  EXPECT_EQ(outcome(client_->fetchMyTeacherReview(bob(), kTeacherKey)), QStringLiteral("加载我的评价失败（HTTP 500）。"));
}

TEST_F(TeacherReviewClientTest, SaveRefusals) {
  // The end is given in campus time, not the machine's.
  const testing::ScopedTimeZone newYork("America/New_York");
  bindBob();
  const struct {
    QList<FakeResponse> answers;
    const char* text;
  } cases[] = {
      {{FakeResponse::json(R"({"detail": {"code": "teacher_review_suspended", "suspended_until": "2026-09-01T00:05:00Z"}})", 403)},
       "评价功能已暂停至 2026-09-01 08:05。"},
      {{FakeResponse::json(R"({"detail": {"code": "teacher_review_suspended", "suspended_until": null}})", 403)},
       "评价功能当前不可用。"},
      {{FakeResponse::json(R"({"detail": {"code": "forbidden"}})", 403)}, "保存教师评价失败（HTTP 403）。"},
      {{FakeResponse::json(R"({"detail": "teacher_review_suspended"})", 403)}, "保存教师评价失败（HTTP 403）。"},
      {{FakeResponse::text(403, "denied")}, "Invalid JSON"},
      {{FakeResponse::json("[]", 403)}, "教师评价响应格式无效。"},
      {{FakeResponse::json(R"({"detail": "version_conflict"})", 409)}, "评价已在其他设备修改，请刷新后重试。"},
      {{FakeResponse::json("{}", 422)}, "保存教师评价失败（HTTP 422）。"},
  };
  for (const auto& c : cases) {
    for (const FakeResponse& answer : c.answers) community_.queueAnswer(kTeacherSavePath, answer);
    EXPECT_EQ(outcome(client_->saveTeacherReview(bob(), kTeacherKey, input())), QString::fromUtf8(c.text)) << c.text;
  }
  try {
    community_.queueAnswer(kTeacherSavePath, cases[0].answers[0]);
    runTask(client_->saveTeacherReview(bob(), kTeacherKey, input()));
    ADD_FAILURE();
  } catch (const TeacherReviewSuspendedException&) {
  }
  try {
    community_.queueAnswer(kTeacherSavePath, cases[6].answers[0]);
    runTask(client_->saveTeacherReview(bob(), kTeacherKey, input()));
    ADD_FAILURE();
  } catch (const TeacherReviewConflictException&) {
  }
}

TEST_F(TeacherReviewClientTest, ASaveRejectedTwiceOrNewerElsewhere) {
  bindBob();
  community_.queueAnswer(kTeacherSavePath, FakeResponse::json("{}", 401));
  community_.queueAnswer(kTeacherSavePath, FakeResponse::json("{}", 401));
  onFirstRequestTo(kTeacherSavePath, [this] { replaceStoredToken(); });
  EXPECT_EQ(outcome(client_->saveTeacherReview(bob(), kTeacherKey, input())), QStringLiteral("保存教师评价失败（HTTP 401）。"));
  EXPECT_EQ(requestsTo(kTeacherSavePath), 2);

  // Saved once here, then edited on another device: our version 0 is stale.
  server_.clearRequests();
  runTask(client_->saveTeacherReview(bob(), kTeacherKey, input()));
  TeacherReviewInput other = input(1);
  other.comment = QStringLiteral("另一台设备");
  runTask(client_->saveTeacherReview(bob(), kTeacherKey, other));
  EXPECT_EQ(outcome(client_->saveTeacherReview(bob(), kTeacherKey, input(1))), QStringLiteral("评价已在其他设备修改，请刷新后重试。"));
}

TEST_F(TeacherReviewClientTest, ASaveAppliedButAnswered503IsSavedAfterTheRetry) {
  bindBob();
  community_.queueAnswerAfterApplying(kTeacherSavePath, FakeResponse(503));
  const MyTeacherReview saved = runTask(client_->saveTeacherReview(bob(), kTeacherKey, input()));
  ASSERT_TRUE(saved.review);
  EXPECT_EQ(saved.review->version, 1);
  EXPECT_EQ(requestsTo(kTeacherSavePath), 2);  // the first applied, the retry met 409
  EXPECT_EQ(requestsTo(kTeacherMinePath), 1);

  // The retry meets a newer edit that is not ours: a conflict after all.
  TeacherReviewInput mine = input(1);
  mine.comment = QStringLiteral("改过");
  community_.queueAnswer(kTeacherSavePath, FakeResponse(503));
  onFirstRequestTo(kTeacherSavePath, [this] {
    community_.queueAnswer(kTeacherSavePath, FakeResponse::json(R"({"detail": "version_conflict"})", 409));
  });
  EXPECT_EQ(outcome(client_->saveTeacherReview(bob(), kTeacherKey, mine)), QStringLiteral("评价已在其他设备修改，请刷新后重试。"));
}

TEST_F(TeacherReviewClientTest, PolicyReadsGiveTheClosedDefaultOnEveryFailure) {
  community_.setPolicy(QStringLiteral("teacher:") + kTeacherKey,
                       {{"level", 1}, {"revision", 9}, {"read_comments", true}, {"write_comments", true}});
  const CommunityPolicy policy = runTask(fetchCommunityPolicy(QStringLiteral("teacher:") + kTeacherKey, policyOptions()));
  EXPECT_EQ(policy, (CommunityPolicy{1, 9, true, false, true, false, false}));
  EXPECT_EQ(server_.lastRequest().queryItem(QStringLiteral("topic")), QStringLiteral("teacher:") + kTeacherKey);
  EXPECT_FALSE(server_.lastRequest().hasHeader("Authorization"));

  auto ofSize = [](qsizetype size) {
    const QByteArray head = R"({"level":0,"revision":2,"read_comments":true,"pad":")";
    return head + QByteArray(size - head.size() - 2, 'x') + "\"}";
  };
  EXPECT_EQ(runTask(fetchCommunityPolicy(QStringLiteral("t"), policyOptions())).revision, 1);  // the fake's open one
  community_.queueAnswer(kPolicyPath, FakeResponse::json(ofSize(8192)));
  EXPECT_EQ(runTask(fetchCommunityPolicy(QStringLiteral("t"), policyOptions())).revision, 2);
  const FakeResponse failures[] = {
      FakeResponse::json(ofSize(8193)),
      FakeResponse::chunked({ofSize(8193).left(5000), ofSize(8193).mid(5000)}),
      FakeResponse::json(ofSize(100), 500),
      FakeResponse::redirect(302, "https://elsewhere.test/"),
      FakeResponse::slow(ofSize(200), 50, 2s, "application/json"),
      FakeResponse::hang(),
      FakeResponse::json("{\"level\": 0, \"revision\": 1, \"x\": \"\xc3\x28\"}"),
      FakeResponse::json("[]"),
      FakeResponse::json(R"({"level": 0})"),
  };
  for (const FakeResponse& answer : failures) {
    community_.queueAnswer(kPolicyPath, answer);
    EXPECT_EQ(runTask(fetchCommunityPolicy(QStringLiteral("t"), policyOptions())), closedCommunityPolicy());
  }
  CommunityPolicyFetchOptions badBase = policyOptions();
  badBase.baseUrl = QStringLiteral("http://plain.test");
  EXPECT_EQ(runTask(fetchCommunityPolicy(QStringLiteral("t"), badBase)), closedCommunityPolicy());
}

TEST_F(TeacherReviewClientTest, TokenLookupsOfOneAccountRunOneAfterAnother) {
  bindBob();
  // Measure one lookup's keyring calls, then hold the last of them (the record read) on the first lookup.
  testing::GatedSecureStorage counting(storage_, 0);
  {
    auto probe = makeService(&counting);
    probe->setQxCurrentAccount(bob());
    TeacherReviewClient::Options options = teacherOptions();
    options.qx = probe.get();
    TeacherReviewClient client(counting, options);
    runTask(client.communityDeviceToken(bob()));
    client.dispose();
  }
  const int perLookup = counting.calls();
  ASSERT_GT(perLookup, 0);
  testing::GatedSecureStorage gated(storage_, perLookup);
  auto service = makeService(&gated);
  service->setQxCurrentAccount(bob());
  TeacherReviewClient::Options options = teacherOptions();
  options.qx = service.get();
  TeacherReviewClient client(gated, options);
  QCoro::Task<QString> first = client.communityDeviceToken(bob());
  QCoro::Task<QString> second = client.communityDeviceToken(bob());
  ASSERT_TRUE(testing::waitUntil([&] { return gated.isHolding(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(gated.calls(), perLookup);  // the second has not begun
  gated.release();
  EXPECT_EQ(runTask(std::move(first)), storedToken());
  EXPECT_EQ(runTask(std::move(second)), storedToken());
  EXPECT_GT(gated.calls(), perLookup);
  client.dispose();
}

}  // namespace
}  // namespace zota
