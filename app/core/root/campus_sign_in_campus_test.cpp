// Signing in from the app's root view against a whole test campus: the fake course platform, SSO, portal,
// MIS and QX back end on loopback addresses, Dovecot holding the student's mailbox, the real keyring (the
// gnome-keyring of scripts/with-test-env.sh) and the test's own application-support folder. Each start
// is a new root view and a new session on the same folder and keyring, as a restarted app would be.
#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/session/school_credential_store.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/accounts/school_web/private_portrait_cache.h"
#include "app/accounts/school_web/school_web_test_support.h"
#include "app/accounts/screens/login_page.h"
#include "app/core/root/app_root.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/screens/compose/compose_mail_page.h"
#include "app/net/secure_store.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/account_record_store.h"
#include "app/settings/data_key_store.h"
#include "app/ui/kit/session_restore_placeholder.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "testing/campus/fake_back_end.h"
#include "testing/campus/fake_course_platform.h"
#include "testing/campus/fake_qx_service.h"
#include "testing/coroutine_runner.h"
#include "testing/mail_server_fixture.h"
#include "testing/test_certificate_authority.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::campus::CoursePlatformFault;
using testing::runTask;
using testing::waitUntil;

const QString kUser = QStringLiteral("2023010001");
const QString kPassword = QStringLiteral("Lernio-demo-1");
const QString kToken = QStringLiteral("token");
const QStringList kCredentialKeys{SchoolCredentialStore::primaryKey, SchoolCredentialStore::legacyUserNameKey,
                                  SchoolCredentialStore::legacyPasswordKey, SchoolCredentialStore::logoutTombstoneKey};

// The campus the sandbox starts, with demo data.
struct TestCampus {
  TestCampus() {
    platform.mount(lernio);
    qx.mount(backEnd);
    backEndDocuments.mount(backEnd);
    school.ssoFake.setPassword(kUser, kPassword);
  }
  QTemporaryDir state;
  testing::FakeHttpsServer lernio{testing::namedServer(QStringLiteral("lernio.campus.test"), "127.0.0.4")};
  testing::FakeHttpsServer backEnd{testing::namedServer(QStringLiteral("api.campus.test"), "127.0.0.5")};
  testing::campus::FakeCoursePlatform platform{state.path()};
  testing::campus::FakeQxService qx;
  testing::campus::FakeBackEnd backEndDocuments;
  testing::SchoolCampus school{testing::SchoolCampus::Hosts::loopback};
};

// One run of the app: its account stores on the test's folder, a session composed as the root state
// composes it but pointed at the campus, and the root view.
struct AppStart {
  AppStart(TestCampus& campus, testing::MailServerFixture& mail, plugins::SecureStorageService& keyring,
           QxAccountService& qxAccount, const QString& folder)
      : keys(keyring, folder),
        records(folder, AccountRecordStore::dataKeyProvider(keys)),
        preferences(folder + QStringLiteral("/habit-preferences.json")),
        habits(records, preferences),
        portraits(keys, folder + QStringLiteral("/private-portrait-v1")),
        stores{keys, records, habits, portraits},
        qx(&qxAccount) {
    MoodleClient::Options lernio;
    lernio.baseUrl = campus.lernio.baseUrl().toString();
    lernio.tls = testing::testTlsConfiguration();
    SchoolSessionController::Services services;
    services.moodle = std::make_unique<MoodleClient>(lernio);
    services.credentials = std::make_shared<SchoolCredentialStore>(keyring);
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.school.options());
    services.portraitCache = &portraits;
    services.qxAccount = qx;
    services.secureStorage = &keyring;
    services.heartbeat.baseUrl = campus.backEnd.baseUrl().toString();
    services.heartbeat.client = createHttpClient(6, testing::testTlsConfiguration());
    const MailServerSettings mailSettings = testing::loopbackMailSettings(mail.imapsPort());
    services.mailVerifier = [mailSettings](MailCredentials credentials) {
      return verifyMailCredentials(std::move(credentials), mailSettings);
    };
    services.checkin = std::make_unique<QvsCheckinClient>(QvsCheckinClient::Options{
        campus.backEnd.baseUrl().toString(), testing::testTlsConfiguration(), nullptr, nullptr});
    session = std::make_unique<SchoolSessionController>(std::move(services));

    AppRootEnvironment environment{&lifecycle, &poller};
    environment.preferencesPath = folder + QStringLiteral("/preferences.json");
    environment.session = session.get();
    environment.accountStores = &stores;
    // The prefetcher's own connection goes to the same Dovecot.
    mailServices = std::make_unique<MailServiceFactory>(mailSettings);
    environment.mailServices = mailServices.get();
    root = std::make_unique<AppRoot>(std::nullopt, environment);
    root->resize(1280, 800);
    QObject::connect(session.get(), &SchoolSessionController::changed, [this] {
      if (root && root->homeGate()->branch() == HomeGate::Branch::login) loginPageSeen = true;
      // What the root state does for its own QX account.
      try {
        qx->setQxCurrentAccount(session->currentAccount());
      } catch (const std::exception&) {
      }
    });
    root->show();
    root->start();
  }
  ~AppStart() {
    root.reset();
    session.reset();
  }

  HomeGate::Branch branch() const { return root->homeGate()->branch(); }
  LoginPage* loginPage() const { return qobject_cast<LoginPage*>(root->homeGate()->currentPage()); }

  DataKeyStore keys;
  AccountRecordStore records;
  PreferencesStore preferences;
  AccountHabitStore habits;
  PrivatePortraitCache portraits;
  AccountStores stores;
  FakeClock clock;
  ManualLifecycleSource lifecycle{AppLifecycleState::resumed};
  ForegroundPoller poller{clock, clock};
  QxAccountService* qx;
  std::unique_ptr<MailServiceFactory> mailServices;
  std::unique_ptr<SchoolSessionController> session;
  std::unique_ptr<AppRoot> root;
  bool loginPageSeen = false;
};

class CampusSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("ZOTA_TEST_ENV") != "1") GTEST_SKIP() << "needs scripts/with-test-env.sh";
    if (!testing::MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot is not installed";
    mail.addUser(mailCredentialsFor(kUser, kPassword).address, kPassword);
    mail.start();
    clearKeyring();
  }
  void TearDown() override {
    if (qEnvironmentVariable("ZOTA_TEST_ENV") == "1") clearKeyring();
  }
  void clearKeyring() {
    for (const QString& key : kCredentialKeys) runTask(credentials.remove(key));
  }
  std::optional<QString> stored(const QString& key) { return runTask(credentials.read(key)); }

  // Types the credentials into the page, ticks the privacy box and presses Enter.
  static void signInOnThePage(const AppStart& app, const QString& password = kPassword) {
    // The gate may show the form while a restore still runs under its restoring layer, and the app lock
    // covers (and disables) everything until its setting has loaded.
    ASSERT_TRUE(waitUntil([&] {
      return app.loginPage() && !app.loginPage()->isBusy() && app.loginPage()->userIdField()->isEnabled();
    }));
    LoginPage* page = app.loginPage();
    page->findChild<QCheckBox*>(QStringLiteral("login-privacy-checkbox-visual"))->click();
    page->userIdField()->setFocus();
    QTest::keyClicks(page->userIdField(), kUser);
    QTest::keyClick(page->userIdField(), Qt::Key_Return);
    QTest::keyClicks(page->passwordField(), password);
    EXPECT_EQ(page->userIdField()->text(), kUser);
    EXPECT_TRUE(page->privacyAccepted());
    QTest::keyClick(page->passwordField(), Qt::Key_Return);
  }

  // The device's QX account lives as long as the process, across the app's starts.
  std::unique_ptr<QxAccountService> makeQxAccount() {
    QxAccountService::Options options;
    options.applicationSupportFolder = folder.path();
    options.baseUrl = campus.backEnd.baseUrl().toString();
    options.clientFactory = [] { return createHttpClient(6, testing::testTlsConfiguration()); };
    return std::make_unique<QxAccountService>(keyring, options);
  }

  TestCampus campus;
  testing::MailServerFixture mail;
  plugins::KeychainSecureStorage keyring;
  SecureStore credentials{keyring, SecureStoreOptionSet::credential};
  QTemporaryDir folder;
  std::unique_ptr<QxAccountService> qxAccount = makeQxAccount();
};

TEST_F(CampusSignInTest, SignInRestoreAtTheNextStartAndSignOut) {
  {
    AppStart app(campus, mail, keyring, *qxAccount, folder.path());
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::login; }, 30s));
    signInOnThePage(app);
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
    // The follow-up loads reached the fakes, the mailbox accepted the school password, the device was
    // asked for its enrollment, and the credentials are in the keyring.
    ASSERT_TRUE(waitUntil(
        [&] { return app.session->portalProfile() && app.session->isControllerIdle() && !app.session->isPortalProfileLoading(); },
        30s));
    EXPECT_EQ(campus.platform.requestCount(QStringLiteral("core_calendar_get_action_events_by_timesort")), 1);
    EXPECT_EQ(campus.platform.requestCount(QStringLiteral("core_enrol_get_users_courses")), 1);
    EXPECT_EQ(campus.platform.requestCount(QStringLiteral("core_course_get_recent_courses")), 1);
    EXPECT_GE(campus.school.portalFake.requestCount(QStringLiteral("/api/hrm/login/getAccountList")), 1);
    EXPECT_EQ(app.session->portalProfile()->icon, QStringLiteral("/messager/usericon/2023010001.jpg"));
    // The first mail owner's ask checks the school password at Dovecot.
    const std::optional<MailCredentials> mailCredentials = runTask(app.session->currentMailCredentials());
    EXPECT_EQ(mailCredentials, mailCredentialsFor(kUser, kPassword));
    EXPECT_EQ(app.session->mailAccess().status(), MailAccessStatus::connected);
    const std::optional<QString> record = stored(SchoolCredentialStore::primaryKey);
    ASSERT_TRUE(record);
    const SchoolCredentials kept = parseCredentialRecord(*record, QStringLiteral("test"));
    EXPECT_EQ(kept.userId, kUser);
    EXPECT_EQ(kept.password, kPassword);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(app.portraits.fileFor(kUser)); }));
  }

  // The second start restores without the form; the restoring placeholder covers the page meanwhile.
  {
    campus.platform.faults().add(kToken, CoursePlatformFault::delayed(400ms));
    AppStart app(campus, mail, keyring, *qxAccount, folder.path());
    ASSERT_TRUE(waitUntil([&] { return app.session->isRestoring() && app.session->isLoginBusy(); }));
    EXPECT_EQ(app.branch(), HomeGate::Branch::placeholder);
    EXPECT_NE(app.root->homeGate()->findChild<SessionRestorePlaceholder*>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
    EXPECT_FALSE(app.loginPageSeen);

    // Sign-out: tombstone, no record, no portrait file, and the login page.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(app.portraits.fileFor(kUser)) && !app.session->isPortalProfileLoading(); }));
    runTask(app.session->signOutOnce());
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::login; }, 30s));
    EXPECT_EQ(stored(SchoolCredentialStore::logoutTombstoneKey), QStringLiteral("true"));
    EXPECT_EQ(stored(SchoolCredentialStore::primaryKey), std::nullopt);
    EXPECT_FALSE(QFile::exists(app.portraits.fileFor(kUser)));
    EXPECT_FALSE(app.session->sessionMessage());
  }
}

TEST_F(CampusSignInTest, AChangedPasswordRejectsTheRestoreAndANetworkFailureWaitsForTheNextResume) {
  {
    AppStart app(campus, mail, keyring, *qxAccount, folder.path());
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::login; }, 30s));
    signInOnThePage(app);
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s))
        << "submitting " << app.loginPage()->isSubmitting() << " accepted " << app.loginPage()->privacyAccepted()
        << " user " << app.loginPage()->userIdField()->text().toStdString() << " enabled "
        << app.loginPage()->userIdField()->isEnabled() << " message "
        << app.session->sessionMessage().value_or(QString()).toStdString() << " busy " << app.session->isLoginBusy()
        << " idle " << app.session->isControllerIdle() << " tokens " << campus.platform.requestCount(kToken);
    ASSERT_TRUE(waitUntil([&] { return app.session->isControllerIdle() && !app.session->isPortalProfileLoading(); }, 30s));
  }

  // A network failure at the token login: the form shows with the message, the record stays, and the
  // next return to the foreground tries again.
  {
    campus.platform.faults().add(kToken, CoursePlatformFault::httpStatus(503), 3);
    AppStart app(campus, mail, keyring, *qxAccount, folder.path());
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::login; }, 30s));
    EXPECT_EQ(app.session->sessionMessage(), QStringLiteral("登录接口失败（HTTP 503）。"));
    EXPECT_FALSE(app.session->restoreAttempted());
    EXPECT_TRUE(stored(SchoolCredentialStore::primaryKey));
    app.lifecycle.setState(AppLifecycleState::paused);
    app.lifecycle.setState(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return app.session->isControllerIdle() && !app.session->isPortalProfileLoading(); }, 30s));
  }

  // The password changed at the site: the restore is refused, the stored credentials go, the site's
  // message shows on the form.
  {
    campus.platform.setPassword(kUser, QStringLiteral("Lernio-new-2"));
    AppStart app(campus, mail, keyring, *qxAccount, folder.path());
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::login; }, 30s));
    EXPECT_EQ(app.session->sessionMessage(), QStringLiteral("Invalid login, please try again"));
    EXPECT_EQ(stored(SchoolCredentialStore::primaryKey), std::nullopt);
    EXPECT_EQ(stored(SchoolCredentialStore::logoutTombstoneKey), QStringLiteral("true"));
    EXPECT_TRUE(app.session->restoreAttempted());
    // The new password signs in from the form again and clears the tombstone.
    signInOnThePage(app, QStringLiteral("Lernio-new-2"));
    ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return app.session->isControllerIdle() && !app.session->isPortalProfileLoading(); }, 30s));
    EXPECT_EQ(stored(SchoolCredentialStore::logoutTombstoneKey), std::nullopt);
  }
}

TEST_F(CampusSignInTest, SigningOutStoresWhatAnOpenComposePageHolds) {
  const QString address = mailCredentialsFor(kUser, kPassword).address;
  mail.doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), address, QStringLiteral("Drafts")});
  AppStart app(campus, mail, keyring, *qxAccount, folder.path());
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::login; }, 30s));
  signInOnThePage(app);
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::shell; }, 30s));
  ASSERT_TRUE(waitUntil([&] { return app.session->isControllerIdle() && !app.session->isPortalProfileLoading(); }, 30s));

  // The mail tab, "写邮件" in the wide mailbox, and a subject typed into the page it opens.
  QWidget* mailTab = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    mailTab = app.root->findChild<QWidget*>(QStringLiteral("root-side-navigation-destination-邮箱"));
    return mailTab && mailTab->isVisible();
  }));
  QTest::mouseClick(mailTab, Qt::LeftButton);
  QToolButton* write = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    write = app.root->findChild<QToolButton*>(QStringLiteral("mail-desktop-compose"));
    return write && write->isVisible() && write->isEnabled();
  }, 30s));
  QTest::mouseClick(write, Qt::LeftButton);
  ComposeMailPage* compose = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (compose = app.root->findChild<ComposeMailPage*>()) && compose->isVisible(); }, 30s));
  auto* subject = compose->findChild<QLineEdit*>(QStringLiteral("compose-subject-field"));
  ASSERT_TRUE(subject);
  QTest::mouseClick(subject, Qt::LeftButton);
  QTest::keyClicks(subject, QStringLiteral("draft kept at sign-out"));
  ASSERT_TRUE(compose->state().hasChanges());

  runTask(app.session->signOutOnce(), 60s);
  ASSERT_TRUE(waitUntil([&] { return app.branch() == HomeGate::Branch::login; }, 30s));
  const QByteArray drafts = mail.doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), address, QStringLiteral("hdr"),
                                          QStringLiteral("mailbox"), QStringLiteral("Drafts"), QStringLiteral("all")});
  EXPECT_TRUE(drafts.contains("Subject: draft kept at sign-out")) << drafts.constData();
}

}  // namespace
}  // namespace zota
