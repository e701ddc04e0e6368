// The mailbox's radar view over a real radar host and controller talking to the fake back end on HTTPS
// loopback (the mail box itself is scripted): when the view and the radar actions are offered, how the page
// follows the host and its controllers, what the view lists and does, the refresh after an inbox reload and
// on resume, and the narrow radar list's states.
#include "app/mail/screens/mailbox/mailbox_page_state.h"

#include "app/base/app_lifecycle.h"
#include "app/mail/radar/radar_controller_test_support.h"
#include "app/mail/screens/mailbox/mailbox_recording_host.h"
#include "app/mail/screens/mailbox/radar_mail_list.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/text/translated_text.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace zota::testing {
namespace {

bool hasRadarAction(const QList<MailBulkAction>& actions) {
  return std::any_of(actions.begin(), actions.end(), [](const MailBulkAction& action) {
    return action.label == u"加入雷达" || action.label == u"标记完成";
  });
}

class MailboxRadarTest : public RadarHostFixture {
 protected:
  void TearDown() override {
    state_.reset();
    if (host_) host_->disposeRadarHost();
    controller_.reset();
    host_.reset();
    RadarHostFixture::TearDown();
  }

  // A host whose controller is loaded, its mail-source policy read.
  void makeRadar() {
    host_ = makeHost();
    host_->startRadarHost();
    controller_ = runTask(host_->prepareRadarForSettings());
    if (controller_) readPolicy();
  }
  void readPolicy() { runTask(controller_->mailSourceStore().refreshMailSourcePolicy(bob())); }

  MailboxPageState& makeState(bool start = true) {
    MailServerSettings unreachable;
    unreachable.imapHost = QStringLiteral("127.0.0.1");
    unreachable.imapPort = 1;
    mailService_ = std::make_unique<ImapMailService>(unreachable, nullptr);
    MailboxPageInputs inputs{mailService_.get(), nullptr, nullptr, nullptr, &view_};
    inputs.radarHost = host_.get();
    inputs.assistantClient = pageClient_ ? pageClient_ : client_.get();
    inputs.lifecycle = &lifecycle_;
    state_ = std::make_unique<MailboxPageState>(std::move(inputs));
    if (start) {
      state_->start();
      runTask(state_->refreshMailSession());
    }
    return *state_;
  }

  // Analysed items of bob's inbox in the scripted mail box, as a refresh run leaves them.
  void runWithInbox(QList<MailMessageSummary> inbox) {
    inbox_ = inbox;
    if (mail_) mail_->inbox = inbox;
    runTask(controller_->forceRadarRefresh());
  }
  static QStringList subjectsOf(const QList<MailMessageSummary>& rows) {
    QStringList subjects;
    for (const MailMessageSummary& row : rows) subjects << row.subject;
    return subjects;
  }

  std::unique_ptr<MailRadarHost> host_;
  std::shared_ptr<MailRadarController> controller_;
  std::unique_ptr<ImapMailService> mailService_;
  ManualLifecycleSource lifecycle_;
  RecordingHost view_;
  std::unique_ptr<MailboxPageState> state_;
  AssistantServiceClient* pageClient_ = nullptr;  // none: the host's
  bool bindingLost_ = false;
};

TEST_F(MailboxRadarTest, TheViewAndItsActionsNeedEveryConditionOfTheHost) {
  struct Case {
    const char* name;
    std::function<void()> before;  // before the host is made
    std::function<void()> after;   // after its controller read the policy
    bool available;
  };
  const auto consentFlag = [this](const char* flag, bool value) {
    return [this, flag, value] {
      mailSource_.policy()["consent"][flag] = value;
      readPolicy();
    };
  };
  const std::vector<Case> cases = {
      {"everything holds", {}, {}, true},
      {"assistant off for the account", [this] { runTask(preferences_->setBool(assistantEnabledKey(bob()), false)); }, {},
       false},
      {"no controller (not bound)", [this] { bindingLost_ = true; }, {}, false},
      {"switched off", [this] { storeSettings(true, false, 30); }, {}, false},
      {"no consent", [this] { storeSettings(false, false, 30); }, {}, false},
      {"status without consent",
       {},
       [this] {
         mailSource_.policy().erase("consent");
         readPolicy();
       },
       false},
      {"consent not current", {}, consentFlag("current", false), false},
      {"consent not enabled", {}, consentFlag("enabled", false), false},
      // The device's approval is the mail source's business, not the list's.
      {"device not approved", {}, consentFlag("approved", false), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSettings(true, true, 30);
    bindingLost_ = false;
    mailSource_.policy()["consent"]["enabled"] = true;
    mailSource_.policy()["consent"]["current"] = true;
    mailSource_.policy()["consent"]["approved"] = true;
    runTask(preferences_->setBool(assistantEnabledKey(bob()), true));
    if (c.before) c.before();
    host_ = makeHost();
    if (bindingLost_) session_->bound = false;
    host_->startRadarHost();
    controller_ = runTask(host_->prepareRadarForSettings());
    if (controller_) readPolicy();
    if (c.after) c.after();
    MailboxPageState& state = makeState();
    EXPECT_EQ(state.isRadarAvailableForList(), c.available);
    EXPECT_EQ(hasRadarAction(state.rowActionsFor(inboxMail(1, 1), false)), c.available);
    runTask(state.showRadarView());
    EXPECT_EQ(state.radarView(), c.available);
    EXPECT_TRUE(view_.toasts.isEmpty()) << view_.toasts.join(u'|').toStdString();
    state_.reset();
    host_->disposeRadarHost();
    host_.reset();
    controller_.reset();
  }
}

TEST_F(MailboxRadarTest, ConsentWithdrawnElsewhereLeavesTheViewAtTheNextNotification) {
  storeSettings(true, true, 30);
  makeRadar();
  runWithInbox({inboxMail(2, 1), inboxMail(1, 2)});
  MailboxPageState& state = makeState();
  runTask(state.showRadarView());
  ASSERT_TRUE(state.radarView());
  EXPECT_EQ(state.filteredMailItems().size(), 2);
  const MailMessageSummary row = state.filteredMailItems().first();
  EXPECT_TRUE(hasRadarAction(state.rowActionsFor(row, true)));

  // Another device withdrew the consent; this one learns it with the next policy read.
  mailSource_.policy()["consent"]["current"] = false;
  readPolicy();
  EXPECT_TRUE(state.radarView()) << "nothing notified yet";
  runTask(controller_->forceRadarRefresh());
  EXPECT_FALSE(state.radarView());
  EXPECT_FALSE(hasRadarAction(state.rowActionsFor(row, false)));
  EXPECT_TRUE(state.filteredMailItems().isEmpty()) << "the folder, which never loaded";
  // And the view cannot be asked for again.
  runTask(state.showRadarView());
  EXPECT_FALSE(state.radarView());
}

TEST_F(MailboxRadarTest, TheViewListsTheItemsAndTheirActionsWork) {
  storeSettings(true, true, 30);
  makeRadar();
  MailMessageSummary seen = inboxMail(3, 1);
  seen.isSeen = true;
  seen.subject = QStringLiteral("讲座通知");
  // The third mail lies beyond the 30 days looked back.
  runWithInbox({inboxMail(5, 0), seen, inboxMail(1, 40)});
  MailboxPageState& state = makeState();
  state.setSelectionMode(true);
  ASSERT_TRUE(state.selectionMode());

  runTask(state.showRadarView());
  ASSERT_TRUE(state.radarView());
  EXPECT_FALSE(state.selectionMode());
  EXPECT_FALSE(state.isSelectionBlocked());
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), (QStringList{"Mail 5", "讲座通知"}));
  // The search runs over the radar's items on the device, never on the server.
  state.onSearchTextChanged(QStringLiteral("讲座"));
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), QStringList{"讲座通知"});
  runTask(state.runMailSearch());
  EXPECT_FALSE(state.searchResults().has_value());
  state.onSearchTextChanged(QString());
  EXPECT_EQ(state.radarUnreadCount(), 1);

  // "标记完成" takes the item out of the radar.
  const MailMessageSummary first = state.filteredMailItems().first();
  const QList<MailBulkAction> actions = state.rowActionsFor(first, true);
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[1].label, QStringLiteral("标记完成"));
  actions[1].handler();
  ASSERT_TRUE(waitUntil([&] { return state.filteredMailItems().size() == 1; }));
  EXPECT_EQ(subjectsOf(state.filteredMailItems()), QStringList{"讲座通知"});

  // Opening an item: the reader page with the radar's list around it, and the radar learns it was read.
  MailMessageSummary unread = inboxMail(7, 0);
  runWithInbox({unread, seen});
  ASSERT_EQ(state.radarUnreadCount(), 1);
  state.noteMessageOpened(unread);
  ASSERT_TRUE(waitUntil([&] { return state.radarUnreadCount() == 0; }));

  // The folder pane leaves the view; the narrow tile flips it back with unread-only off.
  runTask(state.selectMailFolder(MailFolder::inbox));
  EXPECT_FALSE(state.radarView());
  runTask(state.toggleUnreadOnly());
  ASSERT_TRUE(state.unreadOnly());
  runTask(state.toggleRadarView());
  EXPECT_TRUE(state.radarView());
  EXPECT_FALSE(state.unreadOnly());
  EXPECT_FALSE(mail_->askedSeen.isEmpty()) << "the items' seen states were asked again";
  runTask(state.toggleRadarView());
  EXPECT_FALSE(state.radarView());
  EXPECT_TRUE(view_.toasts.isEmpty()) << view_.toasts.join(u'|').toStdString();
}

TEST_F(MailboxRadarTest, AFailedReloadOfTheItemsIsAWarningAndAControllerFromTheHostIsFollowed) {
  storeSettings(true, true, 30);
  makeRadar();
  runWithInbox({inboxMail(2, 1)});
  MailboxPageState& state = makeState();
  runTask(state.showRadarView());
  ASSERT_TRUE(state.radarView());
  mail_->onSeenStates = [] { throw MailException(QStringLiteral("邮箱连接已断开。")); };
  runTask(state.reloadCurrentView());
  EXPECT_EQ(view_.toasts, QStringList{"邮箱连接已断开。"});
  EXPECT_EQ(state.filteredMailItems().size(), 1) << "the list stays";

  // The password changed: the host replaces its controller, and the page moves to the new one.
  const std::shared_ptr<MailRadarController> old = controller_;
  session_->accessAccount = QStringLiteral("bob");
  session_->credentials->password = QStringLiteral("new secret");
  session_->change();
  runTask(host_->ensureRadarStarted());
  ASSERT_NE(host_->controller(), nullptr);
  ASSERT_NE(host_->controller(), old);
  EXPECT_TRUE(old->isDisposed());
  EXPECT_EQ(state.radarController(), host_->controller());
  EXPECT_EQ(state.observedRadarController(), host_->controller());
}

TEST_F(MailboxRadarTest, TheRefreshAfterAReloadOrAResumeRunsOnlyForAnAllowedSwitchedOnRadar) {
  // The page's own assistant check, apart from the host's: it may say no, or fail to read at all.
  enum class PageCheck { shared, off, unreadable };
  struct Case {
    const char* name;
    bool consent;
    bool enabled;
    bool assistantOn;  // for the host's permission
    PageCheck pageCheck;
    bool running;  // the radar runs after the refresh
    bool refreshes;
  };
  const std::vector<Case> cases = {
      {"a refresh due", true, true, true, PageCheck::shared, true, true},
      {"switched off", true, false, true, PageCheck::shared, false, false},
      {"not consented", false, true, true, PageCheck::shared, false, false},
      {"permission refused", true, true, false, PageCheck::shared, false, false},
      {"the assistant check says no", true, true, true, PageCheck::off, true, false},
      {"the assistant check fails", true, true, true, PageCheck::unreadable, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSettings(c.consent, c.enabled, 30);
    runTask(preferences_->setBool(assistantEnabledKey(bob()), true));
    makeRadar();
    ASSERT_NE(controller_, nullptr);
    std::unique_ptr<PreferencesStore> pagePreferences;
    std::unique_ptr<AssistantServiceClient> pageClient;
    if (c.pageCheck != PageCheck::shared) {
      const QString path = folder_.filePath(QStringLiteral("page-preferences-%1.json").arg(int(c.pageCheck)));
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(c.pageCheck == PageCheck::off ? QByteArray("{}") : QByteArray("{not json"));
      file.close();
      pagePreferences = std::make_unique<PreferencesStore>(path);
      AssistantServiceClient::Options options;
      options.baseUrl = server_.baseUrl().toString();
      options.tls = testTlsConfiguration();
      options.clock = &clock_;
      pageClient = std::make_unique<AssistantServiceClient>(*service_, storage_, *pagePreferences, options);
      pageClient_ = pageClient.get();
    }
    MailboxPageState& state = makeState();
    runTask(preferences_->setBool(assistantEnabledKey(bob()), c.assistantOn));
    const int before = controller_->startedCount() + controller_->finishedCount() + mail_->passes;
    clock_.advance(std::chrono::minutes(30));
    runTask(state.refreshRadarAfterFolderReload());
    const int afterReload = controller_->startedCount() + controller_->finishedCount() + mail_->passes;
    EXPECT_EQ(afterReload > before, c.refreshes);
    EXPECT_EQ(host_->isRunning(), c.running);
    // A return to the app asks for the same refresh.
    const int passes = mail_->passes;
    clock_.advance(std::chrono::minutes(30));
    lifecycle_.setState(AppLifecycleState::paused);
    lifecycle_.setState(AppLifecycleState::resumed);
    if (c.refreshes) {
      // At least one pass: the radar's own 30-minute schedule may run a pass of its own beside the page's.
      EXPECT_TRUE(waitUntil([&] { return mail_->passes > passes; }));
    } else {
      QApplication::processEvents();
      EXPECT_EQ(mail_->passes, passes);
    }
    EXPECT_TRUE(view_.toasts.isEmpty());
    state_.reset();
    pageClient_ = nullptr;
    host_->disposeRadarHost();
    host_.reset();
    controller_.reset();
  }
}

class RadarMailListTest : public RadarControllerFixture {
 protected:
  RadarMailList& makeList(std::shared_ptr<MailRadarController> controller) {
    RadarMailListInputs inputs;
    inputs.warn = [this](const QString& text) { warnings_ << text; };
    inputs.open = [this](MailRadarItem item) -> QCoro::Task<void> {
      opened_ << item.subject;
      if (failOpen_) throw MailException(QStringLiteral("邮件打开失败。"));
      co_return;
    };
    list_ = std::make_unique<RadarMailList>(std::move(inputs));
    list_->resize(400, 600);
    list_->setController(std::move(controller));
    return *list_;
  }

  void TearDown() override {
    list_.reset();
    RadarControllerFixture::TearDown();
  }

  QStringList warnings_;
  QStringList opened_;
  bool failOpen_ = false;
  std::unique_ptr<RadarMailList> list_;
};

TEST_F(RadarMailListTest, StatesFollowTheController) {
  // First load: the spinner alone.
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(1, 1)};
  auto loading = makeController(false);
  RadarMailList& list = makeList(loading);
  EXPECT_TRUE(list.showsSpinnerAlone());
  runTask(loading->loadRadarController());
  EXPECT_FALSE(list.showsSpinnerAlone());
  EXPECT_TRUE(list.showsEmptyText()) << "idle, nothing analysed yet";

  // Busy without rows: neither the text nor the line; busy with rows: the line.
  bool checkedWhileBusy = false;
  mail_->onObserve = [&] {
    if (list.listedItems().isEmpty()) {
      EXPECT_FALSE(list.showsEmptyText());
      EXPECT_FALSE(list.loadingBar()->isLoading());
    } else {
      EXPECT_TRUE(list.loadingBar()->isLoading());
    }
    checkedWhileBusy = true;
  };
  runTask(loading->forceRadarRefresh());
  EXPECT_TRUE(checkedWhileBusy);
  ASSERT_EQ(list.listedItems().size(), 1);
  EXPECT_FALSE(list.loadingBar()->isLoading());
  runTask(loading->forceRadarRefresh());

  // The controller's error stands above the rows.
  mail_->onObserve = nullptr;
  mail_->observeFailures = {QStringLiteral("network_unavailable")};
  runTask(loading->forceRadarRefresh());
  ASSERT_TRUE(loading->statusText().has_value());
  EXPECT_FALSE(list.errorText()->isHidden());
  EXPECT_EQ(list.errorText()->sourceText(), *loading->statusText());
  EXPECT_EQ(list.listedItems().size(), 1);

  // Not enabled: nothing listed, the idle text.
  storeSettings(true, false, 30);
  auto off = makeController();
  RadarMailList& offList = makeList(off);
  EXPECT_TRUE(offList.listedItems().isEmpty());
  EXPECT_TRUE(offList.showsEmptyText());

  // No controller: the spinner.
  RadarMailList& none = makeList(nullptr);
  EXPECT_TRUE(none.showsSpinnerAlone());
}

TEST_F(RadarMailListTest, PullAndOpenFailuresAreOneWarningEachAndTheRowsStay) {
  storeSettings(true, true, 30);
  inbox_ = {inboxMail(2, 1), inboxMail(1, 2)};
  auto controller = makeController();
  runTask(controller->forceRadarRefresh());
  RadarMailList& list = makeList(controller);
  ASSERT_EQ(list.listedItems().size(), 2);

  mail_->onSeenStates = [] { throw MailException(QStringLiteral("邮箱连接已断开。")); };
  runTask(list.refresh());
  EXPECT_EQ(warnings_, QStringList{"邮箱连接已断开。"});
  EXPECT_EQ(list.listedItems().size(), 2);

  // The analysis route failing during the pull: the run reports it, the rows stay, no second toast.
  mail_->onSeenStates = nullptr;
  warnings_.clear();
  inbox_ << inboxMail(3, 0);
  mail_->inbox = inbox_;
  mail_->analysis = [](MailMessageSummary, int) -> QCoro::Task<MailRadarAnalysisOutcome> {
    throw MailSourceException(QStringLiteral("quota_exceeded"));
  };
  runTask(list.refresh());
  EXPECT_LE(warnings_.size(), 1);
  EXPECT_GE(list.listedItems().size(), 2);

  // A tap opens the item; a failure is a warning.
  warnings_.clear();
  failOpen_ = true;
  list.show();
  QApplication::processEvents();
  const QRect rect = list.list()->visualRect(list.list()->rowsModel()->index(0, 0));
  QTest::mouseClick(list.list()->viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_TRUE(waitUntil([&] { return !warnings_.isEmpty(); }));
  EXPECT_EQ(opened_.size(), 1);
  EXPECT_EQ(warnings_, QStringList{"邮件打开失败。"});
}

}  // namespace
}  // namespace zota::testing
