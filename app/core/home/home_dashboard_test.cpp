// The home tab in a real (offscreen) window: tile layouts from the back end's route set, the timeline
// from the fake course platform and the check-in prefetch against the fake QVS, all over real HTTPS on
// loopback; the timetable from a fixture source. Screenshots go to the build folder's "screenshots".
#include "app/core/home/home_dashboard.h"

#include "testing/school_session_fixture.h"
#include "app/base/async_latch.h"
#include "app/base/app_lifecycle.h"
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/core/home/home_date_panel.h"
#include "app/core/home/home_summary_card.h"
#include "app/lernio/screens/timeline_summary_card.h"
#include "app/schedule/model/timetable_source.h"
#include "app/schedule/model/timetable_source_test_support.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "testing/campus/fake_back_end.h"
#include "testing/campus/fake_campus_catalog.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;
using testing::campus::BackEndJson;
using testing::campus::FakeBackEnd;

// The tests queue answers for this path and count its requests, so the count covers the
// dashboard's fetches as well as those a test starts on the service itself.
const QString kCardsPath = FakeBackEnd::homeCardsPath;

// The timetable as a test sets it; every reload is counted.
using FixtureTimetableSource = schedule_test::MemoryTimetableSource;

// A card left out of the document still shows: layout(6) names none and brings the check-in tile
// back after a version 5 that had it false. The version decides whether the dashboard accepts the
// layout over the one it shows.
BackEndJson layout(int version, BackEndJson cards = BackEndJson::object()) {
  return BackEndJson{{"schema_version", 1}, {"version", version}, {"cards", cards}};
}

void settle() {
  // Handling one batch of events can post more, such as a layout pass after a rebuild, so a single
  // round could stop halfway.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

HomeSummaryCard* shownCourseCard(const QWidget& root) {
  // The search by name also returns hidden widgets, so a card that no longer shows could come
  // first. The visibility test is relative to root and does not depend on root's own window being
  // shown.
  for (auto* card : root.findChildren<HomeSummaryCard*>("home-next-course-card")) {
    if (card->isVisibleTo(&root)) return card;
  }
  return nullptr;
}

// Gives the source titles of the visible tiles in widget-tree order. Tests compare whole lists, so
// a missing tile, an extra one or a changed order all fail.
QStringList tileTitles(const QWidget& root) {
  QStringList titles;
  for (auto* tile : root.findChildren<HomeQuickAccessTile*>()) {
    if (tile->isVisibleTo(&root)) titles << tile->tile().sourceTitle;
  }
  return titles;
}

// Runs a dashboard against a signed-out or signed-in session, a fake back end on the fixture's
// server and a clock the test moves by hand. A test usually prepares the answers, calls open(),
// waits with waitForFetches() and then reads widgets by object name. Opening comes last because
// the start already reads the stored layout and sends a fetch.
class HomeDashboardTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    backEnd.mount(server);
    applyApplicationTheme(lightThemeData());
    // The fixed hour carries the expectations: a class from 8:00 to 9:50 is under way at 9:00, and
    // overdue times are counted back from here.
    homeClock.setNow(campusInstantOf(QDate(2026, 3, 4), 9h));  // Wednesday 09:00 on campus
    window.resize(1200, 900);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
  }
  // Theme and language belong to the whole application, so whatever a test leaves behind would
  // reach the next one. The dashboard goes first and therefore does not rebuild for these two
  // resets.
  void TearDown() override {
    dashboard.reset();
    applyApplicationTheme(lightThemeData());
    AppTextScope::instance()->setApplicationAppText(AppText());
  }

  // Each call builds a service with its own HTTP client over the given store. Callers declare the
  // store before the service, so the service is destroyed first.
  std::unique_ptr<HomeCardsService> makeCards(PreferencesStore& store) {
    HomeCardsService::Options options;
    options.backEndBaseUrl = server.baseUrl().toString();
    options.client = createHttpClient(6, testing::testTlsConfiguration());
    return std::make_unique<HomeCardsService>(store, std::move(options));
  }

  // Gives openers to three tiles: Lernio through selectLernio, grades and check-in through
  // tilePages. That is why an unrestricted layout yields "Lernio", "绩点", "打卡查看". There is no
  // timetable source and no campus catalog here, so a test that needs either adds it before
  // open().
  HomeDashboardOptions baseOptions() {
    HomeDashboardOptions options;
    options.session = controller.get();
    options.selectLernio = [this] { selected << AppTab::lernio; };
    options.selectSchedule = [this] { selected << AppTab::schedule; };
    options.selectUser = [this] { selected << AppTab::user; };
    options.showCourseInSchedule = [this](QVariant, QVariant, QDateTime start) { focused << start; };
    options.cards = cards.get();
    options.clock = &homeClock;
    // One fake clock serves as both clock and sleeper, so a single advance() moves the time the
    // state reads and also wakes its 30 s timer.
    options.sleeper = &homeClock;
    options.lifecycle = &lifecycle;
    options.tilePages[HomeServiceCard::gradeReport] = [] {
      auto* page = new QWidget;
      page->setObjectName("grade-page");
      return page;
    };
    options.tilePages[HomeServiceCard::checkIn] = [] { return new QWidget; };
    return options;
  }

  HomeDashboard* open(HomeDashboardOptions options, int width = 1200) {
    // The new dashboard is built before the assignment destroys the previous one. Pointers from an
    // earlier open() are dangling after this line, which matters in the tests that open one
    // dashboard per loop pass.
    dashboard = std::make_unique<HomeDashboard>(std::move(options));
    dashboard->resize(width, 900);
    dashboard->show();
    return dashboard.get();
  }
  HomeDashboard* open() { return open(baseOptions()); }

  // Waits for the start's stored-layout read and fetch (the back end counts the request first).
  void waitForFetches(int count) {
    // The count is the total since the test began, not the number of new requests. A failed ASSERT
    // returns from this helper only, and the test body then carries on.
    ASSERT_TRUE(waitUntil([&] { return backEnd.requestCount(kCardsPath) >= count; }));
    // The answer is read and applied after the request is counted.
    const int builds = dashboard->buildCount();
    // The result is deliberately unchecked: if the answer was applied before builds was read, no
    // further build need follow and the wait simply runs out after 2 s.
    waitUntil([&] { return dashboard->buildCount() > builds; }, 2s);
    // Runs the steps put off until after the frame, so callers can check timetable loads and
    // check-in prefetches straight away.
    flushPostFrameCallbacks();
  }

  FakeBackEnd backEnd;
  // Declaration order matters from here on, because members are destroyed in reverse: the service
  // goes before its store, and the store before the folder its file is in. The dashboard stands
  // below the services, clock and lifecycle it uses.
  QTemporaryDir preferencesFolder;
  PreferencesStore preferences{preferencesFolder.filePath("preferences.json")};
  // Runs while the fixture is being constructed, before SetUp, so the base class's server has to
  // know its base URL by then.
  std::unique_ptr<HomeCardsService> cards = makeCards(preferences);
  FakeClock homeClock;
  ManualLifecycleSource lifecycle;
  QWidget window;
  std::unique_ptr<HomeDashboard> dashboard;
  // Tabs in the order the dashboard asked for them. Comparing the whole list also shows that
  // nothing was selected twice.
  QList<AppTab> selected;
  QList<QDateTime> focused;
};

TEST_F(HomeDashboardTest, WithoutNetworkAtFirstLaunchEveryTileWithAnOpenerShowsOnceTheFetchFailed) {
  // A queued answer is used up by one request, in the order queued. This one meets the fetch the
  // dashboard sends at its start.
  backEnd.queueAnswer(kCardsPath, testing::FakeResponse(503));
  HomeDashboard* home = open();
  waitForFetches(1);
  // Tiles are held back until the cards count as loaded. A failed fetch has to end that wait too,
  // otherwise a first launch without network would show no tiles at all.
  EXPECT_TRUE(home->state()->cardsLoaded());
  EXPECT_EQ(home->state()->cardsLayout(), defaultHomeCardsLayout());
  EXPECT_EQ(tileTitles(*home), (QStringList{"Lernio", "绩点", "打卡查看"}));
}

// With nothing stored the tiles wait for the back end: every build shows either no tile or the fetched set,
// never every tile first (tiles moving under a still pointer).
TEST_F(HomeDashboardTest, WithNothingStoredTheTilesAreLaidOutOnceFromTheFetchedLayout) {
  // The 300 ms delay leaves time for builds to happen before the layout is known. Those are the
  // builds that could wrongly show the default tiles.
  backEnd.queueAnswer(kCardsPath, testing::FakeResponse::json(QByteArray::fromStdString(
                                      layout(3, {{"check_in", false}}).dump())).withHeadersDelay(300ms));
  HomeDashboard* home = open();
  QList<QStringList> seen;
  // The queued connection runs this check after the notification has been delivered, so it looks
  // at the finished rebuild and not at one in progress.
  QObject::connect(home->state(), &ScreenState::changed, home, [&] {
    settle();
    const QStringList titles = tileTitles(*home);
    // Only a changed, non-empty list is recorded. Had the default tiles shown first, seen would
    // hold two entries, the three default titles and then "Lernio", "绩点", and the comparison below
    // would fail.
    if (!titles.isEmpty() && (seen.isEmpty() || seen.last() != titles)) seen << titles;
  }, Qt::QueuedConnection);
  ASSERT_TRUE(waitUntil([&] { return home->state()->cardsLayout().version == 3; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
  EXPECT_EQ(seen, (QList<QStringList>{{"Lernio", "绩点"}}));
}

// The first frame after sign-in shows the timetable as syncing, not "暂无后续课程": the load starts only
// after that frame.
TEST_F(HomeDashboardTest, TheFirstFrameOfASignedInHomeShowsTheTimetableSyncing) {
  signIn();
  // The source is a local and dies before TearDown drops the dashboard. The options hold it
  // through a QPointer, which reads null from then on.
  FixtureTimetableSource source;
  HomeDashboardOptions options = baseOptions();
  options.timetable = &source;
  HomeDashboard* home = open(options);
  // The step is queued by the start but cannot have run yet, since only a post-frame flush runs
  // it. The card checked below therefore belongs to the first frame.
  ASSERT_TRUE(home->state()->isTimetableStepPending());
  auto* card = home->findChild<HomeSummaryCard*>("home-next-course-card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->content().headline, "正在同步课表…");
  EXPECT_TRUE(home->findChild<LoadingBar*>("home-loading-bar")->isLoading());
  flushPostFrameCallbacks();
  EXPECT_EQ(source.reloads, 1);
  // The source answered nothing and is idle: now the card may say there is no class.
  source.notify();
  settle();
  // Looked up again because a rebuild can replace the card, which would leave the earlier pointer
  // on an old widget.
  card = shownCourseCard(*home);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->content().headline, "暂无后续课程");
}

TEST_F(HomeDashboardTest, ALayoutHidingCheckInStartsNoPrefetchEvenAfterResume) {
  signIn();
  // The layout was seen before: the stored copy already hides the tile.
  backEnd.setDocument(kCardsPath, layout(5, {{"check_in", false}}));
  // This is request 1 and leaves version 5 in the store. The dashboard's own fetch is then request
  // 2, and each return to the foreground adds one more, hence the counts 2, 3 and 4 below.
  runTask(cards->fetchHomeCardsLayout());
  HomeDashboard* home = open();
  waitForFetches(2);
  EXPECT_EQ(home->state()->cardsLayout().version, 5);
  EXPECT_EQ(tileTitles(*home), (QStringList{"Lernio", "绩点"}));
  lifecycle.setState(AppLifecycleState::paused);
  lifecycle.setState(AppLifecycleState::resumed);
  waitForFetches(3);
  // A session notification queues both post-frame steps again, giving a hidden check-in tile
  // another chance to start a prefetch.
  emit controller->changed();
  flushPostFrameCallbacks();
  // A prefetch would reach the fake server a little later, so counting at once could report zero
  // too early.
  QTest::qWait(50);
  EXPECT_EQ(qvs.requestCount(testing::campus::FakeQvs::projectsTarget), 0);

  // Shown again, the tile brings one prefetch for the session.
  backEnd.setDocument(kCardsPath, layout(6));
  // Leaving and returning to the foreground is what makes the dashboard fetch version 6. Setting
  // the document alone changes nothing on screen.
  lifecycle.setState(AppLifecycleState::paused);
  lifecycle.setState(AppLifecycleState::resumed);
  waitForFetches(4);
  ASSERT_TRUE(waitUntil([&] { return qvs.requestCount(testing::campus::FakeQvs::projectsTarget) == 1; }));
  // The tile still shows and the school session is the same, so this notification must not raise
  // the count above 1.
  emit controller->changed();
  flushPostFrameCallbacks();
  EXPECT_EQ(qvs.requestCount(testing::campus::FakeQvs::projectsTarget), 1);
}

TEST_F(HomeDashboardTest, AnOlderLayoutAnsweredLateNeverReplacesANewerOne) {
  // The start's fetch answers late with version 5; the resume's fetch answers at once with version 7.
  backEnd.queueAnswer(kCardsPath, testing::FakeResponse::json(QByteArray::fromStdString(layout(5).dump()))
                                      .withHeadersDelay(600ms));
  // Hides the grades tile, which version 5 would show. The tile list at the end therefore tells
  // which of the two layouts won.
  backEnd.queueAnswer(kCardsPath, testing::FakeResponse::json(
                                      QByteArray::fromStdString(layout(7, {{"grade_report", false}}).dump())));
  HomeDashboard* home = open();
  // The first request must have taken the slow answer before the resume sends a second one,
  // otherwise the two answers would change places.
  ASSERT_TRUE(waitUntil([&] { return backEnd.requestCount(kCardsPath) == 1; }));
  lifecycle.setState(AppLifecycleState::inactive);
  lifecycle.setState(AppLifecycleState::resumed);
  ASSERT_TRUE(waitUntil([&] { return home->state()->cardsLayout().version == 7; }));
  QList<qint64> versions;
  QObject::connect(home->state(), &ScreenState::changed, [&] { versions << home->state()->cardsLayout().version; });
  // 900 ms outlasts the 600 ms delay of the first answer, so version 5 has arrived and been turned
  // down by the time the versions are checked.
  QTest::qWait(900);
  for (qint64 version : versions) EXPECT_EQ(version, 7);
  // The loop above passes on an empty list as well, so this line confirms what the screen shows:
  // the grades tile is still hidden, as version 7 asks.
  EXPECT_EQ(tileTitles(*home), (QStringList{"Lernio", "打卡查看"}));
}

TEST_F(HomeDashboardTest, AServiceSwappedMidLoadDropsTheOldServicesResult) {
  // Version 9 is higher than the 3 the second service receives, so the version rule alone would
  // let it in. Only the check that the service is still the screen's keeps it out, and a hidden
  // Lernio tile would give the mistake away.
  backEnd.queueAnswer(kCardsPath, testing::FakeResponse::json(
                                      QByteArray::fromStdString(layout(9, {{"lernio", false}}).dump()))
                                      .withHeadersDelay(500ms));
  HomeDashboard* home = open();
  ASSERT_TRUE(waitUntil([&] { return backEnd.requestCount(kCardsPath) == 1; }));
  QTemporaryDir otherFolder;
  PreferencesStore otherPreferences(otherFolder.filePath("preferences.json"));
  auto other = makeCards(otherPreferences);
  // The swap starts a load on the new service, seen as request 2. The queued answer went to
  // request 1, so this one gets the back end's ordinary document.
  home->state()->setCardsService(other.get());
  ASSERT_TRUE(waitUntil([&] { return backEnd.requestCount(kCardsPath) == 2; }));
  ASSERT_TRUE(waitUntil([&] { return home->state()->cardsLayout().version == 3; }));  // the demo layout
  // Longer than the 500 ms delay, so the old service's answer has come in before the version is
  // read again.
  QTest::qWait(700);
  EXPECT_EQ(home->state()->cardsLayout().version, 3);
  EXPECT_EQ(home->state()->cardsService(), other.get());
  EXPECT_TRUE(tileTitles(*home).contains("Lernio"));
  // The second service is a local and is destroyed before TearDown drops the dashboard. Disposing
  // the state first ends its work while that service still exists.
  home->state()->dispose();
}

TEST_F(HomeDashboardTest, TheDeadlineCardReadsTheTimeline) {
  signIn();
  const Instant now = homeClock.now();
  // The events carry due times in whole seconds, the clock gives milliseconds.
  const qint64 nowSeconds = toEpochMilliseconds(now) / 1000;
  struct Case {
    const char* name;
    BackEndJson events;
    QString status;  // empty: the empty card
  };
  BackEndJson undated = BackEndJson::array();
  // Without a "timesort" the item has no due time, so a timeline that is not empty still has to
  // give the empty card.
  undated.push_back({{"id", 1}, {"name", "没有截止时间"}, {"modulename", "forum"}, {"course", {{"fullname", "C"}}}});
  BackEndJson overdue = BackEndJson::array();
  // Item i is 5 + i hours overdue: id 1000 by 5 hours, id 1199 by 204. The card must pick id 1000,
  // the one with the latest due time, and read "已逾期 5 小时".
  for (int i = 0; i < 200; ++i) {
    overdue.push_back({{"id", 1000 + i}, {"name", QString("作业 %1").arg(i).toStdString()}, {"modulename", "assign"},
                       {"timesort", nowSeconds - 3600 * (5 + i)}, {"overdue", true},
                       {"course", {{"fullname", "COMP1001"}}}});
  }
  const Case cases[] = {{"no due times", undated, ""}, {"200 items, all overdue", overdue, "已逾期 5 小时"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.setTimelineEvents(c.events);
    // The timeline is loaded before the dashboard opens, so its first build already has the events
    // and no waiting is needed.
    runTask(controller->refreshTimeline());
    HomeDashboardOptions options = baseOptions();
    QList<qint64> opened;
    options.openHomeActivityDetail = [&opened](Navigator*, LernioActivityItem item) { opened << item.id; };
    HomeDashboard* home = open(std::move(options));
    // Both cards share one object name but differ in class: HomeSummaryCard when nothing is due,
    // TimelineSummaryCard when there is an item. Finding the expected class is part of the check.
    if (c.status.isEmpty()) {
      auto* card = home->findChild<HomeSummaryCard*>("home-recent-task-card");
      ASSERT_NE(card, nullptr);
      EXPECT_EQ(card->content().headline, "暂无待办 DDL");
      EXPECT_FALSE(card->hasTapAction());
    } else {
      auto* card = home->findChild<TimelineSummaryCard*>("home-recent-task-card");
      ASSERT_NE(card, nullptr);
      EXPECT_EQ(card->options().item.id, 1000);
      EXPECT_EQ(card->options().statusText, c.status);
      EXPECT_EQ(card->options().accentColor, lightAppThemeTokens().dangerForeground);
      // The card opens the detail page of its item.
      ASSERT_TRUE(card->isTappable());
      // Emits the signal by its name, which tests the wiring to openHomeActivityDetail without
      // depending on where the card lies.
      QMetaObject::invokeMethod(card, "tapped");
      EXPECT_EQ(opened, QList<qint64>{1000});
    }
  }
}

TEST_F(HomeDashboardTest, ALoginOrRestoreShowsTheDeadlineCardLoadingUntilItsTimelineHasLoaded) {
  platform.setTimelineEvents(BackEndJson::array());
  // Credentials must be stored for the restore pass to have something to sign in with.
  storage.entries[SchoolCredentialStore::primaryKey] =
      QStringLiteral(R"({"username":"%1","password":"%2"})").arg(testing::kDemoUser, testing::kDemoPassword);
  HomeDashboard* home = open();
  const auto card = [&] {
    auto* found = home->findChild<HomeSummaryCard*>("home-recent-task-card");
    // A missing card gives empty content, so the comparison fails with a readable message instead
    // of following a null pointer.
    return found ? found->content() : HomeSummaryCardContent{};
  };
  EXPECT_EQ(card().headline, "登录后查看下一个 DDL");
  // The restore pass comes first and signs out at its end, so the login pass also starts from a
  // signed-out session.
  for (const bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restore at start" : "login from the form");
    // The secure store answers only when the test says so: the login stops between its steps.
    storage.hold = std::make_shared<detail::AsyncLatch>();
    // A QCoro task starts running when it is created. It is kept here, stopped at the store's
    // latch, while the card is checked, and is run to its end after the latch opens.
    std::optional<QCoro::Task<void>> restoring;
    std::optional<QCoro::Task<LoginOutcome>> loggingIn;
    if (restore) {
      restoring.emplace(controller->restoreLoginFromStoredCredentials());
      ASSERT_TRUE(waitUntil([&] { return storage.inFlight > 0; }));
    } else {
      loggingIn.emplace(controller->loginWithCredentials(false, testing::kDemoPassword, true, testing::kDemoUser));
      // Signed in at the course platform, the account not yet stored: no timeline load has started.
      ASSERT_TRUE(waitUntil([&] { return controller->isSignedIn(); }));
      // Shows why the session's own loading flag is not enough: the student is signed in, no load
      // is running and the list is still empty. The dashboard has to report loading all the same,
      // or it would claim that nothing is due.
      ASSERT_FALSE(controller->isTimelineLoading());
    }
    emit controller->changed();
    EXPECT_EQ(card().headline, "正在同步 DDL…");
    EXPECT_EQ(card().status, "同步中");
    EXPECT_TRUE(home->findChild<LoadingBar*>("home-loading-bar")->isLoading());
    // Only one pass saves pictures, since both would write the same four file names.
    if (restore) {
      const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
      QDir().mkpath(shots);
      for (const bool dark : {false, true}) {
        for (const int width : {1280, 600}) {
          applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
          home->resize(width, width > 700 ? 820 : 1000);
          QCoreApplication::processEvents();
          home->grab().save(QStringLiteral("%1/home-signing-in-%2-%3.png").arg(shots, dark ? "dark" : "light").arg(width));
        }
      }
      applyApplicationTheme(lightThemeData());
      home->resize(1200, 900);
    }

    // Opening the latch lets the waiting store call go on. Dropping it afterwards keeps later
    // store calls, such as those of the sign-out, from being held.
    storage.hold->open();
    storage.hold.reset();
    if (restoring) runTask(std::move(*restoring));
    if (loggingIn) {
      EXPECT_EQ(runTask(std::move(*loggingIn)), LoginOutcome::succeeded);
    }
    // Being signed in comes before the timeline load, so the wait also asks for an idle
    // controller. Only then is an empty list a real answer.
    ASSERT_TRUE(waitUntil([&] { return controller->isSignedIn() && controller->isControllerIdle(); }));
    EXPECT_EQ(card().headline, "暂无待办 DDL");
    EXPECT_EQ(card().status, "下一个 DDL");
    controller->beginSignOut();
    controller->endSignOut();
  }
}

TEST_F(HomeDashboardTest, NotificationsInOneFrameRunOneStepOfEachKindAndSignInAgainReloadsTheTimetable) {
  FixtureTimetableSource source;
  HomeDashboardOptions options = baseOptions();
  options.timetable = &source;
  HomeDashboard* home = open(options);
  waitForFetches(1);
  signIn();  // notifies
  emit controller->changed();
  emit controller->changed();
  // Several notifications have arrived and no flush has run, so both steps are pending and neither
  // has started its work.
  EXPECT_TRUE(home->state()->isTimetableStepPending());
  EXPECT_TRUE(home->state()->isCheckinStepPending());
  flushPostFrameCallbacks();
  EXPECT_EQ(source.reloads, 1);
  // The timetable reload is counted within the flush, but the prefetch goes over the network and
  // has to be waited for.
  ASSERT_TRUE(waitUntil([&] { return qvs.requestCount(testing::campus::FakeQvs::projectsTarget) == 1; }));
  EXPECT_EQ(home->state()->rememberedTimetableUser(), testing::kDemoUser);

  // Further notifications for the same user ask nothing more.
  source.notify();
  emit controller->changed();
  flushPostFrameCallbacks();
  EXPECT_EQ(source.reloads, 1);

  // Signed out, the user is forgotten; signed in again as the same user, the timetable loads again.
  controller->beginSignOut();
  controller->endSignOut();
  // The flush lets the pending step see the signed-out session. With the user forgotten, signing
  // in under the same id counts as new and raises reloads from 1 to 2.
  flushPostFrameCallbacks();
  EXPECT_FALSE(home->state()->rememberedTimetableUser());
  signIn();
  emit controller->changed();
  flushPostFrameCallbacks();
  EXPECT_EQ(source.reloads, 2);

  // A loaded timetable or a running load needs no step.
  source.loading = true;
  controller->beginSignOut();
  controller->endSignOut();
  signIn();
  emit controller->changed();
  flushPostFrameCallbacks();
  EXPECT_EQ(source.reloads, 2);
}

TEST_F(HomeDashboardTest, PullToRefreshSignedOutSwitchesToTheUserTabAfterTheLayoutRefresh) {
  HomeDashboard* home = open();
  waitForFetches(1);
  backEnd.queueAnswer(kCardsPath, testing::FakeResponse::json(QByteArray::fromStdString(layout(4).dump()))
                                      .withHeadersDelay(300ms));
  home->refreshArea()->refresh();
  // The request is in but its answer is held for 300 ms. Nothing may be selected at this point,
  // which shows that the switch to the user tab waits for the layout.
  ASSERT_TRUE(waitUntil([&] { return backEnd.requestCount(kCardsPath) == 2; }));
  EXPECT_TRUE(selected.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !selected.isEmpty(); }));
  EXPECT_EQ(selected, QList<AppTab>{AppTab::user});
  EXPECT_EQ(home->state()->cardsLayout().version, 4);
}

TEST_F(HomeDashboardTest, PullToRefreshSignedInRefreshesTimelineAndTimetable) {
  signIn();
  FixtureTimetableSource source;
  // An empty snapshot is a loaded timetable without courses, so the post-frame step asks for
  // nothing. The single reload counted below therefore comes from the pull alone.
  source.snapshot = TimetableSnapshot{};
  HomeDashboardOptions options = baseOptions();
  options.timetable = &source;
  HomeDashboard* home = open(options);
  waitForFetches(1);
  // Signing in has already loaded the timeline, so only a rise above this number shows that the
  // pull asked again.
  const int timelineCalls = platform.requestCount("core_calendar_get_action_events_by_timesort");
  runTask(home->state()->refreshHomeDashboard());
  EXPECT_EQ(backEnd.requestCount(kCardsPath), 2);
  EXPECT_GT(platform.requestCount("core_calendar_get_action_events_by_timesort"), timelineCalls);
  EXPECT_EQ(source.reloads, 1);
  EXPECT_TRUE(selected.isEmpty());
}

TEST_F(HomeDashboardTest, DisposedMidRefreshNothingIsRebuiltOrCalled) {
  HomeDashboard* home = open();
  waitForFetches(1);
  backEnd.queueAnswer(kCardsPath, testing::FakeResponse::json(QByteArray::fromStdString(layout(8).dump()))
                                      .withHeadersDelay(300ms));
  // The pointer clears itself when the dashboard is destroyed. The counter below is a local, so it
  // can still be read after the state is gone.
  QPointer<HomeDashboardState> state = home->state();
  int changes = 0;
  QObject::connect(state, &ScreenState::changed, [&] { ++changes; });
  home->refreshArea()->refresh();
  ASSERT_TRUE(waitUntil([&] { return backEnd.requestCount(kCardsPath) == 2; }));
  // Destroys the view while request 2 is unanswered. The service belongs to the fixture and lives
  // on, so the request can finish without a screen.
  dashboard.reset();
  // The stored layout still moves on once the answer is in: the service is the root state's, not the
  // screen's. Nothing of the gone screen heard of it.
  EXPECT_TRUE(waitUntil([&] {
    const auto stored = runTask(cards->loadStoredHomeCardsLayout());
    return stored && stored->version == 8;
  }, 20s));
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(selected.isEmpty());
}

TEST_F(HomeDashboardTest, TheClockTicksEvery30SecondsAndTheNextClassComesFromTheSource) {
  signIn();
  FixtureTimetableSource source;
  TimetableCourse course;
  course.code = "COMP1001";
  course.name = "程序设计";
  // The weekday is 3 for Wednesday, and the times are given as text and as minutes after midnight:
  // 480 to 590. The clock's 9:00 is minute 540, so the class is under way.
  course.meetings << TimetableCourseMeeting{3, "Wed", "8:00", "9:50", 8 * 60, 9 * 60 + 50, "B-201"};
  source.snapshot = TimetableSnapshot{};
  source.snapshot->courses << course;
  HomeDashboardOptions options = baseOptions();
  options.timetable = &source;
  HomeDashboard* home = open(options);
  auto* card = home->findChild<HomeSummaryCard*>("home-next-course-card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->content().status, "正在上课");
  EXPECT_NE(home->findChild<QWidget*>("home-course-accent"), nullptr);
  EXPECT_NE(home->findChild<QWidget*>("home-primary-status-正在上课"), nullptr);
  QTest::mouseClick(card, Qt::LeftButton);
  ASSERT_EQ(focused.size(), 1);
  // The opener receives this week's occurrence, Wednesday at 8:00 campus time, and not the moment
  // of the click.
  EXPECT_EQ(focused.first().toMSecsSinceEpoch(), toEpochMilliseconds(campusInstantOf(QDate(2026, 3, 4), 8h)));

  const int builds = home->buildCount();
  // One second short of the period must cause no build. The next second completes the 30 s and
  // must cause exactly one.
  homeClock.advance(29s);
  QCoreApplication::processEvents();
  EXPECT_EQ(home->buildCount(), builds);
  homeClock.advance(1s);
  ASSERT_TRUE(waitUntil([&] { return home->buildCount() == builds + 1; }));
  // 50 minutes on, the class is over: the next is a week later.
  homeClock.advance(50min);
  // Waits for the state to have read the new time. At 9:50:30 the class is 30 seconds past its
  // end, so the card turns to next Wednesday.
  ASSERT_TRUE(waitUntil([&] { return home->state()->now() == homeClock.now(); }));
  card = home->findChild<HomeSummaryCard*>("home-next-course-card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->content().status, "周三");

  // Without a timetable and signed in: syncing until the home screen has asked for one, then no class.
  source.snapshot.reset();
  // With the snapshot gone the notification queues a load step. The card says it is syncing until
  // the flush has run that step, and the first reload is counted only now because a timetable was
  // there before.
  source.notify();
  card = shownCourseCard(*home);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->content().headline, "正在同步课表…");
  flushPostFrameCallbacks();
  EXPECT_EQ(source.reloads, 1);
  card = shownCourseCard(*home);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->content().headline, "暂无后续课程");
  QTest::mouseClick(card, Qt::LeftButton);
  // Without a class the click opens the schedule tab. The list holds one entry, so the earlier
  // click on a running class went to showCourseInSchedule and not to the tab.
  EXPECT_EQ(selected, QList<AppTab>{AppTab::schedule});
}

TEST_F(HomeDashboardTest, WithoutATimetableSourceTheCourseCardIsLeftOut) {
  HomeDashboard* home = open();
  EXPECT_EQ(home->findChild<QWidget*>("home-next-course-card"), nullptr);
  EXPECT_NE(home->findChild<QWidget*>("home-recent-task-card"), nullptr);
  // At the default width of 1200 the page uses its wide form, which has the date panel.
  EXPECT_NE(home->findChild<HomeDatePanel*>("home-expanded-date-panel"), nullptr);
}

TEST_F(HomeDashboardTest, LayoutFollowsTheWidthGivenToThePage) {
  FixtureTimetableSource source;
  struct Case {
    int width;
    qreal textScale;
    ZotaWindowClass windowClass;
    // Margins around the page content: side applies left and right, top above it.
    int side, top;
    int rowHeight;  // 0: compact body
  };
  // 699 and 700 lie on either side of the compact limit, 1.5 checks that the wide row grows with
  // the text, and 2000 exceeds the widest content.
  const Case cases[] = {
      {699, 1.0, ZotaWindowClass::compact, 16, 12, 0},
      {700, 1.0, ZotaWindowClass::medium, 24, 24, 276},
      {1280, 1.0, ZotaWindowClass::expanded, 32, 24, 276},
      {1280, 1.5, ZotaWindowClass::expanded, 32, 24, 376},
      {2000, 1.0, ZotaWindowClass::expanded, 32, 24, 276},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    HomeDashboardOptions options = baseOptions();
    options.timetable = &source;
    options.textScale = c.textScale;
    HomeDashboard* home = open(options, c.width);
    // Requests add up over the cases, so the wait is for one more than counted so far.
    waitForFetches(backEnd.requestCount(kCardsPath) + 1);
    EXPECT_EQ(home->windowClass(), c.windowClass);
    auto* panel = home->findChild<HomeQuickAccessPanel*>("home-quick-access-panel");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->tiles().size(), 3);
    // The page may lose a scroll bar's width to the scroll view.
    const int available = home->scrollView()->viewport()->width();
    const QRect panelRect(panel->mapTo(home->scrollView()->viewport(), QPoint()), panel->size());
    // The content stops at 1440 and is then centred. For a viewport of 2000 with side 32, 1936 is
    // available, the panel takes 1440 and starts at 32 + 496 / 2 = 280.
    const int contentWidth = std::min(available - 2 * c.side, 1440);
    EXPECT_EQ(panelRect.width(), contentWidth);
    EXPECT_EQ(panelRect.left(), c.side + (available - 2 * c.side - contentWidth) / 2);
    if (c.rowHeight == 0) {
      EXPECT_EQ(panel->tilesPerRow(), 3);
      EXPECT_NE(home->findChild<QWidget*>("home-date-line"), nullptr);
      EXPECT_EQ(home->findChild<QWidget*>("home-wide-workspace"), nullptr);
      EXPECT_EQ(home->findChild<QWidget*>("home-date-line")->mapTo(home->scrollView()->viewport(), QPoint()).y(), c.top);
    } else {
      EXPECT_EQ(panel->tilesPerRow(), 4);
      ASSERT_NE(home->findChild<QWidget*>("home-wide-workspace"), nullptr);
      EXPECT_EQ(home->findChild<QWidget*>("home-wide-row")->height(), c.rowHeight);
      auto* date = home->findChild<HomeDatePanel*>("home-expanded-date-panel");
      ASSERT_NE(date, nullptr);
      EXPECT_EQ(date->width(), 184);
    }
    const int gap = panel->columnGap();
    // The width is shared by the columns of a full row, not by the tiles present: in the wide form
    // three tiles fill three of four columns and the last stays empty.
    const double tileWidth = (panelRect.width() - (panel->tilesPerRow() - 1) * gap) / double(panel->tilesPerRow());
    const auto* tile = panel->tiles().first();
    // Widgets have whole-pixel widths while the computed share may have a fraction, hence the
    // tolerance of 1.
    EXPECT_NEAR(tile->width(), tileWidth, 1.0);
    // The scale is the tile's width against 116 in the compact form or 190 in the wide one, kept
    // within 0.9 and 1.1. In the wide form 190 gives 1.0, 171 or less gives 0.9 and 209 or more
    // gives 1.1.
    const double scale = std::clamp(tileWidth / (c.rowHeight == 0 ? 116.0 : 190.0), 0.9, 1.1);
    EXPECT_DOUBLE_EQ(tile->tileScale(), scale);
    if (panel->tiles().size() > 1) {
      EXPECT_NEAR(panel->tiles()[1]->x() - (tile->x() + tile->width()), gap, 1.0);
    }
  }
}

TEST_F(HomeDashboardTest, TilesCarryTheirKeysAndTranslatedLabelsAndOpenTheirPages) {
  Navigator navigator;
  navigator.resize(1000, 800);
  navigator.show();
  // Built directly and not through open(), because the navigator takes the page over. The release
  // at the end keeps the fixture from deleting it a second time.
  dashboard = std::make_unique<HomeDashboard>(baseOptions());
  HomeDashboard* home = dashboard.get();
  navigator.pushPage(home);
  waitForFetches(1);
  auto* tile = home->findChild<HomeQuickAccessTile*>("home-quick-action-绩点");
  ASSERT_NE(tile, nullptr);
  EXPECT_NE(tile->findChild<TranslatedText*>("home-service-title-绩点"), nullptr);
  setLocalAppText(home, AppText(AppLocale{"en", {}, "US"}));
  // The object name keeps the Chinese source title in any language, so the same key finds the
  // rebuilt tile.
  tile = home->findChild<HomeQuickAccessTile*>("home-quick-action-绩点");  // rebuilt in English
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(accessibleNodeOf(tile)->name, translateAppText(AppText(AppLocale{"en", {}, "US"}), "绩点"));
  // Guards the line above: if the translation returned its input unchanged, both sides would agree
  // without any English text.
  EXPECT_NE(accessibleNodeOf(tile)->name, "绩点");
  QTest::mouseClick(tile, Qt::LeftButton);
  // The home page and the pushed grades page make 2.
  ASSERT_TRUE(waitUntil([&] { return navigator.pageCount() == 2; }));
  auto* lernio = home->findChild<HomeQuickAccessTile*>("home-quick-action-Lernio");
  ASSERT_NE(lernio, nullptr);
  // Lernio has no page of its own to push; its action selects the tab.
  lernio->tile().onTap();
  EXPECT_EQ(selected, QList<AppTab>{AppTab::lernio});
  dashboard.release();  // the navigator owns the page
}

// A tile pressed as the home screen is built again underneath (the clock's tick, a new theme, any
// notification of its state) takes the release: the student's click opens what the tile opens.
TEST_F(HomeDashboardTest, ATilePressedWhileTheHomeIsBuiltAgainTakesTheReleaseAndOpensItsPage) {
  const struct {
    const char* what;
    std::function<void(HomeDashboard&)> buildAgain;
  } rows[] = {
      {"the clock's tick",
       [this](HomeDashboard& home) {
         // Read before the clock moves, so the wait ends on a build the tick caused.
         const int builds = home.buildCount();
         homeClock.advance(HomeDashboardState::kRefreshPeriod);
         EXPECT_TRUE(waitUntil([&] { return home.buildCount() > builds; }));
       }},
      {"a new theme", [](HomeDashboard&) { applyApplicationTheme(darkThemeData()); }},
      {"a notification of its state", [](HomeDashboard& home) { home.rebuild(); }},
  };
  // Each row needs a higher version, because the fixture's service still has the previous row's
  // layout stored. Waiting for the new number proves that the fetched layout shows, and no further
  // change of tiles is due during the press.
  int version = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    selected.clear();
    applyApplicationTheme(lightThemeData());
    // Pressed once the fetched layout shows: a new set of tiles under the pointer is another matter.
    backEnd.queueAnswer(kCardsPath, testing::FakeResponse::json(QByteArray::fromStdString(layout(++version).dump())));
    HomeDashboard* home = open();
    ASSERT_TRUE(waitUntil([&] { return home->state()->cardsLayout().version == version; }));
    flushPostFrameCallbacks();
    settle();
    auto* tile = home->findChild<HomeQuickAccessTile*>("home-quick-action-Lernio");
    ASSERT_TRUE(tile && tile->isVisible());
    // Worked out before the rebuild and used for both press and release, like a pointer that does
    // not move.
    const QPoint at = tile->mapTo(home, tile->rect().center());
    // The press goes to the window, not to the tile, so Qt finds the widget under the point
    // itself. The release has to reach the right tile in the same way after the rebuild.
    QTest::mousePress(home->windowHandle(), Qt::LeftButton, {}, at);
    const int builds = home->buildCount();
    row.buildAgain(*home);
    settle();
    EXPECT_GT(home->buildCount(), builds);
    QTest::mouseRelease(home->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    // Exactly one entry: the click was neither lost in the rebuild nor acted on twice.
    EXPECT_EQ(selected, QList<AppTab>{AppTab::lernio});
  }
}

TEST_F(HomeDashboardTest, TheCampusLifeTileReadsTheCatalogTitleOnceLoadedAndItsOwnNameBefore) {
  testing::campus::FakeCampusCatalog catalog;
  catalog.mount(server);
  // The delay outlasts the home's own fetches on a loaded machine.
  catalog.queueAnswer(testing::campus::FakeCampusCatalog::catalogPath,
                      testing::FakeResponse::json(catalog.catalogBytes()).withHeadersDelay(6s));
  QTemporaryDir support;
  CampusCatalogService service({.baseUrl = server.baseUrl().toString(),
                                .client = createHttpClient(6, testing::testTlsConfiguration()),
                                .applicationSupportFolder = support.path()});
  HomeDashboardOptions options = baseOptions();
  // The campus-life tile needs an opener like the others, and the base options give it none.
  options.tilePages[HomeServiceCard::campusLandmarks] = [] { return new QWidget; };
  options.campusCatalog = &service;
  HomeDashboard* home = open(std::move(options));
  const auto titleOf = [&] {
    auto* tile = home->findChild<HomeQuickAccessTile*>("home-quick-action-QX生活");
    // The key uses the tile's own name, which does not change when the catalog title arrives.
    // Without a tile the text "(none)" makes the comparison fail plainly.
    return tile ? tile->title()->translatedText() : QStringLiteral("(none)");
  };
  waitForFetches(1);
  EXPECT_EQ(titleOf(), "QX生活");  // the catalog is on its way
  ASSERT_TRUE(waitUntil([&] { return titleOf() == "QX校园生活"; }, 20s));
  // The title changed through notifications and rebuilds, and none of them may ask for the catalog
  // again.
  EXPECT_EQ(catalog.requestCount(testing::campus::FakeCampusCatalog::catalogPath), 1);
  setLocalAppText(home, AppText(AppLocale{"en", {}, "US"}));
  EXPECT_EQ(titleOf(), "QX Campus Life");
  auto* tile = home->findChild<HomeQuickAccessTile*>("home-quick-action-QX生活");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(accessibleNodeOf(tile)->name, "QX Campus Life");
  setLocalAppText(home, AppText(AppLocale{"zh", "Hant", {}}));
  EXPECT_EQ(titleOf(), "QX校園生活");
  // The catalog service and the fake catalog are locals, so the dashboard using them is dropped
  // before they go.
  dashboard.reset();
}


// Every screen state a student meets, in both themes and at a wide and a narrow width.
TEST_F(HomeDashboardTest, Screenshots) {
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  ASSERT_TRUE(QDir().mkpath(shots));
  // A set document answers each request from here on, unlike a queued answer, so all the
  // dashboards opened below get the same layout.
  backEnd.setDocument(kCardsPath, layout(1));
  const qint64 nowSeconds = toEpochMilliseconds(homeClock.now()) / 1000;
  BackEndJson due = BackEndJson::array();
  due.push_back({{"id", 77}, {"name", "Lab 3: Linked lists 实验报告"}, {"modulename", "assign"},
                 {"timesort", nowSeconds + 2 * 86400 + 5 * 3600}, {"overdue", false},
                 {"course", {{"fullname", "COMP1001 程序设计基础"}}}});
  FixtureTimetableSource classes;
  TimetableCourse course;
  course.code = "COMP1001";
  course.name = "程序设计基础";
  course.meetings << TimetableCourseMeeting{3, "Wed", "8:00", "9:50", 8 * 60, 9 * 60 + 50, "教学楼 B-201"};
  classes.snapshot = TimetableSnapshot{};
  classes.snapshot->courses << course;
  FixtureTimetableSource noClasses;
  noClasses.snapshot = TimetableSnapshot{};
  struct Scenario {
    const char* name;
    bool signedIn;
    BackEndJson events;
    // Null leaves the next-class card out of the picture.
    FixtureTimetableSource* timetable;
    bool english;
  };
  const Scenario scenarios[] = {
      {"deadline", true, due, nullptr, false},
      {"nothing-due", true, BackEndJson::array(), &noClasses, false},
      {"in-class", true, due, &classes, false},
      // Signing out drops the timetable with the rest of the session.
      {"signed-out", false, BackEndJson::array(), &noClasses, false},
      {"english", true, due, &classes, true},
  };
  // Follows the session so that it changes only between scenarios that differ: one sign-in covers
  // the first three, then comes a sign-out, and the last signs in again.
  bool signedIn = false;
  for (const Scenario& scenario : scenarios) {
    if (scenario.signedIn && !signedIn) {
      signIn();
      signedIn = true;
    } else if (!scenario.signedIn && signedIn) {
      controller->beginSignOut();
      controller->endSignOut();
      signedIn = false;
    }
    if (signedIn) {
      platform.setTimelineEvents(scenario.events);
      runTask(controller->refreshTimeline());
    }
    // Set before the dashboard is built, so its first build is already in the right language.
    AppTextScope::instance()->setApplicationAppText(
        scenario.english ? AppText(AppLocale{"en", {}, "US"}) : AppText());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      // Two themes and two widths for five scenarios give 20 files, for example
      // home-in-class-dark-600.png.
      for (const int width : {1280, 600}) {
        HomeDashboardOptions options = baseOptions();
        options.timetable = scenario.timetable;
        HomeDashboard* home = open(options, width);
        home->resize(width, width > 700 ? 820 : 1000);
        waitForFetches(backEnd.requestCount(kCardsPath) + 1);
        QCoreApplication::processEvents();
        const QString file = QStringLiteral("%1/home-%2-%3-%4.png")
                                 .arg(shots, scenario.name, dark ? "dark" : "light", QString::number(width));
        // Saving reports failure by returning false. EXPECT records it with the file name and lets
        // the remaining pictures be taken.
        EXPECT_TRUE(home->grab().save(file)) << file.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace zota
