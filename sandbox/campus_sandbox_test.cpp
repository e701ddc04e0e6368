// The landed clients against a running campus sandbox, end to end: trust through the sandbox folder's own
// authority only, sign-in and restore, courses and the timeline, the portal profile and photo, a mail
// page and a send through the sandbox's relay, the QX binding with the code mail from the demo mailbox and
// personal sync through it, the update policy and manifest, and the demo course packed into a ZIP. One sandbox serves every case (its start seeds about 200 messages); needs root for port 443
// and Dovecot.
#include "sandbox/campus_sandbox.h"

#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/session/qx_mailbox_reader.h"
#include "app/accounts/session/school_credential_store.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/accounts/school_web/school_web_session.h"
#include "app/base/build_settings.h"
#include "app/base/instant.h"
#include "app/base/update_rules.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/directory/back_end_directory_client.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/course_data/course_data_reads.h"
#include "app/lernio/client/moodle_token_login.h"
#include "app/lernio/course_pack/course_archive_builder.h"
#include "app/lernio/course_pack/course_file_selection.h"
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/radar/mail_radar_controller.h"
#include "app/mail/radar/mail_source_store.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/account_record_store.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/sending/mail_send.h"
#include "app/net/extra_certificate_authority.h"
#include "app/net/http_client.h"
#include "app/net/web_cookie.h"
#include "app/base/preferences_store.h"
#include "app/accounts/qx/personal_sync/personal_sync_client.h"
#include "app/settings/school_domains.h"
#include "app/settings/update_policy_client.h"
#include "app/schedule/calendar/academic_calendar_page_state.h"
#include "app/schedule/calendar/academic_calendar_service.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "app/schedule/calendar/official_document_download.h"
#include "plugins/secure_storage/in_memory_secure_storage.h"
#include "sandbox/demo_data.h"
#include "sandbox/sandbox_peers.h"
#include "testing/coroutine_runner.h"

#include <QCoreApplication>
#include <QImage>
#include <QDir>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>
#include <set>
#include <zip.h>

namespace zota::sandbox {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitUntil;

const QString kCertificateText = QStringLiteral("学校服务器证书校验失败，已停止连接，请稍后重试或联系学校。");

class CampusSandboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::FakeHttpsServer::canListenOnPrivilegedPorts() || !testing::MailServerFixture::isAvailable()) return;
    // What a build without ZOTA_EXTRA_CA_FILE trusts: the system's store alone.
    plainTls_ = new QSslConfiguration(QSslConfiguration::defaultConfiguration());
    folder_ = new QTemporaryDir;
    CampusSandbox::Options options;
    options.folder = folder_->path();
    options.answerDelay = 0ms;
    options.ownAddressBlock = true;
    options.mailDomain = schoolMailDomain();  // the build's, as the app's mail credentials name it
    sandbox_ = new CampusSandbox(options);
    // What the app does at its first HTTP client with the setting naming the sandbox's authority.
    ASSERT_TRUE(addCertificateAuthorityFileToDefault(sandbox_->authorityCertificatePath()));
  }
  static void TearDownTestSuite() {
    delete sandbox_;
    delete folder_;
    delete plainTls_;
    sandbox_ = nullptr;
  }
  void SetUp() override {
    if (!sandbox_) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
  }

  static const DemoStudent& student() { return sandbox_->student(); }
  static QString base(const char* system) { return sandbox_->addresses().baseUrl(QString::fromLatin1(system)); }
  static MoodleClient::Options lernioOptions(std::optional<QSslConfiguration> tls = std::nullopt) {
    MoodleClient::Options options;
    options.baseUrl = base("lernio");
    options.tls = std::move(tls);
    return options;
  }
  static MailServerSettings mailSettings() {
    MailServerSettings settings;
    settings.imapHost = sandbox_->addresses().address(QStringLiteral("mail")).toString();
    settings.smtpHost = settings.imapHost;
    // The mail stream's own trust seam; the app's streams read the build's file beside the defaults.
    QFile authority(sandbox_->authorityCertificatePath());
    if (authority.open(QIODevice::ReadOnly)) settings.extraCaPem = authority.readAll();
    return settings;
  }
  static UpdatePolicyClient::Options updateClientOptions() {
    UpdatePolicyClient::Options options;
    options.policyUrl = QUrl(base("back-end") + QStringLiteral("/v1/public/app-updates"));
    options.manifestBaseUrl = base("update-site") + QStringLiteral("/updates");
    options.updateSiteHost = sandbox_->addresses().address(QStringLiteral("update-site")).toString();
    options.drawRolloutBucket = [] { return 0; };
    return options;
  }
  static MailCredentials mailCredentials() { return mailCredentialsFor(student().number, student().password); }
  // Binds this device to the demo account with the code the QX service mails to the demo inbox.
  static void bindThisDevice(QxAccountService& qx, ImapMailService& mail) {
    const QString address = sandbox_->mailAddress();
    qx.setQxCurrentAccount(student().number);
    const QString challenge = runTask(qx.requestEmailChallenge(address));
    std::optional<QString> code;
    QDeadlineTimer deadline(10000);
    while (!code && !deadline.hasExpired()) code = runTask(readChallengeCodeFromMailbox(mail, challenge, mailCredentials()));
    ASSERT_TRUE(code);
    runTask(qx.verifyEmailChallenge(address, challenge, *code));
  }
  static QString failureText(const std::function<void()>& action) {
    try {
      action();
    } catch (const Error& error) {
      return error.text();
    }
    return QStringLiteral("<no failure>");
  }

  std::unique_ptr<SchoolSessionController> makeSession(plugins::SecureStorageService& storage) {
    SchoolSessionController::Services services;
    services.moodle = std::make_unique<MoodleClient>(lernioOptions());
    services.credentials = std::make_shared<SchoolCredentialStore>(storage);
    SchoolWebSession::Options web;
    web.settings = {base("sso"), base("portal"), base("mis"), sandbox_->addresses().schoolDomain(),
                    buildSettingText(BuildSetting::ssoPortalAppId), buildSettingText(BuildSetting::ssoMisAppId)};
    services.schoolWeb = std::make_unique<SchoolWebSession>(web);
    const MailServerSettings mail = mailSettings();
    services.mailVerifier = [mail](MailCredentials credentials) { return verifyMailCredentials(std::move(credentials), mail); };
    services.checkin = std::make_unique<QvsCheckinClient>(
        QvsCheckinClient::Options{base("qvs"), std::nullopt, nullptr, nullptr});
    return std::make_unique<SchoolSessionController>(std::move(services));
  }

  static inline QSslConfiguration* plainTls_ = nullptr;
  static inline QTemporaryDir* folder_ = nullptr;
  static inline CampusSandbox* sandbox_ = nullptr;
};

TEST_F(CampusSandboxTest, WithoutTheSandboxAuthorityOrWithAnotherFoldersEveryPeerIsRefused) {
  // A build with an empty ZOTA_EXTRA_CA_FILE.
  MoodleClient plain(lernioOptions(*plainTls_));
  EXPECT_EQ(failureText([&] { runTask(tokenLogin(plain, student().password, student().number)); }), kCertificateText);
  // The authority of another sandbox folder vouches for the same addresses, and counts for nothing here.
  QTemporaryDir otherFolder;
  const SandboxAuthority other = SandboxAuthority::openOrCreate(otherFolder.path());
  QSslConfiguration otherTls = *plainTls_;
  ASSERT_TRUE(addCertificateAuthorityFile(otherTls, other.certificatePath()));
  MoodleClient foreign(lernioOptions(otherTls));
  EXPECT_EQ(failureText([&] { runTask(tokenLogin(foreign, student().password, student().number)); }), kCertificateText);
  MailServerSettings mail = mailSettings();
  QFile otherPem(other.certificatePath());
  ASSERT_TRUE(otherPem.open(QIODevice::ReadOnly));
  mail.extraCaPem = otherPem.readAll();
  // The mail engine shows its own text for a refused certificate: the service, not the password, failed.
  EXPECT_EQ(failureText([&] { runTask(verifyMailCredentials(mailCredentials(), mail)); }),
            QStringLiteral("邮箱服务暂时不可用，请稍后重试。"));
  // The key file is the sandbox user's alone; the certificate is for everyone to read.
  EXPECT_EQ(QFile::permissions(QDir(folder_->path()).filePath(QString::fromLatin1(SandboxAuthority::keyFileName))) & 0x0077,
            0);
  EXPECT_TRUE(QFile::permissions(sandbox_->authorityCertificatePath()) & QFile::ReadOther);
}

TEST_F(CampusSandboxTest, SignInAndRestoreBringTheDemoStudentsCoursesTimelineProfileAndPhoto) {
  plugins::InMemorySecureStorage storage;
  {
    auto session = makeSession(storage);
    runTask(session->loginWithCredentials(false, student().password, true, student().number));
    ASSERT_TRUE(session->isSignedIn()) << session->sessionMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil([&] {
      return !session->isCoursesLoading() && !session->isTimelineLoading() && session->portalProfile() &&
             !session->isStudentPhotoLoading() && session->studentPhoto();
    }, 20s));
    EXPECT_GE(session->courses().size(), 2);
    QStringList names;
    for (const MoodleCourse& course : session->courses()) names << course.fullName;
    EXPECT_TRUE(names.contains(QStringLiteral("程序设计基础"))) << names.join(", ").toStdString();
    // Times follow the sandbox's start: one deadline tomorrow, one already past.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    bool tomorrow = false, overdue = false;
    for (const LernioActivityItem& item : session->timeline()) {
      if (!item.dueAt) continue;
      const qint64 due = toEpochMilliseconds(*item.dueAt) / 1000;
      tomorrow = tomorrow || (due > now + 3600 && due < now + 2 * 86400);
      overdue = overdue || due < now;
    }
    EXPECT_TRUE(tomorrow);
    EXPECT_TRUE(overdue);
    EXPECT_FALSE(session->studentPhoto()->isEmpty());
    // The school password opens the demo mailbox too (checked at the first mail owner's ask).
    EXPECT_EQ(runTask(session->currentMailCredentials()), mailCredentials());
    EXPECT_EQ(session->mailAccess().status(), MailAccessStatus::connected);
    session->dispose();
  }
  // The next start restores from the stored credentials.
  auto restored = makeSession(storage);
  runTask(restored->restoreLoginFromStoredCredentials());
  EXPECT_TRUE(restored->isSignedIn()) << restored->sessionMessage().value_or(QString()).toStdString();
  EXPECT_EQ(restored->userId(), student().number);
  restored->dispose();
}

// Every file the demo course lists is served to the web session, so the batch pack of the course works.
TEST_F(CampusSandboxTest, TheDemoCoursesFilesPackIntoAZip) {
  plugins::InMemorySecureStorage storage;
  auto session = makeSession(storage);
  runTask(session->loginWithCredentials(false, student().password, true, student().number));
  ASSERT_TRUE(session->isSignedIn());
  const QList<MoodleSection> sections = runTask(session->fetchCourseContents(101));
  const BatchCandidateList list = collectBatchCandidates(sections, session->moodleClient().baseUrl());
  EXPECT_EQ(list.duplicates + list.excluded, 0);
  QList<CourseFileEntry> entries;
  for (const BatchFileCandidate& candidate : list.files) entries.append(courseFileEntryOf(candidate));
  ASSERT_GE(entries.size(), 3);
  const WebViewPolicy web = runTask(session->openLernioWebSession());
  QTemporaryDir work;
  CourseArchiveBuilder builder(false, {});
  const CourseArchiveResult result = runTask(builder.build(QStringLiteral("程序设计基础"), web.baseUrl, work.path(),
                                                           webCookieHeader(web.cookies), entries, {},
                                                           [] { return true; }), 30s);
  EXPECT_EQ(result.fileCount, entries.size());
  int error = 0;
  zip_t* zip = zip_open(QFile::encodeName(result.path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_TRUE(zip) << error;
  EXPECT_EQ(zip_get_num_entries(zip, 0), entries.size());
  QFile demo(QDir(defaultDemoDataFolder()).filePath(QStringLiteral(
      "course_platform/files/9345/mod_resource/content/1/lecture-01.pdf")));
  ASSERT_TRUE(demo.open(QIODevice::ReadOnly)) << demo.fileName().toStdString();
  const QByteArray expected = demo.readAll();
  bool found = false;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    if (!QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0)).endsWith(QLatin1String("/lecture-01.pdf"))) continue;
    QByteArray bytes(expected.size() + 1, '\0');
    zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(i), 0);
    ASSERT_TRUE(file);
    bytes.resize(int(zip_fread(file, bytes.data(), zip_uint64_t(bytes.size()))));
    zip_fclose(file);
    EXPECT_EQ(bytes, expected);
    found = true;
  }
  zip_close(zip);
  EXPECT_TRUE(found);
  session->dispose();
}

TEST_F(CampusSandboxTest, TheDemoMailboxPagesAndAMailSentToOneselfComesBackThroughTheRelay) {
  ImapMailService mail(mailSettings());
  const MailPage page = runTask(listFolderMessages(mail, mailCredentials(), MailFolder::inbox, 1, 25));
  ASSERT_EQ(page.summaries.size(), 25);
  EXPECT_GE(page.totalCount, 150);
  // Newest first: the first dated message arrived within the last days, the last of the page before it (the
  // demo inbox holds one message without a date).
  QList<MailMessageSummary> dated;
  for (const MailMessageSummary& summary : page.summaries)
    if (summary.date) dated << summary;
  ASSERT_GE(dated.size(), 24);
  EXPECT_GE(*dated.first().date, *dated.last().date);
  EXPECT_GT(toEpochMilliseconds(*dated.first().date), (QDateTime::currentMSecsSinceEpoch() - 5 * 86400'000LL));
  const qint64 before = page.totalCount;

  ComposeDraft draft;
  draft.to = sandbox_->mailAddress();
  draft.subject = QStringLiteral("沙盒自测 %1").arg(QDateTime::currentMSecsSinceEpoch());
  draft.plainText = QStringLiteral("发给自己的一封信。\n");
  runTask(sendDraft(mail, mailCredentials(), draft));
  QDeadlineTimer deadline(15000);
  qint64 total = before;
  while (total == before && !deadline.hasExpired()) {
    QThread::msleep(100);
    total = runTask(listFolderMessages(mail, mailCredentials(), MailFolder::inbox, 1, 1)).totalCount;
  }
  EXPECT_EQ(total, before + 1);
  EXPECT_EQ(runTask(listFolderMessages(mail, mailCredentials(), MailFolder::inbox, 1, 1)).summaries.first().subject,
            draft.subject);
  runTask(mail.disconnect());
}

// The demo course's large modules: a resource of 20 files (the last one served), a page whose description
// is 200 KB of HTML, a forum of 60 discussions read page by page, and a grade report of 100 items.
TEST_F(CampusSandboxTest, TheDemoCoursesLargeModulesComeWhole) {
  plugins::InMemorySecureStorage storage;
  auto session = makeSession(storage);
  runTask(session->loginWithCredentials(false, student().password, true, student().number));
  ASSERT_TRUE(session->isSignedIn());
  const QList<MoodleSection> sections = runTask(session->fetchCourseContents(101));
  const MoodleModule* resource = nullptr;
  const MoodleModule* page = nullptr;
  const MoodleModule* forum = nullptr;
  for (const MoodleSection& section : sections) {
    for (const MoodleModule& module : section.modules) {
      if (module.id == 382) resource = &module;
      if (module.id == 381) page = &module;
      if (module.id == 380) forum = &module;
    }
  }
  ASSERT_TRUE(resource && page && forum);
  EXPECT_EQ(resource->contents.size(), 20);
  const QByteArray last =
      runTask(readCourseFileBytes(session->moodleClient(), session->loginResult(), resource->contents.last().fileUrl));
  EXPECT_EQ(qint64(last.size()), resource->contents.last().fileSize);

  EXPECT_GE(page->description.toUtf8().size(), 200 * 1000);
  EXPECT_FALSE(runTask(fetchPageModuleContent(*session, 101, page->id, page->instance)).isEmpty());

  QSet<qint64> discussions;
  for (qint64 number = 0; number < 10; ++number) {
    const QList<MoodleForumDiscussion> rows =
        runTask(readForumDiscussionsPage(session->moodleClient(), session->loginResult(), forum->instance, number));
    if (rows.isEmpty()) break;
    for (const MoodleForumDiscussion& row : rows) discussions.insert(row.id);
  }
  EXPECT_EQ(discussions.size(), 60);

  const QList<LernioGradeReportItem> grades = runTask(fetchCourseGradeItems(*session, 101));
  EXPECT_EQ(grades.size(), 100);
  session->dispose();
}

// The demo catalog around the start's day: a holiday from tomorrow, a make-up day a week on, and both
// official PDFs on the registry.
TEST_F(CampusSandboxTest, TheDemoCalendarShowsItsHolidayAndTheRegistryServesBothPdfs) {
  QTemporaryDir support;
  const QString registry = sandbox_->addresses().address(QStringLiteral("registry")).toString();
  AcademicCalendarService service({.baseUrl = base("back-end"), .cacheFolder = support.path(), .registryHost = registry});
  runTask(service.refreshAcademicCalendar());
  ASSERT_TRUE(service.currentCatalog());
  ASSERT_TRUE(currentAcademicCalendar());
  const AcademicCalendarSemester semester = defaultAcademicSemester();
  const QDate today = QDateTime::currentDateTimeUtc().toOffsetFromUtc(8 * 3600).date();
  const CalendarDayInfo holiday = calendarDayInfoInSemester(&semester, today.addDays(1));
  EXPECT_EQ(holiday.classWeekday, std::nullopt);
  EXPECT_FALSE(holiday.label.isEmpty());
  EXPECT_EQ(calendarDayInfoInSemester(&semester, today.addDays(8)).classWeekday, 5);

  OfficialDownloadOptions download;
  download.registryHost = registry;
  AcademicCalendarPageState page(AcademicCalendarDocumentKind::academicCalendar,
                                 {.makeSource = [&] {
                                   return std::make_unique<OfficialCalendarDocuments>(
                                       officialDocumentNetwork(download), std::chrono::seconds(0),
                                       OfficialCalendarDocuments::SemesterProvider{}, systemClock(), registry);
                                 }});
  const LoadedOfficialDocuments loaded = runTask(page.documents());
  EXPECT_EQ(loaded.academicCalendar, testing::campus::FakeRegistry().calendarPdf());
  EXPECT_EQ(loaded.classSchedule, testing::campus::FakeRegistry().schedulePdf());
  clearCurrentAcademicCalendarForTests();
}

TEST_F(CampusSandboxTest, TheDirectoryServesTheDemoStaffWithPortraitsOnTheSchoolWeb) {
  QTemporaryDir support;
  PublicDirectoryHttpCache cache({.inner = createHttpClient(6), .supportFolder = [&] { return support.path(); }});
  BackEndDirectoryClient client({.cache = &cache, .assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets"),
                                 .baseUrl = base("back-end")});
  EXPECT_EQ(runTask(client.loadPublicOrganizations()).size(), 25);
  const DirectoryTeacherPage page = runTask(client.loadTeacherPage(20, 0, {.q = QStringLiteral("潘雨桐")}));
  ASSERT_EQ(page.total, 3) << "three demo staff share the name";
  QString photo;
  for (const DirectoryPerson& person : page.items)
    if (!person.photo_url.isEmpty()) photo = person.photo_url;
  ASSERT_FALSE(photo.isEmpty());
  EXPECT_EQ(QUrl(photo).host(), sandbox_->addresses().address(QStringLiteral("school-web")).toString());
  const HttpResult portrait = runTask(createHttpClient(6)->get(QUrl(photo)));
  EXPECT_EQ(portrait.statusCode, 200);
  EXPECT_FALSE(QImage::fromData(portrait.body).isNull());
}

TEST_F(CampusSandboxTest, TheCampusCatalogItsRankingAndAPhotoComeFromTheBackEnd) {
  QTemporaryDir support;
  CampusCatalogService service({.baseUrl = base("back-end"), .client = createHttpClient(6),
                                .applicationSupportFolder = support.path()});
  runTask(service.loadCampusCatalog());
  ASSERT_TRUE(service.catalog());
  EXPECT_FALSE(service.lastRefreshFailed());
  EXPECT_EQ(service.catalog()->title.value(QStringLiteral("zh-Hans")), QStringLiteral("QX校园生活"));
  EXPECT_EQ(service.rankingIds().size(), service.catalog()->landmarks.size());
  const std::optional<QString> photo = runTask(service.loadLandmarkImage(service.catalog()->landmarks.front().photos.front(), true));
  EXPECT_TRUE(photo);
  EXPECT_TRUE(runTask(service.sharedLandmarkFetch(QStringLiteral("north-canteen"))).readComments);
  // The card's score is the landmark's own rating average, the figure its page shows: (5 + 4 + 4 + 3) / 4.
  const LandmarkSpotlight spotlight = runTask(service.fetchLandmarkSpotlight(QStringLiteral("north-canteen"), 0));
  ASSERT_TRUE(spotlight.score);
  EXPECT_DOUBLE_EQ(*spotlight.score, 4.0);
  const auto rated = sandbox_->peers().community->ratingSummary(QStringLiteral("north-canteen"));
  ASSERT_TRUE(rated);
  EXPECT_DOUBLE_EQ(*spotlight.score, rated->first);
  EXPECT_EQ(rated->second, 4);
}

TEST_F(CampusSandboxTest, TheQxBindingReadsItsCodeFromTheDemoMailbox) {
  plugins::InMemorySecureStorage storage;
  QTemporaryDir support;
  QxAccountService::Options options;
  options.applicationSupportFolder = support.path();
  options.baseUrl = base("back-end");
  options.clientFactory = [] { return createHttpClient(6); };
  QxAccountService qx(storage, options);
  const QString address = sandbox_->mailAddress();
  EXPECT_FALSE(qx.isAccountBound(address));
  ImapMailService mail(mailSettings());
  bindThisDevice(qx, mail);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(qx.isAccountBound(address));
  // The demo student's two phones and Mac are there beside this device, and old memories wait.
  QStringList platforms;
  for (const Json& device : runTask(qx.listQxDevices(address))) platforms << qStringOf(device.value("platform", ""));
  platforms.sort();
  EXPECT_EQ(platforms, (QStringList{"android", "ios", "macos", "windows"}));
  const Json legacy = runTask(qx.fetchLegacyData(address));
  EXPECT_EQ(legacy["domains"]["memories"]["entries"].size(), 3u);
  runTask(mail.disconnect());

  // Personal sync through the bound device: the demo document, and a write that the next read returns.
  runTask(qx.setQxSyncEnabled(address, true));
  PersonalSyncClient sync(qx, storage, {base("back-end"), createHttpClient(6)});
  const PersonalSyncStatus status = runTask(sync.ensure(address));
  ASSERT_GE(status.epoch, 1);
  const PersonalSyncSnapshot demo = runTask(sync.read(address, status.epoch));
  EXPECT_EQ(demo.value["habit:schedule.week_layout"]["value"], "grid");
  Json changed = demo.value;
  changed["habit:schedule.week_layout"] = Json{{"value", "list"}, {"source", "explicit"}};
  EXPECT_EQ(runTask(sync.write(address, status.epoch, demo.version, changed)), demo.version + 1);
  EXPECT_EQ(runTask(sync.read(address, status.epoch)).value, changed);
}

// The radar of a new device on the demo inbox: no consent at first, then 30 days switched on; the refresh
// run analyses the demo mails into the back end's snapshot, keeps the verification code on the device and
// shows the recall notice as recalled.
TEST_F(CampusSandboxTest, TheRadarSwitchedOnAnalysesTheDemoInbox) {
  plugins::InMemorySecureStorage storage;
  QTemporaryDir support;
  QxAccountService::Options qxOptions;
  qxOptions.applicationSupportFolder = support.path();
  qxOptions.baseUrl = base("back-end");
  qxOptions.clientFactory = [] { return createHttpClient(6); };
  QxAccountService qx(storage, qxOptions);
  const QString address = sandbox_->mailAddress();
  ImapMailService mail(mailSettings());
  bindThisDevice(qx, mail);
  ASSERT_FALSE(HasFatalFailure());

  PreferencesStore preferences(support.filePath(QStringLiteral("preferences.json")));
  runTask(preferences.setBool(assistantEnabledKey(address), true));
  AssistantServiceClient::Options clientOptions;
  clientOptions.baseUrl = base("back-end");
  AssistantServiceClient client(qx, storage, preferences, clientOptions);
  const QByteArray key = newRandomAesKey().bytes();
  AccountRecordStore records(support.path(), [key]() -> QCoro::Task<DataKey> { co_return DataKey(key); });
  AccountHabitStore habits(records, preferences);
  auto store = std::make_unique<MailSourceStore>(client, records, [] { return QStringLiteral("zh-Hans"); });
  MailSourceStore& source = *store;
  MailRadarController::Setup setup;
  setup.account = address;
  setup.credentials = mailCredentials();
  setup.client = &client;
  setup.store = std::move(store);
  setup.records = &records;
  setup.preferences = &preferences;
  setup.habits = &habits;
  setup.mail = std::make_unique<ImapRadarMailWork>(mail, source, address);
  setup.language = [] { return QStringLiteral("zh-Hans"); };
  auto controller = MailRadarController::create(std::move(setup));
  runTask(controller->loadRadarController());
  EXPECT_FALSE(controller->consent());
  EXPECT_FALSE(controller->radarEnabled());

  // What the settings row does once the user agreed.
  const Json policy = runTask(source.refreshMailSourcePolicy(address));
  EXPECT_EQ(policy["source_days"], 30);
  EXPECT_EQ(policy["retention_days"], 30);
  EXPECT_EQ(policy["consent"]["current"], false);
  const qint64 version = runTask(MailRadarPreferences::putMailSourceConsent(source, address, 30, policy));
  runTask(controller->applyConsentedRange(30, version));
  runTask(controller->forceRadarRefresh());
  ASSERT_TRUE(controller->radarEnabled());

  std::map<std::string, std::string> summaries;  // by subject
  for (const auto& item : sandbox_->peers().radarSync->snapshot(address).items)
    summaries[item.value("subject", std::string())] = item.value("summary_zh", std::string());
  EXPECT_EQ(summaries["数据结构第6次作业提交通知"], "数据结构第6次作业须在后天23:00前提交到 Lernio。");
  EXPECT_EQ(summaries["2026年度国家奖学金申请表提交通知"],
            "国家奖学金申请表须在本周五17:00前交至学院学工办；周三下午有申请说明会。");
  // Read back as another device (or this one after a restart) reads it, the recall notice is recalled.
  std::optional<QString> recall;
  for (const auto& entry : sandbox_->peers().radarSync->snapshot(address).items) {
    const MailRadarItem item = radarItemFromJson(Json(entry));
    if (item.subject == QStringLiteral("发件人已撤回邮件：关于调整期末考试时间的通知")) recall = item.summaryZh;
  }
  EXPECT_EQ(recall, QStringLiteral("发件人已撤回"));
  std::set<std::string> uploaded;
  for (const auto& upload : sandbox_->peers().mailSource->requestsTo(QStringLiteral("observations")))
    uploaded.insert(upload.body["headers"].value("message_id", std::string()));
  EXPECT_TRUE(uploaded.count("<radar01@mail.campus.test>"));
  EXPECT_FALSE(uploaded.count("<radar05@mail.campus.test>")) << "the verification code stays on the device";
  controller->dispose();
  runTask(mail.disconnect());
}

// The update policy on the back end and the manifest on the update site, both the sandbox's: the running
// build is offered nothing (a new student sees the login page first), an old build an update whose
// download lies on the sandbox's update site.
TEST_F(CampusSandboxTest, TheUpdatePolicyAndTheManifestComeFromTheSandbox) {
  QTemporaryDir scratch;
  PreferencesStore preferences(scratch.filePath(QStringLiteral("preferences.json")));
  const UpdatePolicyClient::Options options = updateClientOptions();
  UpdatePolicyClient client(preferences, options);
  EXPECT_FALSE(runTask(client.fetchUpdatePolicy(installedBuildNumber(), AppUpdatePlatform::windows)));
  EXPECT_FALSE(runTask(client.fetchUpdateManifest(installedBuildNumber(), AppUpdatePlatform::windows)));
  const std::optional<UpdateOffer> offer = runTask(client.fetchUpdatePolicy(1, AppUpdatePlatform::windows));
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->downloadUrl.host(), options.updateSiteHost);
  const std::optional<UpdateOffer> fallback = runTask(client.fetchUpdateManifest(1, AppUpdatePlatform::windows));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->downloadUrl.host(), options.updateSiteHost);
  client.close();
  while (preferences.hasPendingWrite()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A test's sandbox keeps off the user's (which holds the table's own block, or is taken here in its
// place) and off a second test sandbox, and its certificates still name the addresses it serves.
TEST(CampusSandboxAddressTest, TestSandboxesTakeFreeBlocksOfTheirOwn) {
  if (!testing::FakeHttpsServer::canListenOnPrivilegedPorts()) GTEST_SKIP() << "port 443 needs root";
  const AddressTable table = AddressTable::read();
  std::vector<std::unique_ptr<QTcpServer>> running;
  for (const SandboxSystem& system : table.systems()) {
    if (system.name == QLatin1String("domain")) continue;
    auto holder = std::make_unique<QTcpServer>();
    if (holder->listen(QHostAddress(system.address), 443)) running.push_back(std::move(holder));
  }
  QTemporaryDir firstFolder, secondFolder;
  CampusSandbox::Options options;
  options.withMail = false;
  options.answerDelay = 0ms;
  options.ownAddressBlock = true;
  options.folder = firstFolder.path();
  CampusSandbox first(options);
  options.folder = secondFolder.path();
  CampusSandbox second(options);

  const QString own = table.address(QStringLiteral("update-site")).toString();
  const QString firstSite = first.addresses().address(QStringLiteral("update-site")).toString();
  const QString secondSite = second.addresses().address(QStringLiteral("update-site")).toString();
  EXPECT_NE(firstSite, own);
  EXPECT_NE(secondSite, own);
  EXPECT_NE(firstSite, secondSite);
  EXPECT_TRUE(firstSite.endsWith(own.mid(own.lastIndexOf('.'))));
  for (CampusSandbox* sandbox : {&first, &second}) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    ASSERT_TRUE(addCertificateAuthorityFile(tls, sandbox->authorityCertificatePath()));
    std::shared_ptr<HttpClient> client = createHttpClient(1, tls);
    const HttpResult answer =
        runTask(client->get(QUrl(sandbox->addresses().baseUrl(QStringLiteral("update-site")) + "/updates/latest.json")));
    EXPECT_EQ(answer.statusCode, 200);
    client->close();
  }
}

TEST_F(CampusSandboxTest, TheCampusWallServesItsNotesAndKnowsItsLoginCookie) {
  std::shared_ptr<HttpClient> client = createHttpClient(1);
  const QUrl wall(base("pelkan") + QStringLiteral("/"));
  const HttpResult signedOut = runTask(client->get(wall));
  EXPECT_EQ(signedOut.statusCode, 200);
  const QString page = QString::fromUtf8(signedOut.body);
  EXPECT_TRUE(page.contains(QStringLiteral("三楼自习区今晚延长开放到 23:00")));
  EXPECT_TRUE(page.contains(QStringLiteral("未登录")));
  const HttpResult signedIn = runTask(client->get(wall, {}, {{"Cookie", "pelkan_login=demo-pelkan-session"}}));
  EXPECT_TRUE(QString::fromUtf8(signedIn.body).contains(QStringLiteral("已登录")));
  EXPECT_TRUE(sandbox_->peers().pelkan->lastWallRequestSignedIn());
  client->close();
}

// The portal's leave workflow page at the address the app builds serves the demo student's form once the
// school web session holds the portal's cookies, and nothing without them.
TEST_F(CampusSandboxTest, TheLeaveWorkflowPageServesTheDemoStudentsForm) {
  plugins::InMemorySecureStorage storage;
  auto session = makeSession(storage);
  runTask(session->loginWithCredentials(false, student().password, true, student().number));
  ASSERT_TRUE(session->isSignedIn()) << session->sessionMessage().value_or(QString()).toStdString();
  runTask(session->openSchoolWebPage(OfficialWebTarget::portal));
  const QUrl page(base("portal") + QStringLiteral("/spa/workflow/static4form/index.html?_rdm=") +
                  buildSettingText(BuildSetting::leaveWorkflowRdm));
  std::shared_ptr<HttpClient> client = createHttpClient(1);
  const QString cookies = webCookieHeader(session->schoolWebSession().schoolCookiesForUrl(page));
  const HttpResult signedIn = runTask(client->get(page, {}, {{"Cookie", cookies.toUtf8()}}));
  EXPECT_EQ(signedIn.statusCode, 200);
  const QString text = QString::fromUtf8(signedIn.body);
  EXPECT_TRUE(text.contains(QStringLiteral("李明")));
  EXPECT_TRUE(text.contains(QStringLiteral("wf-data")));
  // The demo school asks twice before it files, and its picker has three pages of eight.
  EXPECT_TRUE(text.contains(QStringLiteral("\"confirmations\":2")));
  EXPECT_TRUE(text.contains(QStringLiteral("c-ma2201-d1")));
  const HttpResult anonymous = runTask(client->get(page));
  EXPECT_FALSE(QString::fromUtf8(anonymous.body).contains(QStringLiteral("wf-data")));
  // The portal's home lists a filed application under "My Application".
  const QUrl home(base("portal") + QStringLiteral("/wui/index.html"));
  const auto homeText = [&] {
    const QString homeCookies = webCookieHeader(session->schoolWebSession().schoolCookiesForUrl(home));
    return QString::fromUtf8(runTask(client->get(home, {}, {{"Cookie", homeCookies.toUtf8()}})).body);
  };
  EXPECT_TRUE(homeText().contains(QStringLiteral("No applications")));
  const QUrl submit(base("portal") + QStringLiteral("/api/workflow/leave/submit"));
  const QString submitCookies = webCookieHeader(session->schoolWebSession().schoolCookiesForUrl(submit));
  EXPECT_EQ(runTask(client->post(submit, R"({"reason":"2"})", {},
                                 {{"Cookie", submitCookies.toUtf8()}, {"Content-Type", "application/json"}}))
                .statusCode,
            200);
  EXPECT_TRUE(homeText().contains(QStringLiteral("Leave application submitted")));
  client->close();
  session->dispose();
}

// Last, since a fault stays until the sandbox restarts.
TEST_F(CampusSandboxTest, AWrongPasswordAndAFaultyPeerShowTheClientsOwnTexts) {
  MoodleClient lernio(lernioOptions());
  const QString wrong = failureText([&] { runTask(tokenLogin(lernio, QStringLiteral("not-the-password"), student().number)); });
  EXPECT_NE(wrong, QStringLiteral("<no failure>"));
  EXPECT_NE(wrong, kCertificateText);
  EXPECT_THROW(sandbox_->applyFault(QStringLiteral("no-such-fault")), std::runtime_error);
  sandbox_->applyFault(QStringLiteral("lernio-down"));
  EXPECT_EQ(failureText([&] { runTask(tokenLogin(lernio, student().password, student().number)); }),
            QStringLiteral("登录接口失败（HTTP 503）。"));
  // The update dialog is there to be seen when asked for: the running build is offered the demo release.
  sandbox_->applyFault(QStringLiteral("update-available"));
  QTemporaryDir scratch;
  PreferencesStore preferences(scratch.filePath(QStringLiteral("preferences.json")));
  UpdatePolicyClient client(preferences, updateClientOptions());
  const std::optional<UpdateOffer> offer = runTask(client.fetchUpdatePolicy(installedBuildNumber(), AppUpdatePlatform::windows));
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->version, QStringLiteral("1.2.6"));
  client.close();
  while (preferences.hasPendingWrite()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace
}  // namespace zota::sandbox
