// The pages the shell registers for the assistant's actions, built for real from runs against the fake
// course platform: each action lands on its own page with the values it was prepared with.
#include "app/core/shell/assistant_destinations.h"

#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/agent/actions/action_runner.h"
#include "app/assistant/agent/actions/target_identities.h"
#include "app/base/preferences_store.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/detail/campus_landmark_detail_page.h"
#include "app/campus/catalog/screens/campus_landmarks_page.h"
#include "app/campus/directory/screens/campus_directory_page.h"
#include "app/campus/map/screens/campus_navigation_page.h"
#include "app/core/shell/home_shell.h"
#include "app/lernio/screens/course_batch_download_page.h"
#include "app/lernio/screens/course_detail_page.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/screens/academic_calendar_page.h"
#include "app/schedule/screens/ta_course_manager_page.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/net/http_client.h"
#include "app/ui/navigation/route.h"
#include "testing/campus/fake_campus_catalog.h"
#include "testing/school_session_fixture.h"
#include "testing/test_certificate_authority.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::waitUntil;

// A test makes an action with action(), hands it to opened(), checks the page and route it gets
// back, then closes the page so the run can end. The done and failure members describe the latest
// run only, so runs are taken one at a time.
class AssistantDestinationsTest : public testing::SchoolSessionFixture {
 protected:
  // Signing in comes first, and the courses and timeline are loaded before any test runs, because
  // the tests look up course 101 and activity 501 in the controller's lists. The store and catalog
  // are made before the registration whose callback hands them out.
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    testing::runTask(controller->loadEnrolledCourses());
    testing::runTask(controller->refreshTimeline());
    store = std::make_unique<FixedScheduleStore>(controller.get(), preferences);
    catalog.mount(server);
    CampusCatalogService::Options catalogOptions;
    catalogOptions.baseUrl = server.baseUrl().toString();
    catalogOptions.client = createHttpClient(4, testing::testTlsConfiguration());
    // Kept under the temporary folder, so the catalog's files vanish with the fixture.
    catalogOptions.applicationSupportFolder = folder.filePath(QStringLiteral("support"));
    campusCatalog = std::make_unique<CampusCatalogService>(catalogOptions);
    navigator.resize(1280, 800);
    // The baseline for every check: one route means nothing was opened, more than one means an
    // action pushed a page.
    navigator.pushPage(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
    navigator.show();
    // No downloads are set, so the builders run with a null file picker or default-made download
    // services.
    registerAssistantDestinations(*table, [this] {
      HomeShellServices services;
      services.session = controller.get();
      services.navigation = &shell;
      services.fixedSchedule = store.get();
      services.preferences = &preferences;
      services.campusCatalog = campusCatalog.get();
      return services;
    });
    AssistantActionRunnerServices services;
    services.navigator = [this] { return &navigator; };
    services.destinations = table;
    services.shellNavigation = &shell;
    services.preparation.session = controller.get();
    services.preparation.fixedSchedule = store.get();
    services.preparation.clock = &clock;
    // The runner checks entries against the same catalog object that the pages receive, which is
    // what the service() comparisons rely on.
    services.preparation.loadCampusCatalog = campusLifeCatalogLoader(campusCatalog.get());
    runner = std::make_unique<AssistantActionRunner>(std::move(services));
  }

  // Fills in what a valid action needs, then lets the test's fill step run last so that it can
  // override any of it. The confirmation flag follows the spec of the action's type. The expiry
  // lies 20 minutes ahead on the fixture's clock, the one the runner's preparation is also given,
  // so both measure the same time.
  AssistantAction action(AssistantActionType type, const std::function<void(AssistantAction&)>& fill) {
    AssistantAction action;
    action.type = type;
    action.requiresConfirmation = actionSpecFor(type).requiresConfirmation;
    action.sessionOwner = testing::kDemoUser;
    action.expiresAt = clock.now() + std::chrono::minutes(20);
    fill(action);
    return action;
  }

  // Starts the run and answers the page it pushed (the run waits until it is closed).
  QWidget* opened(const AssistantAction& action) {
    // Both are reset before the start. A done flag left true by the previous run would end the
    // wait below at once, before the new page was pushed.
    failure.clear();
    done = false;
    // The lambda captures nothing and takes everything as parameters on purpose. A coroutine's
    // parameters live in its own frame, while captures live in the lambda object, which is
    // destroyed when opened() returns with the run still suspended. The two pointers lead to
    // fixture members, which outlast that return.
    auto running = [](AssistantActionRunner* runner, AssistantAction action, QString* failure, bool* done) -> QCoro::Task<void> {
      try {
        QCoro::Task<void> executing = runner->executeAction(std::move(action), action.requiresConfirmation);
        co_await std::move(executing);
      } catch (const Error& error) {
        *failure = error.text();
      }
      *done = true;
    };
    // Stored in the fixture because the run goes on after this method returns, while its page is
    // open.
    tasks.push_back(running(runner.get(), action, &failure, &done));
    // Either outcome ends the wait: a page was pushed, or the run finished without one. Null is
    // then returned for a run that left only the home route.
    EXPECT_TRUE(waitUntil([&] { return done || navigator.routes().size() > 1; }));
    return navigator.routes().size() > 1 ? navigator.currentRoute()->content() : nullptr;
  }

  // Popping the page is what lets a waiting run finish, so the wait for done has to come after the
  // pop.
  void closePage() {
    navigator.pop();
    EXPECT_TRUE(waitUntil([&] { return done; }));
  }

  // Declared first because the preferences path below is built from it during construction; it is
  // also destroyed after the other members here.
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.json"))};
  std::unique_ptr<FixedScheduleStore> store;
  testing::campus::FakeCampusCatalog catalog;
  std::unique_ptr<CampusCatalogService> campusCatalog;
  ShellNavigationState shell;
  Navigator navigator;
  std::shared_ptr<AssistantActionDestinations> table = std::make_shared<AssistantActionDestinations>();
  std::unique_ptr<AssistantActionRunner> runner;
  // Declared after the navigator and the runner, so unfinished runs are destroyed before the
  // objects they use.
  std::vector<QCoro::Task<void>> tasks;
  QString failure;
  bool done = false;
};

// All pages open on one navigator in turn. Each block returns to the home route before the next,
// because opened() takes a second route as proof of a new page and would otherwise hand back the
// previous one.
TEST_F(AssistantDestinationsTest, EachActionLandsOnItsRealPage) {
  // Every page of this build is there; the campus card (phones only) is not.
  for (const char* key : {"academic_calendar", "class_schedule", "leave", "CampusDirectoryPage", "OfficialWebPage",
                          "TimelineDetailPage", "CourseDetailPage", "CampusNavigationPage", "MailDetailPage",
                          "ComposeMailPage", "TaCourseManagerPage", "CampusLandmarksPage", "CampusLandmarkDetailPage"})
    EXPECT_TRUE(table->contains(QString::fromLatin1(key))) << key;
  EXPECT_FALSE(table->contains(QStringLiteral("ecard")));

  const auto* calendar = qobject_cast<AcademicCalendarPage*>(
      opened(action(AssistantActionType::openCampusPage, [](auto& a) { a.targetId = "class_schedule"; })));
  ASSERT_TRUE(calendar) << failure.toStdString();
  // Both calendar keys build the same page type, so the starting document is what shows that the
  // target was honoured.
  EXPECT_EQ(const_cast<AcademicCalendarPage*>(calendar)->state().kind(), AcademicCalendarDocumentKind::classSchedule);
  closePage();

  // The item is taken from the loaded timeline because the action's identity is computed from the
  // item itself, not from its id alone.
  LernioActivityItem item;
  for (const LernioActivityItem& candidate : controller->timeline())
    if (candidate.id == 501) item = candidate;
  auto* detail = qobject_cast<TimelineDetailPage*>(opened(action(AssistantActionType::openAssignment, [&](auto& a) {
    a.targetId = "501";
    a.targetIdentity = timelineTargetIdentity(item);
  })));
  ASSERT_TRUE(detail) << failure.toStdString();
  EXPECT_EQ(detail->state().inputs().item.id, 501);
  EXPECT_FALSE(detail->state().inputs().onSubmissionOutcome);  // opening reports nothing
  EXPECT_EQ(navigator.currentRoute()->name(), "TimelineDetailPage");
  closePage();

  MoodleCourse course;
  for (const MoodleCourse& candidate : controller->courses())
    if (candidate.id == 101) course = candidate;
  // Both course actions share the target and its identity; only the batch download also carries a
  // file scope.
  const auto courseAction = [&](AssistantActionType type) {
    return action(type, [&](auto& a) {
      a.targetId = "101";
      a.targetIdentity = courseTargetIdentity(course);
      if (type == AssistantActionType::batchDownloadCourseFiles) a.courseFileScope = AssistantCourseFileScope::documents;
    });
  };
  EXPECT_TRUE(qobject_cast<CourseDetailPage*>(opened(courseAction(AssistantActionType::openCourse)))) << failure.toStdString();
  closePage();
  EXPECT_TRUE(qobject_cast<CourseBatchDownloadPage*>(opened(courseAction(AssistantActionType::batchDownloadCourseFiles))))
      << failure.toStdString();
  // The batch page is registered under the course key, hence the course page's name on its route.
  EXPECT_EQ(navigator.currentRoute()->name(), "CourseDetailPage");
  closePage();

  auto* fixed = qobject_cast<TaCourseManagerPage*>(opened(action(AssistantActionType::openTaCourseManager, [](auto&) {})));
  ASSERT_TRUE(fixed) << failure.toStdString();
  // The same store object the shell holds, so the page and the shell work on one schedule.
  EXPECT_EQ(fixed->store(), store.get());
  EXPECT_TRUE(fixed->isAssistantIntentCurrent());  // the page reads the actions' own references
  closePage();

  auto* place = qobject_cast<CampusNavigationPage*>(
      opened(action(AssistantActionType::showCampusPlace, [](auto& a) { a.placeQuery = "图书馆"; })));
  ASSERT_TRUE(place) << failure.toStdString();
  // The place name has travelled from the action through the preparation into the page's initial
  // query.
  EXPECT_EQ(place->query(), u"图书馆");
  closePage();

  // The directory opens without waiting and says so at once.
  QWidget* directory = opened(action(AssistantActionType::openDirectoryEntry, [](auto& a) { a.targetId = "library"; }));
  EXPECT_TRUE(qobject_cast<CampusDirectoryPage*>(directory)) << failure.toStdString();
  EXPECT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(failure, "");
  // A plain pop is enough, as the run has already ended.
  navigator.pop();
}

// Four cases in turn: the hub, a listed entry, an entry that is not listed, and a failed refresh.
// The last two must leave only the home route and give their own message.
TEST_F(AssistantDestinationsTest, ACampusLifeActionOpensTheHubOnTheCatalog) {
  // No entry named: the hub, on the catalog the action was checked against, without waiting.
  auto* hub = qobject_cast<CampusLandmarksPage*>(opened(action(AssistantActionType::openQxLifeEntry, [](auto&) {})));
  ASSERT_TRUE(hub) << failure.toStdString();
  EXPECT_EQ(hub->service(), campusCatalog.get());
  EXPECT_EQ(navigator.currentRoute()->name(), "CampusLandmarksPage");
  EXPECT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(failure, "");
  ASSERT_TRUE(campusCatalog->catalog());
  EXPECT_FALSE(campusCatalog->lastRefreshFailed());
  navigator.pop();

  // An entry the catalog lists opens its own page under its route name, on the same catalog.
  ASSERT_TRUE(campusCatalog->catalog()->landmarkById(QStringLiteral("north-canteen")));
  done = false;
  auto* entry = qobject_cast<CampusLandmarkDetailPage*>(
      opened(action(AssistantActionType::openQxLifeEntry, [](auto& a) { a.targetId = "north-canteen"; })));
  ASSERT_TRUE(entry) << failure.toStdString();
  EXPECT_EQ(entry->service(), campusCatalog.get());
  EXPECT_EQ(entry->landmarkId(), "north-canteen");
  EXPECT_TRUE(entry->showsEntry());
  EXPECT_EQ(navigator.currentRoute()->name(), "CampusLandmarkDetailPage");
  EXPECT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(failure, "");
  navigator.pop();

  // One the catalog no longer lists is refused before anything is pushed.
  EXPECT_EQ(opened(action(AssistantActionType::openQxLifeEntry, [](auto& a) { a.targetId = "gone-canteen"; })), nullptr);
  EXPECT_EQ(failure, QStringLiteral("该条目已更新或下架，请重新询问Kiwo。"));
  EXPECT_EQ(navigator.routes().size(), 1);

  // A catalog that cannot be refreshed opens nothing, not even the hub.
  catalog.queueAnswer(testing::campus::FakeCampusCatalog::catalogPath, testing::FakeResponse::json("{}", 503));
  // The queued 503 answer makes the run fail although the catalog was loaded earlier in this test,
  // so an earlier copy is not enough to open the hub.
  EXPECT_EQ(opened(action(AssistantActionType::openQxLifeEntry, [](auto&) {})), nullptr);
  EXPECT_EQ(failure, QStringLiteral("QX生活目录暂时无法更新，请稍后重试。"));
  EXPECT_EQ(navigator.routes().size(), 1);
}

TEST_F(AssistantDestinationsTest, TheHubsCardsOpenTheEntryPageUnnamed) {
  // The hub the assistant opens passes its cards' taps on to the entry's page.
  auto* hub = qobject_cast<CampusLandmarksPage*>(opened(action(AssistantActionType::openQxLifeEntry, [](auto&) {})));
  ASSERT_TRUE(hub) << failure.toStdString();
  // Waits until the catalog is present and idle, because the entry is read from it on the next
  // line.
  ASSERT_TRUE(waitUntil([&] { return campusCatalog->catalog().has_value() && !campusCatalog->isLoading(); }));
  hub->openEntry(*campusCatalog->catalog()->landmarkById(QStringLiteral("south-canteen")));
  auto* entry = qobject_cast<CampusLandmarkDetailPage*>(navigator.currentRoute()->content());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->landmarkId(), "south-canteen");
  EXPECT_EQ(entry->service(), campusCatalog.get());
  // An entry opened from a card has no route name, unlike one the action opens directly, which
  // carries "CampusLandmarkDetailPage".
  EXPECT_EQ(navigator.currentRoute()->name(), QString());
  // The entry lies on top of the hub, so the first pop closes the entry and the second the hub.
  navigator.pop();
  navigator.pop();
  EXPECT_TRUE(waitUntil([&] { return done; }));
}

}  // namespace
}  // namespace zota
