// The check-in viewer in a real (offscreen) window against the fake QVS over HTTPS on loopback, with the
// home prefetch, and screenshots of its layouts in both themes (the build folder's "screenshots").
#include "app/services/checkin/screens/checkin_projects_page.h"

#include "app/ui/kit/expandable_tile.h"
#include "app/ui/kit/pull_to_refresh_area.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/theme/app_theme.h"
#include "testing/campus/fake_qvs.h"
#include "testing/coroutine_runner.h"
#include "testing/fake_https_server.h"
#include "testing/test_certificate_authority.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using testing::campus::FakeQvs;
using testing::campus::QvsFault;
using testing::campus::QvsJson;

// The name the session signs in with is also the key for setProjects and setRecords, so data
// stored under it is what the signed-in page loads.
const QString kUser = QStringLiteral("2023010001");
const QString kPassword = QStringLiteral("Lernio-demo-1");

// A real controller whose sign-in the test sets directly (the password is held in memory).
class TestCheckinSession : public SchoolSessionController {
 public:
  using SchoolSessionController::SchoolSessionController;
  // The record and password are in place before notifyChanged, so listeners that read the session
  // during the notification already find the new ticket. No request is sent here.
  void signIn() {
    auto record = std::make_shared<MoodleLoginResult>();
    record->token = QStringLiteral("stand-in");
    record->siteInfo = std::make_shared<const MoodleSiteInfo>();
    setLoginRecord(kUser, std::move(record), kPassword);
    notifyChanged();
  }
  // The generation advances and the state is cleared before listeners hear of it, so a page
  // reacting to the change finds the ticket already gone.
  void signOut() {
    advanceGeneration();
    clearSessionState();
    notifyChanged();
  }
};

// Ids run upwards from firstId: unsettledRecords(40, 8000) yields 8000 to 8039. Each record has
// its three finish flags false and counting true, the combination that the paging test expects the
// records pane to hide.
QvsJson unsettledRecords(int count, int firstId) {
  QvsJson list = QvsJson::array();
  for (int i = 0; i < count; ++i) {
    list.push_back({{"id", firstId + i}, {"finish", false}, {"mainCheckinFinish", false}, {"mainCheckoutFinish", false},
                    {"projectItem", {{"nameCn", "未统计"}, {"counting", true}}}});
  }
  return list;
}

// GoogleTest builds a new fixture for each test, so server data, clock, caches and page start
// afresh every time. The page is not opened in SetUp, which lets a test change the server's data
// or prefetch first.
class CheckinScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    applyApplicationTheme(lightThemeData());
    // The fake service is mounted before the client below is given the server's base URL.
    qvs.mount(server);
    SchoolSessionController::Services services;
    // Session and client share one fake clock for time and sleeping, so a test can age the cache
    // with clock.advance instead of waiting.
    services.clock = &clock;
    services.sleeper = &clock;
    services.checkin = std::make_unique<QvsCheckinClient>(
        QvsCheckinClient::Options{server.baseUrl().toString(), testing::testTlsConfiguration(), &clock, &clock});
    session = std::make_unique<TestCheckinSession>(std::move(services));
    session->signIn();
    // 1100 px is above the 880 px limit, so tests start with list and records side by side unless
    // they call resizeTo.
    window.resize(1100, 760);
    window.show();
  }
  // The theme belongs to the whole application, and the screenshot test ends in the dark one;
  // without this the next test would inherit it.
  void TearDown() override { applyApplicationTheme(lightThemeData()); }

  // The window is the page's parent, but the unique_ptr owns it. No layout sizes the page, hence
  // the explicit resize, and a child added to a window already on screen stays hidden until
  // show(). The new page is built before the old one is destroyed, so tests that reopen call
  // page.reset() first.
  CheckinProjectsPage* openPage() {
    page = std::make_unique<CheckinProjectsPage>(session.get(), &window);
    page->resize(window.size());
    page->show();
    return page.get();
  }
  // Waits for both panes, then lets queued events run so that the widgets match the state. It
  // watches only the loading flags: a load that has not started yet looks finished. Tests that
  // refresh by pulling therefore wait for a result of that load instead.
  void settle(CheckinProjectsPage* shown) {
    EXPECT_TRUE(waitUntil([&] {
      return !shown->state()->isLoading() && !shown->recordsView()->state()->isLoading();
    }));
    QApplication::processEvents();
  }
  // Sums project and record requests but not sign-ins, so a difference of 1 means exactly one list
  // was fetched.
  int lists() const { return qvs.requestCount(FakeQvs::projectsTarget) + qvs.requestCount(FakeQvs::recordsTarget); }
  // The keys of the cards shown: projects in the list, records in the records pane.
  QStringList shownKeys(const QString& prefix) const {
    // Only the exact prefix "qvs-record-" searches the records pane; any other searches the
    // project list. A page must be open.
    const QWidget* within = prefix == QStringLiteral("qvs-record-") ? static_cast<const QWidget*>(page->recordsView())
                                                                     : page->findChild<QWidget*>("qvs-project-list");
    QStringList keys;
    for (ZotaCard* card : within->findChildren<ZotaCard*>()) {
      // isVisibleTo asks whether the card would show if the page did, so cards in a hidden pane
      // are left out whatever the state of the window itself.
      if (card->objectName().startsWith(prefix) && card->isVisibleTo(page.get())) keys.append(card->objectName());
    }
    // Sorted as text, so expected lists are in text order and say nothing about the order on
    // screen.
    keys.sort();
    return keys;
  }
  QStringList shownTexts(const QString& objectName) const {
    QStringList texts;
    for (QLabel* label : page->findChildren<QLabel*>(objectName)) {
      // The accessible name wins over the label's text where one is set.
      if (label->isVisibleTo(page.get())) texts.append(label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
    }
    return texts;
  }
  // The page is resized by hand because it sits in no layout. With no page open only the window
  // changes, and the next openPage takes its size from there.
  void resizeTo(int width) {
    window.resize(width, 760);
    if (page) page->resize(width, 760);
    QApplication::processEvents();
  }
  // Pending events run first so the picture shows the latest state. Without ZOTA_BUILD_DIR the
  // folder is made under the current directory. A picture that cannot be saved fails the test but
  // does not stop it.
  void shoot(const QString& name) {
    QApplication::processEvents();
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(page->grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  }

  // The order of these members matters, since they are destroyed from the last to the first. The
  // page must go before the window, which would otherwise delete it as its child and leave the
  // unique_ptr to delete it again. It also goes before the session it uses, and the session before
  // the clock whose address it holds.
  testing::FakeHttpsServer server;
  FakeQvs qvs;
  FakeClock clock;
  std::unique_ptr<TestCheckinSession> session;
  QWidget window;
  std::unique_ptr<CheckinProjectsPage> page;
};

TEST_F(CheckinScreensTest, TheListShowsProjectsWithProgressFiltersAndShowsRecords) {
  CheckinProjectsPage* shown = openPage();
  settle(shown);
  EXPECT_EQ(shownKeys("qvs-project-"), (QStringList{"qvs-project-1187", "qvs-project-1201", "qvs-project-1255",
                                                      "qvs-project-volunteer-2025"}));
  // No required count, no progress bar.
  EXPECT_EQ(shown->findChildren<QWidget*>("qvs-project-progress").size(), 3);
  EXPECT_EQ(shown->findChild<QWidget*>("qvs-project-progress")->accessibleName(), "打卡进度");
  // The two filters split the four projects without overlap: 1187 and volunteer-2025 are finished,
  // 1201 and 1255 are not.
  shown->state()->setFilter(CheckinFilter::finished);
  QApplication::processEvents();
  EXPECT_EQ(shownKeys("qvs-project-"), (QStringList{"qvs-project-1187", "qvs-project-volunteer-2025"}));
  shown->state()->setFilter(CheckinFilter::unfinished);
  QApplication::processEvents();
  EXPECT_EQ(shownKeys("qvs-project-"), (QStringList{"qvs-project-1201", "qvs-project-1255"}));

  EXPECT_TRUE(shown->findChild<QLabel*>("qvs-no-selection")->isVisibleTo(shown));
  shown->state()->selectProject("1201");
  settle(shown);
  EXPECT_EQ(shownKeys("qvs-record-"), (QStringList{"qvs-record-90011", "qvs-record-90012", "qvs-record-90013"}));
  EXPECT_FALSE(shown->findChild<QLabel*>("qvs-no-selection")->isVisibleTo(shown));

  // Pulling refreshes with force: one more request.
  const int before = lists();
  shown->recordsView()->findChild<PullToRefreshArea*>()->refresh();
  // Waiting for the count as well as the flag keeps this from passing before the refresh has
  // begun.
  EXPECT_TRUE(waitUntil([&] { return lists() == before + 1 && !shown->recordsView()->state()->isLoading(); }));
}

TEST_F(CheckinScreensTest, OpeningWithinTwoMinutesOfThePrefetchSendsNoRequest) {
  // The prefetch reads these two through references, so changing them here changes what its next
  // check sees.
  bool cardShown = true;
  std::optional<bool> resumed = true;
  // The work is posted with a zero timer and runs only when events are processed. Two schedule
  // calls in a row thus both happen before the first run.
  CheckinPrefetch prefetch({[] { return true; }, [] { return true; }, [&] { return cardShown; }, [&] { return resumed; }},
                           [](std::function<void()> run) { QTimer::singleShot(0, std::move(run)); });
  prefetch.setController(session.get());

  // Hidden card and background: nothing.
  cardShown = false;
  prefetch.scheduleCheckinPrefetch();
  QApplication::processEvents();
  // The card is visible again, so this round tests the background condition alone.
  cardShown = true;
  resumed = false;
  prefetch.scheduleCheckinPrefetch();
  QApplication::processEvents();
  // The sign-in count is checked, not the list count: a blocked prefetch must not even log in.
  EXPECT_EQ(qvs.requestCount(FakeQvs::loginTarget), 0);

  resumed = true;
  prefetch.scheduleCheckinPrefetch();
  prefetch.scheduleCheckinPrefetch();  // already scheduled
  ASSERT_TRUE(waitUntil([&] { return session->cachedCheckinProjectsPage().has_value(); }));
  prefetch.scheduleCheckinPrefetch();  // same ticket: nothing
  QApplication::processEvents();
  EXPECT_FALSE(prefetch.isScheduled());
  EXPECT_EQ(qvs.requestCount(FakeQvs::projectsTarget), 1);

  // 90 s is still inside the two minutes. The count taken next covers every request to the server,
  // sign-ins included.
  clock.advance(90s);
  const int requestsBefore = server.requestCount();
  CheckinProjectsPage* shown = openPage();
  EXPECT_EQ(shown->state()->projects().size(), 4);  // at once, from the cache
  settle(shown);
  EXPECT_EQ(server.requestCount(), requestsBefore);

  // After two minutes the cached page shows and a request runs.
  page.reset();
  // The page opened at 90 s fetched nothing, so the data still dates from the prefetch and is now
  // 90 + 60 = 150 s old. The four projects are checked before settle, which shows that they come
  // from the cache.
  clock.advance(1min);
  shown = openPage();
  EXPECT_EQ(shown->state()->projects().size(), 4);
  settle(shown);
  EXPECT_EQ(qvs.requestCount(FakeQvs::projectsTarget), 2);
}

TEST_F(CheckinScreensTest, ALostTicketReplacesTheBodyWithTheSessionChangedText) {
  CheckinProjectsPage* shown = openPage();
  settle(shown);
  // The change reaches the page through notifyChanged. No load is awaited, so processing events is
  // enough.
  session->signOut();
  QApplication::processEvents();
  EXPECT_TRUE(shown->state()->projects().isEmpty());
  QLabel* text = shown->findChild<QLabel*>("qvs-session-changed");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isVisibleTo(shown));
  EXPECT_EQ(text->text(), "登录状态已变化，请重新打开打卡查看。");
  EXPECT_FALSE(shown->findChild<QWidget*>("qvs-project-filter")->isVisibleTo(shown));
  EXPECT_TRUE(shownKeys("qvs-project-").isEmpty());
}

TEST_F(CheckinScreensTest, RecordsAndOpenTilesSurviveALayoutSwitchAndBackOnlyClosesTheDetail) {
  CheckinProjectsPage* shown = openPage();
  settle(shown);
  shown->state()->selectProject("1201");
  settle(shown);
  auto tiles = shown->recordsView()->findChildren<ExpandableTile*>("qvs-record-tile");
  ASSERT_EQ(tiles.size(), 3);
  tiles[2]->setExpanded(true);
  // Taken before the resize and the rebuild below, so that the later comparison shows that neither
  // fetched anything.
  const int before = lists();

  // 700 px is below 880, and with a project chosen the records take the place of the list.
  resizeTo(700);
  EXPECT_TRUE(shown->recordsView()->isVisibleTo(shown));
  EXPECT_FALSE(shown->findChild<QWidget*>("qvs-project-list")->isVisibleTo(shown));
  EXPECT_EQ(shownKeys("qvs-record-"), (QStringList{"qvs-record-90011", "qvs-record-90012", "qvs-record-90013"}));
  // Rebuilt cards take their open state from the page's storage.
  shown->recordsView()->state()->setProject(*shown->state()->selected());
  // isExpanded adds 0 or 1 for each tile, so a sum of 1 means that just the tile opened earlier is
  // open.
  int expanded = 0;
  for (auto* tile : shown->recordsView()->findChildren<ExpandableTile*>("qvs-record-tile")) expanded += tile->isExpanded();
  EXPECT_EQ(expanded, 1);
  EXPECT_EQ(lists(), before);

  auto* back = shown->findChild<QAbstractButton*>("qvs-detail-back");
  ASSERT_TRUE(back && back->isVisibleTo(shown));
  back->click();
  QApplication::processEvents();
  EXPECT_FALSE(shown->state()->isDetailOpen());
  // Back closes the detail but keeps the selection.
  EXPECT_TRUE(shown->state()->selected().has_value());
  EXPECT_TRUE(shown->findChild<QWidget*>("qvs-project-list")->isVisibleTo(shown));
}

TEST_F(CheckinScreensTest, TheSelectionGoesWhenARefreshDropsItsProject) {
  CheckinProjectsPage* shown = openPage();
  settle(shown);
  shown->state()->selectProject("1201");
  settle(shown);
  QvsJson projects = QvsJson::parse(R"([{"project": {"id": 1187, "nameCn": "新生入学教育"},
      "minCheckinTimes": 2, "studentCheckinTimes": 2, "studentFinishCheckin": true}])");
  // The new answer holds only 1187, so the selected 1201 is missing after the refresh.
  qvs.setProjects(kUser, projects);
  shown->findChild<PullToRefreshArea*>()->refresh();
  // The size is part of the condition because the loading flag may still be false just after
  // refresh().
  EXPECT_TRUE(waitUntil([&] { return shown->state()->projects().size() == 1 && !shown->state()->isLoading(); }));
  QApplication::processEvents();
  EXPECT_FALSE(shown->state()->selected());
  EXPECT_TRUE(shown->findChild<QLabel*>("qvs-no-selection")->isVisibleTo(shown));
  EXPECT_FALSE(shown->recordsView()->isVisibleTo(shown));
}

TEST_F(CheckinScreensTest, PagesOfOnlyUnsettledRecordsAreSkippedUpToThreeRequests) {
  // The order places the one settled record 61st, behind 60 unsettled ones, so that it arrives
  // with the third page. The 40 behind it leave more to load.
  QvsJson all = unsettledRecords(60, 5000);
  QvsJson settled = QvsJson::parse(R"({"id": 7001, "finish": true, "mainCheckinFinish": true, "mainCheckoutFinish": true,
      "projectItem": {"nameCn": "第三页的讲座", "counting": 0}})");
  all.push_back(settled);
  for (const auto& element : unsettledRecords(40, 8000)) all.push_back(element);  // 101 in all: page 4 exists
  qvs.setRecords(kUser, "1201", all);
  CheckinProjectsPage* shown = openPage();
  settle(shown);
  shown->state()->selectProject("1201");
  settle(shown);
  // The first two pages give nothing to show, so one selection leads to three requests without a
  // tap on the load button.
  EXPECT_EQ(qvs.requestCount(FakeQvs::recordsTarget), 3);
  EXPECT_EQ(shownKeys("qvs-record-"), QStringList{"qvs-record-7001"});
  EXPECT_EQ(shown->recordsView()->state()->page(), 3);
  EXPECT_TRUE(shown->recordsView()->state()->hasMore());
  EXPECT_TRUE(shown->recordsView()->findChild<QPushButton*>("qvs-load-more"));
}

TEST_F(CheckinScreensTest, ErrorsShowTheirTextWithARetryAndEmptyFiltersSaySo) {
  // The retry below must succeed without the fault being cleared, so the test counts on the 403
  // meeting only the first request.
  qvs.addFault(FakeQvs::projectsTarget, QvsFault::httpStatus(403));
  CheckinProjectsPage* shown = openPage();
  settle(shown);
  EXPECT_EQ(shown->state()->error(), QStringLiteral("当前账号暂无打卡系统访问权限。"));
  // The wide page's right side asks for no pick beside the error.
  EXPECT_FALSE(shown->findChild<QLabel*>("qvs-no-selection")->isVisibleTo(shown));
  QPushButton* retry = shown->findChild<QPushButton*>("qvs-retry");
  ASSERT_TRUE(retry);
  retry->click();
  settle(shown);
  EXPECT_FALSE(shown->state()->error());
  EXPECT_EQ(shown->state()->projects().size(), 4);
  EXPECT_TRUE(shown->findChild<QLabel*>("qvs-no-selection")->isVisibleTo(shown));

  // The only project left has 3 of 8 check-ins and is unfinished, so the finished filter matches
  // nothing although the list itself is not empty.
  qvs.setProjects(kUser, QvsJson::parse(R"([{"project": {"id": 1201, "nameCn": "讲座"},
      "minCheckinTimes": 8, "studentCheckinTimes": 3, "studentFinishCheckin": false}])"));
  shown->findChild<PullToRefreshArea*>()->refresh();
  EXPECT_TRUE(waitUntil([&] { return shown->state()->projects().size() == 1 && !shown->state()->isLoading(); }));
  shown->state()->setFilter(CheckinFilter::finished);
  QApplication::processEvents();
  EXPECT_EQ(shownTexts("qvs-empty-text"), QStringList{"暂无符合条件的打卡项目"});
}

TEST_F(CheckinScreensTest, Screenshots) {
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    page.reset();
    // The light round ends with a one-project list loaded. Clearing the caches, with the old page
    // already gone, makes the dark round fetch its data anew.
    session->checkinClient().clearCheckinCaches();
    resizeTo(1100);
    CheckinProjectsPage* shown = openPage();
    settle(shown);
    shown->state()->selectProject("1201");
    settle(shown);
    auto tiles = shown->recordsView()->findChildren<ExpandableTile*>("qvs-record-tile");
    ASSERT_EQ(tiles.size(), 3);
    tiles[2]->setExpanded(true);
    shoot(QStringLiteral("checkin_wide_expanded_") + theme);

    // At 420 px the open records fill the page; closeDetail then brings the list back for the next
    // picture.
    resizeTo(420);
    shoot(QStringLiteral("checkin_narrow_detail_") + theme);
    shown->state()->closeDetail();
    shoot(QStringLiteral("checkin_narrow_list_") + theme);

    qvs.addFault(FakeQvs::projectsTarget, QvsFault::httpStatus(403));
    shown->findChild<PullToRefreshArea*>()->refresh();
    EXPECT_TRUE(waitUntil([&] { return shown->state()->error().has_value() && !shown->state()->isLoading(); }));
    shoot(QStringLiteral("checkin_error_") + theme);

    // Faults go before the forced load, so the error is replaced by a normal list before the
    // server's data changes.
    qvs.clearFaults();
    shown->state()->loadCheckinProjects(true);
    settle(shown);
    qvs.setProjects(kUser, QvsJson::parse(R"([{"project": {"id": 1201, "nameCn": "2025秋 学术讲座"},
        "minCheckinTimes": 8, "studentCheckinTimes": 3, "studentFinishCheckin": false}])"));
    shown->state()->loadCheckinProjects(true);
    settle(shown);
    shown->state()->setFilter(CheckinFilter::finished);
    shoot(QStringLiteral("checkin_empty_filter_") + theme);
    // Puts the starting data back for the dark round, which again needs project 1201 with its
    // three records.
    qvs = FakeQvs();
  }
}

}  // namespace
}  // namespace zota
