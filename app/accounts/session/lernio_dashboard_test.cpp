// The controller's course-platform loads against the fake course platform: timeline paging with the
// site's hit counts, the load pattern under sign-out, contents and module references, and the cookie web
// session of the controller.
#include "testing/school_session_fixture.h"

#include "app/lernio/client/moodle_api_exception.h"

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;
using testing::campus::FormFieldList;
using testing::kCoursesFunction;
using testing::runTask;
using testing::waitUntil;

const QString kTimelineFunction = QStringLiteral("core_calendar_get_action_events_by_timesort");
const QString kContentsFunction = QStringLiteral("core_course_get_contents");

CampusJson event(qint64 id, qint64 timesort, const std::string& name = "Event") {
  CampusJson value = {{"id", id}, {"name", name}, {"activityname", name}, {"modulename", "assign"}};
  if (timesort >= 0) value["timesort"] = timesort;
  return value;
}

CampusJson eventsRange(qint64 first, qint64 last) {
  CampusJson events = CampusJson::array();
  for (qint64 id = first; id <= last; ++id) events.push_back(event(id, 1790000000 + id));
  return events;
}

CampusJson page(CampusJson events, std::optional<qint64> lastId, std::optional<bool> canLoadMore = std::nullopt) {
  CampusJson value = {{"events", std::move(events)}};
  if (lastId) value["lastid"] = *lastId;
  if (canLoadMore) value["canloadmore"] = *canLoadMore;
  return value;
}

QList<qint64> idsOf(const QList<LernioActivityItem>& items) {
  QList<qint64> ids;
  for (const LernioActivityItem& item : items) ids.append(item.id);
  return ids;
}

class LernioDashboardTest : public testing::SchoolSessionFixture {
 protected:
  void load(QCoro::Task<void> task) { runTask(std::move(task)); }
};

TEST_F(LernioDashboardTest, TimelinePaging) {
  using Pager = std::function<CampusJson(qint64, qint64, int)>;
  const struct {
    const char* name;
    Pager pager;
    int hits;
    QList<qint64> ids;
  } cases[] = {
      {"a full page without canloadmore asks for another; an empty one ends",
       [](qint64, qint64, int index) { return index == 0 ? page(eventsRange(1, 50), 50) : page(CampusJson::array(), 0); },
       2, [] { QList<qint64> ids; for (qint64 id = 1; id <= 50; ++id) ids.append(id); return ids; }()},
      {"a short page without canloadmore ends",
       [](qint64, qint64, int) { return page(eventsRange(1, 3), 3); }, 1, {1, 2, 3}},
      {"a cursor that does not advance ends after that page",
       [](qint64 after, qint64, int index) {
         return index == 0 ? page(eventsRange(1, 50), 50) : page(eventsRange(10, 12), after, true);
       },
       2, [] { QList<qint64> ids; for (qint64 id = 1; id <= 50; ++id) ids.append(id); return ids; }()},
      {"without lastid the largest event id is the cursor",
       [](qint64 after, qint64, int) { return page(eventsRange(after + 1, after + 1), std::nullopt, after < 2); },
       3, {1, 2, 3}},
      {"lasteventid stands in for a missing lastid",
       [](qint64 after, qint64, int) {
         CampusJson value = page(eventsRange(after + 1, after + 1), std::nullopt, after < 1);
         value["lasteventid"] = after + 1;
         return value;
       },
       2, {1, 2}},
      {"a site that always has more is asked 50 times",
       [](qint64 after, qint64, int) { return page(eventsRange(after + 1, after + 1), after + 1, true); }, 50,
       [] { QList<qint64> ids; for (qint64 id = 1; id <= 50; ++id) ids.append(id); return ids; }()},
      {"events inside a data object",
       [](qint64, qint64, int) { return CampusJson{{"data", page(eventsRange(7, 8), 8)}}; }, 1, {7, 8}},
  };
  controller = makeController();
  signIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = platform.requestCount(kTimelineFunction);
    platform.setTimelinePager(c.pager);
    load(controller->refreshTimeline());
    EXPECT_EQ(platform.requestCount(kTimelineFunction) - before, c.hits);
    EXPECT_EQ(idsOf(controller->timeline()), c.ids);
    EXPECT_FALSE(controller->isTimelineLoading());
    EXPECT_EQ(controller->sessionMessage(), std::nullopt);
  }
  const FormFieldList fields = platform.lastFields(kTimelineFunction);
  EXPECT_EQ(fields.value(3), (QPair<QString, QString>(QStringLiteral("timesortfrom"), QStringLiteral("0"))));
  EXPECT_EQ(fields.value(4), (QPair<QString, QString>(QStringLiteral("timesortto"), QStringLiteral("4102444800"))));
  EXPECT_EQ(fields.value(5), (QPair<QString, QString>(QStringLiteral("limitnum"), QStringLiteral("50"))));
  EXPECT_EQ(fields.value(6).first, QStringLiteral("aftereventid"));
}

TEST_F(LernioDashboardTest, TimelineKeepsFirstOccurrencesAndSortsTimelessItemsLast) {
  platform.setTimelinePager([](qint64 after, qint64, int) {
    if (after == 0) {
      CampusJson events = CampusJson::array({event(3, 300, "first three"), event(0, 100), event(4, -1, "timeless"),
                                             CampusJson{{"name", "no id"}, {"timesort", 50}}, event(3, 10, "again")});
      return page(events, 4, true);
    }
    if (after == 4) return page(CampusJson::array({event(3, 5, "later three"), event(5, 200), event(6, 200)}), 6, true);
    return page(CampusJson::array(), 0);
  });
  signIn();
  load(controller->refreshTimeline());
  ASSERT_EQ(idsOf(controller->timeline()), (QList<qint64>{5, 6, 3, 4}));
  EXPECT_EQ(controller->timeline()[2].name, QStringLiteral("first three"));
  EXPECT_EQ(platform.requestCount(kTimelineFunction), 3);
}

TEST_F(LernioDashboardTest, DemoTimelineAndCourses) {
  signIn();
  const int revision = controller->dataRevision();
  int notifications = 0;
  QObject::connect(controller.get(), &SchoolSessionController::changed, [&notifications] { ++notifications; });
  QCoro::Task<void> courses = controller->loadEnrolledCourses();
  EXPECT_TRUE(controller->isCoursesLoading());
  load(std::move(courses));
  EXPECT_FALSE(controller->isCoursesLoading());
  ASSERT_EQ(controller->courses().size(), 2);
  EXPECT_EQ(controller->courses()[1].fullName, QStringLiteral("线性代数"));
  EXPECT_EQ(controller->courses()[1].progress, std::nullopt);
  EXPECT_EQ(controller->dataRevision(), revision + 1);
  EXPECT_EQ(notifications, 3);  // flag on, result, flag off
  EXPECT_EQ(platform.lastFields(kCoursesFunction).value(3).second, QStringLiteral("4021"));

  load(controller->refreshTimeline());
  ASSERT_EQ(controller->timeline().size(), 3);
  EXPECT_EQ(controller->timeline()[0].courseName, QStringLiteral("Introduction to Programming"));
  EXPECT_TRUE(controller->timeline()[0].actionUrl.endsWith(QStringLiteral("action=editsubmission")));
  EXPECT_EQ(platform.requestCount(kTimelineFunction), 1);

  load(controller->loadRecentCourses());
  EXPECT_FALSE(controller->isRecentCoursesLoading());
  EXPECT_EQ(controller->dataRevision(), revision + 1);
}

TEST_F(LernioDashboardTest, FailuresBecomeTheMessage) {
  load(controller->refreshTimeline());
  EXPECT_EQ(controller->sessionMessage(), QStringLiteral("请先登录 Lernio 账号。"));
  load(controller->loadEnrolledCourses());
  EXPECT_EQ(platform.requestCount(kCoursesFunction), 0);

  signIn();
  platform.faults().add(kCoursesFunction, CoursePlatformFault::httpStatus(404));
  load(controller->loadEnrolledCourses());
  EXPECT_EQ(controller->sessionMessage(), QStringLiteral("接口 core_enrol_get_users_courses 调用失败（HTTP 404）。"));
  EXPECT_TRUE(controller->courses().isEmpty());

  platform.setTimelinePager([](qint64, qint64, int) { return CampusJson::array(); });
  load(controller->refreshTimeline());
  EXPECT_EQ(controller->sessionMessage(), QStringLiteral("接口返回格式异常，预期对象。"));
  EXPECT_FALSE(controller->isTimelineLoading());
}

TEST_F(LernioDashboardTest, ASignOutDuringALoadChangesNothing) {
  exchangeLimit = std::chrono::seconds(1);
  controller = makeController();
  signIn();
  // The answer arrives after the sign-out.
  QCoro::Task<void> courses = controller->loadEnrolledCourses();
  controller->beginSignOut();
  load(std::move(courses));
  EXPECT_EQ(platform.requestCount(kCoursesFunction), 1);
  EXPECT_TRUE(controller->courses().isEmpty());
  EXPECT_FALSE(controller->isCoursesLoading());
  EXPECT_EQ(controller->sessionMessage(), std::nullopt);
  controller->endSignOut();

  // The failure arrives after the sign-out.
  signIn();
  platform.faults().add(kTimelineFunction, CoursePlatformFault::hang());
  QCoro::Task<void> timeline = controller->refreshTimeline();
  ASSERT_TRUE(waitUntil([this] { return platform.requestCount(kTimelineFunction) == 1; }));
  controller->beginSignOut();
  load(std::move(timeline));
  EXPECT_TRUE(controller->timeline().isEmpty());
  EXPECT_FALSE(controller->isTimelineLoading());
  EXPECT_EQ(controller->sessionMessage(), std::nullopt);
}

TEST_F(LernioDashboardTest, ContentsAreSortedBySectionNumber) {
  EXPECT_THROW(runTask(controller->fetchCourseContents(101)), MoodleApiException);
  signIn();
  platform.setCourseContents(7, CampusJson::array({{{"id", 3}, {"section", 2}, {"name", "b"}},
                                                    {{"id", 1}, {"section", 0}, {"name", "a"}},
                                                    {{"id", 2}, {"section", 2}, {"name", "c"}},
                                                    "not a section"}));
  const QList<MoodleSection> sections = runTask(controller->fetchCourseContents(7));
  ASSERT_EQ(sections.size(), 3);
  EXPECT_EQ(sections[0].name, QStringLiteral("a"));
  EXPECT_EQ(sections[1].name, QStringLiteral("b"));
  EXPECT_EQ(sections[2].name, QStringLiteral("c"));
  EXPECT_EQ(platform.lastFields(kContentsFunction).value(3).second, QStringLiteral("7"));
  // The demo course keeps the links on the host the client reached.
  const QList<MoodleSection> demo = runTask(controller->fetchCourseContents(101));
  ASSERT_GE(demo.size(), 2);
  EXPECT_TRUE(demo[1].modules[0].contents[0].fileUrl.startsWith(server.baseUrl().toString()));
}

TEST_F(LernioDashboardTest, ModuleReferences) {
  signIn();
  CampusJson courses = CampusJson::array({{{"id", 101}, {"fullname", "Programming"}, {"visible", 1}},
                                          {{"id", 102}, {"fullname", "Hidden"}, {"visible", 1}, {"hidden", true}},
                                          {{"id", 103}, {"visible", 1}},
                                          {{"id", 103}, {"visible", 1}}});
  platform.setAnswer(kCoursesFunction, courses);
  auto module = [](qint64 id, qint64 instance, const char* type, bool visible = true) {
    return CampusJson{{"id", id}, {"instance", instance}, {"modname", type}, {"uservisible", visible}};
  };
  platform.setCourseContents(101, CampusJson::array({{{"section", 1}, {"modules", {module(345, 67, "assign"),
                                                                                  module(346, 1, "page", false),
                                                                                  module(347, 2, "quiz")}}},
                                                     {{"section", 2}, {"modules", {module(347, 2, "quiz")}}}}));
  platform.setCourseContents(102, CampusJson::array({{{"modules", {module(1, 1, "page")}}}}));
  load(controller->loadEnrolledCourses());

  const auto [course, found] = runTask(controller->resolveModuleReference(QStringLiteral("m1:101:345:67:assign")));
  EXPECT_EQ(course.fullName, QStringLiteral("Programming"));
  EXPECT_EQ(found.id, 345);

  const QString invalid = QStringLiteral("Lernio 课程模块引用无效。");
  const QString stale = QStringLiteral("Lernio 课程模块引用已失效。");
  const struct {
    const char* reference;
    QString text;
  } cases[] = {
      {"m1:101:345:067:assign", invalid},
      {"m1:101:345:67:Assign", invalid},
      {"m1:102:1:1:page", stale},                   // the course is hidden
      {"m1:103:1:1:page", stale},                   // two courses with that id
      {"m1:104:1:1:page", stale},                   // not loaded
      {"m1:101:345:67:quiz", stale},                // the type differs
      {"m1:101:345:68:assign", stale},              // the instance differs
      {"m1:101:346:1:page", stale},                 // not visible to the user
      {"m1:101:347:2:quiz", stale},                 // listed twice
      {"m1:99999999999999999999:345:67:assign", stale},
  };
  for (const auto& c : cases) {
    try {
      runTask(controller->resolveModuleReference(QString::fromUtf8(c.reference)));
      ADD_FAILURE() << c.reference << " resolved";
    } catch (const MoodleApiException& error) {
      EXPECT_EQ(error.text(), c.text) << c.reference;
      EXPECT_FALSE(error.retryable());
    }
  }
}

TEST_F(LernioDashboardTest, WebSessionOfTheController) {
  auto failureOf = [this]() -> QString {
    try {
      runTask(controller->openLernioWebSession());
    } catch (const MoodleApiException& error) {
      EXPECT_FALSE(error.retryable());
      return error.text();
    }
    return QStringLiteral("<opened>");
  };
  // Nobody signed in and nothing stored; the silent re-login tried first invalidated the session caches.
  const int caches = controller->sessionCacheGeneration();
  EXPECT_EQ(failureOf(), QStringLiteral("请先登录后再加载官网页面。"));
  EXPECT_EQ(controller->sessionCacheGeneration(), caches + 1);

  signIn();
  const WebViewPolicy policy = runTask(controller->openLernioWebSession());
  EXPECT_EQ(policy.baseUrl, server.baseUrl().toString());
  ASSERT_EQ(policy.cookies.size(), 1);
  EXPECT_EQ(platform.lastFields(QStringLiteral("POST /login/index.php")).value(1).second, testing::kDemoUser);

  // The login changes while the web login runs: the web session is dropped.
  MoodleClient& client = controller->moodleClient();
  client.dropWebSession();
  const int webGeneration = client.webGeneration();
  // The generation moves when the login form's post reaches the site; the web login itself succeeds.
  QObject::connect(&server, &testing::FakeHttpsServer::requestReceived, controller.get(),
                   [this](const testing::FakeHttpRequest& request) {
                     if (request.method == "POST" && request.path == u"/login/index.php") controller->moveGeneration();
                   });
  QCoro::Task<WebViewPolicy> opening = controller->openLernioWebSession();
  try {
    runTask(std::move(opening));
    ADD_FAILURE() << "the web session opened";
  } catch (const MoodleApiException& error) {
    EXPECT_EQ(error.text(), QStringLiteral("登录状态已变化，请重新打开页面。"));
  }
  EXPECT_GT(client.webGeneration(), webGeneration);
  EXPECT_TRUE(client.cookieJar().cookies().isEmpty());

  controller->beginSignOut();
  EXPECT_EQ(failureOf(), QStringLiteral("退出登录处理中，请稍后重试。"));
}

class RecordingReminders final : public TimelineReminderSync {
 public:
  QCoro::Task<void> runTimelineReminderSync(QList<LernioActivityItem> items) override {
    synced.append(items.size());
    co_return;
  }
  QList<qsizetype> synced;
};

TEST_F(LernioDashboardTest, TimelineSyncsRemindersOnlyWhileSwitchedOn) {
  RecordingReminders reminders;
  SchoolSessionController::Services services;
  MoodleClient::Options options;
  options.baseUrl = server.baseUrl().toString();
  options.tls = testing::testTlsConfiguration();
  services.moodle = std::make_unique<MoodleClient>(options);
  services.reminders = &reminders;
  services.sleeper = &clock;
  SchoolSessionController session(std::move(services));
  const std::optional<MoodleLoginResult> result = runTask(
      [](SchoolSessionController& s) -> QCoro::Task<std::optional<MoodleLoginResult>> {
        MoodleLoginResult value = co_await loginWithRetry(s, s.generation(), testing::kDemoPassword, testing::kDemoUser);
        co_return value;
      }(session));
  session.setLoginRecord(testing::kDemoUser, std::make_shared<const MoodleLoginResult>(*result), testing::kDemoPassword);

  runTask(session.refreshTimeline());
  EXPECT_TRUE(reminders.synced.isEmpty());
  session.setDeadlineRemindersEnabled(true);
  runTask(session.refreshTimeline());
  EXPECT_EQ(reminders.synced, (QList<qsizetype>{3}));
  session.clearSessionState();
  EXPECT_FALSE(session.deadlineRemindersEnabled());
  EXPECT_TRUE(session.timeline().isEmpty());
}

}  // namespace
}  // namespace zota
