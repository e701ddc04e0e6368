// The radar view of the mailbox page on a real Dovecot with the fake mail source and radar sync over real
// HTTPS on loopback: an inbox reload starts the radar, the analysed mail shows with its tags in the desktop
// workspace and the narrow radar list, "标记完成" takes an item out, an item opens in the reader, and the
// screenshots of the radar view and the narrow list (items, empty, error, loading) in both themes
// (ZOTA_BUILD_DIR/screenshots/mailbox-radar).
#include "app/mail/screens/mailbox/mailbox_page.h"

#include "app/base/app_lifecycle.h"
#include "app/mail/access/mail_access_controller.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/radar/radar_controller_test_support.h"
#include "app/mail/screens/mailbox/mailbox_desktop_view.h"
#include "app/mail/screens/mailbox/mailbox_narrow_view.h"
#include "app/mail/screens/mailbox/mailbox_page_state.h"
#include "app/mail/screens/mailbox/radar_mail_list.h"
#include "app/ui/kit/loading_bar.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/theme/app_theme.h"
#include "testing/mail_server_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zota::testing {
namespace {

using namespace std::chrono_literals;

void settle() {
  for (int i = 0; i < 4; ++i) {
    QApplication::processEvents();
    flushPostFrameCallbacks();
  }
}

QString shotFolder() {
  const QString folder = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath()))
                             .filePath(QStringLiteral("screenshots/mailbox-radar"));
  QDir().mkpath(folder);
  return folder;
}

campus::MailSourceJson analysis(const char* summary, const char* priority, const char* category,
                                const char* deadlineText = "", const char* precision = "none",
                                std::optional<QString> deadlineAt = std::nullopt) {
  campus::MailSourceJson radar{{"summaries", {{"zh-Hans", summary}}},
                               {"priority", priority},
                               {"category", category},
                               {"deadline_text", deadlineText},
                               {"deadline_evidence", ""},
                               {"deadline_precision", precision}};
  if (deadlineAt) radar["deadline_at"] = deadlineAt->toStdString();
  return {{"status", "ready"},
          {"result", {{"radar", radar}, {"complete", true}, {"missing_fields", campus::MailSourceJson::array()},
                      {"action_items", campus::MailSourceJson::array()}}}};
}

class MailboxRadarOnDovecot : public RadarHostFixture {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    RadarHostFixture::SetUp();
    MailServerFixture::Options options;
    options.specialUseMailboxes = true;
    server_ = std::make_unique<MailServerFixture>(options);
    server_->addUser(bob_.address, bob_.password);
    server_->start();
    factory_ = std::make_unique<MailServiceFactory>(loopbackMailSettings(server_->imapsPort()));
    service_ = factory_->create();
    const MailServerSettings settings = loopbackMailSettings(server_->imapsPort());
    access_ = std::make_unique<MailAccessController>(
        [settings](MailCredentials credentials) { return verifyMailCredentials(credentials, settings); });
  }
  void TearDown() override {
    delete navigator_;
    navigator_ = nullptr;
    if (host_) host_->disposeRadarHost();
    if (service_) runTask(service_->disconnect());
    RadarHostFixture::TearDown();
  }

  void save(const QString& id, const QString& subject, std::chrono::hours ago, bool seen = false) {
    const QDateTime when =
        QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(clock_.now() - ago), QTimeZone(8 * 3600));
    server_->saveMessage(bob_.address, QStringLiteral("INBOX"),
                         "From: =?UTF-8?B?" + QStringLiteral("教务处").toUtf8().toBase64() +
                             "?= <jwc@zota.edu.cn>\r\nTo: " + bob_.address.toUtf8() + "\r\nMessage-ID: " + id.toUtf8() +
                             "\r\nSubject: =?UTF-8?B?" + subject.toUtf8().toBase64() + "?=\r\nDate: " +
                             when.toString(Qt::RFC2822Date).toUtf8() +
                             "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlease read.\r\n",
                         seen ? QStringList{QStringLiteral("\\Seen")} : QStringList{});
  }

  // The inbox of the demo: an urgent deadline with a time, a high item, a recalled mail, one still pending,
  // and one beyond the 30 days looked back.
  void seedInbox() {
    const QString deadline =
        QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(clock_.now() + std::chrono::hours(50)), QTimeZone(8 * 3600))
            .toString(Qt::ISODate);
    save(QStringLiteral("<exam@zota.edu.cn>"), QStringLiteral("期末考试安排确认"), 2h);
    mailSource_.setResult(QStringLiteral("<exam@zota.edu.cn>"),
                          analysis("须在考前完成网上确认。", "urgent", "deadline", "18:00 前", "datetime", deadline));
    save(QStringLiteral("<award@zota.edu.cn>"), QStringLiteral("学院评优材料提交提醒"), 5h);
    mailSource_.setResult(QStringLiteral("<award@zota.edu.cn>"),
                          analysis("评优材料提交至学院办公室。", "high", "action"));
    save(QStringLiteral("<lecture@zota.edu.cn>"), QStringLiteral("软件工程讲座"), 30h, true);
    mailSource_.setResult(QStringLiteral("<lecture@zota.edu.cn>"), analysis("周四晚上的讲座。", "normal", "event"));
    save(QStringLiteral("<recall@zota.edu.cn>"), QStringLiteral("发件人已撤回邮件：实验课调整"), 8h);
    save(QStringLiteral("<pending@zota.edu.cn>"), QStringLiteral("助学金名单公示"), 3h);
    mailSource_.setResult(QStringLiteral("<pending@zota.edu.cn>"), campus::MailSourceJson{{"status", "pending"}});
    save(QStringLiteral("<old@zota.edu.cn>"), QStringLiteral("上学期的通知"), 24h * 40);
    mailSource_.setResult(QStringLiteral("<old@zota.edu.cn>"), analysis("很久以前的通知。", "high", "notice"));
  }

  MailboxPage& openPage(int width) {
    access_->startMailAccount(QStringLiteral("bob"), [](MailPasswordState) -> QCoro::Task<void> { co_return; },
                              bob_.password, {});
    runTask(access_->ensureMailAccess(true));
    host_ = makeHost(factory_->create());
    session_->credentials = bob_;
    host_->startRadarHost();
    navigator_ = new Navigator;
    navigator_->resize(width, 800);
    MailboxPageOptions options;
    options.mailService = service_.get();
    options.access = access_.get();
    options.radarHost = host_.get();
    options.assistantClient = client_.get();
    options.lifecycle = &lifecycle_;
    page_ = new MailboxPage(options);
    navigator_->pushPage(page_);
    navigator_->show();
    settle();
    return *page_;
  }
  // The refresh the inbox reload started has analysed what it can.
  std::shared_ptr<MailRadarController> waitForRadar() {
    std::shared_ptr<MailRadarController> controller;
    EXPECT_TRUE(waitUntil([&] {
      controller = host_->controller();
      if (!controller || controller->isRefreshRunning()) return false;
      const QList<MailRadarItem> items = controller->radarItemsInLookback();
      return items.size() >= 4 && std::count_if(items.begin(), items.end(), [](const MailRadarItem& item) {
               return !item.analysisPending;
             }) >= 3;
    }, 20s));
    settle();
    return controller;
  }
  MailboxPageOptions pageOptions() {
    MailboxPageOptions options;
    options.mailService = service_.get();
    options.access = access_.get();
    options.radarHost = host_.get();
    options.assistantClient = client_.get();
    options.lifecycle = &lifecycle_;
    return options;
  }
  // The app builds its pages again when the appearance changes: each picture is of a fresh page in the
  // theme, in the radar view, over the same radar; `prepare` sets what else the picture shows.
  void shoot(const QString& name, int width, std::function<void(MailboxPageState&)> prepare = {}) {
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      auto navigator = std::make_unique<Navigator>();
      navigator->resize(width, 800);
      auto* page = new MailboxPage(pageOptions());
      navigator->pushPage(page);
      navigator->show();
      settle();
      EXPECT_TRUE(waitUntil([&] { return !page->state().loading() && page->state().page(); }, 10s));
      runTask(page->state().refreshMailSession());
      // Not awaited: a refresh under way may hold the items while the picture is taken.
      if (width >= MailboxPageState::kWideWidth)
        page->state().showRadarView();
      else
        page->state().toggleRadarView();
      EXPECT_TRUE(waitUntil([&] { return page->state().radarView(); }, 10s));
      if (prepare) prepare(page->state());
      settle();
      QTest::qWait(300);  // past the surfaces' 200 ms fill fade (the folder entry leaving its selection)
      settle();
      navigator->window()->grab().toImage().save(
          QDir(shotFolder()).filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
    }
    applyApplicationTheme(lightThemeData());
    settle();
  }

  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServerFixture> server_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
  std::unique_ptr<MailAccessController> access_;
  std::unique_ptr<MailRadarHost> host_;
  ManualLifecycleSource lifecycle_;
  Navigator* navigator_ = nullptr;
  MailboxPage* page_ = nullptr;
};

QStringList subjectsOf(const QList<MailMessageSummary>& rows) {
  QStringList subjects;
  for (const MailMessageSummary& row : rows) subjects << row.subject;
  return subjects;
}

TEST_F(MailboxRadarOnDovecot, TheInboxReloadStartsTheRadarAndTheViewShowsWhatItAnalysed) {
  storeSettings(true, true, 30);
  seedInbox();
  MailboxPage& page = openPage(1400);
  MailboxPageState& state = page.state();
  const std::shared_ptr<MailRadarController> controller = waitForRadar();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(state.isRadarAvailableForList());
  settle();

  // The folder pane's entry turns the view on and closes the reading pane.
  QWidget* entry = page.desktopView()->radarEntry();
  ASSERT_TRUE(entry->isVisible());
  const MailMessageSummary inboxRow = state.filteredMailItems().first();
  runTask(state.openMessage(inboxRow));
  ASSERT_TRUE(state.paneMessage().has_value());
  emit static_cast<TapSurface*>(entry)->tapped();
  ASSERT_TRUE(waitUntil([&] { return state.radarView(); }));
  EXPECT_FALSE(state.paneMessage().has_value());
  settle();
  const QStringList shown = subjectsOf(state.filteredMailItems());
  EXPECT_TRUE(shown.contains(QStringLiteral("期末考试安排确认")));
  EXPECT_TRUE(shown.contains(QStringLiteral("助学金名单公示"))) << "pending, shown as waiting";
  EXPECT_FALSE(shown.contains(QStringLiteral("上学期的通知"))) << "beyond the lookback";
  EXPECT_TRUE(page.findChild<QLabel*>(QStringLiteral("mail-desktop-status-title"))->text().startsWith(u"邮件雷达"));
  for (const MailRadarItem& item : controller->radarItemsInLookback()) {
    if (item.subject == u"发件人已撤回邮件：实验课调整") {
      EXPECT_EQ(item.summaryZh, QStringLiteral("发件人已撤回"));
    }
    if (item.subject == u"期末考试安排确认") {
      EXPECT_EQ(item.priority, MailRadarPriority::urgent);
      EXPECT_TRUE(item.deadlineAt.has_value());
    }
  }
  shoot(QStringLiteral("desktop-1400"), 1400);

  // The narrow page: the tile and the radar list; opening an item shows the reader.
  navigator_->resize(600, 800);
  settle();
  ASSERT_TRUE(state.radarView());
  MailboxNarrowView* narrow = page.narrowView();
  ASSERT_TRUE(narrow->radarTile()->isVisible());
  RadarMailList* list = narrow->radarList();
  ASSERT_TRUE(list->isVisible());
  EXPECT_GE(list->listedItems().size(), 3);
  shoot(QStringLiteral("narrow-600-items"), 600);
  // "标记完成" takes the urgent item out.
  MailMessageSummary exam;
  for (const MailMessageSummary& row : state.filteredMailItems())
    if (row.subject == u"期末考试安排确认") exam = row;
  const QList<MailBulkAction> actions = state.rowActionsFor(exam, true);
  ASSERT_EQ(actions[1].label, QStringLiteral("标记完成"));
  actions[1].handler();
  ASSERT_TRUE(waitUntil([&] {
    return !state.bulkBusy() && !subjectsOf(state.filteredMailItems()).contains(QStringLiteral("期末考试安排确认"));
  }, 10s));
  settle();

  const QRect first = list->list()->visualRect(list->list()->rowsModel()->index(0, 0));
  QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {}, first.center());
  ASSERT_TRUE(waitUntil([&] { return navigator_->findChild<QWidget*>(QStringLiteral("mail-detail-page")) != nullptr; }, 10s));
  const QString opened = list->listedItems().first().subject;
  ASSERT_TRUE(waitUntil([&] {
    for (const MailRadarItem& item : controller->radarItemsInLookback())
      if (item.subject == opened) return item.originalIsSeen;
    return false;
  }, 10s)) << "the radar learns it was read";
  navigator_->pop();
  settle();

  // Empty (a search that finds nothing), the controller's error, and a refresh under way.
  state.onSearchTextChanged(QStringLiteral("没有这样的邮件"));
  // Once the seen state the reader wrote has been saved, nothing runs and the text shows (on a loaded
  // two-core machine this has taken over 10 s).
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return list->showsEmptyText();
  }, 30s));
  shoot(QStringLiteral("narrow-600-empty"), 600,
        [](MailboxPageState& shown) { shown.onSearchTextChanged(QStringLiteral("没有这样的邮件")); });
  state.onSearchTextChanged(QString());
  save(QStringLiteral("<new@zota.edu.cn>"), QStringLiteral("新的通知"), 1h);
  mailSource_.queueFault(QStringLiteral("acquire"), campus::FakeMailSource::Fault::stall);
  controller->startRefreshIfDue();
  ASSERT_TRUE(waitUntil([&] { return controller->analysesRunning() > 0; }, 10s));
  settle();
  EXPECT_TRUE(list->loadingBar()->isLoading());
  shoot(QStringLiteral("narrow-600-loading"), 600);
  sleeper_.fireLimits();
  ASSERT_TRUE(waitUntil([&] { return !controller->isRefreshRunning(); }, 10s));

  // Every run while the picture is taken meets the same failure.
  for (int i = 0; i < 4; ++i)
    mailSource_.queueFault(QStringLiteral("policy"), campus::FakeMailSource::Fault::numericDetail);
  runTask(controller->forceRadarRefresh());
  settle();
  ASSERT_TRUE(controller->statusText().has_value());
  EXPECT_TRUE(list->errorText()->isVisible());
  shoot(QStringLiteral("narrow-600-error"), 600);
  // Back on the desktop, the folder pane leaves the view.
  navigator_->resize(1400, 800);
  settle();
  EXPECT_TRUE(state.radarView());
  runTask(state.selectMailFolder(MailFolder::inbox));
  EXPECT_FALSE(state.radarView());
}

}  // namespace
}  // namespace zota::testing
