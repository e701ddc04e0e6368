#include "app/community/client/community_test_support.h"

#include <QElapsedTimer>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::communityOutcome;
using testing::runTask;
using testing::FakeResponse;

const QString kSlug = QStringLiteral("north-canteen");
const QString kListPath = QStringLiteral("/v2/public/landmarks/north-canteen/community");
const QString kMinePath = QStringLiteral("/v2/landmarks/north-canteen/community/mine");
const QString kRatingPath = QStringLiteral("/v2/landmarks/north-canteen/community/rating");
const QString kCommentPath = QStringLiteral("/v2/landmarks/north-canteen/community/comment");

class CommunityClientTest : public testing::CommunityFixture {
 protected:
  void SetUp() override {
    CommunityFixture::SetUp();
    client_ = std::make_unique<CommunityClient>(storage_, communityOptions());
  }
  void TearDown() override { client_->closeCommunityClient(); }

  // A 200 JSON object of exactly `size` bytes that reads as a review page.
  static QByteArray pageOfSize(qsizetype size) {
    QByteArray head = R"({"items":[],"total":0,"summary":{},"policy":{"level":0,"revision":1},"pad":")";
    QByteArray tail = R"("})";
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
  }

  std::unique_ptr<CommunityClient> client_;
};

TEST_F(CommunityClientTest, EveryEndpointAnswersOverTls) {
  bindBob();
  const LandmarkReviewPage page = runTask(client_->listLandmarkReviews(kSlug));
  ASSERT_EQ(page.items.size(), 4);  // the thread's reply stays in its thread
  EXPECT_EQ(page.items[0].id, QStringLiteral("nc-1"));
  EXPECT_EQ(page.ratingCount, 4);
  EXPECT_TRUE(page.items[3].readOnly);
  ASSERT_TRUE(page.items[0].replyPreview);
  const LandmarkReviewPage thread = runTask(client_->listLandmarkReviews(kSlug, QStringLiteral("oldest"), QStringLiteral("nc-1")));
  ASSERT_EQ(thread.items.size(), 1);
  EXPECT_EQ(thread.items[0].replyTo, QStringLiteral("nc-1"));
  EXPECT_EQ(runTask(client_->fetchLandmarkComment(kSlug, QStringLiteral("nc-2"))).body.left(2), QStringLiteral("早餐"));

  LandmarkViewerState mine = runTask(client_->fetchLandmarkViewerState(bob(), kSlug));
  EXPECT_TRUE(mine.canReview);
  EXPECT_FALSE(mine.stars);
  mine = runTask(client_->putLandmarkRating(bob(), kSlug, 4, mine.ratingVersion));
  EXPECT_EQ(mine.stars, 4);
  EXPECT_EQ(mine.ratingVersion, 1);
  runTask(client_->putLandmarkComment(bob(), kSlug, true, QStringLiteral("窗口很多"), std::nullopt,
                                      QStringLiteral("req-1"), 0));
  mine = runTask(client_->fetchLandmarkViewerState(bob(), kSlug));
  ASSERT_TRUE(mine.comment);
  EXPECT_EQ(mine.comment->body, QStringLiteral("窗口很多"));
  runTask(client_->setLandmarkCommentHelpful(bob(), kSlug, QStringLiteral("nc-1"), true));
  EXPECT_TRUE(runTask(client_->fetchLandmarkViewerState(bob(), kSlug)).helpfulIds.contains(QStringLiteral("nc-1")));
  runTask(client_->deleteLandmarkComment(bob(), kSlug, *mine.comment));
  EXPECT_FALSE(runTask(client_->fetchLandmarkViewerState(bob(), kSlug)).comment);
  runTask(client_->putCommunityProfile(bob(), QByteArray("png"), QStringLiteral("小明"), 0));
  EXPECT_EQ(runTask(client_->fetchCommunityPublicSeed(bob())), testing::campus::FakeCommunityService::publicSeedPrefix + bob());
}

TEST_F(CommunityClientTest, APostedReviewIsSignedWithTheProfileNameOrAnonymouslyAndCarriesItsStars) {
  bindBob();
  runTask(client_->putCommunityProfile(bob(), std::nullopt, QStringLiteral("小明"), 0));
  runTask(client_->putLandmarkRating(bob(), kSlug, 4, 0));
  const auto posted = [&] {
    const LandmarkReviewPage page = runTask(client_->listLandmarkReviews(kSlug, QStringLiteral("newest")));
    for (const LandmarkReview& review : page.items) {
      if (review.id == u"req-signed") return std::optional<LandmarkReview>(review);
    }
    return std::optional<LandmarkReview>();
  };
  struct Case {
    bool anonymous;
    const char* name;
  } cases[] = {{false, "小明"}, {true, "匿名同学"}};
  qint64 version = 0;
  for (const Case& c : cases) {
    runTask(client_->putLandmarkComment(bob(), kSlug, c.anonymous, QStringLiteral("窗口很多"), std::nullopt,
                                        QStringLiteral("req-signed"), version));
    const std::optional<LandmarkReview> review = posted();
    ASSERT_TRUE(review) << c.name;
    version = review->version;
    EXPECT_EQ(review->authorName, QString::fromUtf8(c.name));
    EXPECT_FALSE(review->authorName.contains(bob().section(u'@', 0, 0)));
    EXPECT_EQ(review->stars, 4) << c.name;
    EXPECT_EQ(runTask(client_->fetchLandmarkViewerState(bob(), kSlug)).comment->authorName, QString::fromUtf8(c.name));
  }
}

TEST_F(CommunityClientTest, StatusesRaiseTheirTexts) {
  const struct {
    FakeResponse answer;
    int status;
    const char* text;
  } cases[] = {
      {FakeResponse::json(R"({"detail":"device_token_invalid"})", 401), 401, "登录状态已失效，请重试"},
      {FakeResponse::json("{}", 403), 403, "评价功能当前不可用。"},
      {FakeResponse::json("{}", 404), 404, "地标已下架或不存在"},
      {FakeResponse::json(R"({"detail":"review_snapshot_changed"})", 409), 409, "评价数据已更新，请刷新后继续。"},
      {FakeResponse::json(R"({"detail":"version_conflict"})", 409), 409, "评价已在其他设备修改，请刷新后重试。"},
      {FakeResponse::text(409, "\xff\xfe review_snapshot_changed"), 409, "评价数据已更新，请刷新后继续。"},
      {FakeResponse::json("{}", 426), 426, "请升级客户端后使用QX生活"},
      {FakeResponse::json("{}", 429), 429, "暂未到可修改评分时间，请稍后重试"},
      {FakeResponse::json("{}", 500), 500, "评价服务暂不可用"},
      {FakeResponse::json("{}", 201), 201, "评价服务暂不可用"},
      {FakeResponse(204), 204, "评价服务暂不可用"},
      {FakeResponse::redirect(302, "https://elsewhere.test/"), 302, "评价服务暂不可用"},
  };
  for (const auto& c : cases) {
    community_.queueAnswer(kListPath, c.answer);
    EXPECT_EQ(communityOutcome(client_->listLandmarkReviews(kSlug)), std::make_pair(c.status, QString::fromUtf8(c.text)))
        << c.status;
  }
  EXPECT_EQ(requestsTo(kListPath), int(std::size(cases)));  // nothing followed, nothing repeated
}

TEST_F(CommunityClientTest, BodiesAreReadWhateverTheStatusAndBoundedAtTheLimit) {
  const qsizetype limit = CommunityClient::kMaxResponseBytes;
  community_.queueAnswer(kListPath, FakeResponse::json(pageOfSize(limit)));
  EXPECT_EQ(communityOutcome(client_->listLandmarkReviews(kSlug)).second, QStringLiteral("ok"));
  const struct {
    FakeResponse answer;
    const char* text;
  } refused[] = {
      {FakeResponse::json(pageOfSize(limit + 1)), "review response limit"},
      {FakeResponse::json(pageOfSize(limit + 1), 503), "review response limit"},
      {FakeResponse::json(pageOfSize(limit), 503), "评价服务暂不可用"},
      {FakeResponse::chunked({pageOfSize(limit).left(limit / 2), pageOfSize(limit + 1).mid(limit / 2)}),
       "review response limit"},
      {FakeResponse::json("[]"), "Invalid JSON object"},
      {FakeResponse::json("{\"items\": \"\xff\"}"), "Invalid JSON"},
      {FakeResponse::json(R"({"items":[],"total":0,"policy":{"level":0,"revision":1}})"), "Invalid JSON member: summary"},
  };
  for (const auto& c : refused) {
    community_.queueAnswer(kListPath, c.answer);
    EXPECT_EQ(communityOutcome(client_->listLandmarkReviews(kSlug)).second, QString::fromUtf8(c.text)) << c.text;
  }
}

TEST_F(CommunityClientTest, AStalledBodyFailsWithinItsBoundAndKeepsNothing) {
  CommunityClient::Options options = communityOptions();
  options.limits.chunkTimeout = 300ms;
  options.limits.headTimeout = 300ms;
  CommunityClient impatient(storage_, std::move(options));
  const QByteArray body = pageOfSize(4096);
  community_.queueAnswer(kListPath, FakeResponse::slow(body, 1024, 2s, "application/json"));
  QElapsedTimer timer;
  timer.start();
  EXPECT_THROW(runTask(impatient.listLandmarkReviews(kSlug)), HttpError);
  EXPECT_LT(timer.elapsed(), 1500);
  EXPECT_EQ(impatient.snapshotVersion(kSlug, QStringLiteral("helpful")), std::nullopt);
  community_.queueAnswer(kListPath, FakeResponse::hang());
  timer.restart();
  EXPECT_THROW(runTask(impatient.listLandmarkReviews(kSlug)), HttpError);
  EXPECT_LT(timer.elapsed(), 1500);
  impatient.closeCommunityClient();
}

TEST_F(CommunityClientTest, ARejectedTokenIsDroppedAndTheWriteTriedOnce) {
  bindBob();
  // Rejected, then no token left: the lookup's error after one request.
  community_.queueAnswer(kRatingPath, FakeResponse::json("{}", 401));
  EXPECT_EQ(communityOutcome(client_->putLandmarkRating(bob(), kSlug, 5, 0)).second, QStringLiteral("enrollment"));
  EXPECT_EQ(requestsTo(kRatingPath), 1);
  EXPECT_EQ(storedToken(), QString());

  // Rejected while a newer token arrived: that one survives and carries the retry, which succeeds.
  server_.clearRequests();
  bind();
  community_.queueAnswer(kRatingPath, FakeResponse::json("{}", 401));
  onFirstRequestTo(kRatingPath, [this] { replaceStoredToken(); });
  const QString sent = storedToken();
  EXPECT_EQ(runTask(client_->putLandmarkRating(bob(), kSlug, 5, 0)).stars, 5);
  const QList<testing::FakeHttpRequest> requests = server_.requestsTo(kRatingPath);
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + sent.toUtf8());
  EXPECT_NE(requests[1].header("Authorization"), requests[0].header("Authorization"));
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + storedToken().toUtf8());

  // Rejected twice: the second 401 reaches the caller after two requests.
  server_.clearRequests();
  community_.queueAnswer(kCommentPath, FakeResponse::json("{}", 401));
  community_.queueAnswer(kCommentPath, FakeResponse::json("{}", 401));
  onFirstRequestTo(kCommentPath, [this] { replaceStoredToken(); });
  EXPECT_EQ(communityOutcome(client_->putLandmarkComment(bob(), kSlug, true, QStringLiteral("x"), std::nullopt,
                                                         QStringLiteral("req-2"), 0)),
            std::make_pair(401, QStringLiteral("登录状态已失效，请重试")));
  EXPECT_EQ(requestsTo(kCommentPath), 2);
}

TEST_F(CommunityClientTest, TheViewerStateFallsBackWithoutAUsableToken) {
  EXPECT_TRUE(runTask(client_->fetchLandmarkViewerState(bob(), kSlug)).canReview);
  EXPECT_EQ(requestsTo(kMinePath), 0);
  EXPECT_EQ(runTask(client_->fetchCommunityPublicSeed(bob())), std::nullopt);
  EXPECT_EQ(requestsTo(QStringLiteral("/v2/community/profile")), 0);

  bindBob();
  community_.queueAnswer(kMinePath, FakeResponse::json("{}", 401));
  const LandmarkViewerState state = runTask(client_->fetchLandmarkViewerState(bob(), kSlug));
  EXPECT_TRUE(state.canReview);
  EXPECT_FALSE(state.comment);
  EXPECT_EQ(requestsTo(kMinePath), 1);
  EXPECT_EQ(storedToken(), QString());
}

TEST_F(CommunityClientTest, SnapshotVersionsFollowTheFirstPageOfEachSort) {
  for (int i = 0; i < 25; ++i) {
    community_.addComment(kSlug, {{"id", "bulk-" + std::to_string(i)},
                                  {"version", 1},
                                  {"created_at", "2026-10-01T00:00:00Z"},
                                  {"updated_at", "2026-10-01T00:00:00Z"}});
  }
  const QString first = community_.snapshotVersionOf(kSlug);
  runTask(client_->listLandmarkReviews(kSlug));
  EXPECT_EQ(client_->snapshotVersion(kSlug, QStringLiteral("helpful")), first);
  EXPECT_EQ(runTask(client_->listLandmarkReviews(kSlug, QStringLiteral("helpful"), std::nullopt, 20)).items.size(), 9);
  runTask(client_->listLandmarkReviews(kSlug, QStringLiteral("newest")));
  runTask(client_->listLandmarkReviews(kSlug, QStringLiteral("oldest"), QStringLiteral("nc-1")));
  const QList<testing::FakeHttpRequest> requests = server_.requestsTo(kListPath);
  ASSERT_EQ(requests.size(), 4);
  EXPECT_FALSE(requests[0].query().hasQueryItem(QStringLiteral("snapshot_version")));
  EXPECT_EQ(requests[1].queryItem(QStringLiteral("snapshot_version")), first);
  EXPECT_EQ(requests[1].rawQuery, "include_external=true&offset=20&sort=helpful&snapshot_version=" + first.toUtf8());
  EXPECT_FALSE(requests[2].query().hasQueryItem(QStringLiteral("snapshot_version")));
  EXPECT_EQ(requests[3].rawQuery, "include_external=true&offset=0&sort=oldest&root_id=nc-1");
  EXPECT_EQ(client_->snapshotVersion(kSlug, QStringLiteral("oldest")), std::nullopt);

  // Someone posts meanwhile: the next page of the old snapshot is refused, a new first page starts over.
  community_.addComment(kSlug, {{"id", "late"}, {"version", 1}, {"updated_at", "2026-10-02T00:00:00Z"}});
  EXPECT_EQ(communityOutcome(client_->listLandmarkReviews(kSlug, QStringLiteral("newest"), std::nullopt, 20)),
            std::make_pair(409, QStringLiteral("评价数据已更新，请刷新后继续。")));
  runTask(client_->listLandmarkReviews(kSlug, QStringLiteral("newest")));
  EXPECT_EQ(client_->snapshotVersion(kSlug, QStringLiteral("newest")), community_.snapshotVersionOf(kSlug));
  EXPECT_EQ(client_->snapshotVersion(kSlug, QStringLiteral("helpful")), first);
}

TEST_F(CommunityClientTest, NothingIsSentForBadArguments) {
  bindBob();
  server_.clearRequests();
  const std::pair<std::function<QCoro::Task<void>()>, const char*> calls[] = {
      {[this]() -> QCoro::Task<void> { co_await client_->listLandmarkReviews(QStringLiteral("North")); }, "landmark id"},
      {[this]() -> QCoro::Task<void> { co_await client_->listLandmarkReviews(QStringLiteral("-x")); }, "landmark id"},
      {[this]() -> QCoro::Task<void> { co_await client_->listLandmarkReviews(kSlug, QStringLiteral("helpful"), std::nullopt, -1); },
       "review offset"},
      {[this]() -> QCoro::Task<void> { co_await client_->fetchLandmarkViewerState(bob(), QStringLiteral("a/b")); }, "landmark id"},
      {[this]() -> QCoro::Task<void> { co_await client_->putLandmarkRating(bob(), kSlug, 0, 0); }, "rating"},
      {[this]() -> QCoro::Task<void> { co_await client_->putLandmarkRating(bob(), kSlug, 6, 0); }, "rating"},
      {[this]() -> QCoro::Task<void> { co_await client_->putLandmarkRating(bob(), kSlug, 3, -1); }, "rating"},
  };
  for (const auto& [call, text] : calls) EXPECT_EQ(communityOutcome(call()).second, QString::fromUtf8(text)) << text;
  EXPECT_EQ(server_.requestCount(), 0);
}

TEST_F(CommunityClientTest, RequestBodiesAndPathsAreExact) {
  bindBob();
  server_.clearRequests();
  runTask(client_->putLandmarkRating(bob(), kSlug, 4, 0));
  runTask(client_->putLandmarkComment(bob(), kSlug, false, QStringLiteral("好"), std::nullopt, QStringLiteral("req-a"), 0));
  runTask(client_->putLandmarkComment(bob(), kSlug, true, QStringLiteral("回复"), QStringLiteral("nc-1"),
                                      QStringLiteral("req-b"), 0));
  runTask(client_->setLandmarkCommentHelpful(bob(), kSlug, QStringLiteral("nc-2"), false));
  runTask(client_->putCommunityProfile(bob(), QByteArray("\x89PNG"), QStringLiteral("小明"), 0));
  runTask(client_->putCommunityProfile(bob(), std::nullopt, QStringLiteral("小明"), 1));
  const QList<testing::FakeHttpRequest> requests = server_.requests();
  QList<QByteArray> bodies;
  for (const testing::FakeHttpRequest& request : requests) {
    if (request.method != "PUT") continue;
    bodies.append(request.body);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
  }
  EXPECT_EQ(bodies, (QList<QByteArray>{
                        R"({"expected_version":0,"stars":4,"consent_version":"community.2026-09-14"})",
                        R"({"expected_version":0,"body":"好","anonymous":false,"request_id":"req-a","consent_version":"community.2026-09-14"})",
                        R"({"expected_version":0,"body":"回复","anonymous":true,"request_id":"req-b","reply_to":"nc-1","consent_version":"community.2026-09-14"})",
                        R"({"active":false})",
                        R"({"display_name":"小明","expected_version":0,"avatar_base64":"iVBORw==","consent_version":"community.2026-09-14"})",
                        R"({"display_name":"小明","expected_version":1,"consent_version":"community.2026-09-14"})",
                    }));

  // Ids from the back end stay one path segment or one query value.
  server_.clearRequests();
  LandmarkReview odd;
  odd.id = QStringLiteral("a/b?c&d#e");
  odd.version = 3;
  EXPECT_EQ(communityOutcome(client_->deleteLandmarkComment(bob(), kSlug, odd)).first, 404);
  EXPECT_EQ(server_.lastRequest().target, "/v2/landmarks/north-canteen/community/comments/a%2Fb%3Fc%26d%23e?expected_version=3");
  EXPECT_EQ(server_.lastRequest().method, "DELETE");
  EXPECT_TRUE(server_.lastRequest().body.isEmpty());
  EXPECT_FALSE(server_.lastRequest().hasHeader("Content-Type"));
  communityOutcome(client_->listLandmarkReviews(kSlug, QStringLiteral("new&x=1"), QStringLiteral("r#1")));
  EXPECT_EQ(server_.lastRequest().rawQuery, "include_external=true&offset=0&sort=new%26x%3D1&root_id=r%231");
}

}  // namespace
}  // namespace zota
