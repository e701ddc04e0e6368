// SchoolSessionController: the app's hub for the signed-in school account. The root state creates one when
// the app starts and disposes it when the app ends.
//
// It holds who is signed in (user id, the password held in memory, the course platform's login record),
// the login generation that every school request checks, the session's message and busy flags, and the
// services that act for the account, created with it and disposed with it: the course platform client, the
// school web session and the credential store (further services join with their subsystems).
//
// Currency: every asynchronous step captures the generation g when it starts and, after each wait, goes on
// only while the controller is not disposed, the generation still equals g and no sign-out runs; a step
// that is no longer current leaves the fields as they are. Features elsewhere take a SchoolSessionTicket
// before a school request and drop the result once isSchoolSessionCurrent says no. A ticket stops being
// current at every login, sign-out and rejected re-login (generation), at a successful silent re-login
// (the login record is replaced: records compare by identity) and while a sign-out runs.
//
// The credential lock is a chain: reads, writes and clears of the stored credentials run one after
// another, each after the previous one has ended, whether that succeeded or failed; an operation's error
// reaches its own caller only.
//
// A change notifier: changed() follows every change of its fields; nothing is emitted after dispose().
// UI thread only.
#pragma once

#include "app/accounts/school_web/portal_profile.h"
#include "app/accounts/school_web/school_web_session.h"
#include "app/accounts/qx/device_heartbeat_client.h"
#include "app/accounts/session/school_credential_store.h"
#include "app/base/clock.h"
#include "app/base/sealed_record.h"
#include "app/base/serial_chain.h"
#include "app/base/single_flight.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/client/moodle_token_login.h"
#include "app/mail/access/mail_access_controller.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/access/mail_password_state.h"
#include "app/net/session_access.h"
#include "app/schedule/model/timetable_source.h"
#include "app/services/checkin/client/qvs_checkin_client.h"
#include "app/services/grades/client/grade_report.h"
#include "app/settings/fixed_schedule_entry.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zota {

class PreferencesStore;
class PrivatePortraitCache;
class SchoolSessionController;
class TimetableSource;

// How one login ended.
enum class LoginOutcome { succeeded, cancelled, transientFailure, permanentFailure };

// The reminder service's timeline sync, where the build has one.
class TimelineReminderSync {
 public:
  virtual ~TimelineReminderSync() = default;
  virtual QCoro::Task<void> runTimelineReminderSync(QList<LernioActivityItem> items) = 0;
};

using MoodleLoginRecord = std::shared_ptr<const MoodleLoginResult>;

// The course contents read of fetchCourseContents without the session runner (for bodies that already run
// under it): the sections of the course sorted by number.
// `exchangeLimit` bounds the one request (see MoodleClient::callWebService).
QCoro::Task<QList<MoodleSection>> readCourseContents(MoodleClient& client, MoodleLoginRecord record, qint64 courseId,
                                                     std::optional<std::chrono::milliseconds> exchangeLimit = std::nullopt);

// A snapshot of the session taken before a school request.
struct SchoolSessionTicket {
  QPointer<SchoolSessionController> controller;
  int generation = 0;
  MoodleLoginRecord loginResult;  // compared by identity
  QString userId;                 // compared as text
};

// The school user id and password of the session.
struct SchoolAccountCredentials {
  QString userId;
  QString password;

  friend bool operator==(const SchoolAccountCredentials&, const SchoolAccountCredentials&) = default;
};

class SchoolSessionController : public SessionAccess {
  Q_OBJECT

 public:
  // What the controller owns. A missing course platform client is made for the built-in site; without a
  // credential store (no secure storage in this build) nothing is stored: reads find no record, writes
  // report failure and clears have nothing to do.
  struct Services {
    std::unique_ptr<MoodleClient> moodle;
    std::shared_ptr<SchoolCredentialStore> credentials;
    Sleeper* sleeper = nullptr;  // null: systemSleeper(); waits between retries
    // Checks mail credentials by a throw-away connection; without one every check fails as unavailable.
    MailAccessController::Verifier mailVerifier;
    Clock* clock = nullptr;  // null: systemClock(); the mail access pause after a network failure
    TimelineReminderSync* reminders = nullptr;  // null: deadline reminders have nothing to sync
    // The school web session to the SSO, portal and MIS; null: one for the build's school systems.
    std::unique_ptr<SchoolWebSession> schoolWeb;
    // A missing one is made for the built-in QVS base URL (ZOTA_QVS_BASE_URL).
    std::unique_ptr<QvsCheckinClient> checkin;
    // The process's QX account and the secure storage its device records live in; without both the
    // controller has no device heartbeat.
    QxAccountService* qxAccount = nullptr;
    plugins::SecureStorageService* secureStorage = nullptr;
    DeviceHeartbeatClient::Options heartbeat;
    // The process's cache of student photos (must outlive the controller); null: photos are not kept.
    PrivatePortraitCache* portraitCache = nullptr;
    // The reminder shutdown of a sign-out; null: the build has no reminder service, nothing to shut down.
    std::function<QCoro::Task<void>()> reminderShutdown;
    // Where the timetable cache lives, and the key its values are sealed with; without either nothing is
    // cached (reads find nothing, writes are skipped).
    PreferencesStore* preferences = nullptr;
    std::function<QCoro::Task<DataKey>()> timetableCacheKey;
    // The course reminder rebuild, given the timetable (null: none held) and the signed-in account's fixed
    // entries (empty when they belong to no one signed in); null: the build has no course reminders.
    std::function<void(const TimetableSnapshot*, const QList<FixedScheduleEntry>&)> courseReminders;
    // Schedules a reminder the user confirmed for the assistant (body, time, title): none on success, else
    // the user text why not; null: the build has no reminder service. Once scheduled, the reminder is
    // cancelled again when the last argument answers false (the session it was asked in has ended).
    std::function<QCoro::Task<std::optional<QString>>(QString, Instant, QString, std::function<bool()>)>
        assistantReminder;
  };

  explicit SchoolSessionController(QObject* parent = nullptr);
  explicit SchoolSessionController(Services services, QObject* parent = nullptr);
  ~SchoolSessionController() override;

  // --- Session state ---
  int generation() const { return generation_; }
  bool isSignedIn() const { return loginResult_ != nullptr; }
  const MoodleLoginRecord& loginResult() const { return loginResult_; }
  // The session's user id as given to the login or read from the stored record; empty when none.
  QString userId() const { return userId_.value_or(QString()); }
  // The user id trimmed and lower-cased while signed in; none when signed out or empty.
  std::optional<QString> currentAccount() const override;
  const std::optional<MailPasswordState>& storedMailState() const { return storedMailState_; }
  const std::optional<QString>& sessionMessage() const { return sessionMessage_; }
  bool restoreAttempted() const { return restoreAttempted_; }
  bool isRestoring() const { return restoring_; }
  bool isLoginBusy() const { return loginBusy_; }
  bool isSigningOut() const { return signingOut_; }
  bool isDisposed() const { return disposed_; }
  // None of the busy flags is set (login, sign-out, restore, timeline, enrolled courses, recent courses,
  // timetable); the portal profile load does not count.
  bool isControllerIdle() const;
  // Raised by every stored login record; the assistant compares it to know when course data changed.
  int dataRevision() const { return dataRevision_; }
  // A write to the course platform was confirmed by reading the site back: cached course data is stale.
  void noteConfirmedLernioWrite() { ++dataRevision_; }

  MoodleClient& moodleClient() const { return *moodle_; }
  SchoolWebSession& schoolWebSession() const { return *schoolWeb_; }
  QvsCheckinClient& checkinClient() const { return *checkin_; }
  // Created with the session; its changes are the session's changes.
  MailAccessController& mailAccess() const { return *mailAccess_; }
  Sleeper& sleeper() const { return *sleeper_; }

  // True while a step started at generation g may go on.
  bool isStepCurrent(int generation) const { return !disposed_ && generation_ == generation && !signingOut_; }

  // --- Tickets and credentials ---
  // A ticket when a login record and a non-empty user id are held and no sign-out runs.
  std::optional<SchoolSessionTicket> currentSchoolSession() const;
  bool isSchoolSessionCurrent(const SchoolSessionTicket& ticket) const;
  // The seam's check: a ticket taken now, asked again each time.
  std::function<bool()> currencyCheck() const override;
  // The held user id (trimmed) and password, else those of the stored record (then held); none while a
  // sign-out runs, when nothing is stored, when the session moved during the read, or on any failure.
  QCoro::Task<std::optional<SchoolAccountCredentials>> currentSchoolCredentials();
  // Runs action(userId, password) with the current credentials; QvsCheckinException sessionChanged
  // when no ticket or credentials are there, or the ticket stops being current before or after the action.
  template <typename Action>
  auto withCurrentCredentials(Action action)
      -> QCoro::Task<typename std::invoke_result_t<Action&, QString, QString>::value_type>;
  void clearSessionMessage();
  // The credentials every mail owner uses: waits for the mail access check that is due, then gives the
  // controller's credentials while the session is still signed in, not signing out and at the same
  // generation; none otherwise. Never fails.
  QCoro::Task<std::optional<MailCredentials>> currentMailCredentials();

  // --- Stored credentials (under the credential lock) ---
  template <typename Operation>
  auto runWithCredentialLock(Operation operation) -> QCoro::Task<typename std::invoke_result_t<Operation&>::value_type> {
    return credentialLock_.run(std::move(operation));
  }
  // The stored (user id, password), or none; the record's mail state is kept while the step is current.
  // Errors pass to the caller.
  QCoro::Task<std::optional<SchoolAccountCredentials>> readStoredCredentials();
  // Saves the credentials with the mail access controller's password state (the state read with the record
  // while no mail account is bound) while the generation is still g. True unless an error
  // occurred (a generation that moved writes nothing and still gives true).
  QCoro::Task<bool> writeStoredCredentials(int generation, QString password, QString userId);
  // Signs the stored credentials out (tombstone, then every record); with onlyForGeneration, only while the
  // generation still equals it (else true). True unless that failed.
  QCoro::Task<bool> clearStoredCredentials(std::optional<int> onlyForGeneration = std::nullopt);

  // --- Login record and re-login ---
  // Stores the course platform's login record with the user name and password, and raises the data
  // revision. Unconditional: callers compare with the session first.
  void setLoginRecord(QString userName, MoodleLoginRecord result, QString password);
  // The silent re-login after an invalid token: one shared run for all callers at once; none while a
  // sign-out runs, when no credentials are there, when the session moved, or on failure. Credentials the
  // site rejects are signed out (only for the run's generation), the generation is raised, the session is
  // reset and its message tells why.
  QCoro::Task<MoodleLoginRecord> reloginWithStoredCredentials();
  // The local reset of login, re-login and sign-out: forgets the course platform's token and site
  // information, the login record, user id, password and stored mail state, and resets the mail account;
  // empties courses and timeline, clears their load flags and the deadline-reminder switch, invalidates the
  // session caches and raises the data revision. Leaves the message as it is and does not notify (its
  // callers do).
  void clearSessionState();

  // --- Fixed schedule entries ---
  // Keeps a copy of the entries with their owner (an account trimmed and lower-cased) while that account
  // is signed in, no sign-out runs and the controller is not disposed; other calls are ignored. Readers
  // check the owner against the signed-in account. Does not notify.
  void adoptFixedEntries(QList<FixedScheduleEntry> entries, const QString& owner);
  const QList<FixedScheduleEntry>& fixedEntries() const { return fixedEntries_; }
  const std::optional<QString>& fixedEntriesOwner() const { return fixedEntriesOwner_; }

  // --- Course platform dashboard and contents (lernio_dashboard.cpp) ---
  // The loads never fail towards their caller: each keeps its own flag, stores its result only while the
  // session is current and reports failures as the session message. Two runs of one load may overlap; each
  // stores its own result, and only a run whose generation is still current clears its flag.
  const QList<MoodleCourse>& courses() const { return courses_; }
  const QList<LernioActivityItem>& timeline() const { return timeline_; }
  bool isCoursesLoading() const { return coursesLoading_; }
  bool isTimelineLoading() const { return timelineLoading_; }
  bool isRecentCoursesLoading() const { return recentCoursesLoading_; }
  bool deadlineRemindersEnabled() const { return deadlineRemindersEnabled_; }
  void setDeadlineRemindersEnabled(bool enabled) { deadlineRemindersEnabled_ = enabled; }
  QCoro::Task<void> loadEnrolledCourses();
  // Pages through the action events (at most 50 pages of 50), then syncs the reminders without waiting.
  QCoro::Task<void> refreshTimeline();
  QCoro::Task<void> loadRecentCourses();
  QCoro::Task<void> syncTimelineReminders(QList<LernioActivityItem> items);
  // Hands the timetable and the signed-in account's fixed entries to the course reminder rebuild; after the
  // timetable loads, the fixed entries are adopted, the calendar or the course reminder settings change.
  void rescheduleCourseReminders();
  // The assistant's reminder, for the signed-in session only: none on success, else the text to show. A
  // reminder whose session ends while it is scheduled is cancelled, and the text says so.
  QCoro::Task<std::optional<QString>> setAssistantReminder(QString body, Instant time, QString title);
  // Sections sorted by number; asks the site every time. Raises MoodleApiException.
  QCoro::Task<QList<MoodleSection>> fetchCourseContents(qint64 courseId);
  // The open course and user-visible module a module reference names. Raises MoodleApiException.
  QCoro::Task<std::pair<MoodleCourse, MoodleModule>> resolveModuleReference(QString reference);
  // Caches of the session's data stop counting: the grade report cache and its read in flight are
  // emptied, and a grade report read that started before stores nothing (it compares this generation, the
  // grade data generation). Called at the start of every sign-in and silent re-login, by
  // clearSessionState and by dispose.
  void invalidateSessionCaches();
  int sessionCacheGeneration() const { return sessionCacheGeneration_; }
  // The course platform's cookie web session for pages and downloads, for the stored credentials (after a
  // silent re-login when nobody is signed in). Raises MoodleApiException, never retryable.
  QCoro::Task<WebViewPolicy> openLernioWebSession() override;

  // --- School web pages (school_web_pages.cpp) ---
  // The web view policy of the target's landing page with the school web session's cookies, for the stored
  // credentials: up to three queued page-session set-ups; a retryable school web failure, a time-out or a
  // transport failure drops that system's cookies and tries again after 350 ms, then 900 ms, while the
  // login stays the same. Raises SchoolWebException: "退出登录处理中，请稍后重试。" while signing out,
  // "请先登录后再加载学校官网页面。" without credentials, "登录状态已变化，请重新打开页面。" when the login
  // changed, and the set-up's own failures.
  QCoro::Task<WebViewPolicy> openSchoolWebPage(OfficialWebTarget target);
  // Drops the target's cookies (queued) so the next page opening signs on afresh; nothing while signing out.
  QCoro::Task<void> dropSchoolPageSession(OfficialWebTarget target);
  // The cookies a school page's web view received, into the school web session (queued), so the app's own
  // requests and later pages see the renewed session; nothing while signing out or for an empty list.
  QCoro::Task<void> storeWebViewCookies(QList<WebCookie> cookies, OfficialWebTarget target);

  // --- MIS timetable (school_session_timetable.cpp) ---
  // The timetable of the signed-in account (the cached copy until MIS answered), whether a load runs, and
  // the last load's error text. A load never fails towards its caller: its failure becomes the error text,
  // and the timetable in memory and the cache stay as they were. Every result is dropped once the login
  // generation moved, a sign-out began or the controller was disposed.
  const TimetableSnapshot* timetable() const { return timetable_ ? &*timetable_ : nullptr; }
  bool isTimetableLoading() const { return timetableLoading_; }
  const std::optional<QString>& timetableErrorText() const { return timetableError_; }
  // Completes at once when not forced and a timetable is held; otherwise joins the load of this login
  // generation when one runs, or starts one.
  QCoro::Task<void> loadTimetable(bool force = false);
  QCoro::Task<void> reloadTimetable() { return loadTimetable(true); }
  // The controller as the screens' timetable source; it notifies with the controller.
  TimetableSource* timetableSource() const { return timetableSource_.get(); }
  // The cached snapshot of the user: none when absent, empty, not a JSON object or not readable; a value
  // that does not open or decode is removed. Other errors (an unreadable preferences file) are raised.
  QCoro::Task<std::optional<TimetableSnapshot>> readTimetableCache(QString user);
  // Queued on the cache-write chain; stores the snapshot only while generation g is still current. A failed
  // write (key or preferences) reaches this caller only; the chain goes on.
  QCoro::Task<void> writeTimetableCache(int generation, TimetableSnapshot snapshot, QString user);
  // The wait before the retries of the timetable fetch after the first and the second failure.
  static constexpr std::chrono::milliseconds kTimetableRetryWaits[2] = {std::chrono::milliseconds(350),
                                                                       std::chrono::milliseconds(900)};

  // --- Check-in (school_session_checkin.cpp) ---
  // A page of the user's QVS projects or of one project's records, through the client's cache, with the
  // current credentials. Raise QvsCheckinException (sessionChanged without a current session).
  QCoro::Task<QvsPage<QvsCheckinProject>> queryCheckinProjects(int page = 1, bool force = false);
  QCoro::Task<QvsPage<QvsCheckinRecord>> queryCheckinRecords(QString projectId, int page, bool force);
  // The first page as cached within the last 30 minutes, while the current ticket is still current.
  std::optional<QvsPage<QvsCheckinProject>> cachedCheckinProjectsPage() const;
  std::optional<QvsPage<QvsCheckinRecord>> cachedCheckinRecordsPage(const QString& projectId) const;

  // --- MIS grade report (school_session_grades.cpp) ---
  // The report of all academic years: a read in flight is shared (forced or not); without force a report
  // younger than 2 minutes is given at once; otherwise one read runs as one operation of the school web
  // session. Raises SchoolWebException: "当前会话无法读取成绩报告。" unless the controller is signed in
  // with a current ticket and no sign-in or silent re-login runs, "请重新登录后读取成绩报告。" without
  // credentials, "成绩报告会话已变更，请重新读取。" when the session moved during the read, and the
  // failures of the MIS read. A failed read keeps the cached report.
  QCoro::Task<GradeReport> readGradeReport(bool force = false);
  // The cached report while it may be shown: younger than 30 minutes, read under a ticket that is still
  // current, and no sign-in or silent re-login running.
  std::optional<GradeReport> cachedGradeReport() const;
  bool isGradeReportReading() const { return gradeRead_->isRunning(); }

  // --- Login, restore, sign-out and the portal profile (school_session_login.cpp) ---
  // Signs in with typed (fromRestore false, persist true) or stored credentials. Never fails: failures
  // become the session message. Returns once the follow-up loads (timeline, enrolled and recent courses,
  // portal profile) have started, without waiting for them.
  QCoro::Task<LoginOutcome> loginWithCredentials(bool fromRestore, QString password, bool persist, QString userId);
  // Once per start (until a transient failure allows another try): signs in with the stored credentials.
  // A call while a restore runs joins it and ends with it.
  virtual QCoro::Task<void> restoreLoginFromStoredCredentials();
  // One shared run for every caller: forgets the session, the school systems' cookies, the student photo
  // file and the stored credentials, and shuts the reminders down. A partial failure leaves the session
  // message asking to sign out again.
  QCoro::Task<void> signOutSchoolSession();
  QCoro::Task<void> signOutOnce() { return signOutSchoolSession(); }
  // Runs first in every sign-out, while the account and its mailbox still work (open compose pages store
  // what was typed); what it raises is its own and never stops the sign-out.
  void setSignOutPreparation(std::function<QCoro::Task<void>()> prepare) { signOutPreparation_ = std::move(prepare); }
  bool isSignOutPending() const { return pendingSignOut_.isRunning(); }
  // The portal profile and photo of the signed-in account: one load per generation, shared by its
  // callers; failures are swallowed.
  QCoro::Task<void> ensurePortalSession();
  const std::optional<PortalProfile>& portalProfile() const { return portalProfile_; }
  // The name the user writes mail as: while signed in, the first non-blank (trimmed) of the portal
  // profile's name (its display "username"), the account's registered Chinese name and the course site's
  // full name; none when signed out or when all are blank.
  std::optional<QString> currentUserDisplayName() const;
  const std::optional<QByteArray>& studentPhoto() const { return studentPhoto_; }
  bool isPortalProfileLoading() const { return portalProfileLoading_; }
  bool isStudentPhotoLoading() const { return studentPhotoLoading_; }

  // --- The QX device ---
  // sendHeartbeatIfSignedIn: the device heartbeat for the signed-in account unless a sign-out is running;
  // every failure is ignored.
  virtual QCoro::Task<void> sendDeviceHeartbeat();
  DeviceHeartbeatClient* deviceHeartbeat() const { return heartbeat_.get(); }

  // Stops listening to the mail access controller, marks the controller disposed, disposes the mail access
  // controller, raises the generation and disposes the other owned services.
  void dispose();

 protected:
  // Emits changed() unless disposed.
  void notifyChanged();
  // The login flows' steps on the generation and the sign-out flag.
  int advanceGeneration() { return ++generation_; }
  void setSigningOut(bool signingOut) { signingOut_ = signingOut; }
  void setSessionMessage(std::optional<QString> message) { sessionMessage_ = std::move(message); }
  // The start of every sign-in, whether or not the account changes: the session's school data caches go.
  void resetCachesForSignIn();
  // Operations queued or running under the credential lock.
  int credentialOperationsPending() const { return credentialLock_.pendingCount(); }

 private:
  QCoro::Task<MoodleLoginRecord> performRelogin();
  QCoro::Task<GradeReport> readGradeReportOnce();
  bool canReadGradeReport() const;
  std::optional<GradeReport> cachedGradeReportYoungerThan(std::chrono::microseconds age) const;
  QCoro::Task<void> performRestore();
  QCoro::Task<void> performSignOut();
  QCoro::Task<void> startMailAccess(QString userId, QString password, int generation, bool fromRestore, bool persist);
  MailAccessController::PasswordSaver mailPasswordSaver(QString userId, QString password, int generation, bool saves);
  QCoro::Task<void> refreshDeviceTokenAfterLogin(int generation, QString userId);
  QCoro::Task<void> loadPortalProfile(int generation);
  QCoro::Task<bool> runReminderShutdown();
  void startFollowUpLoads(int generation);
  QCoro::Task<std::optional<SchoolCredentials>> queueCredentialRead();
  QCoro::Task<void> queueCredentialSave(int generation, QString password, QString userId);
  QCoro::Task<void> queueCredentialSignOut(std::optional<int> onlyForGeneration);
  [[noreturn]] static void throwSessionChanged();
  template <typename T>
  QCoro::Task<void> finishDashboardLoad(int generation, bool SchoolSessionController::*flag, QString fallback,
                                        QCoro::Task<T> call, void (SchoolSessionController::*store)(T));
  int beginDashboardLoad(bool SchoolSessionController::*flag);
  void storeCourses(QList<MoodleCourse> courses);
  void storeTimeline(QList<LernioActivityItem> items);
  void storeRecentCourses(Json answer);
  QCoro::Task<void> runTimetableLoad(int generation);
  QCoro::Task<TimetableSnapshot> fetchTimetableWithRetry(int generation, SchoolAccountCredentials credentials);
  QCoro::Task<ExamTimetableResult> queueExamFetch(SchoolAccountCredentials credentials);
  QCoro::Task<void> storeTimetableCache(int generation, TimetableSnapshot snapshot, QString user);

  std::unique_ptr<MoodleClient> moodle_;
  std::unique_ptr<SchoolWebSession> schoolWeb_;
  std::unique_ptr<QvsCheckinClient> checkin_;
  // Shared: a heartbeat or enrollment check keeps it alive until it ends, even past the session's end.
  std::shared_ptr<DeviceHeartbeatClient> heartbeat_;
  std::shared_ptr<SchoolCredentialStore> credentials_;
  Sleeper* sleeper_;
  std::unique_ptr<MailAccessController> mailAccess_;
  bool quietMailChanges_ = false;  // while the local reset resets the mail account

  int generation_ = 0;
  MoodleLoginRecord loginResult_;
  std::optional<QString> userId_;
  std::optional<QString> password_;
  std::optional<MailPasswordState> storedMailState_;
  std::optional<QString> sessionMessage_;
  bool restoreAttempted_ = false;
  bool restoring_ = false;
  bool loginBusy_ = false;
  bool signingOut_ = false;
  bool disposed_ = false;
  int dataRevision_ = 0;
  QList<FixedScheduleEntry> fixedEntries_;
  std::optional<QString> fixedEntriesOwner_;
  QList<MoodleCourse> courses_;
  QList<LernioActivityItem> timeline_;
  bool coursesLoading_ = false;
  bool timelineLoading_ = false;
  bool recentCoursesLoading_ = false;
  bool deadlineRemindersEnabled_ = false;
  int sessionCacheGeneration_ = 0;
  const Clock* clock_;
  std::optional<GradeReport> gradeReport_;
  Instant gradeFetchedAt_{};
  std::optional<SchoolSessionTicket> gradeTicket_;
  std::shared_ptr<SingleFlight<GradeReport>> gradeRead_ = std::make_shared<SingleFlight<GradeReport>>();
  TimelineReminderSync* reminders_;
  SingleFlight<MoodleLoginRecord> pendingRelogin_;
  SingleFlight<void> pendingSignOut_;
  SingleFlight<void> pendingRestore_;
  std::shared_ptr<SingleFlight<void>> portalProfileLoad_;
  int portalProfileLoadGeneration_ = 0;
  std::optional<PortalProfile> portalProfile_;
  std::optional<QByteArray> studentPhoto_;
  bool portalProfileLoading_ = false;
  bool studentPhotoLoading_ = false;
  PrivatePortraitCache* portraitCache_;
  std::function<QCoro::Task<void>()> reminderShutdown_;
  std::function<QCoro::Task<void>()> signOutPreparation_;
  SerialChain credentialLock_;
  PreferencesStore* preferences_;
  std::function<QCoro::Task<DataKey>()> timetableCacheKey_;
  std::function<void(const TimetableSnapshot*, const QList<FixedScheduleEntry>&)> courseReminders_;
  std::function<QCoro::Task<std::optional<QString>>(QString, Instant, QString, std::function<bool()>)>
      assistantReminder_;
  std::optional<TimetableSnapshot> timetable_;
  bool timetableLoading_ = false;
  std::optional<QString> timetableError_;
  SingleFlight<void> timetableLoad_;
  int timetableLoadGeneration_ = -1;
  SerialChain timetableCacheWrites_;
  std::unique_ptr<TimetableSource> timetableSource_;
};

// The controller's timetable as a TimetableSource (made by the controller itself).
std::unique_ptr<TimetableSource> makeControllerTimetableSource(SchoolSessionController& controller);

template <typename Action>
auto SchoolSessionController::withCurrentCredentials(Action action)
    -> QCoro::Task<typename std::invoke_result_t<Action&, QString, QString>::value_type> {
  using T = typename std::invoke_result_t<Action&, QString, QString>::value_type;
  QPointer<SchoolSessionController> self(this);
  const std::optional<SchoolSessionTicket> ticket = currentSchoolSession();
  if (!ticket || !isSchoolSessionCurrent(*ticket)) throwSessionChanged();
  const std::optional<SchoolAccountCredentials> credentials = co_await currentSchoolCredentials();
  if (!self || !credentials || !self->isSchoolSessionCurrent(*ticket)) throwSessionChanged();
  if constexpr (std::is_void_v<T>) {
    co_await action(credentials->userId, credentials->password);
    if (!self || !self->isSchoolSessionCurrent(*ticket)) throwSessionChanged();
  } else {
    T value = co_await action(credentials->userId, credentials->password);
    if (!self || !self->isSchoolSessionCurrent(*ticket)) throwSessionChanged();
    co_return value;
  }
}

}  // namespace zota
