// The section's operations against the back end's community route set over real HTTPS: loads, paging and
// threads, the 60 s rule, rating, helpful votes, the binding step and inputs that change mid-flight.
#include "app/community/landmark/landmark_reviews_test_support.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::kCanteen;
using testing::kCanteenList;
using testing::kCanteenMine;
using testing::kCanteenRating;
using testing::reviewPageAnswer;
using testing::runTask;
using testing::waitUntil;

// The demo back end lists no reviews for this landmark: an unscripted load gives an empty page
// with a total of 0. That leaves tests free to script its list with reviewPageAnswer, whose
// arguments are the first index, the number of items and the total.
const QString kGym = QStringLiteral("east-gym");
const QString kGymList = QStringLiteral("/v2/public/landmarks/east-gym/community");

class LandmarkReviewsSectionTest : public testing::LandmarkReviewsFixture {};

// Keeps the order of the list, so comparing the result checks the sort order as well as which
// reviews are present.
QStringList idsOf(const QList<LandmarkReview>& reviews) {
  QStringList ids;
  for (const LandmarkReview& review : reviews) ids << review.id;
  return ids;
}

TEST_F(LandmarkReviewsSectionTest, ALoadReadsPageAndViewerTogetherAndASecondOneWhileItRunsSendsNothing) {
  // The account is bound at the back end before the section is made; without the binding, no
  // viewer request would go out and canReview would stay false.
  bindBob();
  LandmarkReviewsSectionState* state = makeSection(bob());
  QList<CommunityPolicy> published;
  QObject::connect(state, &LandmarkReviewsSectionState::policyChanged, state,
                   [&published](const CommunityPolicy& policy) { published << policy; });
  // A QCoro task starts running when it is called, up to its first suspension. So the loading flag
  // is already set on the next line, and the second call finds a load in progress.
  auto first = state->loadLandmarkReviews();
  EXPECT_TRUE(state->isLoading());
  runTask(state->loadLandmarkReviews());  // returns at once
  // QCoro tasks can only be moved, hence std::move. Running the first task last lets the real load
  // finish before its results are checked.
  runTask(std::move(first));
  EXPECT_EQ(requestsTo(kCanteenList), 1);
  EXPECT_EQ(requestsTo(kCanteenMine), 1);
  ASSERT_TRUE(state->page());
  EXPECT_EQ(idsOf(state->reviews()), QStringList({"nc-1", "nc-2", "nc-3", "nc-x1"}));  // the pending nc-4 is not public
  EXPECT_TRUE(state->viewer().canReview);
  EXPECT_FALSE(state->isLoading());
  EXPECT_FALSE(state->error());
  // The load stamps its time from the fixture's clock, so the comparison can be exact.
  EXPECT_EQ(state->loadedAt(), clock_.now());
  // The page and the viewer are two answers, yet one load publishes the policy once.
  ASSERT_EQ(published.size(), 1);
  EXPECT_TRUE(published[0].writeComments);

  // Without a bound account no viewer request goes out, and the viewer may not review.
  server_.clearRequests();
  LandmarkReviewsSectionState* anonymous = loadedSection(std::nullopt);
  EXPECT_EQ(requestsTo(kCanteenMine), 0);
  EXPECT_FALSE(anonymous->viewer().canReview);
  EXPECT_EQ(anonymous->reviews().size(), 4);
}

// A keep-view load starts again at offset 0 and asks for further pages until it holds at least as
// many reviews as were shown, reaches the total, or gets a page without items.
TEST_F(LandmarkReviewsSectionTest, AKeepViewLoadRefillsUpToTheShownLengthPageByPage) {
  struct Case {
    const char* name;
    int total;
    int secondPageItems;
    int shownAfter;
  };
  // Each case starts with 35 reviews shown. Case one: 20 + 20 = 40 covers 35, so the refill stops
  // although the total is 45. Case two: 20 + 5 = 25 reaches the total. Case three: the second page
  // brings nothing, so 20 stay; without that stop the refill would ask for offset 20 again and
  // again.
  const Case cases[] = {
      {"full later pages", 45, 20, 40},
      {"a total of 25 stops at 25", 25, 5, 25},
      {"an empty later page stops the refill", 45, 0, 20},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Queued answers for a path are used up in order, one per request. These two build the
    // starting view: 20 reviews from the load and 15 from the further page.
    community_.queueAnswer(kGymList, reviewPageAnswer(0, 20, 35));
    community_.queueAnswer(kGymList, reviewPageAnswer(20, 15, 35));
    LandmarkReviewsSectionState* state = loadedSection(std::nullopt, kGym);
    runTask(state->loadMoreLandmarkReviews());
    ASSERT_EQ(state->reviews().size(), 35);

    // The setup also asked for offsets 0 and 20, so its requests must be forgotten before the
    // refill's offsets are compared.
    server_.clearRequests();
    community_.queueAnswer(kGymList, reviewPageAnswer(0, 20, row.total));
    community_.queueAnswer(kGymList, reviewPageAnswer(20, row.secondPageItems, row.total));
    runTask(state->loadLandmarkReviews(true));
    EXPECT_EQ(offsetsAskedOf(kGymList), QStringList({"0", "20"}));
    EXPECT_EQ(state->reviews().size(), row.shownAfter);
    EXPECT_EQ(state->page()->total, row.total);
  }
}

TEST_F(LandmarkReviewsSectionTest, OpenThreadsAreReadAgainOnAKeepViewLoadAndCloseOnAFullOne) {
  LandmarkReviewsSectionState* state = loadedSection();
  // A copy, because the list it comes from may be replaced by later loads while the test still
  // needs the review as the thread's root.
  const LandmarkReview nc2 = state->reviews()[1];
  ASSERT_EQ(nc2.id, QStringLiteral("nc-2"));
  EXPECT_EQ(nc2.replyCount, 3);
  runTask(state->loadLandmarkReplies(nc2));
  EXPECT_EQ(idsOf(state->replies().value("nc-2")), QStringList({"nc-2-r1", "nc-2-r2", "nc-2-r3"}));
  // A further page of the thread adds only replies not shown yet.
  runTask(state->loadLandmarkReplies(nc2));
  EXPECT_EQ(state->replies().value("nc-2").size(), 3);

  // A thread whose root is gone closes; a shown root's thread is its first page again; a failed one closes.
  state->closeThread(QStringLiteral("nc-2"));
  runTask(state->loadLandmarkReplies(state->reviews()[0]));
  ASSERT_EQ(state->replies().size(), 1);
  // Forgets the request that opened the thread, so the count below covers the reload alone.
  server_.clearRequests();
  runTask(state->loadLandmarkReviews(true));
  EXPECT_EQ(requestsWithQuery(kCanteenList, "root_id=nc-1"), 1);
  EXPECT_EQ(state->replies().value("nc-1").size(), 1);

  community_.queueAnswer(kCanteenList, reviewPageAnswer(0, 4, 4));  // nc-1 no longer listed
  // The scripted page lists r-0 to r-3, four reviews for the four shown, so one page is enough. As
  // nc-1 is not among them, its thread closes without being read again and without an error.
  runTask(state->loadLandmarkReviews(true));
  EXPECT_TRUE(state->replies().isEmpty());
  EXPECT_FALSE(state->error());

  // Brings the demo reviews back first; the list still holds the scripted ones, so the first
  // review would not be nc-1. The sort change that follows is a full load and drops the thread.
  runTask(state->loadLandmarkReviews(false));
  runTask(state->loadLandmarkReplies(state->reviews()[0]));
  runTask(state->changeSort(QStringLiteral("newest")));
  EXPECT_TRUE(state->replies().isEmpty());
  EXPECT_EQ(state->reviews().front().id, QStringLiteral("nc-3"));
}

// The age of the page decides what a failure costs. Up to and including 60 s the page and its
// policy stay; beyond that page() becomes empty and the closed policy is published.
TEST_F(LandmarkReviewsSectionTest, AFailedLoadKeepsAPageAtMostSixtySecondsOld) {
  struct Case {
    const char* name;
    std::chrono::seconds after;
    FakeResponse answer;
    bool keepsPage;
  };
  // The kinds of failure differ on purpose (a refusal, a body that is not JSON, one byte past the
  // size limit) to show that the age alone makes the difference.
  const std::vector<Case> cases = {
      {"30 s, a refusal", 30s, FakeResponse::json(R"({"detail":"unavailable"})", 503), true},
      {"exactly 60 s, not JSON", 60s, FakeResponse::text(200, "<html>", "text/html"), true},
      {"90 s, a refusal", 90s, FakeResponse::json(R"({"detail":"unavailable"})", 503), false},
      {"90 s, past the size limit", 90s, FakeResponse::oversized(CommunityClient::kMaxResponseBytes + 1, "application/json"),
       false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row loads a new section at the clock's current time, so the advances of earlier rows do
    // not add to the age of its page.
    LandmarkReviewsSectionState* state = loadedSection();
    QList<CommunityPolicy> published;
    QObject::connect(state, &LandmarkReviewsSectionState::policyChanged, state,
                     [&published](const CommunityPolicy& policy) { published << policy; });
    clock_.advance(row.after);
    // One queued answer fails one request. The last load of the row therefore reaches the normal
    // route again and succeeds.
    community_.queueAnswer(kCanteenList, row.answer);
    runTask(state->loadLandmarkReviews(true));
    EXPECT_EQ(state->error(), QStringLiteral("评价加载失败"));
    EXPECT_EQ(state->page().has_value(), row.keepsPage);
    EXPECT_EQ(state->reviews().size(), 4);  // the list stays either way
    EXPECT_FALSE(state->isLoading());
    // A kept page keeps its policy, so nothing is published. A dropped page must close the
    // controls of whoever listens, hence one closed policy.
    if (row.keepsPage) {
      EXPECT_TRUE(published.isEmpty());
    } else {
      ASSERT_EQ(published.size(), 1);
      EXPECT_EQ(published[0], closedCommunityPolicy());
    }
    // A load that is not kept clears the text until it ends; a good one clears it for good.
    runTask(state->loadLandmarkReviews());
    EXPECT_FALSE(state->error());
    EXPECT_TRUE(state->page());
  }
}

TEST_F(LandmarkReviewsSectionTest, FurtherPagesAddOnlyUnseenReviewsAndShareOnePagingFlag) {
  community_.queueAnswer(kGymList, reviewPageAnswer(0, 20, 30));
  LandmarkReviewsSectionState* state = loadedSection(std::nullopt, kGym);
  // Starts one review early: r-19 is already shown, so of the 11 items 10 are new and 20 + 10 =
  // 30. The delay keeps the request in flight while the next two calls are made.
  community_.queueAnswer(kGymList, reviewPageAnswer(19, 11, 30).withHeadersDelay(300ms));
  auto more = state->loadMoreLandmarkReviews();
  EXPECT_TRUE(state->isPaging());
  // Both calls return without sending, since further pages and replies share the paging flag.
  // Replies use the same path as the list, so a request of theirs would turn up there too.
  runTask(state->loadMoreLandmarkReviews());
  runTask(state->loadLandmarkReplies(state->reviews()[0]));
  runTask(std::move(more));
  EXPECT_EQ(offsetsAskedOf(kGymList), QStringList({"0", "20"}));  // the overlapping review r-19 once
  EXPECT_EQ(state->reviews().size(), 30);
  EXPECT_EQ(state->reviews().back().id, QStringLiteral("r-29"));
  EXPECT_FALSE(state->isPaging());

  community_.queueAnswer(kGymList, FakeResponse::json(R"({"detail":"unavailable"})", 503));
  // All 30 of 30 reviews are shown and the call still sends a request: the method does not stop at
  // the total by itself, so that check is up to its caller.
  runTask(state->loadMoreLandmarkReviews());
  community_.queueAnswer(kGymList, FakeResponse::json(R"({"detail":"unavailable"})", 503));
  runTask(state->loadLandmarkReplies(state->reviews()[0]));
  // A failed further page or thread is told in a toast with its own text and leaves the shown list
  // alone.
  EXPECT_EQ(toasts_, QStringList({"加载失败，请重试", "回复加载失败"}));
  EXPECT_EQ(state->reviews().size(), 30);
  EXPECT_FALSE(state->isPaging());
}

// Changing the inputs or disposing ends a generation. An answer that belongs to an earlier one
// must not reach the list, but the flags it had set must still be cleared, or paging would stay
// blocked.
TEST_F(LandmarkReviewsSectionTest, ResultsOfAnOldGenerationAreDroppedAndItsFlagsCleared) {
  bindBob();
  LandmarkReviewsSectionState* state = loadedSection(bob());
  // A further page answered after the account changed is dropped; its flag clears.
  community_.queueAnswer(kCanteenList, reviewPageAnswer(0, 3, 3).withHeadersDelay(400ms));
  auto more = state->loadMoreLandmarkReviews();
  // The slug is the same and the account is gone, which is enough for a new generation. The page
  // and policy are reset before setInputs returns, and it starts the new load itself, as no load
  // is called here.
  state->setInputs(kCanteen, QStringLiteral("北区食堂"), std::nullopt);
  EXPECT_FALSE(state->page());
  EXPECT_EQ(state->policy(), closedCommunityPolicy());
  // Waits for the delayed answer to come in, so that the checks below run after it had its chance
  // to be applied.
  runTask(std::move(more));
  EXPECT_FALSE(state->isPaging());
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading() && state->page(); }));
  // Scripted reviews are named r-N and the demo ones nc-N, so an r-0 here could only come from the
  // dropped answer.
  EXPECT_FALSE(idsOf(state->reviews()).contains("r-0"));

  // A load overtaken by a new slug: only the new landmark's page is applied.
  community_.queueAnswer(kCanteenList, reviewPageAnswer(0, 2, 2).withHeadersDelay(400ms));
  auto loading = state->loadLandmarkReviews();
  state->setInputs(kGym, QStringLiteral("东区体育馆"), std::nullopt);
  runTask(std::move(loading));
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
  // The gym's own page is empty, so r-0 or r-1 in the list would have come from the canteen's late
  // answer.
  EXPECT_TRUE(state->reviews().isEmpty());
  EXPECT_EQ(state->page()->total, 0);

  // Disposed mid-load: nothing applied, nothing shown.
  community_.queueAnswer(kGymList, reviewPageAnswer(0, 2, 2).withHeadersDelay(300ms));
  auto late = state->loadLandmarkReviews(true);
  state->dispose();
  // The task is still run to its end after dispose, because the late answer has to arrive for the
  // check to mean anything.
  runTask(std::move(late));
  EXPECT_TRUE(state->reviews().isEmpty());
}

TEST_F(LandmarkReviewsSectionTest, RatingSavesRefreshesAndTellsWhatHappened) {
  LandmarkReviewsSectionState* nobody = loadedSection(std::nullopt);
  runTask(nobody->rateLandmark(4));
  EXPECT_EQ(toasts_, QStringList({"请先登录"}));
  toasts_.clear();

  bindBob();
  LandmarkReviewsSectionState* state = loadedSection(bob());
  runTask(state->rateLandmark(4));
  EXPECT_EQ(state->viewer().stars, 4);
  EXPECT_EQ(toasts_, QStringList({"评分已保存"}));
  EXPECT_FALSE(state->isSaving());

  // The same stars again: nothing sent, nothing said.
  server_.clearRequests();
  runTask(state->rateLandmark(4));
  EXPECT_EQ(requestsTo(kCanteenRating), 0);
  EXPECT_EQ(toasts_.size(), 1);

  // A conflict is told and refreshed; the next attempt names the refreshed version.
  CommunityClient otherDevice(storage_, communityOptions());
  // The first save made version 1. The other device writes 2 stars naming version 1, which makes
  // version 2, while the section still holds version 1. Its next write is therefore refused as a
  // conflict.
  runTask(otherDevice.putLandmarkRating(bob(), kCanteen, 2, 1));
  otherDevice.closeCommunityClient();
  runTask(state->rateLandmark(5));
  EXPECT_EQ(toasts_.back(), QStringLiteral("评价已在其他设备修改，请刷新后重试。"));
  // The refused 5 stars are not sent again by themselves; the section takes over the other
  // device's 2 stars and waits for the user's next attempt.
  EXPECT_EQ(state->viewer().stars, 2);
  runTask(state->rateLandmark(5));
  EXPECT_EQ(toasts_.back(), QStringLiteral("评分已保存"));
  EXPECT_EQ(server_.requestsTo(kCanteenRating).back().body, R"({"expected_version":2,"stars":5,"consent_version":"community.2026-09-14"})");
  EXPECT_EQ(state->viewer().stars, 5);

  // With an unreadable success or no answer at all, the rating may or may not have been stored.
  // The text therefore speaks of an unconfirmed save, not of a failed one, and the saving flag
  // must clear in both cases.
  for (const FakeResponse& answer : {FakeResponse::text(200, "not json"), FakeResponse::hang()}) {
    community_.queueAnswer(kCanteenRating, answer);
    runTask(state->rateLandmark(3));
    EXPECT_EQ(toasts_.back(), QStringLiteral("评分保存未确认，请刷新查看"));
    EXPECT_FALSE(state->isSaving());
  }
}

TEST_F(LandmarkReviewsSectionTest, ARatingBeforeTheNextEditTimeRefreshesFirstAndWritesOnlyWhenAllowed) {
  bindBob();
  LandmarkReviewsSectionState* state = loadedSection(bob());
  runTask(state->rateLandmark(3));
  // Builds a viewer answer that agrees with the rating saved above (3 stars, version 1), so that a
  // later write names the version the back end really holds. Without `next` the field is left out,
  // meaning the rating may be changed now.
  const auto viewerWith = [&](std::optional<Instant> next) {
    testing::campus::CommunityJson rating = {{"stars", 3}, {"version", 1}};
    if (next) rating["next_edit_at"] = formatIsoInstant(*next).toStdString();
    const testing::campus::CommunityJson viewer = {
        {"comment", nullptr}, {"can_review", true}, {"rating", rating},
        {"profile", {{"version", 0}, {"anonymous_name", "匿名同学"}}}, {"helpful_ids", testing::campus::CommunityJson::array()},
        {"owned_comment_ids", testing::campus::CommunityJson::array()}, {"policy", testing::openPolicyJson()}};
    return FakeResponse::json(QByteArray::fromStdString(viewer.dump()));
  };
  const Instant ahead = clock_.now() + std::chrono::hours(2);
  // The refused case comes first: it writes nothing, so version 1 still holds for the second case.
  // The ratings 4 and 5 differ from the current 3, as equal stars would return before any request.
  for (const bool allowedAfterRefresh : {false, true}) {
    SCOPED_TRACE(allowedAfterRefresh);
    community_.queueAnswer(kCanteenMine, viewerWith(ahead));
    runTask(state->loadLandmarkReviews(true));
    ASSERT_EQ(state->viewer().nextRatingEditAt, ahead);
    server_.clearRequests();
    // Answers the refresh that comes before the write. The refresh after it finds the queue empty
    // and gets the normal route's answer.
    community_.queueAnswer(kCanteenMine, viewerWith(allowedAfterRefresh ? std::nullopt : std::optional<Instant>(ahead)));
    runTask(state->rateLandmark(allowedAfterRefresh ? 5 : 4));
    EXPECT_EQ(requestsTo(kCanteenMine), 2);  // the refresh before, the refresh after
    EXPECT_EQ(requestsTo(kCanteenRating), allowedAfterRefresh ? 1 : 0);
    EXPECT_EQ(toasts_.back(), allowedAfterRefresh ? QStringLiteral("评分已保存") : QStringLiteral("暂未到可修改评分时间，请稍后重试"));
  }
}

TEST_F(LandmarkReviewsSectionTest, HelpfulVotesFlipAndSkipOutsideReviews) {
  bindBob();
  LandmarkReviewsSectionState* state = loadedSection(bob());
  const QString helpfulPath = QStringLiteral("/v2/landmarks/north-canteen/community/comments/nc-1/helpful");
  // A copy taken before the vote, so its helpfulCount serves as the starting value for the
  // comparison below.
  const LandmarkReview nc1 = state->reviews()[0];
  runTask(state->toggleLandmarkHelpful(nc1));
  EXPECT_TRUE(state->viewer().helpfulIds.contains("nc-1"));
  EXPECT_EQ(state->reviews()[0].helpfulCount, nc1.helpfulCount + 1);
  runTask(state->toggleLandmarkHelpful(state->reviews()[0]));
  EXPECT_FALSE(state->viewer().helpfulIds.contains("nc-1"));
  // The votes name the wanted state instead of asking for a flip: `active` is true first and false
  // second, decided from the viewer's helpful ids.
  const QList<testing::FakeHttpRequest> votes = server_.requestsTo(helpfulPath);
  ASSERT_EQ(votes.size(), 2);
  EXPECT_TRUE(votes[0].body.contains(R"("active":true)"));
  EXPECT_TRUE(votes[1].body.contains(R"("active":false)"));

  server_.clearRequests();
  // Index 3 is nc-x1, the outside review. The call returns before any request goes out.
  runTask(state->toggleLandmarkHelpful(state->reviews()[3]));  // 星渡
  EXPECT_EQ(server_.requestCount(), 0);

  community_.queueAnswer(helpfulPath, FakeResponse::json(R"({"detail":"unavailable"})", 503));
  runTask(state->toggleLandmarkHelpful(state->reviews()[0]));
  EXPECT_EQ(toasts_.back(), QStringLiteral("操作失败，请重试"));
  EXPECT_FALSE(state->isSaving());
}

TEST_F(LandmarkReviewsSectionTest, AnAccountBoundAtTheGateIsReloadedBeforeTheWrite) {
  // The account is current in the app but not yet bound at the back end, which is the state in
  // which the gate is asked.
  service_->setQxCurrentAccount(bob());
  LandmarkReviewsServices services = this->services();
  int gates = 0;
  // Binds inside the gate and counts the calls. The write goes on only after a result of true, and
  // by then the section's loaded viewer is out of date, hence the reload.
  services.ensureAccount = [this, &gates](QWidget*, std::optional<QString>) -> QCoro::Task<bool> {
    ++gates;
    bind();  // as the QX account page would
    co_return true;
  };
  LandmarkReviewsSectionState* state = makeSection(bob(), kCanteen, std::move(services));
  runTask(state->loadLandmarkReviews());
  EXPECT_FALSE(state->viewer().canReview);
  server_.clearRequests();
  runTask(state->rateLandmark(4));
  EXPECT_EQ(gates, 1);
  const QList<testing::FakeHttpRequest> requests = server_.requests();
  // Both stay -1 if no such request is found. With reload checked to be at least 0, a missing
  // write of -1 also fails the comparison below.
  qsizetype reload = -1;
  qsizetype write = -1;
  for (qsizetype i = 0; i < requests.size(); ++i) {
    if (reload < 0 && requests[i].path == kCanteenList) reload = i;
    if (write < 0 && requests[i].path == kCanteenRating) write = i;
  }
  ASSERT_GE(reload, 0);
  EXPECT_LT(reload, write);
  EXPECT_EQ(requestsTo(kCanteenMine), 2);  // the reload after binding, the refresh after the rating
  EXPECT_EQ(state->viewer().stars, 4);

  // A gate left without binding writes nothing.
  LandmarkReviewsServices refusing = this->services();
  refusing.ensureAccount = [](QWidget*, std::optional<QString>) -> QCoro::Task<bool> { co_return false; };
  LandmarkReviewsSectionState* other = makeSection(bob(), kCanteen, std::move(refusing));
  runTask(other->loadLandmarkReviews());
  // Drops the load's requests, so that zero below means neither the rating nor the vote sent
  // anything, not even a reload.
  server_.clearRequests();
  runTask(other->rateLandmark(1));
  runTask(other->toggleLandmarkHelpful(other->reviews()[0]));
  EXPECT_EQ(server_.requestCount(), 0);
}

}  // namespace
}  // namespace zota
