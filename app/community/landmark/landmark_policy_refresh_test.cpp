// The periodic policy refresh with an injected clock and ticker: the 60 s grace after the last success,
// ticks skipped while a write runs, a landmark changed mid-refresh, and visibility lost and regained.
#include "app/community/landmark/landmark_policy_refresh.h"

#include "app/campus/catalog/campus_catalog_service.h"
#include "app/community/landmark/landmark_reviews_test_support.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/tab_active_scope.h"

#include <QTest>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::kCanteen;
using testing::runTask;
using testing::waitUntil;

const QString kPolicyPath = QStringLiteral("/v2/public/community/policy");

class LandmarkPolicyRefreshTest : public testing::LandmarkReviewsFixture {
 protected:
  void SetUp() override {
    LandmarkReviewsFixture::SetUp();
    CampusCatalogService::Options options;
    options.baseUrl = server_.baseUrl().toString();
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    options.applicationSupportFolder = support_.path();
    options.answerWait = 1500ms;
    options.bodyWait = 1500ms;
    catalog_ = std::make_unique<CampusCatalogService>(options);
  }
  void TearDown() override {
    // States go first because their services hold a raw pointer to catalog_; the fixture, whose
    // server the catalog points at, is torn down last.
    states_.clear();
    catalog_.reset();
    LandmarkReviewsFixture::TearDown();
  }

  LandmarkReviewsSectionState* section() {
    LandmarkReviewsServices services = this->services();
    services.catalog = catalog_.get();
    LandmarkReviewsSectionState* state = makeSection(std::nullopt, kCanteen, std::move(services));
    // The load is awaited, so a caller gets a state whose page is already there.
    runTask(state->loadLandmarkReviews());
    return state;
  }

  QTemporaryDir support_;
  std::unique_ptr<CampusCatalogService> catalog_;
};

TEST_F(LandmarkPolicyRefreshTest, AFailedRefreshKeepsThePolicySixtySecondsAfterTheLastSuccess) {
  struct Case {
    const char* name;
    std::chrono::seconds after;
    bool hides;
  };
  for (const Case& row : {Case{"59 s", 59s, false}, Case{"61 s", 61s, true}}) {
    SCOPED_TRACE(row.name);
    LandmarkReviewsSectionState* state = section();
    QList<CommunityPolicy> published;
    QObject::connect(state, &LandmarkReviewsSectionState::policyChanged, state,
                     [&published](const CommunityPolicy& policy) { published << policy; });
    // A success moves the last success time on.
    testing::campus::CommunityJson tighter = testing::openPolicyJson();
    tighter["revision"] = 7;
    tighter["react"] = false;
    community_.setPolicy(QStringLiteral("landmark:north-canteen"), tighter);
    clock_.advance(30s);
    runTask(state->refreshReviewsPolicy());
    EXPECT_EQ(state->page()->policy.revision, 7);
    EXPECT_EQ(state->loadedAt(), clock_.now());
    ASSERT_EQ(published.size(), 1);

    // Both cases count from the successful refresh, not from the first load: the time since that
    // load is 89 s and 91 s, so a state that kept the load's time would hide the policy in both.
    clock_.advance(row.after);
    community_.queueAnswer(kPolicyPath, FakeResponse::json(R"({"detail":"unavailable"})", 503));
    runTask(state->refreshReviewsPolicy());
    // Level 3 hides the section: at 61 s the failure puts it in place and is published as a second
    // change, while at 59 s the level 0 policy stays and nothing more is published.
    EXPECT_EQ(state->page()->policy.level, row.hides ? 3 : 0);
    EXPECT_EQ(state->policy().level, row.hides ? 3 : 0);
    EXPECT_EQ(published.size(), row.hides ? 2 : 1);
    EXPECT_EQ(state->reviews().size(), 4);  // the list is the operations' business
    EXPECT_FALSE(state->isPolling());
    // Both cases use the same fake server, so its policy goes back to open; otherwise the second
    // section would start at revision 7 instead of moving to it.
    community_.setPolicy(QStringLiteral("landmark:north-canteen"), testing::openPolicyJson());
  }
}

TEST_F(LandmarkPolicyRefreshTest, TicksWaitForWritesAndLoadsAndDropAnAnswerForAnotherLandmark) {
  bindBob();
  LandmarkReviewsServices services = this->services();
  services.catalog = catalog_.get();
  LandmarkReviewsSectionState* state = makeSection(bob(), kCanteen, std::move(services));
  runTask(state->loadLandmarkReviews());

  // While a rating is written, a tick sends nothing.
  community_.queueAnswerAfterApplying(testing::kCanteenRating, FakeResponse::json(R"({"detail":"slow"})", 503).withHeadersDelay(400ms));
  auto rating = state->rateLandmark(3);
  ASSERT_TRUE(state->isSaving());
  runTask(state->refreshReviewsPolicy());
  EXPECT_EQ(requestsTo(kPolicyPath), 0);
  runTask(std::move(rating));
  // The rating may be followed by a reload, so both flags must drop before the next refresh, which
  // would otherwise be skipped.
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading() && !state->isSaving(); }));

  // The landmark changes while the policy is read: the answer is dropped.
  testing::campus::CommunityJson closed = testing::openPolicyJson();
  closed["level"] = 1;
  community_.setPolicy(QStringLiteral("landmark:north-canteen"), closed);
  community_.queueAnswer(kPolicyPath, FakeResponse::json(QByteArray::fromStdString(closed.dump())).withHeadersDelay(300ms));
  // The refresh runs up to its first wait as soon as it is called, so isPolling() is already true
  // on the next line; the 300 ms delay then leaves time to change the landmark before the answer
  // comes.
  auto refreshing = state->refreshReviewsPolicy();
  EXPECT_TRUE(state->isPolling());
  state->setInputs(QStringLiteral("east-gym"), QStringLiteral("东区体育馆"), bob());
  runTask(std::move(refreshing));
  ASSERT_TRUE(waitUntil([&] { return !state->isLoading(); }));
  EXPECT_EQ(state->landmarkId(), QStringLiteral("east-gym"));
  // The expected level is read from the server's policy for the gym, not from the level 1 that was
  // queued for the canteen.
  EXPECT_EQ(state->page()->policy.level, community_.policyOf(QStringLiteral("landmark:east-gym"))["level"].get<qint64>());
  EXPECT_FALSE(state->isPolling());
}

TEST_F(LandmarkPolicyRefreshTest, OnlyAVisibleSectionListensAndOneShownAgainCatchesUpAfterTheFrame) {
  LandmarkReviewsSectionState* state = section();
  // A ticker of its own keeps the count to this one listener, and its ticks run by hand at a known
  // point.
  ForegroundTicker ticker(clock_);
  auto* view = new QWidget(page_);
  view->show();
  auto* refresh = new LandmarkPolicyRefresh(state, view, ticker);
  EXPECT_TRUE(refresh->isRegistered());
  EXPECT_EQ(ticker.listenerCount(), 1);
  flushPostFrameCallbacks();
  EXPECT_EQ(requestsTo(kPolicyPath), 0);  // the first registration waits for the ticker
  ticker.runForegroundTickListeners();
  ASSERT_TRUE(waitUntil([&] { return requestsTo(kPolicyPath) == 1 && !state->isPolling(); }));

  view->hide();
  EXPECT_FALSE(refresh->isRegistered());
  EXPECT_EQ(ticker.listenerCount(), 0);
  view->show();
  EXPECT_TRUE(refresh->isRegistered());
  flushPostFrameCallbacks();
  ASSERT_TRUE(waitUntil([&] { return requestsTo(kPolicyPath) == 2 && !state->isPolling(); }));

  // Hidden again before the frame: the catch-up tick does not run.
  view->hide();
  view->show();
  view->hide();
  flushPostFrameCallbacks();
  // A request that must not happen cannot be waited for, so the event loop runs 100 ms to give one
  // the chance to arrive before counting.
  QTest::qWait(100);
  EXPECT_EQ(requestsTo(kPolicyPath), 2);

  // A tab page that is not the active one stops the refresh as well; disposal removes the listener.
  view->show();
  auto* scope = new TabActiveScope(AppTab::home, true, page_);
  // Changing the parent hides a widget in Qt and sends ParentChange, which makes the refresh look
  // up the new scope; view and scope then both have to be shown before the view counts as visible.
  view->setParent(scope);
  view->show();
  scope->show();
  EXPECT_TRUE(refresh->isRegistered());
  scope->setActive(false);
  EXPECT_FALSE(refresh->isRegistered());
  scope->setActive(true);
  EXPECT_TRUE(refresh->isRegistered());
  // No event reaches the view here: the release that the constructor handed to the state removes
  // the listener.
  state->dispose();
  EXPECT_EQ(ticker.listenerCount(), 0);
}

}  // namespace
}  // namespace zota
