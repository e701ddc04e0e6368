#include "app/accounts/session/school_session_controller.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/accounts/session/school_session_texts.h"
#include "app/base/account_id.h"
#include "app/base/build_settings.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/mail/access/mail_exception.h"

namespace zota {

namespace {

// Stands in until the app hands in the real connection check.
QCoro::Task<void> noMailVerification(MailCredentials) {
  throw MailException(QStringLiteral("邮箱加载失败，请稍后重试。"));
  co_return;
}

}  // namespace

SchoolSessionController::SchoolSessionController(QObject* parent) : SchoolSessionController(Services{}, parent) {}

SchoolSessionController::SchoolSessionController(Services services, QObject* parent)
    : SessionAccess(parent),
      moodle_(services.moodle ? std::move(services.moodle) : std::make_unique<MoodleClient>()),
      schoolWeb_(services.schoolWeb ? std::move(services.schoolWeb) : std::make_unique<SchoolWebSession>()),
      checkin_(services.checkin ? std::move(services.checkin)
                                : std::make_unique<QvsCheckinClient>(QvsCheckinClient::Options{
                                      baseUrlSetting(BuildSetting::qvsBaseUrl), std::nullopt, services.clock,
                                      services.sleeper})),
      heartbeat_(services.qxAccount && services.secureStorage
                     ? std::make_shared<DeviceHeartbeatClient>(*services.qxAccount, *services.secureStorage,
                                                               std::move(services.heartbeat))
                     : nullptr),
      credentials_(std::move(services.credentials)),
      sleeper_(services.sleeper ? services.sleeper : &systemSleeper()),
      mailAccess_(std::make_unique<MailAccessController>(
          services.mailVerifier ? std::move(services.mailVerifier) : MailAccessController::Verifier(noMailVerification),
          services.clock ? *services.clock : systemClock())),
      clock_(services.clock ? services.clock : &systemClock()),
      reminders_(services.reminders),
      portraitCache_(services.portraitCache),
      reminderShutdown_(std::move(services.reminderShutdown)),
      preferences_(services.preferences),
      timetableCacheKey_(std::move(services.timetableCacheKey)),
      courseReminders_(std::move(services.courseReminders)),
      assistantReminder_(std::move(services.assistantReminder)),
      timetableSource_(makeControllerTimetableSource(*this)) {
  connect(mailAccess_.get(), &MailAccessController::accessChanged, this, [this] {
    if (!quietMailChanges_) notifyChanged();
  });
}

SchoolSessionController::~SchoolSessionController() { dispose(); }

std::optional<QString> SchoolSessionController::currentAccount() const {
  if (!isSignedIn()) return std::nullopt;
  return accountKeyOf(userId());
}

// The reminders of a signed-in account take these.
void SchoolSessionController::adoptFixedEntries(QList<FixedScheduleEntry> entries, const QString& owner) {
  if (!isSignedIn() || signingOut_ || disposed_ || currentAccount() != owner) return;
  fixedEntries_ = std::move(entries);
  fixedEntriesOwner_ = owner;
  rescheduleCourseReminders();
}

bool SchoolSessionController::isControllerIdle() const {
  return !loginBusy_ && !signingOut_ && !restoring_ && !timelineLoading_ && !coursesLoading_ && !recentCoursesLoading_ &&
         !timetableLoading_;
}

std::optional<SchoolSessionTicket> SchoolSessionController::currentSchoolSession() const {
  if (!loginResult_ || !userId_ || userId_->isEmpty() || signingOut_) return std::nullopt;
  return SchoolSessionTicket{const_cast<SchoolSessionController*>(this), generation_, loginResult_, *userId_};
}

bool SchoolSessionController::isSchoolSessionCurrent(const SchoolSessionTicket& ticket) const {
  return ticket.controller == this && generation_ == ticket.generation && loginResult_ &&
         loginResult_ == ticket.loginResult && userId_ && *userId_ == ticket.userId && !signingOut_;
}

std::function<bool()> SchoolSessionController::currencyCheck() const {
  const std::optional<SchoolSessionTicket> ticket = currentSchoolSession();
  if (!ticket) return {};
  return [ticket = *ticket] { return ticket.controller && ticket.controller->isSchoolSessionCurrent(ticket); };
}

QCoro::Task<std::optional<SchoolAccountCredentials>> SchoolSessionController::currentSchoolCredentials() {
  if (signingOut_) co_return std::nullopt;
  const QString heldUserId = userId().trimmed();
  if (!heldUserId.isEmpty() && password_ && !password_->isEmpty()) {
    co_return SchoolAccountCredentials{heldUserId, *password_};
  }
  QPointer<SchoolSessionController> self(this);
  const int generation = generation_;
  std::optional<SchoolAccountCredentials> stored;
  try {
    stored = co_await readStoredCredentials();
  } catch (...) {
    co_return std::nullopt;
  }
  if (!self || !stored || !isStepCurrent(generation)) co_return std::nullopt;
  userId_ = stored->userId;
  password_ = stored->password;
  co_return stored;
}

void SchoolSessionController::clearSessionMessage() {
  if (!sessionMessage_) return;
  sessionMessage_.reset();
  notifyChanged();
}

// The jobs of the credential lock are made outside any coroutine: g++ 12 destroys the captures of a lambda
// made inside a coroutine frame twice.
QCoro::Task<std::optional<SchoolCredentials>> SchoolSessionController::queueCredentialRead() {
  std::shared_ptr<SchoolCredentialStore> store = credentials_;
  return runWithCredentialLock([store]() { return store->readCredentials(); });
}

QCoro::Task<void> SchoolSessionController::queueCredentialSave(int generation, QString password, QString userId) {
  QPointer<SchoolSessionController> self(this);
  std::shared_ptr<SchoolCredentialStore> store = credentials_;
  return runWithCredentialLock([self, store, generation, password, userId]() -> QCoro::Task<void> {
    if (!self || self->generation() != generation) co_return;
    // An unbound mail account (no sign-in has started it) must not wipe the stored "mail" member.
    const MailAccessController& mail = self->mailAccess();
    const MailPasswordState mailState =
        mail.accountId() ? mail.passwordState() : self->storedMailState().value_or(MailPasswordState{});
    // Named first: g++ 12 destroys an aggregate temporary of a co_await expression twice.
    SchoolCredentials credentials{userId, password, mailState};
    QCoro::Task<void> saving = store->saveCredentials(std::move(credentials));
    co_await std::move(saving);
  });
}

QCoro::Task<void> SchoolSessionController::queueCredentialSignOut(std::optional<int> onlyForGeneration) {
  QPointer<SchoolSessionController> self(this);
  std::shared_ptr<SchoolCredentialStore> store = credentials_;
  return runWithCredentialLock([self, store, onlyForGeneration]() -> QCoro::Task<void> {
    if (onlyForGeneration && (!self || self->generation() != *onlyForGeneration)) co_return;
    co_await store->signOutCredentials();
  });
}

QCoro::Task<std::optional<SchoolAccountCredentials>> SchoolSessionController::readStoredCredentials() {
  if (!credentials_) co_return std::nullopt;
  QPointer<SchoolSessionController> self(this);
  const int generation = generation_;
  QCoro::Task<std::optional<SchoolCredentials>> reading = queueCredentialRead();
  const std::optional<SchoolCredentials> record = co_await std::move(reading);
  if (!record) co_return std::nullopt;
  if (self && isStepCurrent(generation)) storedMailState_ = record->mailState;
  co_return SchoolAccountCredentials{record->userId, record->password};
}

QCoro::Task<bool> SchoolSessionController::writeStoredCredentials(int generation, QString password, QString userId) {
  if (!credentials_) co_return false;
  QCoro::Task<void> writing = queueCredentialSave(generation, std::move(password), std::move(userId));
  try {
    co_await std::move(writing);
  } catch (...) {
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> SchoolSessionController::clearStoredCredentials(std::optional<int> onlyForGeneration) {
  if (!credentials_) co_return true;
  QCoro::Task<void> clearing = queueCredentialSignOut(onlyForGeneration);
  try {
    co_await std::move(clearing);
  } catch (...) {
    co_return false;
  }
  co_return true;
}

void SchoolSessionController::setLoginRecord(QString userName, MoodleLoginRecord result, QString password) {
  loginResult_ = std::move(result);
  userId_ = std::move(userName);
  password_ = std::move(password);
  ++dataRevision_;
}

QCoro::Task<MoodleLoginRecord> SchoolSessionController::reloginWithStoredCredentials() {
  if (signingOut_) return []() -> QCoro::Task<MoodleLoginRecord> { co_return MoodleLoginRecord(); }();
  return pendingRelogin_.run([self = QPointer<SchoolSessionController>(this)]() -> QCoro::Task<MoodleLoginRecord> {
    if (!self) co_return MoodleLoginRecord();
    MoodleLoginRecord record = co_await self->performRelogin();
    co_return record;
  });
}

QCoro::Task<MoodleLoginRecord> SchoolSessionController::performRelogin() {
  QPointer<SchoolSessionController> self(this);
  invalidateSessionCaches();
  const int generation = generation_;
  const std::optional<SchoolAccountCredentials> credentials = co_await currentSchoolCredentials();
  if (!self || !credentials || !isStepCurrent(generation)) co_return MoodleLoginRecord();

  MoodleLoginRecord fresh;
  std::optional<QString> rejection;
  try {
    MoodleLoginResult result = co_await loginWithRetry(*this, generation, credentials->password, credentials->userId);
    fresh = std::make_shared<const MoodleLoginResult>(std::move(result));
  } catch (const MoodleLoginRejectedException& rejected) {
    rejection = rejected.text();
  } catch (...) {
    co_return MoodleLoginRecord();
  }

  if (rejection) {
    const bool cleared = co_await clearStoredCredentials(generation);
    if (!self || disposed_ || generation_ != generation || signingOut_) co_return MoodleLoginRecord();
    advanceGeneration();
    sessionMessage_ = cleared ? *rejection : *rejection + kClearingFailedSuffix;
    // Signed out: the school systems' cookies of that account go too.
    schoolWeb_->invalidateSchoolSession();
    clearSessionState();
    notifyChanged();
    co_return MoodleLoginRecord();
  }

  if (!self || !isStepCurrent(generation) || !loginResult_) co_return MoodleLoginRecord();
  setLoginRecord(credentials->userId, fresh, credentials->password);
  co_await writeStoredCredentials(generation, credentials->password, credentials->userId);
  if (!self || !isStepCurrent(generation)) co_return MoodleLoginRecord();
  notifyChanged();
  co_return MoodleLoginRecord(fresh);
}

void SchoolSessionController::clearSessionState() {
  invalidateSessionCaches();
  checkin_->clearCheckinCaches();
  courses_.clear();
  timeline_.clear();
  coursesLoading_ = false;
  timelineLoading_ = false;
  recentCoursesLoading_ = false;
  timetable_.reset();
  timetableLoading_ = false;
  timetableError_.reset();
  deadlineRemindersEnabled_ = false;
  portalProfile_.reset();
  studentPhoto_.reset();
  portalProfileLoading_ = false;
  studentPhotoLoading_ = false;
  ++dataRevision_;
  storedMailState_.reset();
  quietMailChanges_ = true;
  mailAccess_->resetMailAccount();
  quietMailChanges_ = false;
  moodle_->forgetToken();
  loginResult_.reset();
  userId_.reset();
  password_.reset();
}

QCoro::Task<void> SchoolSessionController::sendDeviceHeartbeat() {
  const std::optional<QString> account = currentAccount();
  if (!heartbeat_ || disposed_ || signingOut_ || !account) co_return;
  const std::shared_ptr<DeviceHeartbeatClient> client = heartbeat_;
  try {
    QCoro::Task<void> sending = client->sendDeviceHeartbeat(*account);
    co_await std::move(sending);
  } catch (const std::exception&) {
    // A missed heartbeat is made up by the next one.
  }
}

void SchoolSessionController::dispose() {
  if (disposed_) return;
  disconnect(mailAccess_.get(), nullptr, this, nullptr);
  disposed_ = true;
  mailAccess_->disposeMailAccessController();
  ++generation_;
  invalidateSessionCaches();
  moodle_->dispose();
  schoolWeb_->disposeSchoolWebSession();
  if (heartbeat_) heartbeat_->close();
  checkin_->disposeQvsCheckinClient();
}

void SchoolSessionController::invalidateSessionCaches() {
  ++sessionCacheGeneration_;
  gradeReport_.reset();
  gradeFetchedAt_ = Instant{};
  gradeTicket_.reset();
  // A read still running finds the generation moved and stores nothing; the next read starts afresh.
  gradeRead_ = std::make_shared<SingleFlight<GradeReport>>();
}

void SchoolSessionController::resetCachesForSignIn() {
  invalidateSessionCaches();
  checkin_->clearCheckinCaches();
}

QCoro::Task<std::optional<MailCredentials>> SchoolSessionController::currentMailCredentials() {
  if (!isSignedIn()) co_return std::nullopt;
  QPointer<SchoolSessionController> self(this);
  const int generation = generation_;
  QCoro::Task<void> checking = mailAccess_->ensureMailAccess();
  co_await std::move(checking);
  if (!self || !isStepCurrent(generation) || !isSignedIn()) co_return std::nullopt;
  std::optional<MailCredentials> credentials = mailAccess_->currentCredentials();
  co_return credentials;
}

void SchoolSessionController::notifyChanged() {
  if (!disposed_) emit changed();
}

void SchoolSessionController::throwSessionChanged() {
  throw QvsCheckinException(QvsCheckinFailure::sessionChanged);
}

std::optional<QString> SchoolSessionController::currentUserDisplayName() const {
  if (!isSignedIn()) return std::nullopt;
  const QString candidates[] = {portalProfile_ ? portalProfile_->username : QString(),
                                portalProfile_ ? portalProfile_->chineseName : QString(), loginResult_->displayName};
  for (const QString& candidate : candidates)
    if (const QString name = candidate.trimmed(); !name.isEmpty()) return name;
  return std::nullopt;
}

}  // namespace zota

#include "moc_school_session_controller.cpp"
