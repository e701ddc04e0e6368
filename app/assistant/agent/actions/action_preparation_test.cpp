// Preparing actions against a real school session on the fake course platform and a real fixed schedule
// store: what is ready with which hand-off and values, what is refused with which text, and what turns
// stale when the session ends during a read.
#include "app/assistant/agent/actions/action_preparation.h"

#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/agent/actions/target_identities.h"
#include "app/assistant/service/mail_reference.h"
#include "app/base/preferences_store.h"
#include "app/lernio/activities/quiz_attempt.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/ta_course_sync_store.h"
#include "app/ui/text/mail_date_format.h"
#include "testing/campus/fake_course_quizzes.h"
#include "testing/school_session_fixture.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

#include <functional>

namespace zota {
namespace {

using T = AssistantActionType;
using H = AssistantActionHandoffKind;
using Status = AssistantActionPreparationStatus;
using testing::campus::CampusJson;

const QString kAssignment = QStringLiteral("m1:101:345:11:assign");
const QString kQuiz = QStringLiteral("m1:101:346:21:quiz");
const QString kChoice = QStringLiteral("m1:102:361:41:choice");
const QString kManualPage = QStringLiteral("m1:102:362:42:page");

struct Prepared {
  std::optional<AssistantActionPreparation> preparation;
  QString failure;  // empty when prepared
};

class ActionPreparationTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    testing::SchoolSessionFixture::SetUp();
    signIn();
    testing::runTask(controller->loadEnrolledCourses());
    testing::runTask(controller->refreshTimeline());
    store = std::make_unique<FixedScheduleStore>(controller.get(), preferences);
    TaCourseCollection collection;
    collection.revision = 7;
    collection.entries = {storedEntry()};
    store->applyFixedScheduleSnapshot(collection);
  }

  static FixedScheduleEntry storedEntry() {
    FixedScheduleEntry entry;
    entry.id = QStringLiteral("e1");
    entry.title = QStringLiteral("Office hours");
    entry.weekday = 2;
    entry.startMinutes = 600;
    entry.endMinutes = 690;
    entry.revision = 3;
    entry.activeWeekStarts = QList<QDate>{QDate(2026, 9, 7)};
    return entry;
  }

  AssistantActionRunnerContext context() {
    AssistantActionRunnerContext context;
    context.session = controller.get();
    context.fixedSchedule = store.get();
    context.clock = &clock;
    context.origins = OfficialWebOrigins{QUrl(QStringLiteral("https://mis.zota.edu.cn")),
                                         QUrl(QStringLiteral("https://portal.zota.edu.cn")), QStringLiteral("zota.edu.cn")};
    context.privacyOrigin = QUrl(QStringLiteral("https://app.qxlife.cn"));
    context.schoolMailDomain = QStringLiteral("mail.zota.edu.cn");
    context.loadCampusCatalog = [this]() -> QCoro::Task<std::optional<QStringList>> { co_return lifeEntries; };
    return context;
  }

  // As the binding leaves it: owned by the signed-in user, 20 minutes to live, confirmed where its kind
  // asks for it.
  AssistantAction action(T type, const std::function<void(AssistantAction&)>& fill = {}) {
    AssistantAction action;
    action.type = type;
    action.requiresConfirmation = actionSpecFor(type).requiresConfirmation;
    action.sessionOwner = testing::kDemoUser;
    action.expiresAt = clock.now() + std::chrono::minutes(20);
    if (fill) fill(action);
    return action;
  }

  Prepared prepare(const AssistantAction& action) {
    std::exception_ptr failure;
    std::optional<AssistantActionPreparation> preparation = runWithClock(prepareAction(context(), action), failure);
    if (!failure) return {preparation, {}};
    try {
      std::rethrow_exception(failure);
    } catch (const Error& error) {
      return {std::nullopt, error.text()};
    } catch (const std::exception& error) {
      return {std::nullopt, QStringLiteral("other: ") + QString::fromUtf8(error.what())};
    }
  }

  // The preparation, failing the test when it was refused.
  AssistantActionPreparation ready(const AssistantAction& action) {
    Prepared prepared = prepare(action);
    EXPECT_TRUE(prepared.failure.isEmpty()) << prepared.failure.toStdString();
    return prepared.preparation.value_or(AssistantActionPreparation{});
  }

  const LernioActivityItem& timelineItem(qint64 id) {
    for (const LernioActivityItem& item : controller->timeline()) {
      if (item.id == id) return item;
    }
    throw std::runtime_error("no such timeline item");
  }

  const MoodleCourse& course(qint64 id) {
    for (const MoodleCourse& course : controller->courses()) {
      if (course.id == id) return course;
    }
    throw std::runtime_error("no such course");
  }

  void taDraft(AssistantAction& action) {
    action.taTitle = QStringLiteral("  Lab duty  ");
    action.taLocation = QStringLiteral("B-201");
    action.taWeekday = 3;
    action.taStartMinutes = 840;
    action.taEndMinutes = 930;
    action.taRepeatType = QStringLiteral("weekly");
    action.taExpectedCollectionRevision = 7;
  }

  // Prepares the action and signs out once the course platform has received `request` requests of it (0:
  // right away when the preparation calls `signOutNow`).
  Prepared prepareSigningOutAt(const AssistantAction& action, int request) {
    server.setAnswerDelay(std::chrono::milliseconds(60));
    const int before = server.requestCount();
    bool done = false;
    Prepared prepared;
    auto running = [&]() -> QCoro::Task<void> {
      try {
        QCoro::Task<AssistantActionPreparation> preparing = prepareAction(context(), action);
        prepared.preparation = co_await std::move(preparing);
      } catch (const Error& error) {
        prepared.failure = error.text();
      }
      done = true;
    };
    QCoro::Task<void> task = running();
    EXPECT_TRUE(testing::waitUntil([&] { return done || server.requestCount() >= before + request; }));
    if (!done) controller->beginSignOut();
    EXPECT_TRUE(testing::waitUntil([&] { return done; }, std::chrono::seconds(20)));
    server.setAnswerDelay(std::chrono::milliseconds(0));
    return prepared;
  }

  void signInAgain() {
    controller->endSignOut();
    signIn();
    testing::runTask(controller->loadEnrolledCourses());
  }

  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.json"))};
  std::unique_ptr<FixedScheduleStore> store;
  std::optional<QStringList> lifeEntries = QStringList{QStringLiteral("canteen"), QStringLiteral("shuttle-bus")};
};

TEST_F(ActionPreparationTest, RefusalsAndTheirTexts) {
  const QString module = moduleTargetIdentity(kAssignment);
  struct Row {
    const char* name;
    AssistantAction action;
    const char16_t* text;
  } rows[] = {
      {"undeclared confirmation", action(T::deleteMail, [](auto& a) { a.requiresConfirmation = false; }),
       u"Kiwo返回了未声明确认要求的操作，已阻止执行。"},
      {"expired", action(T::openAppTab, [&](auto& a) { a.expiresAt = clock.now(); }), u"这个Kiwo操作已过期，请重新询问。"},
      {"another account", action(T::openAppTab, [](auto& a) { a.sessionOwner = "2023019999"; }),
       u"这个Kiwo操作不属于当前登录账号，已阻止执行。"},
      {"no owner", action(T::openAppTab, [](auto& a) { a.sessionOwner = " "; }), u"这个Kiwo操作不属于当前登录账号，已阻止执行。"},
      {"page off the school", action(T::openPage, [](auto& a) { a.url = "https://evil.example.com/login"; }),
       u"Kiwo返回的页面需为 ZOTA 官方 HTTPS 页面。"},
      {"page with user info", action(T::openPage, [](auto& a) { a.url = "https://student@www.zota.edu.cn/"; }),
       u"Kiwo返回的页面需为 ZOTA 官方 HTTPS 页面。"},
      {"course gone", action(T::openCourse, [](auto& a) { a.targetId = "999"; }), u"没有找到对应课程。"},
      {"course changed", action(T::openCourse, [](auto& a) {
         a.targetId = "101";
         a.targetIdentity = "old";
       }),
       u"这个课程引用已更新，请刷新后重试。"},
      {"mail rebuilt", action(T::openMail, [](auto& a) {
         a.mailFolder = "inbox";
         a.mailUid = 4;
         a.mailboxUidValidity = 8;
         a.targetIdentity = mailReferenceHash(MailFolder::inbox, 4, 7);
       }),
       u"邮件引用已失效，请刷新邮箱后重试。"},
      {"attachment without part", action(T::downloadAttachment, [](auto& a) {
         a.mailFolder = "inbox";
         a.mailUid = 4;
         a.mailboxUidValidity = 8;
         a.attachmentName = "a.pdf";
       }),
       u"附件引用不完整，请重新打开邮件后再试。"},
      {"attachment changed", action(T::downloadAttachment, [](auto& a) {
         a.mailFolder = "inbox";
         a.mailUid = 4;
         a.mailboxUidValidity = 8;
         a.mailPartId = "2";
         a.attachmentName = "a.pdf";
         a.targetIdentity = attachmentTargetIdentity(MailFolder::inbox, 4, 8, "3");
       }),
       u"附件引用已失效，请重新打开邮件后再试。"},
      {"restore from the inbox", action(T::restoreMail, [](auto& a) {
         a.mailFolder = "inbox";
         a.mailUid = 4;
         a.mailboxUidValidity = 8;
         a.targetIdentity = mailReferenceHash(MailFolder::inbox, 4, 8);
       }),
       u"只有已删除邮箱中的邮件可以恢复。"},
      {"delete for good", action(T::deleteMail, [](auto& a) {
         a.mailFolder = "trash";
         a.mailUid = 4;
         a.mailboxUidValidity = 8;
         a.targetIdentity = mailReferenceHash(MailFolder::trash, 4, 8);
       }),
       u"Kiwo不能请求永久删除已删除邮箱中的邮件。"},
      {"new mail outside the school", action(T::composeEmail, [](auto& a) {
         a.recipient = "someone@gmail.com";
         a.subject = "Hi";
         a.body = "Hello";
       }),
       u"邮件收件人需使用有效的 ZOTA 官方邮箱。"},
      {"new mail to a look-alike domain", action(T::composeEmail, [](auto& a) {
         a.recipient = "wang@evilmail.zota.edu.cn.example.com";
         a.subject = "Hi";
         a.body = "Hello";
       }),
       u"邮件收件人需使用有效的 ZOTA 官方邮箱。"},
      {"mail without body", action(T::composeEmail, [](auto& a) {
         a.recipient = "wang@mail.zota.edu.cn";
         a.subject = "Hi";
       }),
       u"邮件主题和正文不能为空。"},
      {"no place", action(T::showCampusPlace, [](auto& a) { a.placeQuery = "  "; }), u"Kiwo没有提供要打开的校园地点。"},
      {"tab unknown", action(T::openAppTab, [](auto& a) { a.targetId = "settings"; }), u"Kiwo返回了无效的应用页面。"},
      {"directory with url", action(T::openDirectoryEntry, [](auto& a) {
         a.targetId = "teachers";
         a.url = "https://www.zota.edu.cn";
       }),
       u"政教目录参数无效。"},
      {"system unknown", action(T::openOfficialSystem, [](auto& a) { a.targetId = "library"; }), u"Kiwo返回了无效的学校系统。"},
      {"life entry gone", action(T::openQxLifeEntry, [](auto& a) { a.targetId = "gym"; }), u"该条目已更新或下架，请重新询问Kiwo。"},
      {"life entry bad id", action(T::openQxLifeEntry, [](auto& a) { a.targetId = "Gym"; }), u"QX生活条目参数无效。"},
      {"life entry with a line break", action(T::openQxLifeEntry, [](auto& a) { a.targetId = "canteen\n"; }),
       u"QX生活条目参数无效。"},
      {"campus page confirmed", action(T::openCampusPage, [](auto& a) {
         a.targetId = "leave";
         a.requiresConfirmation = true;
       }),
       u"校园页面参数无效。"},
      {"campus page with a date", action(T::openCampusPage, [](auto& a) {
         a.targetId = "leave";
         a.scheduleDate = "2025-02-28";
       }),
       u"该页面不接受课表参数。"},
      {"timetable on 30 February", action(T::openCampusPage, [](auto& a) {
         a.targetId = "schedule";
         a.scheduleDate = "2025-02-30";
       }),
       u"课表日期无效。"},
      {"timeline item gone", action(T::openAssignment, [](auto& a) { a.targetId = "999"; }), u"没有找到对应的 DDL 或作业。"},
      {"timeline item changed", action(T::openAssignment, [](auto& a) {
         a.targetId = "501";
         a.targetIdentity = "old";
       }),
       u"这个 DDL 或作业已更新，请刷新后重试。"},
      {"module identity changed", action(T::openAssignment, [](auto& a) {
         a.targetId = kAssignment;
         a.targetIdentity = moduleTargetIdentity("m1:101:345:12:assign");
       }),
       u"这个 Lernio 模块已更新，请重新读取后重试。"},
      {"module gone", action(T::openAssignment, [](auto& a) {
         a.targetId = "m1:101:999:11:assign";
         a.targetIdentity = moduleTargetIdentity(a.targetId);
       }),
       u"没有找到对应的 Lernio 课程模块。"},
      {"online text too long", action(T::submitAssignment, [&](auto& a) {
         a.targetId = kAssignment;
         a.targetIdentity = module;
         a.body = QString(8001, QLatin1Char('x'));
       }),
       u"作业在线文本超过 8000 字，请让Kiwo精简后重试。"},
      {"empty online text", action(T::submitAssignment, [&](auto& a) {
         a.targetId = kAssignment;
         a.targetIdentity = module;
       }),
       u"作业提交内容不能为空。"},
      {"completion of another module", action(T::setLernioCompletion, [](auto& a) {
         a.targetId = kAssignment;
         a.targetIdentity = moduleTargetIdentity("m1:101:349:13:assign");
         a.lernioCompleted = true;
       }),
       u"Lernio 课程模块已变化，请重新询问Kiwo。"},
      {"completion the platform sets itself", action(T::setLernioCompletion, [&](auto& a) {
         a.targetId = kAssignment;
         a.targetIdentity = module;
         a.lernioCompleted = true;
       }),
       u"该课程模块不支持手动完成状态。"},
      {"completion without a state", action(T::setLernioCompletion, [&](auto& a) {
         a.targetId = kAssignment;
         a.targetIdentity = module;
       }),
       u"Kiwo返回的完成状态无效。"},
      {"choice option twice", action(T::submitLernioChoice, [](auto& a) {
         a.targetId = kChoice;
         a.targetIdentity = moduleTargetIdentity(kChoice);
         a.choiceOptionIds = {"411", "411"};
       }),
       u"Kiwo返回的 Choice 选项无效。"},
      {"choice option disabled", action(T::submitLernioChoice, [](auto& a) {
         a.targetId = kChoice;
         a.targetIdentity = moduleTargetIdentity(kChoice);
         a.choiceOptionIds = {"412"};
       }),
       u"该 Choice 当前不允许提交所选选项。"},
      {"choice of two where one is allowed", action(T::submitLernioChoice, [](auto& a) {
         a.targetId = kChoice;
         a.targetIdentity = moduleTargetIdentity(kChoice);
         a.choiceOptionIds = {"411", "413"};
       }),
       u"该 Choice 当前只允许选择一个选项。"},
      {"ta add on an old collection", action(T::addTaCourse, [&](auto& a) {
         taDraft(a);
         a.taExpectedCollectionRevision = 6;
         a.targetIdentity = taCollectionReference(6);
       }),
       u"固定日程列表已更新，请重新询问Kiwo。"},
      {"ta add without a real course", action(T::addTaCourse, [&](auto& a) {
         taDraft(a);
         a.targetIdentity = taCollectionReference(7);
         a.scheduleKind = "ta";
         a.scheduleCourseKey = "no-such-course";
       }),
       u"请选择真实的所属课程。"},
      {"plain entry with a course", action(T::addTaCourse, [&](auto& a) {
         taDraft(a);
         a.targetIdentity = taCollectionReference(7);
         a.scheduleCourseKey = "CS101";
       }),
       u"普通日程不能携带课程关联。"},
      {"ta draft ending before it starts", action(T::addTaCourse, [&](auto& a) {
         taDraft(a);
         a.targetIdentity = taCollectionReference(7);
         a.taEndMinutes = 840;
       }),
       u"Kiwo返回的 日程草稿格式无效。"},
      {"ta update on an old entry", action(T::updateTaCourse, [&](auto& a) {
         taDraft(a);
         a.targetId = "e1";
         a.taExpectedEntryRevision = 2;
         a.targetIdentity = taEntryReference(7, storedEntry());
       }),
       u"这条 日程已更新，请重新询问Kiwo。"},
      {"ta delete of a gone entry", action(T::deleteTaCourse, [](auto& a) {
         a.targetId = "e9";
         a.taExpectedEntryRevision = 1;
         a.taExpectedCollectionRevision = 7;
       }),
       u"没有找到对应的 日程。"},
      {"reminder without body", action(T::scheduleNotification, [&](auto& a) {
         a.notificationTitle = "Lab";
         a.notificationAt = clock.now() + std::chrono::hours(2);
       }),
       u"提醒信息不完整，请让Kiwo重新生成。"},
      {"reminder too long", action(T::scheduleNotification, [&](auto& a) {
         a.notificationTitle = QString(161, QLatin1Char('t'));
         a.notificationBody = "Bring the laptop";
         a.notificationAt = clock.now() + std::chrono::hours(2);
       }),
       u"提醒内容过长，请精简后重试。"},
      {"reminder in exactly a minute", action(T::scheduleNotification, [&](auto& a) {
         a.notificationTitle = "Lab";
         a.notificationBody = "Bring the laptop";
         a.notificationAt = clock.now() + std::chrono::minutes(1);
       }),
       u"提醒时间必须至少晚于现在 1 分钟。"},
      {"reminder next year and a bit", action(T::scheduleNotification, [&](auto& a) {
         a.notificationTitle = "Lab";
         a.notificationBody = "Bring the laptop";
         a.notificationAt = clock.now() + std::chrono::days(367);
       }),
       u"提醒时间不能超过未来 366 天。"},
  };
  for (const Row& row : rows) {
    const Prepared prepared = prepare(row.action);
    EXPECT_EQ(prepared.failure, QString::fromUtf16(row.text)) << row.name;
  }
  // Refusals wrote nothing: the fixed schedule and the choice are as they were.
  EXPECT_EQ(store->revision(), 7);
  ASSERT_EQ(store->entries().size(), 1);
  EXPECT_TRUE(sameEntryContent(store->entries()[0], storedEntry()));
  EXPECT_EQ(store->entries()[0].revision, 3);
  EXPECT_FALSE(platform.choiceOptions(41)[0].value("checked", true));
}

TEST_F(ActionPreparationTest, ReadyWithTheirHandOffAndValues) {
  using Check = std::function<void(const AssistantActionPreparation&)>;
  const MoodleCourse& cs101 = course(101);
  const Instant soon = clock.now() + std::chrono::minutes(1) + std::chrono::seconds(1);
  struct Row {
    const char* name;
    AssistantAction action;
    H handoff;
    QString summary;
    Check check;
  } rows[] = {
      {"page", action(T::openPage, [](auto& a) { a.url = " https://www.zota.edu.cn/news/1 "; }), H::officialPage,
       "https://www.zota.edu.cn/news/1",
       [](const auto& p) {
         EXPECT_EQ(p.pageUrl, QUrl("https://www.zota.edu.cn/news/1"));
         EXPECT_EQ(p.pageTitle, "ZOTA 官网");
       }},
      {"course", action(T::openCourse, [&](auto& a) {
         a.targetId = "101";
         a.targetIdentity = courseTargetIdentity(cs101);
       }),
       H::courseDetail, cs101.shortName, [](const auto& p) { EXPECT_EQ(p.course->id, 101); }},
      {"course pack", action(T::prepareCoursePack, [&](auto& a) {
         a.targetId = "101";
         a.targetIdentity = courseTargetIdentity(cs101);
       }),
       H::courseDetail, "Kiwo只会打开课程资料清单，不会自动批量下载。", {}},
      {"batch download", action(T::batchDownloadCourseFiles, [&](auto& a) {
         a.targetId = "101";
         a.targetIdentity = courseTargetIdentity(cs101);
         a.courseFileScope = AssistantCourseFileScope::presentationsAndPdf;
       }),
       H::courseBatchDownload,
       cs101.fullName + " · 将重新读取真实文件清单，预选安全范围内的演示文稿与 PDF 课件，确认实际数量与大小后在本机生成 ZIP。", {}},
      {"mail", action(T::openMail, [](auto& a) {
         a.mailFolder = "inbox";
         a.mailUid = 4;
         a.mailboxUidValidity = 8;
         a.targetIdentity = mailReferenceHash(MailFolder::inbox, 4, 8);
       }),
       H::mailDetail, "将按 mailbox、UID 和 UIDVALIDITY 重新读取邮件。", {}},
      {"attachment", action(T::downloadAttachment, [](auto& a) {
         a.mailFolder = "inbox";
         a.mailUid = 4;
         a.mailboxUidValidity = 8;
         a.mailPartId = " 2 ";
         a.attachmentName = " Lab.pdf ";
         a.targetIdentity = attachmentTargetIdentity(MailFolder::inbox, 4, 8, "2");
       }),
       H::mailAttachment, "Lab.pdf", {}},
      {"delete", action(T::deleteMail, [](auto& a) {
         a.mailFolder = "inbox";
         a.mailUid = 4;
         a.mailboxUidValidity = 8;
         a.targetIdentity = mailReferenceHash(MailFolder::inbox, 4, 8);
       }),
       H::mailMutation, "将在原生邮箱重新读取并校验邮件，由你最终确认。",
       [](const auto& p) {
         EXPECT_EQ(*p.mailMutation, (AssistantMailMutation{AssistantMailMutationKind::remove, MailFolder::inbox, 4, 8,
                                                           mailReferenceHash(MailFolder::inbox, 4, 8)}));
       }},
      {"restore", action(T::restoreMail, [](auto& a) {
         a.mailFolder = "trash";
         a.mailUid = 5;
         a.mailboxUidValidity = 8;
         a.targetIdentity = mailReferenceHash(MailFolder::trash, 5, 8);
       }),
       H::mailMutation, "将在原生邮箱重新读取并校验邮件，由你最终确认。",
       [](const auto& p) { EXPECT_EQ(p.mailMutation->kind, AssistantMailMutationKind::restore); }},
      {"place", action(T::showCampusPlace, [](auto& a) { a.placeQuery = QString(" 图书馆") + QString(200, 'x'); }),
       H::campusPlace, QString("图书馆") + QString(157, 'x'), [](const auto& p) { EXPECT_EQ(p.placeQuery.size(), 160); }},
      {"tab", action(T::openAppTab, [](auto& a) { a.targetId = "lernio"; }), H::appTab, "切换到应用内现有页面。",
       [](const auto& p) { EXPECT_EQ(p.tab, AppTab::lernio); }},
      {"directory", action(T::openDirectoryEntry, [](auto& a) { a.targetId = "student-affairs"; }), H::directoryEntry,
       "打开政教目录", {}},
      {"portal", action(T::openOfficialSystem, [](auto& a) { a.targetId = "portal"; }), H::officialPage,
       "将在 App 内安全打开并使用当前学校登录会话。",
       [](const auto& p) {
         EXPECT_EQ(p.pageUrl.host(), "portal.zota.edu.cn");
         EXPECT_EQ(p.pageTitle, "ZOTA Portal");
       }},
      {"life entry", action(T::openQxLifeEntry, [](auto& a) { a.targetId = "shuttle-bus"; }), H::qxLifeEntry, "打开QX生活", {}},
      {"life hub", action(T::openQxLifeEntry), H::qxLifeEntry, "打开QX生活", {}},
      {"timetable on a date", action(T::openCampusPage, [](auto& a) {
         a.targetId = "schedule";
         a.scheduleDate = "2025-02-28";
         a.scheduleView = "vertical";
       }),
       H::campusPage, "打开校园页面", {}},
      {"ta manager", action(T::openTaCourseManager), H::taCourseManager, "将在原生 固定日程管理页继续操作。",
       [](const auto& p) {
         EXPECT_EQ(p.taIntent->kind, AssistantTaCourseIntentKind::open);
         EXPECT_EQ(p.taIntent->expectedCollectionRevision, 7);
         EXPECT_EQ(p.taIntent->reference, taCollectionReference(7));
       }},
      {"ta add", action(T::addTaCourse, [&](auto& a) {
         taDraft(a);
         a.targetIdentity = taCollectionReference(7);
       }),
       H::taCourseManager, "Lab duty · 14:00-15:30",
       [](const auto& p) {
         ASSERT_TRUE(p.taIntent && p.taIntent->entry);
         EXPECT_EQ(p.taIntent->kind, AssistantTaCourseIntentKind::add);
         EXPECT_EQ(p.taIntent->entry->revision, 0);
         EXPECT_EQ(p.taIntent->entry->id.size(), 36);
         EXPECT_EQ(p.taIntent->entry->kind, FixedScheduleKind::schedule);
         EXPECT_EQ(p.taIntent->entry->location, "B-201");
       }},
      {"ta update", action(T::updateTaCourse, [&](auto& a) {
         taDraft(a);
         a.targetId = "e1";
         a.taExpectedEntryRevision = 3;
         a.taRepeatType = "singleWeek";
         a.taWeekStart = campusInstantOf(QDate(2026, 9, 10), std::chrono::hours(9));
         a.targetIdentity = taEntryReference(7, storedEntry());
       }),
       H::taCourseManager, "Lab duty · 14:00-15:30",
       [](const auto& p) {
         ASSERT_TRUE(p.taIntent && p.taIntent->entry);
         EXPECT_EQ(p.taIntent->kind, AssistantTaCourseIntentKind::update);
         EXPECT_EQ(p.taIntent->entry->id, "e1");
         EXPECT_EQ(p.taIntent->entry->revision, 3);
         EXPECT_EQ(p.taIntent->entry->weekStart, QDate(2026, 9, 7));  // the Monday of that week
         EXPECT_EQ(p.taIntent->entry->activeWeekStarts, storedEntry().activeWeekStarts);
         EXPECT_EQ(p.taIntent->expectedEntryRevision, 3);
       }},
      {"ta delete", action(T::deleteTaCourse, [&](auto& a) {
         a.targetId = "e1";
         a.taExpectedEntryRevision = 3;
         a.taExpectedCollectionRevision = 7;
         a.targetIdentity = taEntryReference(7, storedEntry());
       }),
       H::taCourseManager, "Office hours · 10:00-11:30",
       [](const auto& p) { EXPECT_EQ(p.taIntent->kind, AssistantTaCourseIntentKind::deleteEntry); }},
      {"reminder", action(T::scheduleNotification, [&](auto& a) {
         a.notificationTitle = " Lab ";
         a.notificationBody = "Bring the laptop";
         a.notificationAt = soon;
       }),
       H::localNotification,
       "将在 " + mailDateFormat(AppText::chinese(), true).format(toCampusTime(soon)) + " 发送本地提醒",
       [&](const auto& p) {
         EXPECT_EQ(p.reminderTitle, "Lab");
         EXPECT_EQ(p.reminderTime, soon);
       }},
      {"assignment by timeline", action(T::openAssignment, [&](auto& a) {
         a.targetId = "501";
         a.targetIdentity = timelineTargetIdentity(timelineItem(501));
       }),
       H::assignmentDetail, timelineItem(501).courseName, [](const auto& p) { EXPECT_EQ(p.activityItem->id, 501); }},
      {"assignment by module", action(T::openAssignment, [](auto& a) {
         a.targetId = kAssignment;
         a.targetIdentity = moduleTargetIdentity(kAssignment);
       }),
       H::assignmentDetail, "Introduction to Programming", [](const auto& p) { EXPECT_EQ(p.activityItem->instance, 11); }},
      {"completion", action(T::setLernioCompletion, [](auto& a) {
         a.targetId = kManualPage;
         a.targetIdentity = moduleTargetIdentity(kManualPage);
         a.lernioCompleted = false;
       }),
       H::lernioMutation, "课程须知", {}},
      {"choice", action(T::submitLernioChoice, [](auto& a) {
         a.targetId = kChoice;
         a.targetIdentity = moduleTargetIdentity(kChoice);
         a.choiceOptionIds = {"413"};
       }),
       H::lernioMutation, "Friday 16:00", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AssistantActionPreparation prepared = ready(row.action);
    EXPECT_EQ(prepared.status, Status::ready);
    EXPECT_EQ(prepared.handoffKind, row.handoff);
    EXPECT_EQ(prepared.summary, row.summary);
    EXPECT_EQ(prepared.ticket.has_value(), true);
    if (row.check) row.check(prepared);
  }
  // The eCard is a phone and tablet page.
  const AssistantActionPreparation ecard = ready(action(T::openCampusPage, [](auto& a) { a.targetId = "ecard"; }));
  EXPECT_EQ(ecard.status, Status::unsupported);
  EXPECT_EQ(ecard.handoffKind, H::none);
  EXPECT_EQ(ecard.failureText, "eCard仅在手机和平板提供。");
  // Nothing was written: no completion was set and no choice answered.
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_completion_update_activity_completion_status_manually")), 0);
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_choice_submit_choice_response")), 0);
}

TEST_F(ActionPreparationTest, QuizAnswersAgainstTheLiveAttempt) {
  const AssistantActionPreparation start = ready(action(T::startQuizAttempt, [](auto& a) {
    a.targetId = kQuiz;
    a.targetIdentity = moduleTargetIdentity(kQuiz);
  }));
  EXPECT_EQ(start.handoffKind, H::quizMutation);
  EXPECT_EQ(start.summary, "确认后将创建新的作答 attempt；不会自动交卷。");
  EXPECT_EQ(platform.quizzes().attempts().size(), 0u);  // preparing starts nothing

  // An attempt started elsewhere.
  const QuizAttemptSnapshot live = testing::runTask(startQuizAttempt(*controller, start.activityItem.value()));
  const QString q = QStringLiteral("q") + QString::number(live.attemptId + 90000);
  const auto answering = [&](T type, QList<AssistantQuizResponse> responses, qint64 attemptId) {
    return action(type, [&](auto& a) {
      a.targetId = kQuiz;
      a.targetIdentity = moduleTargetIdentity(kQuiz);
      a.quizAttemptId = attemptId;
      a.quizResponses = responses;
    });
  };
  const AssistantQuizResponse first{1, q + ":1_answer", "0"};
  const AssistantQuizResponse text{3, q + ":3_answer", "const"};
  struct Row {
    const char* name;
    AssistantAction action;
    const char16_t* text;  // empty: ready
  } rows[] = {
      {"start while one runs", answering(T::startQuizAttempt, {}, 0), u"Quiz 已经开始或当前无法开始。"},
      {"save", answering(T::saveQuizAnswers, {first, text}, live.attemptId), u""},
      {"submit", answering(T::submitQuizAttempt, {first}, live.attemptId), u""},
      {"another attempt", answering(T::saveQuizAnswers, {first}, live.attemptId + 1), u"Quiz attempt 已变化，请重新生成答案。"},
      {"no answers", answering(T::saveQuizAnswers, {}, live.attemptId), u"没有可处理的 Quiz 答案。"},
      {"slot not in the attempt", answering(T::saveQuizAnswers, {{42, q + ":42_answer", "1"}}, live.attemptId),
       u"Quiz 答案包含失效或重复字段。"},
      {"same field twice", answering(T::saveQuizAnswers, {first, first}, live.attemptId), u"Quiz 答案包含失效或重复字段。"},
      {"field renamed", answering(T::saveQuizAnswers, {{1, q + ":1_choice", "0"}}, live.attemptId),
       u"Quiz 答案字段已变化，请重新生成答案。"},
      {"option not offered", answering(T::saveQuizAnswers, {{1, q + ":1_answer", "7"}}, live.attemptId),
       u"Quiz 答案值不在当前允许范围内。"},
      {"text over the field's limit", answering(T::saveQuizAnswers, {{3, q + ":3_answer", QString(21, 'x')}}, live.attemptId),
       u"Quiz 答案值不在当前允许范围内。"},
  };
  for (const Row& row : rows) {
    const Prepared prepared = prepare(row.action);
    EXPECT_EQ(prepared.failure, QString::fromUtf16(row.text)) << row.name;
  }
  const AssistantActionPreparation saved = ready(answering(T::saveQuizAnswers, {text, first}, live.attemptId));
  EXPECT_EQ(saved.quizResponses, (QList<AssistantQuizResponse>{text, first}));  // in the action's order
  EXPECT_EQ(saved.summary, "确认后只保存答案，保留 attempt，不会交卷。");
  EXPECT_EQ(saved.quizSnapshot->attemptId, live.attemptId);
  EXPECT_EQ(platform.quizzes().attempts()[0].value("state", ""), "inprogress");  // nothing saved or finished
}

AssistantOutgoingAttachment localFile(const QString& name, qint64 size) {
  AssistantOutgoingAttachment file;
  file.name = name;
  file.localFilePath = QStringLiteral("/home/student/") + name;
  file.localFileSize = size;
  return file;
}

// Lab 1 takes up to three files of 10 MB each and no online text.
TEST_F(ActionPreparationTest, AssignmentSubmissionsAgainstTheLiveAssignment) {
  const auto upload = [&](QList<AssistantOutgoingAttachment> files) {
    return action(T::uploadAssignmentFile, [&](auto& a) {
      a.targetId = kAssignment;
      a.targetIdentity = moduleTargetIdentity(kAssignment);
      a.uploadFiles = files;
    });
  };
  const AssistantActionPreparation picker = ready(upload({}));
  EXPECT_EQ(picker.handoffKind, H::assignmentFileUpload);
  EXPECT_EQ(picker.summary, "将在原生作业页重新校验状态并打开文件选择器，不会自动提交。");
  EXPECT_EQ(picker.activityDetail->instance, 11);

  AssistantOutgoingAttachment neither;
  neither.name = QStringLiteral("ghost.pdf");
  const AssistantActionPreparation two = ready(upload({localFile("a.pdf", 1000), neither, localFile("b.zip", 10'485'760)}));
  ASSERT_EQ(two.files.size(), 2);
  EXPECT_EQ(two.files[1].path, QStringLiteral("/home/student/b.zip"));
  EXPECT_EQ(two.summary, "已准备 2 个本机文件；将在原生作业页再次由你确认提交。");

  EXPECT_EQ(prepare(upload({localFile("a.pdf", 1), localFile("b.pdf", 1), localFile("c.pdf", 1), localFile("d.pdf", 1)})).failure,
            "该作业最多允许 3 个文件。");
  EXPECT_EQ(prepare(upload({localFile("a.pdf", 10'485'761)})).failure, "选择的文件超过该作业允许的单文件大小。");
  EXPECT_EQ(prepare(action(T::submitAssignment, [](auto& a) {
              a.targetId = kAssignment;
              a.targetIdentity = moduleTargetIdentity(kAssignment);
              a.body = "My answer";
            })).failure,
            "该作业当前不支持在线文本提交。");
}

// Signing out while any read of a preparation is pending ends it as stale, without a message.
TEST_F(ActionPreparationTest, ALogoutAtEachWaitEndsAsStale) {
  const auto onModule = [&](T type, const QString& reference, const std::function<void(AssistantAction&)>& fill = {}) {
    return action(type, [&](auto& a) {
      a.targetId = reference;
      a.targetIdentity = moduleTargetIdentity(reference);
      if (fill) fill(a);
    });
  };
  struct Row {
    const char* name;
    AssistantAction action;
  } rows[] = {
      {"open assignment", onModule(T::openAssignment, kAssignment)},
      {"upload", onModule(T::uploadAssignmentFile, kAssignment)},
      {"start quiz", onModule(T::startQuizAttempt, kQuiz)},
      {"completion", onModule(T::setLernioCompletion, kManualPage, [](auto& a) { a.lernioCompleted = true; })},
      {"choice", onModule(T::submitLernioChoice, kChoice, [](auto& a) { a.choiceOptionIds = {"413"}; })},
  };
  for (const Row& row : rows) {
    const int before = server.requestCount();
    const Prepared first = prepare(row.action);
    ASSERT_EQ(first.failure, QString()) << row.name;
    const int requests = server.requestCount() - before;
    ASSERT_GT(requests, 0) << row.name;
    for (int request = 1; request <= requests; ++request) {
      const Prepared prepared = prepareSigningOutAt(row.action, request);
      EXPECT_EQ(prepared.failure, QString()) << row.name << " at request " << request;
      ASSERT_TRUE(prepared.preparation) << row.name;
      EXPECT_EQ(prepared.preparation->status, Status::stale) << row.name << " at request " << request;
      EXPECT_EQ(prepared.preparation->handoffKind, H::none) << row.name;
      EXPECT_TRUE(prepared.preparation->summary.isEmpty()) << row.name;
      signInAgain();
    }
  }

  // The waits that are not the course platform's: the campus catalog and the mail credentials.
  lifeEntries = QStringList{QStringLiteral("canteen")};
  AssistantActionRunnerContext catalog = context();
  catalog.loadCampusCatalog = [this]() -> QCoro::Task<std::optional<QStringList>> {
    controller->beginSignOut();
    co_return lifeEntries;
  };
  std::exception_ptr failure;
  std::optional<AssistantActionPreparation> life = runWithClock(
      prepareAction(catalog, action(T::openQxLifeEntry, [](auto& a) { a.targetId = "canteen"; })), failure);
  ASSERT_FALSE(failure);
  EXPECT_EQ(life->status, Status::stale);
  signInAgain();

  AssistantActionRunnerContext credentials = context();
  credentials.mailCredentials = [this]() -> QCoro::Task<std::optional<MailCredentials>> {
    controller->beginSignOut();
    co_return mailCredentialsFor(u"2023010001", QStringLiteral("pw"));
  };
  std::optional<AssistantActionPreparation> mail = runWithClock(prepareAction(credentials, action(T::composeEmail, [](auto& a) {
                                                                  a.recipient = "wang@mail.zota.edu.cn";
                                                                  a.subject = "Lab 1";
                                                                  a.body = "Hello";
                                                                })),
                                                                failure);
  ASSERT_FALSE(failure);
  EXPECT_EQ(mail->status, Status::stale);
}

// The matrix assignment takes online text; its submission status is a copy of Lab 1's.
TEST_F(ActionPreparationTest, AnOnlineTextForAnAssignmentThatTakesIt) {
  CampusJson& activities = platform.activityData();
  CampusJson status = activities["submissionstatus"]["11"];
  status["lastattempt"]["submission"]["assignment"] = 12;
  activities["submissionstatus"]["12"] = status;
  const QString matrix = QStringLiteral("m1:102:360:12:assign");
  const auto onMatrix = [&](T type, const QString& body) {
    return action(type, [&](auto& a) {
      a.targetId = matrix;
      a.targetIdentity = moduleTargetIdentity(matrix);
      a.body = body;
    });
  };
  const AssistantActionPreparation text = ready(onMatrix(T::submitAssignment, QStringLiteral("  矩阵乘法的结合律证明……  ")));
  EXPECT_EQ(text.handoffKind, H::assignmentOnlineText);
  EXPECT_EQ(text.summary, "将在原生作业页预填在线文本草稿，由你再次确认后提交。");
  EXPECT_EQ(text.onlineText, "矩阵乘法的结合律证明……");
  EXPECT_EQ(text.activityDetail->instance, 12);
  EXPECT_EQ(ready(onMatrix(T::submitAssignment, QString(8000, 'x'))).onlineText.size(), 8000);
  EXPECT_EQ(platform.requestCount(QStringLiteral("mod_assign_save_submission")), 0);
}

}  // namespace
}  // namespace zota
