// The QX account pages in a real (offscreen) window on a navigator, against the fake QX service over HTTPS
// on loopback, on the fake clock (the 1 s tick, the resend wait and the ten-minute window); the inbox
// reads against Dovecot. Screenshots of every state in both themes go to the build folder's "screenshots".
#include "app/accounts/screens/qx_account_page.h"

#include "app/accounts/qx/qx_test_support.h"
#include "app/accounts/screens/authorized_devices_page.h"
#include "app/accounts/screens/qx_device_text.h"
#include "app/accounts/screens/qx_screen_parts.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/ui/kit/choice_option_tile.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/tone_text.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/kit/zota_switch.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route_barrier.h"
#include "app/ui/notices/status_notice.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "testing/mail_server_fixture.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testing::campus::FakeQxService;
using testing::campus::QxJson;
using testing::runTask;
using testing::waitUntil;

// --- The device texts ---

TEST(QxDeviceTextTest, PlatformNamesAndCampusVerificationTimes) {
  // Times are shown in campus time, UTC+8, to the minute. 17:05Z plus eight hours is 01:05 the
  // next day, and 16:00:00.250Z on 31 December becomes 00:00 on 1 January, its fraction dropped. A
  // time that already carries +08:00 keeps its clock reading. A missing field, a value that is not
  // a string, an unparsable text or an impossible date such as 30 February gives the dash; an
  // unknown platform gives the general word for a device.
  const struct {
    Json device;
    const char* platform;
    const char* verified;
  } cases[] = {
      {{{"platform", "ios"}, {"verified_at", "2025-03-06T17:05:00Z"}}, "iOS", "2025.03.07 01:05"},
      {{{"platform", "android"}, {"verified_at", "2025-12-31T16:00:00.250Z"}}, "Android", "2026.01.01 00:00"},
      {{{"platform", "macos"}, {"verified_at", "2025-03-06T09:05:00+08:00"}}, "macOS", "2025.03.06 09:05"},
      {{{"platform", "windows"}, {"verified_at", "2025-03-06T17:05Z"}}, "Windows", "2025.03.07 01:05"},
      {{{"platform", "linux"}, {"verified_at", "yesterday"}}, "设备", "—"},
      {{{"platform", "Windows"}}, "设备", "—"},  // names are the back end's, lower case
      {{{"platform", 7}, {"verified_at", 1741280700}}, "设备", "—"},
      {{{"verified_at", "2025-02-30T10:00:00Z"}}, "设备", "—"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.dump());
    EXPECT_EQ(platformDisplayName(c.device), QString::fromUtf8(c.platform));
    EXPECT_EQ(formatVerifiedAt(c.device), QString::fromUtf8(c.verified));
  }
}

// QxAccountException and DeviceEnrollmentRequired carry texts meant for the student and pass
// through. FormatError and a plain std::runtime_error are replaced by the general "unavailable"
// text, so neither "Invalid QX response" nor "boom" reaches the screen.
TEST(QxDeviceTextTest, ScreensShowUserFacingFailuresAndHideProtocolOnes) {
  // The generic parameter keeps the concrete type of each error, so make_exception_ptr stores it
  // unsliced and the function under test can tell the types apart.
  const auto text = [](auto error) { return qxScreenFailureText(std::make_exception_ptr(error)); };
  EXPECT_EQ(text(QxAccountException(QStringLiteral("操作过于频繁，请稍后再试。"))), QStringLiteral("操作过于频繁，请稍后再试。"));
  EXPECT_EQ(text(FormatError(QStringLiteral("Invalid QX response"))), QStringLiteral("QX 身份服务暂时不可用，请稍后重试。"));
  EXPECT_EQ(text(DeviceEnrollmentRequired()), QStringLiteral("请先绑定 QX 账户后使用此功能"));
  EXPECT_EQ(text(std::runtime_error("boom")), QStringLiteral("QX 身份服务暂时不可用，请稍后重试。"));
}

// --- The pages ---

class QxPagesTest : public testing::QxServiceFixture {
 protected:
  // The base fixture comes first because service_ is needed at the end. The blank page gives the
  // navigator a route below the tested one, so a test can pop its page. 1100 px puts tests on the
  // wide layout unless they resize. The stored binding is loaded before a page opens.
  void SetUp() override {
    QxServiceFixture::SetUp();
    applyApplicationTheme(lightThemeData());
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator_ = new Navigator;
    layout->addWidget(navigator_);
    navigator_->pushPage(new QWidget);
    resizeTo(1100);
    window_->show();
    runTask(service_->loadStoredBindingOnce(bob()));
  }
  // Deleting the window deletes the navigator and its pages while service_ still exists, and page_
  // turns null by itself. The theme is application-wide, so it is set back to light for whichever
  // test runs next.
  void TearDown() override {
    window_.reset();
    QApplication::processEvents();
    applyApplicationTheme(lightThemeData());
  }

  // The page picks the device dialog or the devices page from the window's width, so the events of
  // the resize are handled before a test clicks anything.
  void resizeTo(int width, int height = 760) {
    window_->resize(width, height);
    QApplication::processEvents();
  }

  // With the test clock as sleeper, the page's 1 s tick moves only when a test advances clock_. A
  // test that passes its own sleeper keeps it. The page is handed to the navigator, and page_ only
  // observes it.
  QxAccountPage* openPage(QxAccountPage::Options options = {}) {
    if (!options.sleeper) options.sleeper = &clock_;
    page_ = new QxAccountPage(QStringLiteral("Bob"), service_.get(), std::move(options));
    navigator_->pushPage(page_);
    QApplication::processEvents();
    return page_;
  }

  // The shown widget of that name (rebuilt rows leave hidden ones until they are deleted), else any.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    const QList<T*> all = window_->findChildren<T*>(name);
    for (T* widget : all)
      if (widget->isVisibleTo(window_.get())) return widget;
    // The fallback returns a hidden widget, so a null result means that no widget of that name
    // exists at all. Tests use this to tell "hidden" from "never built" or "already deleted".
    return all.isEmpty() ? nullptr : all.first();
  }
  template <typename T = QWidget>
  bool shown(const QString& name) const {
    // False covers both a missing widget and a hidden one. Visibility is measured up to the
    // window, so a hidden parent in between counts as hidden too.
    T* widget = find<T>(name);
    return widget && widget->isVisibleTo(window_.get());
  }
  QString heading() const { return find<ToneText>("qx-heading")->text(); }
  // Empty when there is no notice or when it is hidden, so comparing with an empty string checks
  // that no message is on screen.
  QString message() const {
    auto* notice = find<StatusNotice>("qx-message");
    return notice && notice->isVisibleTo(window_.get()) ? notice->text()->sourceText() : QString();
  }
  ZotaButton* button(const QString& name) const { return find<ZotaButton>(name); }
  // Waits for the page's running operation, or accepts that the page is gone. It does not wait for
  // an inbox read, which has its own polling flag; waitForPoll() covers both.
  void settle() {
    EXPECT_TRUE(waitUntil([&] { return !page_ || !page_->state()->busy; }));
    QApplication::processEvents();
  }
  // Asks for a code through the button and waits for the challenge.
  QString requestCode() {
    // A request that failed leaves no challenge, and the result is then an empty string. Clicking
    // does nothing while the resend wait keeps the button disabled.
    button("qx-code-button")->click();
    settle();
    return page_->state()->challengeId.value_or(QString());
  }
  // Goes through the typed code and the Return key, not through the service. A failed ASSERT here
  // ends only this helper; the calling test runs on with an unbound account.
  void bindOnPage() {
    const QString id = requestCode();
    QTest::keyClicks(page_->codeField(), *qx_.codeOf(id));
    QTest::keyClick(page_->codeField(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(service_->isAccountBound(bob()));
  }
  Route* topRoute() const { return navigator_->currentRoute(); }
  // Dialogs, sheets and pages are routes, so callers take the count first and wait for one more
  // after opening and for the old count after closing. Events are handled on each check because
  // routes come and go through the event loop.
  bool waitForRoutes(int count) {
    return waitUntil([&] {
      QApplication::processEvents();
      return navigator_->routes().size() == count;
    });
  }

  void shoot(const QString& name, QWidget* what = nullptr) {
    QTest::qWait(120);  // layout requests travel up one level per pass
    // Without ZOTA_BUILD_DIR the pictures go below the current directory. A picture that cannot be
    // saved fails the test.
    const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE((what ? what : window_.get())->grab().save(QDir(shots).filePath(name + QStringLiteral(".png"))));
  }

  // The window owns the navigator and, through it, the pages. navigator_ is a plain pointer into
  // that tree and is valid only while window_ is set.
  std::unique_ptr<QWidget> window_;
  Navigator* navigator_ = nullptr;
  QPointer<QxAccountPage> page_;
};

// Verifying needs two things at once, a pending challenge and six digits. The steps below offer
// one without the other before giving both.
TEST_F(QxPagesTest, TheCodeButtonCountsDownAndVerifyWaitsForAChallengeAndSixDigits) {
  openPage();
  EXPECT_EQ(heading(), QStringLiteral("绑定 QX 账户"));
  EXPECT_EQ(find<QLabel>("qx-address")->text(), bob());
  EXPECT_TRUE(find<QLabel>("qx-address")->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(shown("qx-sync-switch"));
  QLineEdit* field = page_->codeField();
  ZotaButton* verify = button("qx-verify-button");
  ZotaButton* code = button("qx-code-button");

  // The letters are dropped first and the rest is cut: "12ab3456789" leaves 123456789, of which
  // 123456 stays.
  QTest::keyClicks(field, QStringLiteral("12ab3456789"));
  EXPECT_EQ(field->text(), QStringLiteral("123456"));  // digits only, at most six
  EXPECT_FALSE(verify->isEnabled());                   // no challenge yet
  // Return must obey the same condition as the button; the request count shows that nothing was
  // sent.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(qx_.requestCount(FakeQxService::verifyPath), 0);
  field->clear();

  EXPECT_EQ(code->text(), QStringLiteral("获取验证码"));
  const QString id = requestCode();
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(code->text(), QStringLiteral("60s"));
  EXPECT_FALSE(code->isEnabled());
  // The 60 s wait is checked on both sides of its end: after 59 s one second is left and the
  // button is still disabled, and one second later it has its first text back and can be clicked.
  clock_.advance(59s);
  QApplication::processEvents();
  EXPECT_EQ(code->text(), QStringLiteral("1s"));
  EXPECT_FALSE(code->isEnabled());
  clock_.advance(1s);
  QApplication::processEvents();
  EXPECT_EQ(code->text(), QStringLiteral("获取验证码"));
  EXPECT_TRUE(code->isEnabled());

  // Five digits are one too few even with a challenge; the sixth enables the button. The code is
  // well formed but not the mailed one, so the refusal has to come from the service.
  QTest::keyClicks(field, QStringLiteral("00000"));
  EXPECT_FALSE(verify->isEnabled());
  QTest::keyClicks(field, QStringLiteral("0"));
  EXPECT_TRUE(verify->isEnabled());
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_EQ(message(), QStringLiteral("验证码错误或已过期，请重新获取。"));
  EXPECT_FALSE(service_->isAccountBound(bob()));

  // A refused code does not use up the challenge: the code mailed for the same id still binds the
  // device.
  field->clear();
  QTest::keyClicks(field, *qx_.codeOf(id));
  verify->click();
  settle();
  EXPECT_TRUE(service_->isAccountBound(bob()));
  EXPECT_EQ(heading(), QStringLiteral("已绑定 QX 账户"));
  EXPECT_TRUE(shown("qx-sync-switch"));
  EXPECT_FALSE(find<ZotaSwitch>("qx-sync-switch")->isChecked());
  EXPECT_FALSE(shown("qx-code-field"));
  // The refusal's text is gone, since starting the second attempt cleared it and the success adds
  // none.
  EXPECT_EQ(message(), QString());
}

// Only the 429 brings a wait, taken from its Retry-After header: 120 gives a countdown of 120 and
// a disabled button. The other two leave it at 0, so the student can try again at once.
TEST_F(QxPagesTest, CodeRequestFailuresShowTheirTextAndTheWait) {
  const struct {
    const char* name;
    FakeResponse answer;
    const char* text;
    int countdown;
  } cases[] = {
      {"429 with retry-after",
       FakeResponse::json(R"({"detail":{"code":"qx_verification_rate_limited"}})", 429).withHeader("Retry-After", "120"),
       "操作过于频繁，请稍后再试。", 120},
      {"503", FakeResponse::json(R"({"detail":"down"})", 503), "QX 身份服务暂时不可用，请稍后重试。", 0},
      {"mail delivery failed", FakeResponse::json(R"({"detail":{"code":"qx_email_delivery_failed"}})", 502),
       "验证邮件发送失败，请稍后重试。", 0},
  };
  openPage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The queued answer replaces the service's own answer to the next challenge request, so it
    // must be in place before the click.
    qx_.queueAnswer(FakeQxService::challengesPath, c.answer);
    requestCode();
    EXPECT_EQ(message(), QString::fromUtf8(c.text));
    EXPECT_FALSE(page_->state()->challengeId);
    EXPECT_EQ(page_->state()->countdown, c.countdown);
    EXPECT_EQ(button("qx-code-button")->isEnabled(), c.countdown == 0);
    // Runs the wait out with a second to spare, 121 s after the 429 and 1 s after the others.
    // Otherwise the next case would click a disabled button and its queued answer would stay
    // unused.
    clock_.advance(std::chrono::seconds(c.countdown + 1));
    QApplication::processEvents();
  }
}

// The fixture's service_ has already loaded its binding in SetUp(), so a second service, whose
// first load still lies ahead, is needed to meet the locked store.
TEST_F(QxPagesTest, ALockedKeyringSaysTheDeviceIdentityStoreIsUnavailable) {
  auto fresh = makeService();
  fresh->setQxCurrentAccount(QStringLiteral("Bob"));
  // The lock has to be on before the page exists, because the page loads by itself when it opens
  // and no button is clicked here.
  storage_.setLocked(true);
  // Built by hand because openPage() always uses service_.
  page_ = new QxAccountPage(QStringLiteral("Bob"), fresh.get(), {.sleeper = &clock_});
  navigator_->pushPage(page_);
  EXPECT_TRUE(waitUntil([&] { return page_->state()->message.has_value(); }));
  EXPECT_EQ(*page_->state()->message, QStringLiteral("设备身份存储不可用，请稍后重试。"));
  storage_.setLocked(false);
  // Closes the page while its service, local to this test, still exists, and after unlocking the
  // store.
  navigator_->pop();
  QApplication::processEvents();
}

TEST_F(QxPagesTest, TheSyncSwitchFollowsTheServiceAndSaysWhenSavingFailed) {
  openPage();
  bindOnPage();
  auto* toggle = find<ZotaSwitch>("qx-sync-switch");
  // The service is asked as well as the switch, since a switch that only changed its own look
  // would pass the second check alone.
  toggle->click();
  settle();
  EXPECT_TRUE(qx_.syncEnabled(bob()));
  EXPECT_TRUE(toggle->isChecked());

  // The failed save leaves the setting on at the back end. The click asks for off, the 500 refuses
  // it, and the switch has to show on again.
  qx_.queueAnswer(FakeQxService::syncPath, FakeResponse::json(R"({"detail":"boom"})", 500));
  toggle->click();
  settle();
  EXPECT_EQ(message(), QStringLiteral("同步设置保存失败，请重试。"));
  EXPECT_TRUE(toggle->isChecked());  // back to what the service holds
  EXPECT_TRUE(qx_.syncEnabled(bob()));
}

TEST_F(QxPagesTest, WideWindowsListDevicesInADialogWhoseRevokeActsAtOnce) {
  // 700 is the first width above narrowWindowWidth (699), so this test and the next one hold the
  // limit from both sides.
  resizeTo(700);
  openPage();
  bindOnPage();
  // Devices are numbered in the order they are added. The binding made this one dev-1, so these
  // two are dev-2 and dev-3, at indexes 1 and 2 of devices().
  qx_.addOtherDevice(bob(), QStringLiteral("ios"), QStringLiteral("2025-03-06T17:05:00Z"), QStringLiteral("1.3.0+2026112801"));
  qx_.addOtherDevice(bob(), QStringLiteral("android"), QString());
  const int routes = navigator_->routes().size();
  button("qx-devices-button")->click();
  ASSERT_TRUE(waitForRoutes(routes + 1));
  EXPECT_EQ(topRoute()->kind(), RouteKind::dialog);
  ASSERT_TRUE(find("qx-device-list-dialog"));
  EXPECT_EQ(find("qx-device-list-dialog")->findChildren<ZotaButton*>().size(), 4);  // three revokes and close
  const QStringList texts = [&] {
    QStringList all;
    for (QLabel* label : find("qx-device-list-dialog")->findChildren<QLabel*>()) all << label->text();
    return all;
  }();
  // The row of this device, whose version holds a "+". The dialog prints the platform as the back
  // end sends it, in lower case, where the devices page shows display names.
  EXPECT_EQ(texts.filter(QRegularExpression(QStringLiteral("^windows · .+\\+"))).size(), 1) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("当前设备")));
  EXPECT_TRUE(texts.contains(QStringLiteral("ios · 1.3.0+2026112801")));
  EXPECT_TRUE(texts.contains(QStringLiteral("2025-03-06T17:05:00Z")));  // the raw time

  // The choice closes the dialog first, and the page then sends the revocation, so the wait for
  // the route is followed by settle() before the back end is asked.
  button("qx-device-list-revoke-dev-2")->click();
  ASSERT_TRUE(waitForRoutes(routes));
  settle();
  EXPECT_TRUE(qx_.devices()[1].revoked);  // no further question
  EXPECT_FALSE(qx_.devices()[2].revoked);
  EXPECT_TRUE(service_->isAccountBound(bob()));
  EXPECT_EQ(message(), QString());

  // A tap outside closes it without revoking anything.
  button("qx-devices-button")->click();
  ASSERT_TRUE(waitForRoutes(routes + 1));
  auto* barrier = window_->findChild<RouteBarrier*>();
  ASSERT_TRUE(barrier);
  // A point near the barrier's corner lies outside the dialog, which leaves the corners free.
  QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(waitForRoutes(routes));
  settle();
  // The count runs over the whole test, so 1 is the revocation made above and the tap added none.
  EXPECT_EQ(qx_.requestCount(FakeQxService::revokePath), 1);

  // The list failing shows its text.
  qx_.queueAnswer(FakeQxService::devicesPath, FakeResponse::json("{}", 503));
  // With a failed list no dialog opens at all: the route count stays as it was and the text
  // appears on the page itself.
  button("qx-devices-button")->click();
  settle();
  EXPECT_EQ(navigator_->routes().size(), routes);
  EXPECT_EQ(message(), QStringLiteral("QX 身份服务暂时不可用，请稍后重试。"));
}

TEST_F(QxPagesTest, NarrowWindowsOpenTheDevicesPageWhereRevokingNeedsTheSheetAndTheConfirmation) {
  // 699 itself still counts as narrow, since only wider windows get the dialog.
  resizeTo(699);
  openPage();
  bindOnPage();
  qx_.addOtherDevice(bob(), QStringLiteral("android"), QStringLiteral("2025-03-06T17:05:00Z"));
  button("qx-devices-button")->click();
  // The group appears once the list has loaded; the devices page alone can be open before that.
  ASSERT_TRUE(waitUntil([&] { return shown("qx-device-group"); }));
  auto* devicesPage = find<AuthorizedDevicesPage>("qx-devices-page");
  ASSERT_TRUE(devicesPage);
  EXPECT_TRUE(page_->state()->busy);  // until the devices page closes
  EXPECT_EQ(find<QLabel>("qx-device-count")->text(), QStringLiteral("已授权设备 2"));
  EXPECT_TRUE(shown("qx-device-current"));
  EXPECT_EQ(find<ToneText>("qx-device-title-dev-2")->sourceText(), QStringLiteral("Android"));
  EXPECT_EQ(find<ToneText>("qx-device-verified-dev-2")->sourceText(), QStringLiteral("2025.03.07 01:05"));
  // This device was verified a moment ago: that time, in campus time.
  const auto campusMinute = [](const QDateTime& at) {
    // Uses the formatter of the page itself, so the comparison below is between texts of whole
    // minutes in campus time.
    return formatVerifiedAt(Json{{"verified_at", at.toUTC().toString(Qt::ISODate).toStdString()}});
  };
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QString verified = find<ToneText>("qx-device-verified-dev-1")->sourceText();
  // Two minutes are accepted because the clock may pass a minute between binding and this line.
  // Verified at 09:59:58 and checked at 10:00:01, the row says 09:59, which only the second value
  // matches.
  EXPECT_TRUE(verified == campusMinute(now) || verified == campusMinute(now.addSecs(-60))) << verified.toStdString();
  for (const char* key : {"qx-device-row-dev-2", "qx-device-icon-dev-2", "qx-device-chevron-dev-2"})
    EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
  EXPECT_TRUE(find("qx-device-divider-dev-1")->isVisibleTo(window_.get()));
  EXPECT_FALSE(find("qx-device-divider-dev-2")->isVisibleTo(window_.get()));  // the last row

  // Sheet, then "取消" on the confirmation: nothing revoked.
  const int routes = navigator_->routes().size();
  // The row's signal is raised directly, so this checks what follows a tap and not the row's own
  // mouse handling.
  emit find<AuthorizedDeviceRow>("qx-device-row-dev-2")->tapped();
  ASSERT_TRUE(waitForRoutes(routes + 1));
  EXPECT_EQ(topRoute()->kind(), RouteKind::bottomSheet);
  button("qx-device-detail-revoke")->click();
  ASSERT_TRUE(waitUntil([&] { return shown("qx-revoke-confirmation"); }));
  button("qx-revoke-cancel")->click();
  // Cancelling takes the sheet away along with the confirmation: the count is back to the devices
  // page on top.
  ASSERT_TRUE(waitForRoutes(routes));
  EXPECT_EQ(qx_.requestCount(FakeQxService::revokePath), 0);

  // Sheet, confirmation, revocation, reload.
  emit find<AuthorizedDeviceRow>("qx-device-row-dev-2")->tapped();
  ASSERT_TRUE(waitForRoutes(routes + 1));
  button("qx-device-detail-revoke")->click();
  ASSERT_TRUE(waitUntil([&] { return shown("qx-revoke-confirmation"); }));
  button("qx-revoke-confirm")->click();
  // Both flags are also false before the revocation has started, so the list going from two
  // devices to one is what proves that it and the reload are over.
  ASSERT_TRUE(waitUntil([&] {
    return !devicesPage->state()->revoking && !devicesPage->state()->loading &&
           devicesPage->state()->devices.size() == 1;
  }));
  EXPECT_TRUE(qx_.devices()[1].revoked);
  QApplication::processEvents();
  EXPECT_EQ(find<QLabel>("qx-device-count")->text(), QStringLiteral("已授权设备 1"));

  // A failed revocation says so and keeps the page.
  qx_.addOtherDevice(bob(), QStringLiteral("macos"));
  // Loads the list again so that the new device gets a row. Revoked devices keep their number, so
  // it is dev-3 although only two are listed.
  runTask(devicesPage->load());
  qx_.queueAnswer(FakeQxService::revokePath, FakeResponse::json("{}", 500));
  emit find<AuthorizedDeviceRow>("qx-device-row-dev-3")->tapped();
  ASSERT_TRUE(waitForRoutes(routes + 1));
  button("qx-device-detail-revoke")->click();
  ASSERT_TRUE(waitUntil([&] { return shown("qx-revoke-confirmation"); }));
  button("qx-revoke-confirm")->click();
  ASSERT_TRUE(waitUntil([&] { return devicesPage->state()->error.has_value(); }));
  EXPECT_EQ(*devicesPage->state()->error, QStringLiteral("设备操作失败，请重试。"));

  // This device: the page closes and the QX page is unbound.
  ASSERT_TRUE(waitUntil([&] { return !devicesPage->state()->revoking; }));
  // The failure's text can appear before the revocation has ended, so the wait above comes first.
  // Revoking dev-1 ends this device's own binding.
  emit find<AuthorizedDeviceRow>("qx-device-row-dev-1")->tapped();
  ASSERT_TRUE(waitForRoutes(routes + 1));
  button("qx-device-detail-revoke")->click();
  ASSERT_TRUE(waitUntil([&] { return shown("qx-revoke-confirmation"); }));
  button("qx-revoke-confirm")->click();
  // find() also returns hidden widgets, so this waits until the page has really been deleted and
  // not just covered or hidden.
  ASSERT_TRUE(waitUntil([&] { return !find("qx-devices-page"); }));
  // The account page has stayed busy for as long as the devices page was open, so its state is
  // read only after it has finished too.
  settle();
  EXPECT_FALSE(service_->isAccountBound(bob()));
  EXPECT_EQ(heading(), QStringLiteral("绑定 QX 账户"));
  EXPECT_TRUE(shown("qx-code-field"));
}

TEST_F(QxPagesTest, TheDevicesPageLoadsFailsRetriesAndEmptiesOnAnAccountChange) {
  resizeTo(600);
  openPage();
  bindOnPage();
  for (const char* platform : {"ios", "macos", "windows", "harmony"}) qx_.addOtherDevice(bob(), QString::fromLatin1(platform));
  // Only the first load fails. The retry gets the real list of five, this device and the four
  // added above.
  qx_.queueAnswer(FakeQxService::devicesPath, FakeResponse::json("{}", 503));
  button("qx-devices-button")->click();
  ASSERT_TRUE(waitUntil([&] { return shown("qx-device-error"); }));
  auto* devicesPage = find<AuthorizedDevicesPage>("qx-devices-page");
  EXPECT_EQ(find<ToneText>("qx-device-error")->sourceText(), QStringLiteral("设备列表暂不可用，请重试。"));
  EXPECT_EQ(find<QLabel>("qx-device-count")->text(), QStringLiteral("已授权设备"));
  button("qx-device-retry")->click();
  ASSERT_TRUE(waitUntil([&] { return devicesPage->state()->devices.size() == 5; }));
  QApplication::processEvents();
  EXPECT_FALSE(shown("qx-device-error"));
  EXPECT_EQ(find<ToneText>("qx-device-title-dev-5")->sourceText(), QStringLiteral("设备"));  // "harmony"

  // The current account changes under an open list. The page reacts to the service's change by
  // itself, without a reload or a click, and must not go on showing the devices of the earlier
  // account.
  service_->setQxCurrentAccount(QStringLiteral("alice"));
  QApplication::processEvents();
  EXPECT_TRUE(devicesPage->state()->devices.isEmpty());
  EXPECT_FALSE(shown("qx-device-group"));
  EXPECT_EQ(find<ToneText>("qx-device-error")->sourceText(), QStringLiteral("登录账号已变化，请返回当前账号重新操作。"));
  // Retrying cannot help after an account change, so the button must not exist at all; find()
  // would return it even if it were hidden.
  EXPECT_FALSE(find("qx-device-retry"));
  // Under it, the QX page says only that.
  EXPECT_TRUE(page_->findChild<ToneText*>("qx-account-changed")->isVisibleTo(page_));
  // Visibility is measured up to page_ and not up to the window, so the answer does not depend on
  // how the navigator treats a page that lies under another.
  EXPECT_FALSE(page_->findChild<QLabel*>("qx-heading")->isVisibleTo(page_));
}

// Available domains are listed by name, except memories, whose entries get a row each to be chosen
// one by one. An unavailable domain gets no row.
TEST_F(QxPagesTest, LegacyRecoveryNeedsACheckedMemoryAndTellsBothOutcomes) {
  openPage();
  bindOnPage();
  qx_.setLegacyData(QxJson::parse(R"({"domains": {
      "history": {"available": true}, "personal": {"available": false}, "radar": {"available": true},
      "memories": {"available": true, "entries": [{"id": "m1", "content": "喜欢早上复习"}, {"id": "m2", "content": "期末周少安排社团"}]}}})"));
  // A case without an answer lets the fake service reply by itself. The second case queues a reply
  // that names data already present in the new account, which selects the other text.
  const struct {
    const char* name;
    std::optional<FakeResponse> answer;
    const char* text;
  } cases[] = {
      {"nothing existing", std::nullopt, "恢复完成。开启多端同步后将与本机内容合并。"},
      {"existing", FakeResponse::json(R"({"existing": ["memories"]})"), "新账户已有部分数据，已保留新旧两边副本，未覆盖。"},
  };
  const int routes = navigator_->routes().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer) qx_.queueAnswer(FakeQxService::recoverPath, *c.answer);
    button("qx-legacy-button")->click();
    ASSERT_TRUE(waitForRoutes(routes + 1));
    EXPECT_TRUE(shown("qx-legacy-domain-history"));
    EXPECT_TRUE(shown("qx-legacy-domain-radar"));
    EXPECT_FALSE(find("qx-legacy-domain-personal"));
    EXPECT_FALSE(find("qx-legacy-domain-memories"));
    EXPECT_FALSE(find("qx-legacy-empty"));
    // Listed domains alone do not enable the button; a checked memory does. The three taps check,
    // uncheck and check again, so the button has to follow in both directions and is enabled when
    // clicked.
    ZotaButton* recover = button("qx-legacy-recover");
    EXPECT_FALSE(recover->isEnabled());
    auto* memory = find<ZotaCheckRow>("qx-legacy-memory-m2");
    emit memory->tapped();
    EXPECT_TRUE(recover->isEnabled());
    emit memory->tapped();
    EXPECT_FALSE(recover->isEnabled());
    emit memory->tapped();
    recover->click();
    ASSERT_TRUE(waitForRoutes(routes));
    settle();
    EXPECT_EQ(message(), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(qx_.requestCount(FakeQxService::recoverPath), 2);

  // Nothing available: the dialog says so, cancel sends nothing.
  qx_.setLegacyData(QxJson::parse(R"({"domains": {"history": {"available": false}}})"));
  button("qx-legacy-button")->click();
  ASSERT_TRUE(waitForRoutes(routes + 1));
  EXPECT_TRUE(shown("qx-legacy-empty"));
  EXPECT_FALSE(find("qx-legacy-memories-heading"));
  button("qx-legacy-cancel")->click();
  ASSERT_TRUE(waitForRoutes(routes));
  settle();
  // Still the two recoveries from the loop: neither opening the dialog nor cancelling it sends
  // one.
  EXPECT_EQ(qx_.requestCount(FakeQxService::recoverPath), 2);

  // A revoked binding on the way: the error's text.
  qx_.queueAnswer(FakeQxService::legacyDataPath, FakeResponse::json(R"({"detail":{"code":"device_token_revoked"}})", 401));
  // The failure comes while the data is being fetched, before a dialog exists, so the route count
  // must not change. Only the presence of a message is checked, not its wording.
  button("qx-legacy-button")->click();
  settle();
  EXPECT_EQ(navigator_->routes().size(), routes);
  EXPECT_FALSE(message().isEmpty());
}

// Every state of the pages in one theme, for a look.
class QxPagesScreenshots : public QxPagesTest {
 public:
  // The steps depend on one another: the pictures of the bound state need the binding made
  // halfway, and a failed ASSERT ends the run with the later pictures missing.
  void run(bool dark) {
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
    QApplication::processEvents();
    qx_.setLegacyData(QxJson::parse(R"({"domains": {
        "history": {"available": true}, "personal": {"available": true}, "radar": {"available": false},
        "memories": {"available": true, "entries": [
          {"id": "m1", "content": "周二和周四早上八点有高等数学，喜欢提前十分钟到教室。"},
          {"id": "m2", "content": "正在准备英语六级，想每天背 30 个单词。"},
          {"id": "m3", "content": "数据结构实验报告习惯用 Markdown 写。"}]}}})"));
    openPage();
    shoot(QStringLiteral("qx_unbound_") + theme);
    const QString id = requestCode();
    // Puts the countdown in the middle of its run: the button shows 43 of the 60 seconds in the
    // next picture, next to the refusal of the wrong code.
    clock_.advance(17s);
    QTest::keyClicks(page_->codeField(), QStringLiteral("000000"));
    QTest::keyClick(page_->codeField(), Qt::Key_Return);
    settle();
    ASSERT_FALSE(message().isEmpty());
    find<ExpandableTile>("qx-why")->setExpanded(true);
    shoot(QStringLiteral("qx_unbound_counting_") + theme);
    page_->codeField()->clear();
    QTest::keyClicks(page_->codeField(), *qx_.codeOf(id));
    QTest::keyClick(page_->codeField(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(service_->isAccountBound(bob()));
    shoot(QStringLiteral("qx_bound_") + theme);

    qx_.addOtherDevice(bob(), QStringLiteral("ios"), QStringLiteral("2026-12-07T01:12:00Z"), QStringLiteral("1.3.0+2026112801"));
    qx_.addOtherDevice(bob(), QStringLiteral("android"), QStringLiteral("2026-10-30T09:40:00Z"), QStringLiteral("1.2.8+2026101502"));
    qx_.addOtherDevice(bob(), QStringLiteral("macos"), QString(), QStringLiteral("1.3.0+2026112801"));
    const int routes = navigator_->routes().size();
    button("qx-devices-button")->click();
    ASSERT_TRUE(waitForRoutes(routes + 1));
    shoot(QStringLiteral("qx_device_dialog_1100_") + theme);
    button("qx-device-list-close")->click();
    ASSERT_TRUE(waitForRoutes(routes));
    settle();

    button("qx-legacy-button")->click();
    ASSERT_TRUE(waitForRoutes(routes + 1));
    emit find<ZotaCheckRow>("qx-legacy-memory-m2")->tapped();
    shoot(QStringLiteral("qx_legacy_dialog_") + theme);
    button("qx-legacy-cancel")->click();
    ASSERT_TRUE(waitForRoutes(routes));
    settle();

    // The layout is chosen at the click, so the same page that opened the dialog at 1100 px now
    // opens the devices page.
    resizeTo(600, 800);
    button("qx-devices-button")->click();
    ASSERT_TRUE(waitUntil([&] { return shown("qx-device-group"); }));
    shoot(QStringLiteral("qx_devices_page_600_") + theme);
    emit find<AuthorizedDeviceRow>("qx-device-row-dev-2")->tapped();
    // Two more than the count taken on the account page: the devices page and the sheet on it.
    ASSERT_TRUE(waitForRoutes(routes + 2));
    QTest::qWait(350);  // the sheet's entrance
    shoot(QStringLiteral("qx_device_sheet_600_") + theme);
    button("qx-device-detail-revoke")->click();
    ASSERT_TRUE(waitUntil([&] { return shown("qx-revoke-confirmation"); }));
    QTest::qWait(200);
    shoot(QStringLiteral("qx_revoke_confirmation_600_") + theme);
    button("qx-revoke-cancel")->click();
    ASSERT_TRUE(waitForRoutes(routes + 1));
    // Widening the window does not close the devices page, so its details can also be drawn at
    // 1100 px; the count below is again two above the start.
    resizeTo(1100);
    emit find<AuthorizedDeviceRow>("qx-device-row-dev-2")->tapped();
    ASSERT_TRUE(waitForRoutes(routes + 2));
    QTest::qWait(200);
    shoot(QStringLiteral("qx_device_sheet_1100_") + theme);
    find<KitIconButton>("qx-device-detail-close")->click();
    ASSERT_TRUE(waitForRoutes(routes + 1));
  }
};

TEST_F(QxPagesScreenshots, Light) { run(false); }
TEST_F(QxPagesScreenshots, Dark) { run(true); }

// --- The inbox, on Dovecot ---

class QxPagesMailboxTest : public QxPagesTest {
 protected:
  // The skip leaves before the base SetUp(). GoogleTest then omits the test body but still calls
  // TearDown(), where window_ is empty and resetting it does nothing.
  void SetUp() override {
    if (!testing::MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    QxPagesTest::SetUp();
    mail_.addUser(bob(), QStringLiteral("secret"));
    mail_.addUser(alice(), QStringLiteral("secret"));
    mail_.start();
    // Carries each mail of the fake QX service into a real Dovecot inbox. With holdMail_ set the
    // mail is kept in held_, so that a test can deliver it later.
    qx_.setMailDelivery([this](const QString& address, const QByteArray& message) {
      if (holdMail_) {
        held_.append(message);
        return;
      }
      mail_.saveMessage(address, QStringLiteral("INBOX"), message);
    });
    recorded_ = std::make_shared<testing::RecordedCommands>();
  }

  static QString alice() { return QStringLiteral("alice@") + schoolMailDomain(); }

  QxAccountPage* openMailPage(const QString& mailAddress) {
    QxAccountPage::Options options;
    // Every service made from these settings writes its IMAP commands to the same recorded_, which
    // the test also holds, so the log can be read after the page and its service are gone.
    const MailServerSettings settings = testing::loopbackMailSettings(mail_.imapsPort(), recorded_);
    options.createMailService = [settings] { return std::make_shared<ImapMailService>(settings); };
    const MailCredentials credentials{mailAddress.section('@', 0, 0), mailAddress, QStringLiteral("secret")};
    // A coroutine lambda reads its captures from the closure and not from its own frame, so the
    // function object kept in the page's options has to live as long as a running call.
    options.mailAccount = [this, credentials]() -> QCoro::Task<std::optional<MailCredentials>> {
      ++mailAccountCalls_;
      co_return credentials;
    };
    return openPage(std::move(options));
  }
  // Events are handled before the flags are read, so work already queued can set them. Both flags
  // count because a code found by a read is then submitted, which makes the page busy.
  bool waitForPoll() {
    return waitUntil([&] {
      QApplication::processEvents();
      return !page_->state()->polling && !page_->state()->busy;
    });
  }

  testing::MailServerFixture mail_;
  std::shared_ptr<testing::RecordedCommands> recorded_;
  bool holdMail_ = false;
  QList<QByteArray> held_;
  int mailAccountCalls_ = 0;
};

TEST_F(QxPagesMailboxTest, TheMailedCodeIsFoundFilledInAndBinds) {
  openMailPage(bob());
  button("qx-code-button")->click();
  // Nothing is typed: one click has to lead through the mail, the search and the submission. The
  // longer limit leaves room for real IMAP traffic.
  ASSERT_TRUE(waitUntil([&] { return service_->isAccountBound(bob()); }, 30s));
  settle();
  EXPECT_EQ(qx_.requestCount(FakeQxService::verifyPath), 1);
  EXPECT_EQ(heading(), QStringLiteral("已绑定 QX 账户"));
  EXPECT_TRUE(page_->codeField()->text().isEmpty());
  // The inbox is searched by the header that carries the challenge, so a mail for another
  // challenge does not match.
  EXPECT_TRUE(recorded_->all().contains(QStringLiteral("X-ZOTA-QX-CHALLENGE")));
  // The page's own connection closes with the page.
  navigator_->pop();
  // Popping does not delete the page at once, so its end is waited for before the LOGOUT of its
  // mail service is looked for.
  EXPECT_TRUE(waitUntil([&] { return page_.isNull(); }));
  EXPECT_TRUE(waitUntil(
      [&] {
        QApplication::processEvents();
        return recorded_->all().contains(QStringLiteral("LOGOUT"));
      },
      30s));
}

TEST_F(QxPagesMailboxTest, AnotherMailAddressIsNeverReadAndTheCodeIsTyped) {
  openMailPage(alice());
  const QString id = requestCode();
  // Each step of 5 s reaches the next fifth tick, so the page gets three further chances to read.
  for (int i = 0; i < 3; ++i) {
    clock_.advance(5s);
    ASSERT_TRUE(waitForPoll());
  }
  // The two checks belong together: the page did ask for the mail account, and after seeing a
  // different address it sent no IMAP command. An empty log alone would also fit a page that never
  // tried.
  EXPECT_GE(mailAccountCalls_, 1);
  EXPECT_TRUE(recorded_->all().isEmpty()) << recorded_->all().toStdString();
  EXPECT_TRUE(page_->codeField()->text().isEmpty());
  QTest::keyClicks(page_->codeField(), *qx_.codeOf(id));
  QTest::keyClick(page_->codeField(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(service_->isAccountBound(bob()));
}

TEST_F(QxPagesMailboxTest, AMailArrivingElevenMinutesAfterTheRequestIsNotRead) {
  holdMail_ = true;
  openMailPage(bob());
  requestCode();
  ASSERT_TRUE(waitForPoll());
  // 11 * 12 steps of 5 s are 660 s, a minute past the 600 s in which the page reads. Waiting in
  // each step lets a read finish before the clock moves on.
  for (int step = 0; step < 11 * 12; ++step) {  // eleven minutes, a poll every five ticks
    clock_.advance(5s);
    ASSERT_TRUE(waitForPoll());
  }
  const qsizetype before = recorded_->all().size();
  ASSERT_EQ(held_.size(), 1);
  mail_.saveMessage(bob(), QStringLiteral("INBOX"), held_.first());
  // 10 s would cover two more reads. An unchanged log length shows that none took place, although
  // the mail is now in the inbox.
  clock_.advance(10s);
  ASSERT_TRUE(waitForPoll());
  EXPECT_EQ(recorded_->all().size(), before);
  EXPECT_TRUE(page_->codeField()->text().isEmpty());
  EXPECT_FALSE(service_->isAccountBound(bob()));
  EXPECT_EQ(qx_.requestCount(FakeQxService::verifyPath), 0);
}

TEST_F(QxPagesMailboxTest, AFoundCodeIsSubmittedOncePerChallenge) {
  // The first submission is refused even though the code is right, so the challenge stays pending
  // with its mail still in the inbox, and a page without a once-only rule would submit it again.
  qx_.queueAnswer(FakeQxService::verifyPath, FakeResponse::json(R"({"detail":{"code":"qx_code_invalid_or_expired"}})", 400));
  openMailPage(bob());
  const QString id = requestCode();
  ASSERT_TRUE(waitUntil([&] { return qx_.requestCount(FakeQxService::verifyPath) == 1 && !page_->state()->busy; }, 30s));
  ASSERT_TRUE(waitForPoll());
  EXPECT_TRUE(page_->state()->autoFilled);
  EXPECT_EQ(page_->codeField()->text(), *qx_.codeOf(id));
  EXPECT_EQ(message(), QStringLiteral("验证码错误或已过期，请重新获取。"));
  // 20 s reach four more polling ticks; the count of one shows that none of them led to another
  // submission.
  for (int i = 0; i < 4; ++i) {
    clock_.advance(5s);
    ASSERT_TRUE(waitForPoll());
  }
  EXPECT_EQ(qx_.requestCount(FakeQxService::verifyPath), 1);
  EXPECT_FALSE(service_->isAccountBound(bob()));

  // A new challenge is read again.
  clock_.advance(60s);
  // With the 20 s above, 80 s have passed since the request, so the 60 s wait is over and the
  // click counts. The new challenge has its own mail and its own single submission, which makes
  // two in all.
  button("qx-code-button")->click();
  ASSERT_TRUE(waitUntil([&] { return service_->isAccountBound(bob()); }, 30s));
  EXPECT_EQ(qx_.requestCount(FakeQxService::verifyPath), 2);
}

}  // namespace
}  // namespace zota
