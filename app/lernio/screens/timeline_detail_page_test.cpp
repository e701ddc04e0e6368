// The activity detail page and its views: the pure words and lines (status maps, forum joins, the reminder
// row, file sizes), then the page against the fake course platform over real HTTPS: the frame's states,
// the views per kind, the assignment's stacking and the discussion screen.
#include "app/lernio/screens/timeline_detail_page.h"

#include "app/lernio/client/course_module_route.h"

#include "app/lernio/screens/assignment_view.h"
#include "app/lernio/screens/forum_views.h"
#include "app/lernio/screens/html_content_view.h"
#include "app/base/preferences_store.h"
#include "app/schedule/reminders/reminder_settings_state.h"
#include "app/schedule/reminders/reminder_test_support.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_app_bar.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/state/widget_scope.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;
using testing::campus::CoursePlatformFault;

const AppText kDetailEnglish(AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")});

TEST(DetailStatusWords, MapSiteWordsAndKeepUnknownOnesTrimmed) {
  struct Case {
    QString word;
    QString submission;
    QString grading;
  };
  const Case cases[] = {
      {QString(), QStringLiteral("未知"), QStringLiteral("未知")},
      {QStringLiteral(" NEW "), QStringLiteral("未提交"), QStringLiteral("NEW")},
      {QStringLiteral("notsubmitted"), QStringLiteral("未提交"), QStringLiteral("notsubmitted")},
      {QStringLiteral("noattempt"), QStringLiteral("未提交"), QStringLiteral("noattempt")},
      {QStringLiteral("Submitted"), QStringLiteral("已提交"), QStringLiteral("Submitted")},
      {QStringLiteral("draft"), QStringLiteral("草稿"), QStringLiteral("draft")},
      {QStringLiteral("reopened"), QStringLiteral("已重新开启"), QStringLiteral("reopened")},
      {QStringLiteral("notgraded"), QStringLiteral("notgraded"), QStringLiteral("未评分")},
      {QStringLiteral("graded"), QStringLiteral("graded"), QStringLiteral("已评分")},
      {QStringLiteral("InMarking"), QStringLiteral("InMarking"), QStringLiteral("评分中")},
      {QStringLiteral("grading"), QStringLiteral("grading"), QStringLiteral("评分中")},
      {QStringLiteral("  Awaiting Review "), QStringLiteral("Awaiting Review"), QStringLiteral("Awaiting Review")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(submissionStatusText(c.word), c.submission) << c.word.toStdString();
    EXPECT_EQ(gradingStatusText(c.word), c.grading) << c.word.toStdString();
  }
}

TEST(DetailFileSizes, DivideUpToGigabytesWithOneDecimalBelowTen) {
  const std::pair<qint64, QString> cases[] = {
      {0, QStringLiteral("未限制")},       {1023, QStringLiteral("1023 B")},
      {1536, QStringLiteral("1.5 KB")},    {10240, QStringLiteral("10 KB")},
      {5 * 1024 * 1024, QStringLiteral("5.0 MB")}, {3LL << 40, QStringLiteral("3072 GB")},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatSubmissionFileSize(bytes), text) << bytes;
}

TEST(ForumLines, JoinLabelsAndShowUnknownTimes) {
  QWidget chinese;
  MoodleForumDiscussion both;
  both.pinned = true;
  both.locked = true;
  both.replyCount = 3;
  EXPECT_EQ(forumDiscussionLabels(both, &chinese), QStringLiteral("Pinned · Locked · 回复 3"));
  MoodleForumDiscussion plain;
  EXPECT_EQ(forumDiscussionLabels(plain, &chinese), QStringLiteral("回复 0"));
  EXPECT_EQ(forumAuthorLine(QStringLiteral("Prof. Lin"), 0, &chinese), QStringLiteral("Prof. Lin · 未知时间"));
  EXPECT_EQ(forumAuthorLine(QStringLiteral("Prof. Lin"), 1773144000, &chinese),
            QStringLiteral("Prof. Lin · 2026年3月10日 20:00"));
}

TEST(DeadlineReminderRow, SwitchPolicyAndPassedDueTimeInBothLanguages) {
  const QTimeZone zone(8 * 3600);
  const auto at = [&zone](int month, int day, int hour) {
    return Instant(std::chrono::milliseconds(QDateTime(QDate(2026, month, day), QTime(hour, 0), zone).toMSecsSinceEpoch()));
  };
  LernioActivityItem item;
  item.id = 5;
  item.name = QStringLiteral("Lab report");
  item.courseId = 101;
  item.dueAt = at(3, 10, 20);
  DeadlineReminderPolicy twoLeads;
  twoLeads.mode = DeadlineReminderMode::fixed;
  twoLeads.leadMinutes = {1440, 120};
  struct Case {
    const char* name;
    bool enabled;
    Instant now;
    AppText text;
    QString shown;
  };
  const Case cases[] = {
      {"off, Chinese", false, at(3, 1, 8), AppText(), QStringLiteral("已关闭")},
      {"off, English", false, at(3, 1, 8), kDetailEnglish, QStringLiteral("Off")},
      {"two leads, Chinese", true, at(3, 1, 8), AppText(), QStringLiteral("3月9日 20:00、3月10日 18:00")},
      {"two leads, English", true, at(3, 1, 8), kDetailEnglish, QStringLiteral("Mar 9, 20:00, Mar 10, 18:00")},
      {"due passed, Chinese", true, at(3, 11, 8), AppText(), QStringLiteral("暂无待发送提醒")},
      {"due passed, English", true, at(3, 11, 8), kDetailEnglish, QStringLiteral("No reminders pending")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deadlineReminderRowText(c.enabled, twoLeads, item, c.now, zone, c.text), c.shown) << c.name;
  }
}

TEST(LernioAddresses, SitePathsResolveAndAbsoluteOnesStay) {
  const QString base = QStringLiteral("https://lernio.example.edu/");
  EXPECT_EQ(resolveLernioAddress(QStringLiteral("/blog/index.php"), base), QStringLiteral("https://lernio.example.edu/blog/index.php"));
  EXPECT_EQ(resolveLernioAddress(QStringLiteral("badges/mybadges.php"), QStringLiteral("https://lernio.example.edu/moodle")),
            QStringLiteral("https://lernio.example.edu/moodle/badges/mybadges.php"));
  EXPECT_EQ(resolveLernioAddress(QStringLiteral(" https://other.example/x "), base), QStringLiteral("https://other.example/x"));
  EXPECT_EQ(resolveLernioAddress(QStringLiteral("about:blank"), base), QStringLiteral("about:blank"));
}

TEST(CookieFileLinks, OwnPluginfileLinksConvertAndForeignOnesLoseTheirAddress) {
  const QString base = QStringLiteral("https://lernio.example.edu/");
  const QString html = QStringLiteral(
      "<p><a href=\"https://lernio.example.edu/webservice/pluginfile.php/5/mod_assign/intro/brief.pdf?token=secret\">brief</a>"
      "<img src=\"https://evil.example/pluginfile.php/5/x.png\" onerror=\"steal()\">"
      "<a href=\"javascript:alert(1)\">js</a><a href=\"https://lernio.example.edu/course/view.php?id=1\">course</a></p>");
  const QString out = withCookieFileLinks(html, base);
  EXPECT_FALSE(out.contains(QStringLiteral("token=secret")));
  EXPECT_TRUE(out.contains(QStringLiteral("https://lernio.example.edu/pluginfile.php/5/mod_assign/intro/brief.pdf")));
  EXPECT_FALSE(out.contains(QStringLiteral("evil.example")));
  EXPECT_TRUE(out.contains(QStringLiteral("course/view.php?id=1")));
}

TEST(DescriptionDocument, ThemeColoursAsSixHexDigitsAndTheBodyUnchanged) {
  AppThemeTokens tokens = *lightThemeData().tokens;
  tokens.textPrimary = QColor(1, 2, 3, 128);
  tokens.background = QColor(0, 0, 0);
  tokens.primary = QColor(0xAB, 0xCD, 0xEF);
  const QString body = QStringLiteral("<p>100% of %1 <b>bold</b></p>");
  const QString document = folderIntroDocument(body, tokens);
  EXPECT_TRUE(document.startsWith(QStringLiteral("<!DOCTYPE html>")));
  EXPECT_TRUE(document.contains(QStringLiteral("color: #010203;")));
  EXPECT_TRUE(document.contains(QStringLiteral("background-color: #000000;")));
  EXPECT_TRUE(document.contains(QStringLiteral("a { color: #abcdef; }")));
  EXPECT_TRUE(document.contains(QStringLiteral("<body>") + body + QStringLiteral("</body>")));
  EXPECT_TRUE(document.contains(QStringLiteral("\"Segoe UI\"")));
}

class TimelineDetailPageTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    navigator = new Navigator();
    navigator->resize(1280, 800);
    // The page the detail pages open over, so that popping one really takes it off.
    navigator->pushPage(new QWidget);
    navigator->show();
  }
  void TearDown() override {
    delete navigator;
    SchoolSessionFixture::TearDown();
  }

  TimelineDetailPage* open(TimelineDetailPageState::Inputs inputs) {
    auto* page = new TimelineDetailPage(*controller, std::move(inputs));
    navigator->pushPage(page);
    waitUntil([page] { return page->isVisible(); });
    return page;
  }
  static LernioActivityDetail detailOf(TimelineDetailType type, QString name) {
    LernioActivityDetail detail;
    detail.type = type;
    detail.item.id = 42;
    detail.item.name = std::move(name);
    detail.item.courseName = QStringLiteral("CS101");
    return detail;
  }
  // An activity of the demo course 101 (assignment 11, forum 1).
  static LernioActivityItem demoItem(qint64 instance, const char* kind, const char* name) {
    LernioActivityItem entry =
        testing::demoCourseActivity(70 + instance, instance, QString::fromUtf8(kind), QString::fromUtf8(name));
    entry.courseName = QStringLiteral("Introduction to Programming");
    return entry;
  }
  static QStringList fieldLabels(QWidget* root) {
    QStringList labels;
    for (QLabel* row : root->findChildren<QLabel*>(QStringLiteral("detail-field"))) labels << row->property("fieldLabel").toString();
    return labels;
  }
  static QStringList texts(QWidget* root) {
    QStringList shown;
    for (ToneText* text : root->findChildren<ToneText*>()) shown << text->text();
    return shown;
  }

  Navigator* navigator = nullptr;
};

TEST_F(TimelineDetailPageTest, TitleFallsBackFromDetailToItemToTimeline) {
  struct Case {
    QString itemName;
    QString detailName;
    QString title;
  };
  const Case cases[] = {
      {QStringLiteral(" Item "), QStringLiteral(" Loaded "), QStringLiteral("Loaded")},
      {QStringLiteral(" Item "), QStringLiteral("  "), QStringLiteral("Item")},
      {QStringLiteral(" "), QString(), QStringLiteral("Timeline")},
  };
  for (const Case& c : cases) {
    TimelineDetailPageState::Inputs inputs;
    inputs.item.name = c.itemName;
    inputs.initialDetail = detailOf(TimelineDetailType::mediasite, c.detailName);
    TimelineDetailPage* page = open(std::move(inputs));
    EXPECT_EQ(page->appBar()->titleText()->text(), c.title) << c.itemName.toStdString();
    navigator->pop();
  }
}

TEST_F(TimelineDetailPageTest, TellsTheAssistantItsItemWhileItIsOpen) {
  AssistantScreenContextRegistry registry;
  provideServiceScope(navigator, &registry);
  LernioActivityDetail detail = detailOf(TimelineDetailType::mediasite, QStringLiteral("Lecture 1"));
  TimelineDetailPageState::Inputs inputs;
  inputs.item = detail.item;
  inputs.initialDetail = detail;
  QPointer<TimelineDetailPage> page = open(std::move(inputs));
  ASSERT_EQ(registry.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(registry).page, (AssistantPageContext{QStringLiteral("assignment"), QStringLiteral("Lecture 1"),
                                                                 QStringLiteral("42"), QStringLiteral("CS101")}));
  ASSERT_TRUE(navigator->pop());
  // The popped page goes with its deferred deletion, which runs at this level only.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(page.isNull());
  EXPECT_TRUE(registry.isEmpty());
}

TEST_F(TimelineDetailPageTest, MediasiteShowsAddressRowAndCopyOnlyWithAnAddress) {
  for (const QString& address : {QStringLiteral("https://mediasite.example/Play/1"), QString()}) {
    LernioActivityDetail detail = detailOf(TimelineDetailType::mediasite, QStringLiteral("Lecture 1"));
    detail.mediasiteUrl = address;
    detail.notes = {QStringLiteral("Recorded")};
    TimelineDetailPageState::Inputs inputs;
    inputs.item = detail.item;
    inputs.initialDetail = detail;
    TimelineDetailPage* page = open(std::move(inputs));
    ASSERT_TRUE(page->content());
    const bool withAddress = !address.isEmpty();
    EXPECT_EQ(fieldLabels(page).contains(QStringLiteral("入口 URL")), withAddress);
    EXPECT_EQ(page->findChild<ZotaButton*>(QStringLiteral("timeline-detail-copy-mediasite")) != nullptr, withAddress);
    EXPECT_TRUE(texts(page).contains(QStringLiteral("• Recorded")));
    EXPECT_TRUE(page->refreshButton()->isEnabled());
    navigator->pop();
  }
}

TEST_F(TimelineDetailPageTest, GenericWithoutAddressIsUnsupportedWithItsNotes) {
  LernioActivityDetail detail = detailOf(TimelineDetailType::generic, QStringLiteral("Quiz"));
  detail.notes = {QStringLiteral("Open it on the site")};
  TimelineDetailPageState::Inputs inputs;
  inputs.item = detail.item;
  inputs.initialDetail = detail;
  TimelineDetailPage* page = open(std::move(inputs));
  EXPECT_FALSE(page->embeddedPage());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("timeline-detail-unsupported")));
  EXPECT_TRUE(texts(page).contains(QStringLiteral("• Open it on the site")));
}

TEST_F(TimelineDetailPageTest, LoadFailuresShowTheirTextAndRetryLoadsAgain) {
  TimelineDetailPageState::Inputs inputs;
  inputs.item = demoItem(11, "assign", "Lab report");
  platform.faults().add(QStringLiteral("mod_assign_get_assignments"), CoursePlatformFault::of(CoursePlatformFault::Kind::scalar));
  TimelineDetailPage* page = open(inputs);
  waitUntil([page] { return !page->state().state().loading; });
  auto* error = page->findChild<QWidget*>(QStringLiteral("timeline-detail-error"));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isVisible());
  // The malformed answer is a course-platform error: its own text is shown.
  const QString shown = page->state().state().errorText.value_or(QString());
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_TRUE(texts(error).contains(shown));
  EXPECT_FALSE(page->content());

  platform.faults().clear();
  page->findChild<ZotaButton*>(QStringLiteral("timeline-detail-retry"))->click();
  EXPECT_FALSE(page->refreshButton()->isEnabled());
  waitUntil([page] { return !page->state().state().loading; });
  ASSERT_FALSE(page->state().state().errorText) << page->state().state().errorText->toStdString();
  auto* view = page->findChild<AssignmentView*>();
  ASSERT_TRUE(view);
  EXPECT_TRUE(fieldLabels(view).contains(QStringLiteral("作业名")));
  EXPECT_EQ(view->reminderRow()->property("fieldLabel").toString(), QStringLiteral("DDL 提醒"));
}

// With the settings rows' reminder state the row shows that state's switch and policy, and follows a switch
// change and a policy saved there (the session controller is not asked).
TEST(AssignmentReminderRow, FollowsTheReminderStateOfTheSettingsRows) {
  QTemporaryDir scratch;
  PreferencesStore preferences(scratch.filePath(QStringLiteral("preferences.json")));
  runTask(preferences.setBool(kTypedIdsMigratedKey, true));
  const QTimeZone zone(8 * 3600);
  const auto at = [&zone](int month, int day, int hour) {
    return Instant(std::chrono::milliseconds(QDateTime(QDate(2026, month, day), QTime(hour, 0), zone).toMSecsSinceEpoch()));
  };
  FakeClock clock(at(3, 1, 8));
  testing::RecordingNotificationPlatform platform(clock);
  LocalReminderService::Options options;
  options.platform = &platform;
  options.preferences = &preferences;
  options.clock = &clock;
  LocalReminderService service(std::move(options));
  ReminderSettingsState reminders(service, {});
  runTask(service.settings().storeDeadlineRemindersEnabled(false));
  reminders.loadDeadlineReminderSettings();

  AssignmentViewInputs inputs;
  inputs.detail.type = TimelineDetailType::assignment;
  inputs.detail.item.id = 5;
  inputs.detail.item.name = QStringLiteral("Lab report");
  inputs.detail.item.courseId = 101;
  inputs.detail.item.dueAt = at(3, 10, 20);
  inputs.reminders = &reminders;
  inputs.now = [&clock] { return clock.now(); };
  inputs.zone = zone;
  AssignmentView view(inputs);
  const auto shown = [&view] { return view.reminderRow()->property("fieldValue").toString(); };
  EXPECT_EQ(shown(), QStringLiteral("已关闭"));

  EXPECT_EQ(runTask(reminders.setDeadlineRemindersEnabled(true)), std::nullopt);
  EXPECT_NE(shown(), QStringLiteral("已关闭"));
  DeadlineReminderPolicy twoLeads;
  twoLeads.mode = DeadlineReminderMode::fixed;
  twoLeads.leadMinutes = {1440, 120};
  EXPECT_EQ(runTask(reminders.saveDeadlineReminderPolicy(twoLeads)), std::nullopt);
  EXPECT_EQ(shown(), QStringLiteral("3月9日 20:00、3月10日 18:00"));
  EXPECT_EQ(runTask(reminders.setDeadlineRemindersEnabled(false)), std::nullopt);
  EXPECT_EQ(shown(), QStringLiteral("已关闭"));
}

TEST_F(TimelineDetailPageTest, AssignmentSectionsStandSideBySideFrom880Pixels) {
  LernioActivityDetail detail = detailOf(TimelineDetailType::assignment, QStringLiteral("Essay"));
  detail.submissionStatus = QStringLiteral("Awaiting");
  detail.introAttachments = {MoodleAssignmentFile{QStringLiteral("brief.pdf"), QString(), 2048, {}, 0}};
  AssignmentViewInputs inputs;
  inputs.detail = detail;
  inputs.controller = controller.get();
  AssignmentView view(inputs);
  for (const auto& [width, split] : {std::pair{879, false}, std::pair{880, true}}) {
    view.resize(width, 900);
    view.show();
    waitUntil([&view, width = width] { return view.width() == width; });
    EXPECT_EQ(view.isSplit(), split) << width;
    view.layout()->activate();
    const QRect details = view.detailsSection()->geometry();
    const QRect submission = view.submissionSection()->geometry();
    EXPECT_EQ(submission.top() == details.top(), split) << width;
  }
  QStringList dates;
  for (QLabel* row : view.findChildren<QLabel*>(QStringLiteral("detail-field"))) {
    if (row->property("fieldValue").toString() == QStringLiteral("未提供")) dates << row->property("fieldLabel").toString();
  }
  EXPECT_EQ(dates, (QStringList{"开始时间", "截止时间", "最晚提交", "评分截止"}));
  EXPECT_EQ(view.reminderRow()->property("fieldValue").toString(), QStringLiteral("已关闭"));
  controller->setDeadlineRemindersEnabled(true);
  emit controller->changed();
  EXPECT_EQ(view.reminderRow()->property("fieldValue").toString(), QStringLiteral("暂无待发送提醒"));
  QStringList statuses;
  for (ToneText* text : view.findChildren<ToneText*>(QStringLiteral("assignment-status-value"))) statuses << text->text();
  EXPECT_EQ(statuses, (QStringList{"Awaiting", "未知", "暂无"}));
  auto* attachment = view.findChild<QWidget*>(QStringLiteral("assignment-attachment"));
  ASSERT_TRUE(attachment);
  EXPECT_FALSE(attachment->property("opensAttachment").toBool());
}

TEST_F(TimelineDetailPageTest, ForumListsDiscussionsAndOpensTheirPosts) {
  TimelineDetailPageState::Inputs inputs;
  inputs.item = demoItem(1, "forum", "Announcements");
  TimelineDetailPage* page = open(std::move(inputs));
  waitUntil([page] { return !page->state().state().loading; });
  ASSERT_FALSE(page->state().state().errorText) << page->state().state().errorText->toStdString();
  auto* card = page->findChild<QWidget*>(QStringLiteral("forum-discussion-801"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->findChild<ToneText*>(QStringLiteral("forum-discussion-labels"))->text(), QStringLiteral("Pinned · 回复 2"));
  auto* locked = page->findChild<QWidget*>(QStringLiteral("forum-discussion-802"));
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->findChild<ToneText*>(QStringLiteral("forum-discussion-labels"))->text(),
            QStringLiteral("Pinned · Locked · 回复 1"));

  QMetaObject::invokeMethod(card, "tapped");
  ForumDiscussionPage* discussion = nullptr;
  waitUntil([&] {
    discussion = navigator->findChild<ForumDiscussionPage*>();
    return discussion && !discussion->isLoading();
  });
  ASSERT_TRUE(discussion);
  ASSERT_FALSE(discussion->errorText()) << discussion->errorText()->toStdString();
  EXPECT_FALSE(discussion->posts().isEmpty());
  EXPECT_TRUE(discussion->refreshButton()->isEnabled());
}

TEST_F(TimelineDetailPageTest, TheSiteNewsForumShowsItsDiscussions) {
  TimelineDetailPageState::Inputs inputs;
  inputs.item = siteNewsForumItem(controller->moodleClient().baseUrl());
  TimelineDetailPage* page = open(std::move(inputs));
  waitUntil([page] { return !page->state().state().loading; });
  ASSERT_FALSE(page->state().state().errorText) << page->state().state().errorText->toStdString();
  EXPECT_EQ(page->appBar()->titleText()->text(), QStringLiteral("站点公告"));
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("forum-discussion-803")));
}

TEST_F(TimelineDetailPageTest, DiscussionScreenShowsTheSiteErrorWithRetry) {
  MoodleForumDiscussion missing;
  missing.id = 999;
  missing.subject = QStringLiteral("Gone");
  auto* page = new ForumDiscussionPage(*controller, missing);
  navigator->pushPage(page);
  waitUntil([page] { return page->isVisible() && !page->isLoading(); });
  ASSERT_TRUE(page->errorText());
  EXPECT_FALSE(page->errorText()->isEmpty());
  EXPECT_TRUE(page->findChild<ZotaButton*>(QStringLiteral("forum-discussion-retry"))->isVisible());
}

// Every state of the page, light and dark, wide and narrow, Chinese and English, into the build folder's
// "screenshots".
TEST_F(TimelineDetailPageTest, Screenshots) {
  const auto settleShots = [] {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  };
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  const auto shoot = [&](const QString& name) {
    settleShots();
    EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  };
  const auto item = &TimelineDetailPageTest::demoItem;
  LernioActivityDetail mediasite = detailOf(TimelineDetailType::mediasite, QStringLiteral("Lecture 3 recording"));
  mediasite.item.typeText = QStringLiteral("Recording available");
  mediasite.mediasiteUrl = QStringLiteral("https://mediasite.example.edu/Mediasite/Play/3a9c");
  mediasite.notes = {QStringLiteral("Opens in the Mediasite player.")};
  LernioActivityDetail unsupported = detailOf(TimelineDetailType::generic, QStringLiteral("Peer review workshop"));
  unsupported.notes = {QStringLiteral("workshop")};
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale::fromTag(u"en")) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      const QString suffix = QStringLiteral("_") + (dark ? "dark" : "light") + (english ? "_en" : "_zh");
      for (const int width : {1280, 600}) {
        navigator->resize(width, 800);
        const QString tail = (width == 1280 ? QStringLiteral("_wide") : QStringLiteral("_narrow")) + suffix;
        const auto openLoaded = [&](TimelineDetailPageState::Inputs inputs) {
          TimelineDetailPage* page = open(std::move(inputs));
          waitUntil([page] { return !page->state().state().loading; });
          return page;
        };
        TimelineDetailPageState::Inputs assignment;
        assignment.item = item(11, "assign", "Lab report");
        openLoaded(assignment);
        shoot(QStringLiteral("detail_assignment") + tail);
        navigator->pop();
        TimelineDetailPageState::Inputs forum;
        forum.item = item(1, "forum", "Announcements");
        TimelineDetailPage* forumPage = openLoaded(forum);
        shoot(QStringLiteral("detail_forum") + tail);
        if (auto* card = forumPage->findChild<QWidget*>(QStringLiteral("forum-discussion-801"))) {
          QMetaObject::invokeMethod(card, "tapped");
          ForumDiscussionPage* discussion = nullptr;
          waitUntil([&] {
            discussion = navigator->findChild<ForumDiscussionPage*>();
            return discussion && discussion->isVisible() && !discussion->isLoading();
          });
          shoot(QStringLiteral("detail_discussion") + tail);
          navigator->pop();
        }
        navigator->pop();
        for (const auto& [name, detail] : {std::pair{"detail_mediasite", mediasite}, std::pair{"detail_unsupported", unsupported}}) {
          TimelineDetailPageState::Inputs inputs;
          inputs.item = detail.item;
          inputs.initialDetail = detail;
          open(std::move(inputs));
          shoot(QString::fromUtf8(name) + tail);
          navigator->pop();
        }
        TimelineDetailPageState::Inputs loading;
        loading.item = item(11, "assign", "Lab report");
        TimelineDetailPage* loadingPage = open(loading);
        EXPECT_TRUE(navigator->grab().save(QDir(shots).filePath(QStringLiteral("detail_loading") + tail + ".png")));
        // Its requests end before the next page's fault is scripted.
        waitUntil([loadingPage] { return !loadingPage->state().state().loading; });
        navigator->pop();
        platform.faults().add(QStringLiteral("mod_assign_get_assignments"), CoursePlatformFault::of(CoursePlatformFault::Kind::scalar));
        openLoaded(loading);
        shoot(QStringLiteral("detail_error") + tail);
        navigator->pop();
        settleShots();
      }
    }
  }
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
