// Running confirmed actions against a real school session on the fake course platform, a real fixed
// schedule store and a real navigator: which checks refuse, which page each hand-off pushes with which
// values, when the panel closes, what the course platform is written, which toasts and outcomes follow,
// and that a sign-out during a wait ends the run without any of them.
#include "app/assistant/agent/actions/action_runner.h"

#include "app/assistant/service/assistant_write_summary.h"

#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/agent/actions/target_identities.h"
#include "app/assistant/service/mail_reference.h"
#include "app/base/async_latch.h"
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/lernio/activities/quiz_attempt.h"
#include "app/mail/access/pending_mail_mutation.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/ta_course_sync_store.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "testing/campus/fake_course_quizzes.h"
#include "testing/school_session_fixture.h"
#include "testing/wait_until.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zota {
namespace {

using T = AssistantActionType;
using testing::campus::CampusJson;

const QString kRunnerQuiz = QStringLiteral("m1:101:346:21:quiz");
const QString kRunnerChoice = QStringLiteral("m1:102:361:41:choice");
const QString kRunnerManualPage = QStringLiteral("m1:102:362:42:page");

// What a page was handed, as the test table's factory saw it.
struct Pushed {
  QString key;
  QString routeName;
  AssistantActionPreparation preparation;
  int documentIndex = -1;
  bool batchDownload = false;
  AssistantCourseFileScope fileScope = AssistantCourseFileScope::all;
  bool openFilePicker = false;
  QString targetId;
  QString userId;
};

struct Running {
  bool done = false;
  QString failure;  // empty when the run ended without an error
};

QCoro::Task<void> runAction(AssistantActionRunner* runner, AssistantAction action, bool confirmed,
                            std::shared_ptr<Running> running) {
  try {
    QCoro::Task<void> executing = runner->executeAction(std::move(action), confirmed);
    co_await std::move(executing);
  } catch (const Error& error) {
    running->failure = error.text();
  } catch (const std::exception& error) {
    running->failure = QStringLiteral("other: ") + QString::fromUtf8(error.what());
  }
  running->done = true;
}

TEST(ActionDestinationsTest, PlatformsKeysAndALaterRegistration) {
  const std::pair<const char*, std::optional<bool>> platforms[] = {
      {"android", true}, {"ios", true}, {"windows", false}, {"linux", false}, {"macos", false}, {"fuchsia", false},
      {"", std::nullopt}, {"Windows", std::nullopt}};
  for (const auto& [name, mobile] : platforms) EXPECT_EQ(isMobilePlatform(QString::fromLatin1(name)), mobile) << name;
  EXPECT_EQ(isMobilePlatform(currentPlatformName()), false);

  const auto keyOf = [](AssistantActionHandoffKind handoff, const QString& target) {
    AssistantActionPreparation preparation;
    preparation.handoffKind = handoff;
    preparation.action.targetId = target;
    return destinationKeyFor(preparation);
  };
  using H = AssistantActionHandoffKind;
  EXPECT_EQ(keyOf(H::campusPage, "schedule"), QString());  // the tab, no page
  EXPECT_EQ(keyOf(H::campusPage, "class_schedule"), "class_schedule");
  EXPECT_EQ(keyOf(H::campusPage, "gym"), std::nullopt);
  EXPECT_EQ(keyOf(H::qxLifeEntry, ""), "CampusLandmarksPage");
  EXPECT_EQ(keyOf(H::qxLifeEntry, "canteen"), "CampusLandmarkDetailPage");
  EXPECT_EQ(keyOf(H::mailAttachment, ""), "MailDetailPage");
  EXPECT_EQ(keyOf(H::lernioMutation, ""), QString());
  EXPECT_EQ(destinationRouteName("academic_calendar"), QString());
  EXPECT_EQ(destinationRouteName("ComposeMailPage"), "ComposeMailPage");

  AssistantActionDestinations table;
  QStringList built;
  table.registerDestination("CampusNavigationPage", [&](const AssistantDestinationRequest&) -> Route* {
    built.append("official map");
    return nullptr;
  });
  table.registerDestination("CampusNavigationPage", [&](const AssistantDestinationRequest&) -> Route* {
    built.append("navigation map");
    return nullptr;
  });
  EXPECT_EQ(table.build("CampusNavigationPage", {}), nullptr);
  EXPECT_EQ(table.build("CampusLandmarksPage", {}), nullptr);
  EXPECT_EQ(built, QStringList{"navigation map"});
  EXPECT_EQ(table.routeNames(), QStringList{"CampusNavigationPage"});
}

class ActionRunnerTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    assistantReminder = [this](QString body, Instant time, QString title,
                            std::function<bool()>) -> QCoro::Task<std::optional<QString>> {
      reminders.append(title + u'|' + body + u'|' + QString::number(time.time_since_epoch().count()));
      std::optional<QString> answer = reminderAnswer;
      co_return answer;
    };
    testing::SchoolSessionFixture::SetUp();
    signIn();
    testing::runTask(controller->loadEnrolledCourses());
    testing::runTask(controller->refreshTimeline());
    store = std::make_unique<FixedScheduleStore>(controller.get(), preferences);
    TaCourseCollection collection;
    collection.revision = 7;
    store->applyFixedScheduleSnapshot(collection);
    navigator.resize(800, 600);
    navigator.pushPage(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
    for (const char* key : {kAcademicCalendarDestination, kClassScheduleDestination, kLeaveApplicationDestination,
                            kDirectoryDestination, kOfficialWebDestination, kTimelineDetailDestination,
                            kCourseDetailDestination, kCampusNavigationDestination, kTaCourseManagerDestination,
                            kLandmarkDetailDestination, kLandmarksDestination})
      registerPage(QString::fromLatin1(key));
    destinations->registerDestination(QString::fromLatin1(kComposeMailDestination),
                                      [this](const AssistantDestinationRequest& request) -> Route* {
                                        ImapMailService* service = request.mailService;
                                        composeRecipients.append(request.preparation->recipient);
                                        pageReports.append(request.report);
                                        if (!composePage) return nullptr;
                                        Route* route = destinationRoute(new QLabel(QStringLiteral("compose")),
                                                                        QString::fromLatin1(kComposeMailDestination));
                                        // As the compose page does: the service is the page's once it is open.
                                        QObject::connect(route, &Route::completed, [service] { delete service; });
                                        return route;
                                      });
    runner = std::make_unique<AssistantActionRunner>(services());
  }

  void registerPage(const QString& key) {
    destinations->registerDestination(key, [this, key](const AssistantDestinationRequest& request) -> Route* {
      Pushed page;
      page.key = key;
      page.routeName = destinationRouteName(key);
      page.preparation = *request.preparation;
      page.documentIndex = request.documentIndex;
      page.batchDownload = request.batchDownload;
      page.fileScope = request.fileScope;
      page.openFilePicker = request.openFilePicker;
      page.targetId = request.targetId;
      page.userId = request.userId;
      pushed.append(page);
      pageReports.append(request.report);
      return destinationRoute(new QLabel(key), key);
    });
  }

  AssistantActionRunnerServices services() {
    AssistantActionRunnerServices services;
    services.navigator = [this]() -> Navigator* { return navigatorGone ? nullptr : &navigator; };
    services.closePanel = [this]() -> QCoro::Task<void> { return closePanel(this); };
    services.showToast = [this](QWidget* context, const QString& text, const QString& detail) {
      EXPECT_EQ(context, &navigator);
      toasts.append(text);
      toastDetails.append(detail);
    };
    services.recordOutcome = [this](const AssistantAction& action, const QString& code, const QString& detail) {
      EXPECT_EQ(action.sessionOwner, testing::kDemoUser);
      outcomes.append(code);
      outcomeDetails.append(detail);
    };
    services.destinations = destinations;
    services.pendingMailMutation = &pendingMail;
    services.shellNavigation = &shell;
    services.preparation.session = controller.get();
    services.preparation.fixedSchedule = store.get();
    services.preparation.clock = &clock;
    services.preparation.origins = OfficialWebOrigins{QUrl(QStringLiteral("https://mis.zota.edu.cn")),
                                                      QUrl(QStringLiteral("https://portal.zota.edu.cn")),
                                                      QStringLiteral("zota.edu.cn")};
    services.preparation.privacyOrigin = QUrl(QStringLiteral("https://app.qxlife.cn"));
    services.preparation.schoolMailDomain = QStringLiteral("mail.zota.edu.cn");
    services.preparation.mailCredentials = []() -> QCoro::Task<std::optional<MailCredentials>> {
      co_return mailCredentialsFor(u"2023010001", QStringLiteral("pw"));
    };
    services.preparation.mailServices = [this] {
      ++mailServicesMade;
      return std::make_unique<ImapMailService>();
    };
    services.preparation.loadCampusCatalog = [this]() -> QCoro::Task<std::optional<QStringList>> {
      co_return catalogLoads.isEmpty() ? QStringList{QStringLiteral("canteen")} : catalogLoads.takeFirst();
    };
    return services;
  }

  // Counts the closes; while `holdPanel` is set the close waits until it is released.
  static QCoro::Task<void> closePanel(ActionRunnerTest* test) {
    ++test->panelCloses;
    if (test->holdPanel) {
      const std::shared_ptr<detail::AsyncLatch> latch = test->panelLatch;
      co_await latch->wait();
    }
  }

  AssistantAction action(T type, const std::function<void(AssistantAction&)>& fill = {}) {
    AssistantAction action;
    action.type = type;
    action.requiresConfirmation = actionSpecFor(type).requiresConfirmation;
    action.sessionOwner = testing::kDemoUser;
    action.actionId = QStringLiteral("a-") + QString::number(int(type));
    action.expiresAt = clock.now() + std::chrono::minutes(20);
    if (fill) fill(action);
    return action;
  }

  std::shared_ptr<Running> start(const AssistantAction& action, std::optional<bool> confirmed = std::nullopt) {
    auto running = std::make_shared<Running>();
    tasks.push_back(runAction(runner.get(), action, confirmed.value_or(action.requiresConfirmation), running));
    return running;
  }

  // Runs the action to its end; pages it pushes are closed as soon as they are on top.
  Running run(const AssistantAction& action, std::optional<bool> confirmed = std::nullopt) {
    const std::shared_ptr<Running> running = start(action, confirmed);
    while (!running->done) {
      if (!testing::waitUntil([&] { return running->done || navigator.routes().size() > 1; }, std::chrono::seconds(20))) {
        ADD_FAILURE() << "the run neither ended nor opened a page";
        break;
      }
      if (navigator.routes().size() > 1) navigator.pop();
    }
    return *running;
  }

  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.json"))};
  std::unique_ptr<FixedScheduleStore> store;
  Navigator navigator;
  bool navigatorGone = false;
  ShellNavigationState shell;
  PendingMailMutation pendingMail;
  std::shared_ptr<AssistantActionDestinations> destinations = std::make_shared<AssistantActionDestinations>();
  std::unique_ptr<AssistantActionRunner> runner;
  std::vector<QCoro::Task<void>> tasks;
  QList<Pushed> pushed;
  QList<std::function<void(const QString&)>> pageReports;
  QStringList toasts;
  QStringList toastDetails;
  QStringList outcomes;
  QStringList outcomeDetails;
  QStringList reminders;
  std::optional<QString> reminderAnswer;
  int panelCloses = 0;
  int mailServicesMade = 0;
  QList<QStringList> catalogLoads;  // the campus catalog's entries, one list per load
  bool composePage = true;
  QStringList composeRecipients;
  bool holdPanel = false;
  std::shared_ptr<detail::AsyncLatch> panelLatch = std::make_shared<detail::AsyncLatch>();
};

TEST_F(ActionRunnerTest, TheChecksBeforeAnythingIsPrepared) {
  const auto choice = [](AssistantAction& a) {
    a.targetId = kRunnerChoice;
    a.targetIdentity = moduleTargetIdentity(kRunnerChoice);
    a.choiceOptionIds = {"413"};
  };
  struct Row {
    const char* name;
    AssistantAction action;
    std::optional<bool> confirmed;
    const char16_t* text;
    QStringList outcomes;
  } rows[] = {
      {"undeclared confirmation", action(T::submitLernioChoice, [&](auto& a) {
         choice(a);
         a.requiresConfirmation = false;
       }),
       false, u"Kiwo返回了未声明确认要求的操作，已阻止执行。", {}},
      {"not confirmed", action(T::submitLernioChoice, choice), false, u"该操作必须先由用户确认。", {}},
      // Refused while preparing: the run's failure.
      {"expired", action(T::openAppTab, [&](auto& a) {
         a.targetId = "mail";
         a.expiresAt = clock.now();
       }),
       std::nullopt, u"这个Kiwo操作已过期，请重新询问。", {"failed"}},
      {"eCard on the desktop", action(T::openCampusPage, [](auto& a) { a.targetId = "ecard"; }), std::nullopt,
       u"eCard仅在手机和平板提供。", {"failed"}},
      {"reminder 30 s ahead", action(T::scheduleNotification, [&](auto& a) {
         a.notificationTitle = "Lab";
         a.notificationBody = "Bring the laptop";
         a.notificationAt = clock.now() + std::chrono::seconds(30);
       }),
       std::nullopt, u"提醒时间必须至少晚于现在 1 分钟。", {"failed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    outcomes.clear();
    const Running ran = run(row.action, row.confirmed);
    EXPECT_EQ(ran.failure, QString::fromUtf16(row.text));
    EXPECT_EQ(outcomes, row.outcomes);
  }
  EXPECT_EQ(panelCloses, 0);
  EXPECT_TRUE(pushed.isEmpty());
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_TRUE(reminders.isEmpty());
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_choice_submit_choice_response")), 0);

  // Without a navigator nothing is even prepared.
  navigatorGone = true;
  const int before = server.requestCount();
  EXPECT_EQ(run(action(T::openCourse, [](auto& a) { a.targetId = "101"; })).failure, "当前页面暂时无法执行该操作。");
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(ActionRunnerTest, EachHandOffPushesItsPageWithItsValues) {
  const MoodleCourse* course = nullptr;
  for (const MoodleCourse& candidate : controller->courses())
    if (candidate.id == 101) course = &candidate;
  ASSERT_TRUE(course);
  const QString courseIdentity = courseTargetIdentity(*course);
  struct Row {
    const char* name;
    AssistantAction action;
    QString key;        // the page pushed
    QString routeName;  // its route's name
    QStringList outcomes;
    std::function<void(const Pushed&)> check;
  } rows[] = {
      {"academic calendar", action(T::openCampusPage, [](auto& a) { a.targetId = "academic_calendar"; }),
       "academic_calendar", "", {"opened"}, [](const Pushed& p) { EXPECT_EQ(p.documentIndex, 0); }},
      {"class schedule", action(T::openCampusPage, [](auto& a) { a.targetId = "class_schedule"; }), "class_schedule", "",
       {"opened"}, [](const Pushed& p) { EXPECT_EQ(p.documentIndex, 1); }},
      {"leave", action(T::openCampusPage, [](auto& a) { a.targetId = "leave"; }), "leave", "", {"opened"}, {}},
      {"directory", action(T::openDirectoryEntry, [](auto& a) { a.targetId = "student-affairs"; }), "CampusDirectoryPage",
       "CampusDirectoryPage", {"opened"}, [](const Pushed& p) { EXPECT_EQ(p.targetId, "student-affairs"); }},
      {"life entry", action(T::openQxLifeEntry, [](auto& a) { a.targetId = "canteen"; }), "CampusLandmarkDetailPage",
       "CampusLandmarkDetailPage", {"opened"},
       [](const Pushed& p) {
         EXPECT_EQ(p.targetId, "canteen");
         EXPECT_EQ(p.userId, testing::kDemoUser);
       }},
      {"life hub", action(T::openQxLifeEntry), "CampusLandmarksPage", "CampusLandmarksPage", {"opened"},
       [](const Pushed& p) {
         EXPECT_EQ(p.targetId, "");
         EXPECT_EQ(p.userId, testing::kDemoUser);
       }},
      {"portal", action(T::openOfficialSystem, [](auto& a) { a.targetId = "portal"; }), "OfficialWebPage",
       "OfficialWebPage", {},
       [](const Pushed& p) {
         EXPECT_EQ(p.preparation.pageUrl.host(), "portal.zota.edu.cn");
         EXPECT_EQ(p.preparation.pageTitle, "ZOTA Portal");
       }},
      {"course", action(T::openCourse, [&](auto& a) {
         a.targetId = "101";
         a.targetIdentity = courseIdentity;
       }),
       "CourseDetailPage", "CourseDetailPage", {},
       [](const Pushed& p) {
         EXPECT_FALSE(p.batchDownload);
         EXPECT_EQ(p.preparation.course->id, 101);
       }},
      {"batch download", action(T::batchDownloadCourseFiles, [&](auto& a) {
         a.targetId = "101";
         a.targetIdentity = courseIdentity;
         a.courseFileScope = AssistantCourseFileScope::documents;
       }),
       "CourseDetailPage", "CourseDetailPage", {},
       [](const Pushed& p) {
         EXPECT_TRUE(p.batchDownload);
         EXPECT_EQ(p.fileScope, AssistantCourseFileScope::documents);
       }},
      {"campus place", action(T::showCampusPlace, [](auto& a) { a.placeQuery = " 图书馆 "; }), "CampusNavigationPage",
       "CampusNavigationPage", {}, [](const Pushed& p) { EXPECT_EQ(p.preparation.placeQuery, "图书馆"); }},
      {"fixed schedules", action(T::openTaCourseManager), "TaCourseManagerPage", "TaCourseManagerPage", {},
       [](const Pushed& p) { EXPECT_EQ(p.preparation.taIntent->reference, taCollectionReference(7)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pushed.clear();
    outcomes.clear();
    panelCloses = 0;
    const std::shared_ptr<Running> running = start(row.action);
    ASSERT_TRUE(testing::waitUntil([&] { return running->done || navigator.routes().size() > 1; }));
    ASSERT_EQ(pushed.size(), 1) << running->failure.toStdString();
    EXPECT_EQ(pushed[0].key, row.key);
    EXPECT_EQ(navigator.currentRoute()->name(), row.routeName);
    EXPECT_EQ(panelCloses, 1);  // before the page
    if (row.check) row.check(pushed[0]);
    navigator.pop();
    ASSERT_TRUE(testing::waitUntil([&] { return running->done; }));
    EXPECT_EQ(running->failure, "");
    EXPECT_EQ(outcomes, row.outcomes);
  }

  // The pages that wait report their outcome once they are closed; the directory and life entries at once.
  outcomes.clear();
  const std::shared_ptr<Running> calendar = start(action(T::openCampusPage, [](auto& a) { a.targetId = "leave"; }));
  ASSERT_TRUE(testing::waitUntil([&] { return navigator.routes().size() > 1; }));
  EXPECT_TRUE(outcomes.isEmpty());
  navigator.pop();
  ASSERT_TRUE(testing::waitUntil([&] { return calendar->done; }));
  EXPECT_EQ(outcomes, QStringList{"opened"});
  outcomes.clear();
  const std::shared_ptr<Running> directory = start(action(T::openDirectoryEntry, [](auto& a) { a.targetId = "library"; }));
  ASSERT_TRUE(testing::waitUntil([&] { return directory->done; }));
  EXPECT_EQ(navigator.routes().size(), 2);
  EXPECT_EQ(outcomes, QStringList{"opened"});
  navigator.pop();
}

TEST_F(ActionRunnerTest, TabsTheTimetableAndMailChangesGoToTheShell) {
  const Running tab = run(action(T::openAppTab, [](auto& a) { a.targetId = "lernio"; }));
  EXPECT_EQ(tab.failure, "");
  EXPECT_EQ(shell.selectedTab(), AppTab::lernio);
  EXPECT_TRUE(outcomes.isEmpty());  // a tab reports nothing

  const Running timetable = run(action(T::openCampusPage, [](auto& a) {
    a.targetId = "schedule";
    a.scheduleDate = "2025-02-28";
    a.scheduleView = "vertical";
  }));
  EXPECT_EQ(timetable.failure, "");
  EXPECT_EQ(shell.selectedTab(), AppTab::schedule);
  ASSERT_TRUE(shell.scheduleOpenRequest());
  EXPECT_EQ(shell.scheduleOpenRequest()->date, QDate(2025, 2, 28));
  EXPECT_EQ(shell.scheduleOpenRequest()->layout, "vertical");
  EXPECT_EQ(outcomes, QStringList{"opened"});

  outcomes.clear();
  const Running remove = run(action(T::deleteMail, [](auto& a) {
    a.mailFolder = "inbox";
    a.mailUid = 4;
    a.mailboxUidValidity = 8;
    a.targetIdentity = mailReferenceHash(MailFolder::inbox, 4, 8);
  }));
  EXPECT_EQ(remove.failure, "");
  ASSERT_TRUE(pendingMail.pending());
  EXPECT_EQ(pendingMail.pending()->kind, AssistantMailMutationKind::remove);
  EXPECT_EQ(pendingMail.pending()->uid, 4);
  EXPECT_EQ(shell.selectedTab(), AppTab::mail);
  EXPECT_EQ(panelCloses, 3);
  EXPECT_TRUE(outcomes.isEmpty());
  EXPECT_TRUE(pushed.isEmpty());
}

TEST_F(ActionRunnerTest, ALifeEntryWithdrawnAfterThePreparationOpensNothing) {
  catalogLoads = {{"canteen", "shuttle-bus"}, {"shuttle-bus"}};
  const Running ran = run(action(T::openQxLifeEntry, [](auto& a) { a.targetId = "canteen"; }));
  EXPECT_EQ(ran.failure, "该条目已更新或下架，请重新询问Kiwo。");
  EXPECT_TRUE(pushed.isEmpty());
  EXPECT_EQ(outcomes, QStringList{"failed"});
}

TEST_F(ActionRunnerTest, APageThatIsNotRegisteredFailsBeforeAnyChange) {
  // A registered page opens; with an empty table the same run is refused.
  const Running ran = run(action(T::openQxLifeEntry, [](auto& a) { a.targetId = "canteen"; }));
  EXPECT_EQ(ran.failure, "");  // the detail page is registered
  navigator.pop();
  pushed.clear();
  outcomes.clear();
  panelCloses = 0;
  AssistantActionRunnerServices without = services();
  auto table = std::make_shared<AssistantActionDestinations>();
  without.destinations = table;
  runner = std::make_unique<AssistantActionRunner>(without);
  const Running refused = run(action(T::openCampusPage, [](auto& a) { a.targetId = "academic_calendar"; }));
  EXPECT_EQ(refused.failure, "当前页面暂时无法执行该操作。");
  EXPECT_EQ(outcomes, QStringList{"failed"});
  EXPECT_EQ(panelCloses, 0);
  EXPECT_EQ(navigator.routes().size(), 1);
}

TEST_F(ActionRunnerTest, ThePressWritesCompletionChoiceAndReminderAtOnce) {
  const Running completion = run(action(T::setLernioCompletion, [](auto& a) {
    a.targetId = kRunnerManualPage;
    a.targetIdentity = moduleTargetIdentity(kRunnerManualPage);
    a.lernioCompleted = true;
  }));
  EXPECT_EQ(completion.failure, "");
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_completion_update_activity_completion_status_manually")), 1);
  bool completed = false;
  for (const CampusJson& status : platform.completionStatuses(102)) {
    if (status.value("cmid", 0) == 362) completed = status.value("state", 0) == 1;
  }
  EXPECT_TRUE(completed);

  const Running choice = run(action(T::submitLernioChoice, [](auto& a) {
    a.targetId = kRunnerChoice;
    a.targetIdentity = moduleTargetIdentity(kRunnerChoice);
    a.choiceOptionIds = {"413"};
  }));
  EXPECT_EQ(choice.failure, "");
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_choice_submit_choice_response")), 1);

  const Instant at = clock.now() + std::chrono::minutes(10);
  const Running reminder = run(action(T::scheduleNotification, [&](auto& a) {
    a.notificationTitle = "Lab";
    a.notificationBody = "Bring the laptop";
    a.notificationAt = at;
  }));
  EXPECT_EQ(reminder.failure, "");
  EXPECT_EQ(reminders, QStringList{"Lab|Bring the laptop|" + QString::number(at.time_since_epoch().count())});

  // The toast and the outcome repeat what was written: the module, the option's text, the campus time.
  EXPECT_EQ(toasts, (QStringList{"已标记为完成", "Choice 已提交", "提醒已设置"}));
  const QString when = campusMinuteText(at) + QStringLiteral(" · Lab");
  EXPECT_EQ(toastDetails, (QStringList{"课程须知", "Friday 16:00", when}));
  EXPECT_EQ(outcomes, (QStringList{"completion_set", "choice_submitted", "reminder_scheduled"}));
  EXPECT_EQ(outcomeDetails, (QStringList{"课程须知", "Friday 16:00", when}));
  EXPECT_EQ(panelCloses, 0);  // the panel stays open for writes and reminders

  // A reminder the reminder service refuses shows its text and adds "failed".
  toasts.clear();
  outcomes.clear();
  reminderAnswer = QStringLiteral("提醒设置失败，请稍后重试。");
  const Running refused = run(action(T::scheduleNotification, [&](auto& a) {
    a.notificationTitle = "Lab";
    a.notificationBody = "Again";
    a.notificationAt = at;
  }));
  EXPECT_EQ(refused.failure, "提醒设置失败，请稍后重试。");
  EXPECT_EQ(outcomes, QStringList{"failed"});
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ActionRunnerTest, AOnePressWriteWhoseTitleContradictsItsPayloadIsRefusedBeforeAnyWrite) {
  const Instant at = clock.now() + std::chrono::hours(3);
  const qint64 hour = std::chrono::duration_cast<std::chrono::hours>(campusTimeOfDayOf(at)).count();
  const QString other = QString::number((hour + 2) % 24) + QStringLiteral(":00");
  struct Row {
    const char* name;
    AssistantAction action;
  };
  const Row rows[] = {
      {"done titled, undone written", action(T::setLernioCompletion, [](auto& a) {
         a.title = "标记为完成";
         a.targetId = kRunnerManualPage;
         a.targetIdentity = moduleTargetIdentity(kRunnerManualPage);
         a.lernioCompleted = false;
       })},
      {"undone titled, done written", action(T::setLernioCompletion, [](auto& a) {
         a.title = "Mark as not done";
         a.targetId = kRunnerManualPage;
         a.targetIdentity = moduleTargetIdentity(kRunnerManualPage);
         a.lernioCompleted = true;
       })},
      {"another option's time", action(T::submitLernioChoice, [](auto& a) {
         a.title = "选择周四 10:00";
         a.targetId = kRunnerChoice;
         a.targetIdentity = moduleTargetIdentity(kRunnerChoice);
         a.choiceOptionIds = {"413"};
       })},
      {"another reminder time", action(T::scheduleNotification, [&](auto& a) {
         a.title = other + QStringLiteral(" 提醒我");  // an exact time that is not the reminder's
         a.notificationTitle = "Lab";
         a.notificationBody = "Bring the laptop";
         a.notificationAt = at;
       })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    outcomes.clear();
    const Running ran = run(row.action);
    EXPECT_EQ(ran.failure, "按钮上的说明与Kiwo准备写入的内容不一致，已阻止执行。");
    EXPECT_EQ(outcomes, QStringList{"failed"});
  }
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_completion_update_activity_completion_status_manually")), 0);
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_choice_submit_choice_response")), 0);
  EXPECT_TRUE(reminders.isEmpty());
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ActionRunnerTest, AWriteTheSiteRefusesShowsItsErrorAndReportsFailed) {
  platform.setHandler(QStringLiteral("mod_choice_submit_choice_response"), [](const testing::campus::FormFieldList&) -> CampusJson {
    throw testing::campus::FakeCoursePlatformError{"moodle_exception", "expired", "This choice is closed."};
  });
  const Running ran = run(action(T::submitLernioChoice, [](auto& a) {
    a.targetId = kRunnerChoice;
    a.targetIdentity = moduleTargetIdentity(kRunnerChoice);
    a.choiceOptionIds = {"413"};
  }));
  EXPECT_FALSE(ran.failure.isEmpty());
  EXPECT_EQ(outcomes, QStringList{"failed"});
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ActionRunnerTest, QuizAttemptsStartAndSaveThroughTheRunner) {
  const auto quiz = [&](T type, QList<AssistantQuizResponse> responses, std::optional<qint64> attempt) {
    return action(type, [&](auto& a) {
      a.targetId = kRunnerQuiz;
      a.targetIdentity = moduleTargetIdentity(kRunnerQuiz);
      a.quizResponses = responses;
      a.quizAttemptId = attempt;
    });
  };
  const Running started = run(quiz(T::startQuizAttempt, {}, std::nullopt));
  EXPECT_EQ(started.failure, "");
  ASSERT_EQ(platform.quizzes().attempts().size(), 1u);
  const qint64 attempt = platform.quizzes().attempts()[0].value("id", qint64(0));
  const QString q = QStringLiteral("q") + QString::number(attempt + 90000);
  const Running saved = run(quiz(T::saveQuizAnswers, {{1, q + ":1_answer", "0"}, {3, q + ":3_answer", "const"}}, attempt));
  EXPECT_EQ(saved.failure, "");
  const CampusJson& responses = platform.quizzes().attempts()[0]["_responses"];
  EXPECT_EQ(responses.value((q + ":3_answer").toStdString(), ""), "const");
  EXPECT_EQ(platform.quizzes().attempts()[0].value("state", ""), "inprogress");  // saved, not handed in
  EXPECT_EQ(toasts, (QStringList{"Quiz 已开始，可继续让Kiwo读取题目", "Quiz 答案已保存，尚未交卷"}));
  EXPECT_TRUE(outcomes.isEmpty());
}

TEST_F(ActionRunnerTest, TheComposePageReportsItsOutcomeAndAClosedPageIsCancelledOnce) {
  const AssistantAction mail = action(T::composeEmail, [](auto& a) {
    a.recipient = " Wang@mail.zota.edu.cn ";
    a.subject = "Lab 1";
    a.body = "Hello";
  });
  struct Row {
    const char* name;
    QStringList reports;  // what the page reports before it is closed
    bool signOut;         // the session ends while the page is open
    QStringList outcomes;
  } rows[] = {
      {"closed without sending", {}, false, {"cancelled"}},
      {"sent", {"sent"}, false, {"sent"}},
      {"draft saved", {"draft_saved"}, false, {"draft_saved"}},
      {"signed out meanwhile", {}, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    outcomes.clear();
    const std::shared_ptr<Running> running = start(mail);
    ASSERT_TRUE(testing::waitUntil([&] { return running->done || navigator.routes().size() > 1; }));
    ASSERT_EQ(navigator.currentRoute()->name(), "ComposeMailPage") << running->failure.toStdString();
    EXPECT_EQ(composeRecipients.last(), "wang@mail.zota.edu.cn");
    for (const QString& code : row.reports) pageReports.last()(code);
    if (row.signOut) controller->beginSignOut();
    navigator.pop();
    ASSERT_TRUE(testing::waitUntil([&] { return running->done; }));
    EXPECT_EQ(running->failure, "");
    EXPECT_EQ(outcomes, row.outcomes);
    if (row.signOut) {
      controller->endSignOut();
      signIn();
    }
  }
  EXPECT_EQ(mailServicesMade, 4);  // one per run
  EXPECT_EQ(panelCloses, 4);

  // No compose page: the run's service is closed by the runner and the run fails.
  composePage = false;
  outcomes.clear();
  EXPECT_EQ(run(mail).failure, "当前页面暂时无法执行该操作。");
  EXPECT_EQ(outcomes, QStringList{"failed"});
  EXPECT_EQ(mailServicesMade, 5);
}

TEST_F(ActionRunnerTest, ASignOutDuringAWaitEndsTheRunWithoutAWord) {
  // While the panel closes.
  holdPanel = true;
  const std::shared_ptr<Running> page = start(action(T::openCampusPage, [](auto& a) { a.targetId = "leave"; }));
  ASSERT_TRUE(testing::waitUntil([&] { return panelCloses == 1; }));
  controller->beginSignOut();
  panelLatch->open();
  ASSERT_TRUE(testing::waitUntil([&] { return page->done; }));
  EXPECT_EQ(page->failure, "");
  EXPECT_TRUE(pushed.isEmpty());
  EXPECT_TRUE(outcomes.isEmpty());
  controller->endSignOut();
  signIn();
  testing::runTask(controller->loadEnrolledCourses());
  holdPanel = false;

  // While a page is open: its close reports nothing.
  const std::shared_ptr<Running> open = start(action(T::openCampusPage, [](auto& a) { a.targetId = "leave"; }));
  ASSERT_TRUE(testing::waitUntil([&] { return navigator.routes().size() > 1; }));
  controller->beginSignOut();
  navigator.pop();
  ASSERT_TRUE(testing::waitUntil([&] { return open->done; }));
  EXPECT_TRUE(outcomes.isEmpty());
  // A page's own report after the sign-out is not forwarded either.
  pageReports.last()(QStringLiteral("assignment_submitted"));
  EXPECT_TRUE(outcomes.isEmpty());
  controller->endSignOut();
  signIn();
  testing::runTask(controller->loadEnrolledCourses());

  // While the course platform writes: no toast, no outcome, no error.
  server.setAnswerDelay(std::chrono::milliseconds(150));
  const int before = platform.requestCount(QStringLiteral("core_completion_update_activity_completion_status_manually"));
  const std::shared_ptr<Running> write = start(action(T::setLernioCompletion, [](auto& a) {
    a.targetId = kRunnerManualPage;
    a.targetIdentity = moduleTargetIdentity(kRunnerManualPage);
    a.lernioCompleted = false;
  }));
  ASSERT_TRUE(testing::waitUntil([&] {
    return write->done ||
           platform.requestCount(QStringLiteral("core_completion_update_activity_completion_status_manually")) > before;
  }));
  controller->beginSignOut();
  ASSERT_TRUE(testing::waitUntil([&] { return write->done; }, std::chrono::seconds(20)));
  server.setAnswerDelay(std::chrono::milliseconds(0));
  EXPECT_EQ(write->failure, "");
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_TRUE(outcomes.isEmpty());
}

}  // namespace
}  // namespace zota
