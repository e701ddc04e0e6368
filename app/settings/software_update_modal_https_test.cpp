// The update notice layer and the software update modal in a real offscreen window, over an update
// service that checks against FakeUpdatePolicyService: presentation and deferral, Escape and the
// mandatory rules, the dialog's buttons with a launcher that opens, refuses or throws, and screenshots
// of the states at 600 and 1100 pixels in both themes (saved into the build folder's "screenshots").
#include "app/settings/software_update_modal.h"

#include "app/settings/update_notice_layer.h"
#include "app/settings/update_test_support.h"
#include "app/ui/kit/primary_action_button.h"
#include "app/ui/kit/titled_modal_body.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <stdexcept>

namespace zota {
namespace {

using namespace std::chrono_literals;
using namespace update_testing;
using zota::testing::runTask;
using zota::testing::waitUntil;

// Each test drives a real window holding a Navigator with one page, plus a service fed by fake
// peers and a fake clock. Member order matters: members are destroyed in reverse, so the window
// and any modal left in it go before the service, and the service before the peers, clock,
// preferences and folder it was given.
class SoftwareUpdateModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from here with peers, service and layer still null, yet googletest still runs
    // TearDown, which is why that one checks the service before using it.
    if (!FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "needs port 443";
    applyApplicationTheme(lightThemeData());
    peers = std::make_unique<UpdatePeers>();
    window.resize(1100, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator;
    layout->addWidget(navigator);
    page = new QLabel(QStringLiteral("page"));
    navigator->pushPage(page);
    window.show();
  }
  // The layer goes first because it was built on the raw service pointer; deleting it also takes
  // it out of the window's children, so the window does not delete it again. The service is
  // disposed next, and callbacks already queued run while both the service and the page still
  // exist.
  void TearDown() override {
    delete layer;
    if (service) service->disposeAppUpdateService();
    flushPostFrameCallbacks();
    // Checks and preference writes in flight end before the store and the peers go.
    if (service) waitUntil([this] { return !service->isCheckRunning(); });
    // The condition is never true, so this just runs the event loop for 150 ms; the result is
    // deliberately ignored.
    waitUntil([] { return false; }, 150ms);
  }

  // Builds the service on the fake clock, which also serves as its sleeper. Anything that shapes
  // the first answer, such as makeMandatory(), has to be set before load(). Pass false to leave
  // out the layer, so that only the test itself opens modals.
  AppUpdateService& make(bool withLayer = true) {
    AppUpdateService::Options options;
    options.preferences = &preferences;
    options.clock = &clock;
    options.sleeper = &clock;
    options.policyClient = peers->clientOptions(&clock);
    // Reads `launch` at the moment of the call, so a test can swap the launcher after the service
    // exists.
    options.launcher = [this](const QUrl& url) {
      // Recorded before launching, so attempts that are refused or that throw count in `opened`
      // too.
      opened << url;
      return launch(url);
    };
    service = std::make_unique<AppUpdateService>(std::move(options));
    if (withLayer) layer = new UpdateNoticeLayer(service.get(), [this] { return page; }, &window);
    return *service;
  }
  // Loads the service; its startup check's result reaches the layer.
  void load() {
    // The flush at the end is needed because the layer presents in a post-frame callback; without
    // it a test would look for the modal too early. A failing ASSERT here leaves only this helper,
    // not the calling test.
    runTask(service->ensureUpdateServiceLoaded());
    ASSERT_TRUE(waitUntil([this] { return !service->isCheckRunning(); }));
    flushPostFrameCallbacks();
  }

  // Finds modals by object name but counts only those whose route is active, since a closing modal
  // can stay in the widget tree for a while after its route has ended.
  QList<QWidget*> modals() const {
    QList<QWidget*> shown;
    for (QWidget* modal : window.findChildren<QWidget*>(QStringLiteral("app-update-modal")))
      if (Route* route = Route::of(modal); route && route->isActive()) shown << modal;
    return shown;
  }
  // Null when no modal is open, as value(0) of an empty list gives a default pointer.
  QWidget* modal() const { return modals().value(0); }
  // The modal's current content (a rebuilt one is hidden until it is deleted).
  template <typename T>
  T* shown(const QString& name) const {
    QWidget* open = modal();
    if (!open) return nullptr;
    // Visibility is judged relative to the modal, so the hidden leftovers of a rebuild are passed
    // over even though they carry the same name as their replacements.
    for (T* child : open->findChildren<T*>(name))
      if (child->isVisibleTo(open)) return child;
    return nullptr;
  }
  QPushButton* button(const char* key) const { return shown<QPushButton>(QString::fromLatin1(key)); }
  QString status() const {
    auto* notice = shown<UpdateStatusNotice>(QStringLiteral("app-update-status"));
    return notice ? notice->text()->sourceText() : QString();
  }
  // Looks the button up afresh on each press, since a state change replaces the buttons. The flush
  // then lets the modal and the layer react before the test goes on.
  void press(const char* key) {
    QPushButton* target = button(key);
    ASSERT_TRUE(target) << key;
    target->click();
    flushPostFrameCallbacks();
  }
  // The key event is sent straight to the modal, so the result does not depend on which widget has
  // the focus offscreen.
  void escape() {
    QWidget* shown = modal();
    ASSERT_TRUE(shown);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(shown, &event);
    flushPostFrameCallbacks();
  }
  // Modals close through their route's removal, finished on the event loop.
  bool closes() {
    return waitUntil([this] { return modals().isEmpty(); });
  }
  // Puts the running build one below the minimum supported one, which makes the offer mandatory.
  // It only edits the served policy: the service learns of it at its next check.
  void makeMandatory() { demoEntry(peers->policy.policy())["minimum_supported_build"] = runningBuild + 1; }

  QTemporaryDir folder;
  // Built from `folder`, which therefore has to be declared above it.
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.json"))};
  FakeClock clock{demoPolicyTime() + 1h};
  std::unique_ptr<UpdatePeers> peers;
  std::unique_ptr<AppUpdateService> service;
  QWidget window;
  Navigator* navigator = nullptr;
  QWidget* page = nullptr;
  UpdateNoticeLayer* layer = nullptr;
  QList<QUrl> opened;
  // Stands in for the system browser: true means the page opened, false that it was refused.
  std::function<bool(const QUrl&)> launch = [](const QUrl&) { return true; };
};

TEST_F(SoftwareUpdateModalTest, AnOfferIsPresentedOnceAndNotAgainWhileItIsPutOff) {
  make();
  load();
  ASSERT_EQ(modals().size(), 1);
  // Stays true while the modal is up and drops only after the deferral has been recorded, hence
  // the wait before it is checked again below.
  EXPECT_TRUE(layer->isPresentationPending());
  EXPECT_TRUE(button("app-update-later"));
  press("app-update-later");
  ASSERT_TRUE(closes());
  ASSERT_TRUE(waitUntil([this] { return service->deferredVersion().has_value(); }));
  EXPECT_FALSE(layer->isPresentationPending());

  // The same offer again: not presented; another build of it: presented.
  UpdateOffer offer = *service->state().offer();
  // Hands the result straight to the controller, so no request is made and the layer sees the very
  // offer that was just put off.
  service->controller()->setUpdateCheckResult(UpdateCheckState::available(offer));
  flushPostFrameCallbacks();
  EXPECT_TRUE(modals().isEmpty());
  // The deferral is keyed by version and build together: 1.2.6+2026120101 was put off, so
  // 1.2.6+2026120102 counts as a new offer although the version is the same.
  ++offer.buildNumber;
  service->controller()->setUpdateCheckResult(UpdateCheckState::available(offer));
  flushPostFrameCallbacks();
  EXPECT_EQ(modals().size(), 1);
}

TEST_F(SoftwareUpdateModalTest, EscapeClosesAnOfferThatIsNotMandatoryWhichIsThenPutOff) {
  make();
  load();
  ASSERT_EQ(modals().size(), 1);
  auto* titled = shown<TitledModalBody>(QStringLiteral("app-update-titled-body"));
  ASSERT_TRUE(titled);
  EXPECT_TRUE(titled->closeButton());
  EXPECT_EQ(titled->titleText()->sourceText(), QStringLiteral("软件更新"));
  escape();
  ASSERT_TRUE(closes());
  // Leaving by Escape counts as putting the offer off, just like the later button. The value is
  // written after the close, so it has to be waited for.
  EXPECT_TRUE(waitUntil([this] { return service->deferredVersion() == QStringLiteral("1.2.6+2026120101"); }));
}

TEST_F(SoftwareUpdateModalTest, AMandatoryOfferCannotBeClosedAndClosesItselfOnceUpToDate) {
  makeMandatory();
  make();
  load();
  ASSERT_EQ(modals().size(), 1);
  auto* titled = shown<TitledModalBody>(QStringLiteral("app-update-titled-body"));
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->titleText()->sourceText(), QStringLiteral("必须更新"));
  EXPECT_FALSE(titled->closeButton());
  EXPECT_FALSE(button("app-update-later"));
  EXPECT_TRUE(button("app-update-open-website"));
  EXPECT_TRUE(button("app-update-recheck"));
  escape();
  // Closing finishes on the event loop, so a modal that wrongly closed would still be counted
  // right after the key press. There is no event to wait for when nothing should happen, hence a
  // fixed time.
  waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(modals().size(), 1);
  // The second way out: a pop asked of the navigator has to be refused like Escape.
  navigator->maybePop();
  waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(modals().size(), 1);

  // The back end no longer offers anything: the check ends upToDate and the modal goes.
  demoRelease(peers->policy.policy())["version"] = "1.2.4";
  press("app-update-recheck");
  ASSERT_TRUE(closes());
  EXPECT_TRUE(service->state().is(UpdateCheckKind::upToDate));
  // A mandatory offer is never put off.
  EXPECT_FALSE(service->deferredVersion());
}

TEST_F(SoftwareUpdateModalTest, TheDownloadButtonKeepsAMandatoryDialogAndClosesAnother) {
  makeMandatory();
  make();
  load();
  press("app-update-open-website");
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first(), service->state().offer()->downloadUrl);
  EXPECT_EQ(modals().size(), 1);
  EXPECT_TRUE(service->state().is(UpdateCheckKind::available));

  // Ends the mandatory offer without a request, which makes the modal close itself and leaves the
  // second half to start with none open.
  service->controller()->setUpdateCheckResult(UpdateCheckState::upToDate());
  ASSERT_TRUE(closes());
  // With a minimum of 1 the running build is supported again, so the same release comes back as an
  // ordinary offer.
  demoEntry(peers->policy.policy())["minimum_supported_build"] = 1;
  // False marks an automatic check, whose result the layer presents; a check the user asked for
  // would open nothing here.
  EXPECT_EQ(runTask(service->checkForUpdatesNow(false)), AppUpdateCheckOutcome::available);
  flushPostFrameCallbacks();
  ASSERT_EQ(modals().size(), 1);
  press("app-update-open-website");
  EXPECT_EQ(opened.size(), 2);
  EXPECT_TRUE(closes());
}

TEST_F(SoftwareUpdateModalTest, ALauncherThatRefusesOrThrowsLeavesTheRetry) {
  make();
  load();
  // The order matters: the first refusal starts from the available state, where the website button
  // exists. It leaves the failed state, which has only the retry button, so the second has to go
  // through that one.
  const struct {
    const char* button;
    std::function<bool(const QUrl&)> launcher;
  } refusals[] = {
      {"app-update-open-website", [](const QUrl&) { return false; }},
      {"app-update-retry", [](const QUrl&) -> bool { throw std::runtime_error("no browser"); }},
  };
  for (const auto& refusal : refusals) {
    launch = refusal.launcher;
    press(refusal.button);
    ASSERT_EQ(modals().size(), 1);
    EXPECT_TRUE(service->state().is(UpdateCheckKind::failed));
    EXPECT_EQ(service->state().retryAction(), AppUpdateRetryAction::openWebsite);
    EXPECT_EQ(status(), QStringLiteral("无法打开官网，请重试"));
    EXPECT_FALSE(button("app-update-open-website"));
    ASSERT_TRUE(button("app-update-retry"));
  }
  // Both failed attempts were recorded, so this is 2 and the successful retry makes it 3.
  const int tries = int(opened.size());
  launch = [](const QUrl&) { return true; };
  press("app-update-retry");
  EXPECT_EQ(opened.size(), tries + 1);
  EXPECT_TRUE(closes());
}

TEST_F(SoftwareUpdateModalTest, RecheckJoinsARunningCheck) {
  makeMandatory();
  make();
  load();
  ASSERT_EQ(modals().size(), 1);
  FakeResponse slow = FakeResponse::json(QByteArray::fromStdString(peers->policy.policy().dump()));
  // The delay keeps the automatic check in flight long enough to look at the checking state and to
  // join it.
  slow.headersDelay = 300ms;
  peers->policy.queueAnswer(FakeUpdatePolicyService::policyPath, slow);
  // The task is kept without waiting for it, so that the recheck below meets a check still
  // running.
  QCoro::Task<AppUpdateCheckOutcome> automatic = service->checkForUpdatesNow(false);
  flushPostFrameCallbacks();
  ASSERT_TRUE(service->isCheckRunning());
  EXPECT_EQ(status(), QStringLiteral("正在检查更新"));
  // While checking there is no button at all.
  EXPECT_FALSE(button("app-update-recheck"));
  runTask(recheckUpdate(service.get()));
  EXPECT_EQ(runTask(std::move(automatic)), AppUpdateCheckOutcome::available);
  // One request from the startup check and one shared by the automatic check and the recheck; a
  // recheck that did not join would make it 3.
  EXPECT_EQ(peers->policyRequests(), 2);
  flushPostFrameCallbacks();
  EXPECT_EQ(modals().size(), 1);

  // A failed check from the modal: its retry checks again.
  peers->policy.queueAnswer(FakeUpdatePolicyService::policyPath, FakeResponse(500));
  press("app-update-recheck");
  ASSERT_TRUE(waitUntil([this] { return service->state().is(UpdateCheckKind::failed); }));
  flushPostFrameCallbacks();
  EXPECT_EQ(status(), QStringLiteral("检查更新失败，请重试"));
  // The mandatory offer outlives the failed check, so the recheck button stands beside the retry.
  EXPECT_TRUE(button("app-update-recheck"));
  press("app-update-retry");
  EXPECT_TRUE(waitUntil([this] { return service->state().is(UpdateCheckKind::available); }));
  // The startup check, the shared one, the one answered with 500 and the retry: four requests, so
  // a failed check is not repeated until the user asks.
  EXPECT_EQ(peers->policyRequests(), 4);
}

// Leaves out load() on purpose, as its startup check would have the layer present the offer before
// the user's own check.
TEST_F(SoftwareUpdateModalTest, ASettingsCheckOpensItsOwnModalAndTheLayerNoSecond) {
  make();
  // The user's own check before anything else: its result is shown where it was asked for.
  EXPECT_EQ(runTask(service->checkForUpdatesNow(true)), AppUpdateCheckOutcome::available);
  flushPostFrameCallbacks();
  EXPECT_TRUE(modals().isEmpty());
  Route* route = showSoftwareUpdateModal(page, service.get(), QStringLiteral("1.2.5 (2026102701)"));
  ASSERT_TRUE(route);
  // The service's open flag is still set by the first modal, so the second call returns null.
  EXPECT_FALSE(showSoftwareUpdateModal(page, service.get()));
  auto* header = shown<UpdateVersionHeader>(QStringLiteral("app-update-version-header"));
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->showsInstalledVersion());
  // An automatic check finds the same offer: still one modal.
  clock.setNow(clock.now() + 7h);
  runTask(service->handleUpdateTrigger(UpdateTrigger::resume));
  flushPostFrameCallbacks();
  EXPECT_EQ(modals().size(), 1);
  press("app-update-later");
  ASSERT_TRUE(closes());
  // A modal the settings row opened defers nothing.
  EXPECT_FALSE(service->deferredVersion());
}

TEST_F(SoftwareUpdateModalTest, TheVersionHeaderCentresTheOfferAloneOrPutsBothSideBySideOrStacked) {
  UpdateOffer offer;
  offer.version = QStringLiteral("1.2.6");
  offer.buildNumber = 2026120101;
  UpdateVersionHeader blank(QStringLiteral("   "), offer);
  EXPECT_FALSE(blank.showsInstalledVersion());
  EXPECT_EQ(blank.offeredText(), QStringLiteral("1.2.6+2026120101"));
  UpdateVersionHeader absent(std::nullopt, offer);
  EXPECT_FALSE(absent.showsInstalledVersion());

  UpdateVersionHeader both(QStringLiteral(" 1.2.5 "), offer);
  // At 560 each side has (560 - 18) / 2 = 271 px, enough for both texts; at 200 it has only 91 px,
  // too little for the offer's key, so the texts are stacked and the header grows taller.
  both.resize(560, both.heightForWidth(560));
  EXPECT_TRUE(both.showsInstalledVersion());
  EXPECT_FALSE(both.isStacked());
  both.resize(200, both.heightForWidth(200));
  EXPECT_TRUE(both.isStacked());
  EXPECT_GT(both.heightForWidth(200), both.heightForWidth(560));
}

// What a student sees in each state, at both widths and in both themes.
TEST_F(SoftwareUpdateModalTest, Screenshots) {
  // Without the layer, because it would present the offers set below by itself, and
  // showSoftwareUpdateModal would then return null for a modal already open.
  make(false);
  load();
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  UpdateOffer offer = *service->state().offer();
  offer.releaseNotes << QStringLiteral("新增桌面端更新提醒：有新版本时自动弹出，稍后可再次查看");
  // Each variant is copied from the one before: the deadline keeps the release notes, and the
  // mandatory offer keeps the reason but drops the date, which is only shown for an offer not yet
  // mandatory.
  UpdateOffer deadline = offer;
  deadline.mandatoryReasonChinese = QStringLiteral("此版本修复了登录安全问题，旧版本将停止服务。");
  deadline.mandatoryFrom = clock.now() + 72h;
  UpdateOffer mandatory = deadline;
  mandatory.isMandatory = true;
  mandatory.mandatoryFrom.reset();
  const struct {
    const char* name;
    UpdateCheckState state;
    std::optional<QString> installed;
  } cases[] = {
      {"available", UpdateCheckState::available(offer), QStringLiteral("1.2.5")},
      {"available-stacked", UpdateCheckState::available(offer),
       QStringLiteral("1.2.5 (2026102701) 测试通道的内部构建")},
      {"deadline", UpdateCheckState::available(deadline), std::nullopt},
      {"mandatory", UpdateCheckState::available(mandatory), QStringLiteral("1.2.5")},
      {"checking", UpdateCheckState::checking(), QStringLiteral("1.2.5")},
      {"failed-check", UpdateCheckState::failed(offer, AppUpdateRetryAction::check), QStringLiteral("1.2.5")},
      {"failed-website", UpdateCheckState::failed(mandatory, AppUpdateRetryAction::openWebsite), QStringLiteral("1.2.5")},
  };
  // Seven cases at two widths in two themes give 28 pictures.
  for (const bool dark : {false, true}) {
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    for (const int width : {600, 1100}) {
      window.resize(width, 800);
      for (const auto& c : cases) {
        // The mandatory offer is the service's while its state carries it.
        service->controller()->setUpdateCheckResult(UpdateCheckState::available(
            QByteArrayView(c.name).startsWith("mandatory") || QByteArrayView(c.name) == "failed-website" ? mandatory
                                                                                                          : offer));
        // Set second, since a state such as checking carries no offer of its own; the line above
        // decides which offer is active, and with it the title and whether there is a close
        // button.
        service->controller()->setUpdateCheckResult(c.state);
        Route* route = showSoftwareUpdateModal(page, service.get(), c.installed);
        ASSERT_TRUE(route) << c.name;
        flushPostFrameCallbacks();
        waitUntil([] { return false; }, 120ms);
        // For example update-mandatory-600-dark.png; the name holds case, width and theme, so no
        // picture overwrites another of the same run.
        const QString file = QStringLiteral("update-%1-%2-%3.png")
                                 .arg(QString::fromLatin1(c.name), QString::number(width),
                                      dark ? QStringLiteral("dark") : QStringLiteral("light"));
        EXPECT_TRUE(window.grab().toImage().save(QDir(shots).filePath(file))) << c.name;
        // Closed through the route itself, since Escape and a pop are refused in the mandatory
        // cases.
        route->close();
        ASSERT_TRUE(closes()) << c.name;
        // The open flag may drop later than the route ends, and the next case could not open its
        // modal while it is still set.
        ASSERT_TRUE(waitUntil([this] { return !service->isUpdateModalOpen(); }));
      }
    }
  }
  // The theme belongs to the application, not to the fixture, so it would otherwise stay dark
  // after this test.
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
