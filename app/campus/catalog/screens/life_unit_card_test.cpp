/*
 * Checks the card at three depths: the two functions that pick its score text and tag, its state
 * driven directly, and the whole widget inside a navigator or tab. The functions are fed hand-made
 * policies and spotlights. The other tests load a service against a scripted server, queue slow or
 * failing answers, and then look at both the state and the requests that were sent. Ticks are run
 * by hand on the fixture's ticker, so no test waits for the real interval. Several tests depend on
 * timing: a delayed answer must still be on its way when the next step runs.
 */
#include "app/campus/catalog/screens/life_unit_card.h"

#include "app/campus/catalog/screens/catalog_screens_test_support.h"
#include "app/campus/catalog/screens/landmark_tag_chips.h"
#include "app/campus/catalog/screens/life_style_tag.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/tab_active_scope.h"
#include "app/ui/text/app_text.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using testing::zhTexts;
using CatalogJson = nlohmann::ordered_json;

// Sets the two read permissions the card consults; fields not named here keep the defaults of
// CommunityPolicy.
CommunityPolicy policyOf(bool readRatings, bool readComments, qint64 revision = 1) {
  CommunityPolicy policy;
  policy.level = 0;
  policy.revision = revision;
  policy.readRatings = readRatings;
  policy.readComments = readComments;
  return policy;
}

// The spotlight's own policy allows everything, so a case that passes a stricter policy beside it
// shows that the separate argument decides.
LandmarkSpotlight spotlightOf(std::optional<double> score, std::optional<Json> content = std::nullopt) {
  LandmarkSpotlight spotlight;
  spotlight.policy = policyOf(true, true);
  spotlight.score = score;
  spotlight.content = std::move(content);
  return spotlight;
}

TEST(LifeUnitCardFace, TheScoreShowsOnlyWithRatingsTheirPermissionAndAScore) {
  CampusLandmark entry = testing::landmarkFor("canteen", "canteens");
  // The first two cases give a score, rounded to one decimal (4.26 becomes 4.3); each later one
  // takes away a single condition and expects no text.
  const struct {
    const char* name;
    bool ratingEnabled;
    std::optional<CommunityPolicy> policy;
    std::optional<LandmarkSpotlight> spotlight;
    std::optional<QString> expected;
  } cases[] = {
      {"all there", true, policyOf(true, true), spotlightOf(4.26), QStringLiteral("4.3分")},
      {"a whole number keeps its decimal", true, policyOf(true, false), spotlightOf(4), QStringLiteral("4.0分")},
      {"ratings off for the entry", false, policyOf(true, true), spotlightOf(4.2), std::nullopt},
      {"ratings may not be read", true, policyOf(false, true), spotlightOf(4.2), std::nullopt},
      {"the fallback policy", true, closedCommunityPolicy(), spotlightOf(4.2), std::nullopt},
      {"no policy yet", true, std::nullopt, spotlightOf(4.2), std::nullopt},
      {"no score", true, policyOf(true, true), spotlightOf(std::nullopt), std::nullopt},
      {"no spotlight", true, policyOf(true, true), std::nullopt, std::nullopt},
  };
  for (const auto& item : cases) {
    entry.ratingEnabled = item.ratingEnabled;
    EXPECT_EQ(lifeUnitScoreText(entry, item.policy, item.spotlight), item.expected) << item.name;
  }
  // The score is a source text that is translated for display, and the English form drops the
  // suffix.
  EXPECT_EQ(translateAppText(AppText(AppLocale{"en", {}, {}}), QStringLiteral("4.3分")), QStringLiteral("4.3"));
}

TEST(LifeUnitCardFace, TheSpotlightTagIsTheSlotTagInTagModeElseTheFeaturedTextWithCommentsAllowed) {
  CampusCatalog catalog;
  catalog.defaultLanguage = QStringLiteral("zh-Hans");
  LandmarkStyle flame;
  flame.id = QStringLiteral("flame");
  flame.templateName = QStringLiteral("flame");
  catalog.styles = {flame};
  catalog.tagDefinitions = {{QStringLiteral("popular"), zhTexts("人气榜")}};
  CampusLandmark entry = testing::landmarkFor("gym", "sports");
  // The slot tag stays set for the whole test, so the different results further down come from the
  // mode alone.
  entry.tagSlots.scoreAfter = TagSlot{QStringLiteral("popular"), QStringLiteral("flame")};
  const Json featured = {{"text", "同学推荐"}, {"style_id", "flame"}};
  const Json unknownStyle = {{"text", "新评价"}, {"style_id", "nope"}};
  const AppText chinese;

  entry.spotlight.modes = {QStringLiteral("tag")};
  // Tag mode needs neither a spotlight nor a permission.
  auto tag = lifeUnitSpotlightTag(entry, catalog, std::nullopt, std::nullopt, chinese);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->text, QStringLiteral("人气榜"));

  entry.spotlight.modes = {QStringLiteral("review")};
  // Ratings are refused here on purpose: the featured text depends on the permission for comments
  // only.
  tag = lifeUnitSpotlightTag(entry, catalog, policyOf(false, true), spotlightOf(4.0, featured), chinese);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->text, QStringLiteral("同学推荐"));
  EXPECT_EQ(tag->style.templateName, QStringLiteral("flame"));
  // A style id the catalog does not know still gives a tag, drawn in the fallback style.
  tag = lifeUnitSpotlightTag(entry, catalog, policyOf(true, true), spotlightOf(4.0, unknownStyle), chinese);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->style, fallbackLandmarkStyle());
  // Three ways to get no tag outside tag mode: comments refused, no content, and content whose
  // text is a number instead of a string.
  EXPECT_FALSE(lifeUnitSpotlightTag(entry, catalog, policyOf(true, false), spotlightOf(4.0, featured), chinese));
  EXPECT_FALSE(lifeUnitSpotlightTag(entry, catalog, policyOf(true, true), spotlightOf(4.0), chinese));
  EXPECT_FALSE(lifeUnitSpotlightTag(entry, catalog, policyOf(true, true), spotlightOf(4.0, Json{{"text", 3}}), chinese));
}

class LifeUnitCardTest : public ::testing::Test, public testing::CatalogScreensFixture {
 protected:
  void SetUp() override { service = loadedService(); }

  // The id must be in the loaded catalog, since the lookup is dereferenced unchecked. The config
  // gets its own copy of the catalog, and the fixture's ticker, so that a test can count listeners
  // and run ticks itself.
  LifeUnitCardConfig configFor(const QString& id) {
    LifeUnitCardConfig config;
    config.entry = *service->catalog()->landmarkById(id);
    config.catalog = std::make_shared<const CampusCatalog>(*service->catalog());
    config.service = service;
    config.spotlightCursor = service->communityGeneration();
    config.scale = 1.1;
    config.ticker = &ticker;
    return config;
  }

  // Reads the text before translation, so the suffix can be checked in any language; empty when
  // the card has no score label.
  static QString scoreOf(const LifeUnitCard& card) {
    auto* score = card.findChild<ToneText*>(QStringLiteral("life-unit-score"));
    return score ? score->sourceText() : QString();
  }

  int policyRequests() const { return requestsTo(policyPath()); }

  CampusCatalogService* service = nullptr;
};

TEST_F(LifeUnitCardTest, ACardShowsItsScoreAndFeaturedTagFromTheSpotlightOfTheCursorBelow) {
  LifeUnitCard card(configFor(QStringLiteral("north-canteen")));
  card.resize(520, 200);
  card.show();
  ASSERT_TRUE(waitUntil([&] { return card.state()->spotlight().has_value(); }));
  const auto spotlights = server.requestsTo(spotlightPath(QStringLiteral("north-canteen")));
  ASSERT_EQ(spotlights.size(), 1);
  // The card asks for one below the generation it was given: generation 1 asks for cursor 0.
  EXPECT_EQ(spotlights[0].queryItem(QStringLiteral("cursor")), QString::number(service->communityGeneration() - 1));
  EXPECT_TRUE(waitUntil([&] { return scoreOf(card).endsWith(QStringLiteral("分")); }));
  EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("landmark-north-canteen")), nullptr);
  EXPECT_NE(card.findChild<QWidget*>(QStringLiteral("unit-tag-late")), nullptr);
  bool featured = false;
  // The card holds other style tags too, such as the rank tag on the cover; the property singles
  // out the one made from the spotlight.
  for (LifeStyleTag* tag : card.findChildren<LifeStyleTag*>()) featured |= tag->property("spotlightTag").toBool();
  EXPECT_TRUE(featured);
  // The canteen's rank tag sits on its cover.
  EXPECT_NE(card.cover()->findChild<LifeStyleTag*>(QStringLiteral("life-style-rank")), nullptr);
}

TEST_F(LifeUnitCardTest, AnEntryWhosePolicyForbidsRatingsShowsNoScore) {
  LifeUnitCard card(configFor(QStringLiteral("print-shop")));
  card.show();
  // Waits for the policy first, because a card that has loaded nothing has no score either and the
  // check below would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return card.state()->policy().has_value(); }));
  EXPECT_FALSE(card.state()->policy()->readRatings);
  EXPECT_TRUE(scoreOf(card).isEmpty());
}

TEST_F(LifeUnitCardTest, PolicyRefreshesKeepAHigherRevisionAndFallBackToTheClosedPolicyOnFailure) {
  // A bare state without a widget: setScreenActive is not called, so nothing is registered with
  // the ticker and a policy refresh runs only where the test starts one.
  LifeUnitCardState state(QStringLiteral("north-canteen"), service, service->communityGeneration(), &ticker);
  state.start();
  ASSERT_TRUE(waitUntil([&] { return state.policy().has_value(); }));
  ASSERT_EQ(state.policy()->revision, 1);

  // Revision 0 is below the 1 already held, so neither the new level nor the refused ratings may
  // come through.
  community.setPolicy(QStringLiteral("landmark:north-canteen"), CatalogJson{{"level", 1}, {"revision", 0}, {"read_ratings", false}});
  testing::runTask(state.refreshLifeUnitPolicy());
  EXPECT_EQ(state.policy()->revision, 1);  // an older revision is dropped
  EXPECT_TRUE(state.policy()->readRatings);

  // The queued 503 serves one request. The refresh after it gets the policy set above again.
  community.queueAnswer(policyPath(), testing::FakeResponse(503));
  testing::runTask(state.refreshLifeUnitPolicy());
  EXPECT_EQ(*state.policy(), closedCommunityPolicy());
  EXPECT_FALSE(state.isPolicyRefreshRunning());

  // Any good answer replaces the fallback, whatever its revision.
  testing::runTask(state.refreshLifeUnitPolicy());
  // The same revision 0 that was dropped before is accepted now, because the closed policy does
  // not take part in the revision comparison.
  EXPECT_EQ(state.policy()->revision, 0);
  EXPECT_EQ(state.policy()->level, 1);
}

TEST_F(LifeUnitCardTest, TwoCardsOfOneEntryShareOnePolicyRequest) {
  LifeUnitCardState first(QStringLiteral("east-gym"), service, service->communityGeneration(), &ticker);
  LifeUnitCardState second(QStringLiteral("east-gym"), service, service->communityGeneration(), &ticker);
  // Neither state is started, so from here on the policy requests come from the two refreshes
  // alone.
  server.clearRequests();
  // The delay keeps the first request open while the second card asks; an immediate answer could
  // finish first and leave nothing to share.
  community.queueAnswer(policyPath(), testing::FakeResponse::json(R"({"level":2,"revision":3})").withHeadersDelay(200ms));
  // A QCoro task runs as soon as it is called, up to its first suspension, so both refreshes are
  // under way before either is waited for.
  QCoro::Task<void> one = first.refreshLifeUnitPolicy();
  QCoro::Task<void> two = second.refreshLifeUnitPolicy();
  testing::runTask(std::move(one));
  testing::runTask(std::move(two));
  EXPECT_EQ(policyRequests(), 1);
  EXPECT_EQ(first.policy()->revision, 3);
  EXPECT_EQ(second.policy()->revision, 3);
}

TEST_F(LifeUnitCardTest, AnswersForAnOlderCursorThatArriveLastAreDropped) {
  LifeUnitCardState state(QStringLiteral("north-canteen"), service, 1, &ticker);
  // Queued before start() so that the first load, and not the second, receives the slow answer.
  catalog.queueAnswer(spotlightPath(QStringLiteral("north-canteen")),
                      testing::FakeResponse::json(R"({"policy":{"level":0,"revision":1,"read_comments":true,"read_ratings":true},"score":1.0})")
                          .withHeadersDelay(400ms));
  state.start();  // cursor 0, answered slowly with a score of 1.0
  // Gives the first request time to reach the server and take the queued answer before the second
  // one is sent.
  QTest::qWait(50);
  state.updateConfiguration(QStringLiteral("north-canteen"), service, 2);  // cursor 1, answered at once
  ASSERT_TRUE(waitUntil([&] { return state.spotlight().has_value(); }));
  const double newer = *state.spotlight()->score;
  // Outlasts the 400 ms delay, so the old answer has arrived by the time the score is compared.
  QTest::qWait(600);
  EXPECT_EQ(*state.spotlight()->score, newer);
  // Rules out that the score kept was the slow answer's all along.
  EXPECT_NE(newer, 1.0);
  // One load from start() and one from the new cursor.
  EXPECT_EQ(state.loadGeneration(), 2);

  // Another service object for the same id clears what is shown and loads again.
  auto other = loadedService();
  // The cursor is unchanged, so only the different service can cause the reload. Both values are
  // gone as soon as the call returns, before any answer.
  state.updateConfiguration(QStringLiteral("north-canteen"), other, 2);
  EXPECT_FALSE(state.spotlight());
  EXPECT_FALSE(state.policy());
  EXPECT_TRUE(waitUntil([&] { return state.spotlight().has_value(); }));
  state.dispose();
}

// The community reload of one card against scripted answers: which cursors it asks for, and what the card
// holds once every answer is in.
TEST_F(LifeUnitCardTest, OnlyTheNewestReloadAppliesAndAPolicyRefreshedMeanwhileWins) {
  const QString id = QStringLiteral("north-canteen");
  // Builds an answer that arrives 400 ms late. Its score of 1.0 lets a script recognise when this
  // answer has been applied, and the policy revision is chosen per case.
  const auto slowSpotlight = [](const char* text, qint64 policyRevision) {
    const CatalogJson body = {{"policy", {{"level", 0}, {"revision", policyRevision}, {"read_comments", true}, {"read_ratings", true}}},
                              {"score", 1.0},
                              {"content", {{"text", text}, {"style_id", "flame"}}}};
    return testing::FakeResponse::json(QByteArray::fromStdString(body.dump())).withHeadersDelay(400ms);
  };
  struct Case {
    const char* name;
    qint64 cursor;  // the catalog revision the card is built with
    // Runs after start() on a loaded service of its own; the card's first load has finished unless the
    // script queued an answer before it.
    std::function<void(LifeUnitCardState&, CampusCatalogService*)> script;
    // Each expected cursor in the order it was asked, beginning with the one from start().
    QStringList askedCursors;
    std::optional<QString> shownText;  // none: no spotlight
    std::optional<qint64> policyRevision;  // none: no policy
  };
  const std::vector<Case> cases = {
      {"two revisions in quick succession", 1,
       [&](LifeUnitCardState& state, CampusCatalogService* service) {
         // The late text must not be shown at the end: the load for cursor 2 is newer, although it
         // is answered earlier.
         catalog.queueAnswer(spotlightPath(id), slowSpotlight("旧的", 1));
         state.updateConfiguration(id, service, 2);  // asks 1, answered late
         QTest::qWait(50);
         state.updateConfiguration(id, service, 3);  // asks 2, answered at once
       },
       {"0", "1", "2"}, QStringLiteral("新评价"), 1},
      {"a policy refresh completes during a summary load", 1,
       [&](LifeUnitCardState& state, CampusCatalogService* service) {
         // Revision 9 is higher than the refreshed 3, yet 3 stays: the refresh finished while this
         // load was running, and then the load's policy is ignored whatever its number. The
         // spotlight itself is still taken.
         catalog.queueAnswer(spotlightPath(id), slowSpotlight("同学推荐", 9));
         state.updateConfiguration(id, service, 2);
         community.setPolicy(QStringLiteral("landmark:") + id, CatalogJson{{"level", 2}, {"revision", 3}});
         testing::runTask(state.refreshLifeUnitPolicy());
         ASSERT_EQ(state.policy()->revision, 3);
         // Having a spotlight is not enough to wait for, since the first one stays on show until
         // the new answer arrives.
         ASSERT_TRUE(waitUntil([&] { return state.spotlight() && state.spotlight()->score == 1.0; }));
       },
       {"0", "1"}, QStringLiteral("同学推荐"), 3},
      {"revision 0 asks for 0", 0, {}, {"0"}, QStringLiteral("本周人气上升"), 1},
      {"a failure after a success", 1,
       [&](LifeUnitCardState& state, CampusCatalogService* service) {
         // A failed load does not keep the earlier result: both the spotlight and the policy end
         // up empty.
         catalog.queueAnswer(spotlightPath(id), testing::FakeResponse(503));
         int rebuilds = 0;
         QObject::connect(&state, &ScreenState::changed, [&] { ++rebuilds; });
         state.updateConfiguration(id, service, 2);
         ASSERT_TRUE(waitUntil([&] { return !state.spotlight(); }));
         // The new cursor alone signals nothing, and the failure clears everything in a single
         // change.
         EXPECT_EQ(rebuilds, 1);
       },
       {"0", "1"}, std::nullopt, std::nullopt},
      {"disposed during a reload", 1,
       [&](LifeUnitCardState& state, CampusCatalogService* service) {
         catalog.queueAnswer(spotlightPath(id), slowSpotlight("旧的", 1));
         state.updateConfiguration(id, service, 2);
         QTest::qWait(50);
         // A copy taken before disposal, to compare with once the late answer has had time to
         // arrive.
         const std::optional<LandmarkSpotlight> shown = state.spotlight();
         state.dispose();
         QTest::qWait(600);
         ASSERT_TRUE(shown && state.spotlight());
         EXPECT_EQ(state.spotlight()->content, shown->content);
       },
       {"0", "1"}, QStringLiteral("本周人气上升"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A service for each case, so that what an earlier case loaded is not carried over. The
    // requests are cleared after it has loaded, which leaves only this card's in the list.
    CampusCatalogService* own = loadedService();
    server.clearRequests();
    LifeUnitCardState state(id, own, c.cursor, &ticker);
    state.start();
    ASSERT_TRUE(waitUntil([&] { return state.spotlight().has_value(); }));
    // The case for revision 0 has no script; its first load is the whole test.
    if (c.script) c.script(state, own);
    waitUntil([&] { return server.requestsTo(spotlightPath(id)).size() >= c.askedCursors.size(); }, 20s);
    QTest::qWait(600);  // every late answer is in
    QStringList asked;
    for (const testing::FakeHttpRequest& request : server.requestsTo(spotlightPath(id)))
      asked << request.queryItem(QStringLiteral("cursor"));
    // Compares the full list, so an extra request fails the case just as a missing one does.
    EXPECT_EQ(asked, c.askedCursors);
    // Stops the test when the two disagree, so the dereference below happens only with a spotlight
    // present.
    ASSERT_EQ(state.spotlight().has_value(), c.shownText.has_value());
    if (c.shownText) EXPECT_EQ(QString::fromStdString(state.spotlight()->content->at("text").get<std::string>()), *c.shownText);
    ASSERT_EQ(state.policy().has_value(), c.policyRevision.has_value());
    if (c.policyRevision) EXPECT_EQ(state.policy()->revision, *c.policyRevision);
  }
}

TEST_F(LifeUnitCardTest, ACardHiddenBehindAnotherRouteStopsTickingAndRefreshesOnceOnReturn) {
  Navigator navigator;
  navigator.resize(600, 400);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* card = new LifeUnitCard(configFor(QStringLiteral("north-canteen")));
  column->addWidget(card);
  navigator.pushPage(page);
  navigator.show();
  ASSERT_TRUE(waitUntil([&] { return card->state()->isTickRegistered() && card->state()->policy().has_value(); }));
  EXPECT_EQ(ticker.listenerCount(), 1);
  // The baseline for the counts below, which are all relative to it.
  const int before = policyRequests();

  // The new page covers the card without destroying it, so the state lives on and only its
  // registration goes.
  navigator.pushPage(new QWidget);
  ASSERT_TRUE(waitUntil([&] { return !card->state()->isTickRegistered(); }));
  EXPECT_EQ(ticker.listenerCount(), 0);
  // With no listener left this tick must send nothing; the short wait gives a wrong request time
  // to show up.
  ticker.runForegroundTickListeners();
  QTest::qWait(100);
  EXPECT_EQ(policyRequests(), before);

  navigator.pop();
  ASSERT_TRUE(waitUntil([&] { return card->state()->isTickRegistered(); }));
  // The refresh on return is put off until after the frame, so the pending callbacks are run here.
  flushPostFrameCallbacks();
  EXPECT_TRUE(waitUntil([&] { return policyRequests() == before + 1; }));
  QTest::qWait(100);
  // Looks again after a pause, because the wait above would also pass just before a second request
  // arrived.
  EXPECT_EQ(policyRequests(), before + 1);  // once

  // Registered again, the card answers a tick with one more request.
  ticker.runForegroundTickListeners();
  EXPECT_TRUE(waitUntil([&] { return policyRequests() == before + 2; }));
}

TEST_F(LifeUnitCardTest, ACardOnAHiddenTabIsNotActive) {
  TabActiveScope scope(AppTab::home, true);
  scope.resize(600, 300);
  auto* card = new LifeUnitCard(configFor(QStringLiteral("central-library")));
  scope.setContent(card);
  scope.show();
  ASSERT_TRUE(waitUntil([&] { return card->state()->isTickRegistered(); }));
  // Switching the tab off leaves the card in place, so the registration has to follow the tab's
  // activity and not the card's lifetime.
  scope.setActive(false);
  EXPECT_TRUE(waitUntil([&] { return !card->state()->isTickRegistered(); }));
  scope.setActive(true);
  EXPECT_TRUE(waitUntil([&] { return card->state()->isTickRegistered(); }));
}

}  // namespace
}  // namespace zota
