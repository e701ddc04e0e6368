// The flows of the school session controller that change who is signed in: the login, the restore at start,
// the sign-out, the start of mail access after a login, and the portal profile load that follows it.
#include "app/accounts/session/lernio_session_runner.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/accounts/session/school_session_texts.h"
#include "app/accounts/school_web/private_portrait_cache.h"
#include "app/base/account_id.h"
#include "app/lernio/client/moodle_api_exception.h"

#include <chrono>

namespace zota {

namespace {

using namespace std::chrono_literals;

const QString kSignOutRunning = QStringLiteral("退出登录处理中，请稍后再登录。");
const QString kLoginFailed = QStringLiteral("登录失败，请检查网络后重试。");
const QString kStorageUnavailable = QStringLiteral("登录成功，但本地安全存储不可用；下次启动时可能需要重新登录。");
const QString kStoredReadFailed = QStringLiteral("本地登录信息读取失败，请稍后重试。");
const QString kSignOutPartial =
    QStringLiteral("已退出登录，但部分本地登录数据清理失败；请在错误消失前保持应用打开并再次退出。");

constexpr auto kStoredReadRetryPause = 250ms;

enum class LoginFailure { none, rejected, courseSite, other };

QString accountKey(const QString& userId) { return userId.trimmed().toLower(); }

QCoro::Task<void> savingNothing() { co_return; }

QCoro::Task<void> failingWithoutStore() {
  throw Error(QStringLiteral("Secure storage is unavailable"));
  co_return;
}

}  // namespace

QCoro::Task<LoginOutcome> SchoolSessionController::loginWithCredentials(bool fromRestore, QString password,
                                                                        bool persist, QString userId) {
  if (signingOut_ || pendingSignOut_.isRunning()) {
    sessionMessage_ = kSignOutRunning;
    notifyChanged();
    co_return LoginOutcome::cancelled;
  }
  QPointer<SchoolSessionController> self(this);
  restoreAttempted_ = true;
  const int generation = advanceGeneration();
  resetCachesForSignIn();
  if (userId_ && *userId_ != userId) {
    // Another account: nothing of the old one may stay, not even the school systems' cookies.
    clearSessionState();
    moodle_->dropWebSession();
    schoolWeb_->invalidateSchoolSession();
  }
  loginBusy_ = true;
  sessionMessage_.reset();
  notifyChanged();

  LoginOutcome outcome = LoginOutcome::cancelled;
  LoginFailure failure = LoginFailure::none;
  QString failureText;
  try {
    QCoro::Task<MoodleLoginResult> loggingIn = loginWithRetry(*this, generation, password, userId);
    MoodleLoginResult result = co_await std::move(loggingIn);
    if (self && isStepCurrent(generation)) {
      setLoginRecord(userId, std::make_shared<const MoodleLoginResult>(std::move(result)), password);
      QCoro::Task<void> mail = startMailAccess(userId, password, generation, fromRestore, persist);
      co_await std::move(mail);
    }
    if (self && isStepCurrent(generation)) {
      bool stored = true;
      if (persist) {
        QCoro::Task<bool> writing = writeStoredCredentials(generation, password, userId);
        stored = co_await std::move(writing);
      }
      if (self && isStepCurrent(generation)) {
        std::optional<QString> warning;
        if (!stored) {
          warning = sessionMessage_ ? *sessionMessage_ + u'\n' + kStorageUnavailable : kStorageUnavailable;
          sessionMessage_ = warning;
        }
        notifyChanged();
        QCoro::Task<void> enrolling = refreshDeviceTokenAfterLogin(generation, userId);
        Q_UNUSED(enrolling);
        startFollowUpLoads(generation);
        // The loads clear the message as they start; the storage warning must outlive that, or nobody
        // would ever see it.
        if (warning && isStepCurrent(generation) && !sessionMessage_) {
          sessionMessage_ = warning;
          notifyChanged();
        }
        outcome = isStepCurrent(generation) ? LoginOutcome::succeeded : LoginOutcome::cancelled;
      }
    }
  } catch (const MoodleLoginRejectedException& rejected) {
    failure = LoginFailure::rejected;
    failureText = rejected.text();
  } catch (const MoodleApiException& error) {
    failure = LoginFailure::courseSite;
    failureText = error.text();
  } catch (...) {
    failure = LoginFailure::other;
  }
  if (!self) co_return LoginOutcome::cancelled;

  if (failure != LoginFailure::none && isStepCurrent(generation)) {
    if (failure == LoginFailure::rejected) {
      sessionMessage_ = failureText;
      clearSessionState();
      outcome = LoginOutcome::permanentFailure;
      if (fromRestore) {
        // A wrong stored password must not be tried again at the next start.
        QCoro::Task<bool> clearing = clearStoredCredentials(generation);
        const bool cleared = co_await std::move(clearing);
        if (!self) co_return outcome;
        if (!cleared && isStepCurrent(generation)) sessionMessage_ = failureText + kClearingFailedSuffix;
      }
      if (isStepCurrent(generation)) notifyChanged();
    } else {
      sessionMessage_ = failure == LoginFailure::courseSite ? failureText : kLoginFailed;
      clearSessionState();
      notifyChanged();
      outcome = LoginOutcome::transientFailure;
    }
  }

  // A newer login owns the flag once the generation moved.
  if (generation_ == generation) {
    loginBusy_ = false;
    notifyChanged();
  }
  co_return outcome;
}

QCoro::Task<void> SchoolSessionController::startMailAccess(QString userId, QString password, int generation,
                                                           bool fromRestore, bool persist) {
  QPointer<SchoolSessionController> self(this);
  MailPasswordState state;
  if (fromRestore && storedMailState_) {
    state = *storedMailState_;
  } else if (credentials_) {
    try {
      QCoro::Task<std::optional<SchoolCredentials>> reading = queueCredentialRead();
      const std::optional<SchoolCredentials> record = co_await std::move(reading);
      // Another user's record (or none) says nothing about this account's mail box.
      if (record && accountKey(record->userId) == accountKey(userId)) state = record->mailState;
    } catch (...) {
      state = MailPasswordState::passwordNeeded();
    }
  }
  if (!self || !isStepCurrent(generation)) co_return;
  mailAccess_->startMailAccount(userId, mailPasswordSaver(userId, password, generation, persist || fromRestore),
                                password, state);
}

// Made outside any coroutine: g++ 12 destroys the captures of a lambda made inside a coroutine frame twice.
MailAccessController::PasswordSaver SchoolSessionController::mailPasswordSaver(QString userId, QString password,
                                                                              int generation, bool saves) {
  QPointer<SchoolSessionController> self(this);
  std::shared_ptr<SchoolCredentialStore> store = credentials_;
  return [self, store, userId, password, generation, saves](MailPasswordState state) -> QCoro::Task<void> {
    if (!saves) return savingNothing();
    if (!store) return failingWithoutStore();
    if (!self) return savingNothing();
    return self->runWithCredentialLock([self, store, userId, password, generation, state]() -> QCoro::Task<void> {
      // Only for the login that bound the mail account, and only while it is still the session's.
      if (!self || !self->isStepCurrent(generation) || self->userId() != userId) co_return;
      SchoolCredentials credentials{userId, password, state};
      QCoro::Task<void> saving = store->saveCredentials(std::move(credentials));
      co_await std::move(saving);
    });
  };
}

QCoro::Task<void> SchoolSessionController::refreshDeviceTokenAfterLogin(int generation, QString userId) {
  if (!heartbeat_ || !isStepCurrent(generation)) co_return;
  const std::optional<QString> account = accountKeyOf(userId);
  if (!account) co_return;
  const std::shared_ptr<DeviceHeartbeatClient> client = heartbeat_;
  try {
    QCoro::Task<void> confirming = client->confirmDeviceEnrollment(*account);
    co_await std::move(confirming);
  } catch (...) {
    // The next heartbeat or QX request asks again.
  }
}

void SchoolSessionController::startFollowUpLoads(int generation) {
  if (!isStepCurrent(generation)) return;
  // Started in this order and not awaited: each keeps its own flag and reports its own failures.
  QCoro::Task<void> timeline = refreshTimeline();
  Q_UNUSED(timeline);
  QCoro::Task<void> courses = loadEnrolledCourses();
  Q_UNUSED(courses);
  QCoro::Task<void> recent = loadRecentCourses();
  Q_UNUSED(recent);
  QCoro::Task<void> portal = ensurePortalSession();
  Q_UNUSED(portal);
}

QCoro::Task<void> SchoolSessionController::restoreLoginFromStoredCredentials() {
  // Shared: a caller that came while the stored login is still being read (the window's activation at
  // start) must not take the restore for ended.
  return pendingRestore_.run([self = QPointer<SchoolSessionController>(this)]() -> QCoro::Task<void> {
    if (!self) co_return;
    QCoro::Task<void> restoring = self->performRestore();
    co_await std::move(restoring);
  });
}

QCoro::Task<void> SchoolSessionController::performRestore() {
  if (restoreAttempted_ || loginResult_ || signingOut_) co_return;
  QPointer<SchoolSessionController> self(this);
  restoreAttempted_ = true;
  const int generation = generation_;
  restoring_ = true;
  notifyChanged();

  std::optional<SchoolAccountCredentials> record;
  bool readFailed = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      QCoro::Task<void> pausing = sleeper_->sleepFor(kStoredReadRetryPause);
      co_await std::move(pausing);
      if (!self) co_return;
    }
    try {
      QCoro::Task<std::optional<SchoolAccountCredentials>> reading = readStoredCredentials();
      record = co_await std::move(reading);
      readFailed = false;
      break;
    } catch (...) {
      readFailed = true;
    }
    if (!self) co_return;
  }
  if (!self) co_return;

  if (readFailed) {
    if (isStepCurrent(generation)) {
      restoreAttempted_ = false;
      sessionMessage_ = kStoredReadFailed;
    }
  } else if (record && isStepCurrent(generation)) {
    QCoro::Task<LoginOutcome> loggingIn = loginWithCredentials(true, record->password, false, record->userId);
    const LoginOutcome outcome = co_await std::move(loggingIn);
    if (!self) co_return;
    // A network failure lets the next return to the foreground try again.
    if (outcome == LoginOutcome::transientFailure && !signingOut_) restoreAttempted_ = false;
  }
  restoring_ = false;
  notifyChanged();
}

QCoro::Task<void> SchoolSessionController::signOutSchoolSession() {
  return pendingSignOut_.run([self = QPointer<SchoolSessionController>(this)]() -> QCoro::Task<void> {
    if (!self) co_return;
    if (const auto prepare = self->signOutPreparation_) {
      try {
        QCoro::Task<void> preparing = prepare();
        co_await std::move(preparing);
      } catch (...) {
      }
      if (!self) co_return;
    }
    QCoro::Task<void> signingOut = self->performSignOut();
    co_await std::move(signingOut);
  });
}

QCoro::Task<void> SchoolSessionController::performSignOut() {
  QPointer<SchoolSessionController> self(this);
  const std::optional<QString> signedOutUser = userId_;
  advanceGeneration();
  signingOut_ = true;
  loginBusy_ = false;
  restoring_ = false;
  sessionMessage_.reset();
  clearSessionState();
  moodle_->dropWebSession();
  schoolWeb_->invalidateSchoolSession();
  notifyChanged();

  if (signedOutUser && portraitCache_) {
    QCoro::Task<void> deleting = portraitCache_->deletePrivatePortrait(*signedOutUser);
    co_await std::move(deleting);
    if (!self) co_return;
  }
  QCoro::Task<bool> clearing = clearStoredCredentials();
  const bool cleared = co_await std::move(clearing);
  if (!self) co_return;
  // The native login-state reset of other platforms has nothing to do here, so only the reminders wait.
  QCoro::Task<bool> shuttingDown = runReminderShutdown();
  const bool sideEffectsOk = co_await std::move(shuttingDown);
  if (!self) co_return;
  signingOut_ = false;
  if (cleared && sideEffectsOk) {
    sessionMessage_.reset();
  } else {
    sessionMessage_ = kSignOutPartial;
  }
  notifyChanged();
}

QCoro::Task<bool> SchoolSessionController::runReminderShutdown() {
  if (!reminderShutdown_) co_return true;
  try {
    QCoro::Task<void> shuttingDown = reminderShutdown_();
    co_await std::move(shuttingDown);
  } catch (...) {
    co_return false;
  }
  co_return true;
}

QCoro::Task<void> SchoolSessionController::ensurePortalSession() {
  if (!portalProfileLoad_ || portalProfileLoadGeneration_ != generation_ || !portalProfileLoad_->isRunning()) {
    portalProfileLoad_ = std::make_shared<SingleFlight<void>>();
    portalProfileLoadGeneration_ = generation_;
  }
  const std::shared_ptr<SingleFlight<void>> load = portalProfileLoad_;
  const int generation = generation_;
  const std::weak_ptr<SingleFlight<void>> named = load;
  return load->run([self = QPointer<SchoolSessionController>(this), generation, named]() -> QCoro::Task<void> {
    if (!self) co_return;
    QCoro::Task<void> loading = self->loadPortalProfile(generation);
    co_await std::move(loading);
    if (self && self->portalProfileLoad_ == named.lock()) self->portalProfileLoad_.reset();
  });
}

QCoro::Task<void> SchoolSessionController::loadPortalProfile(int generation) {
  QPointer<SchoolSessionController> self(this);
  QCoro::Task<std::optional<SchoolAccountCredentials>> asking = currentSchoolCredentials();
  const std::optional<SchoolAccountCredentials> credentials = co_await std::move(asking);
  if (!self) co_return;
  if (!credentials || !isStepCurrent(generation)) {
    if (isStepCurrent(generation)) {
      portalProfile_.reset();
      studentPhoto_.reset();
      notifyChanged();
    }
    co_return;
  }
  portalProfileLoading_ = true;
  studentPhotoLoading_ = false;
  notifyChanged();

  // Every failure is swallowed: what is shown stays, only the busy flags go back.
  std::optional<PortalProfile> profile;
  try {
    QCoro::Task<PortalProfile> fetching = fetchPortalProfile(*schoolWeb_, credentials->userId, credentials->password);
    profile = co_await std::move(fetching);
  } catch (...) {
  }
  if (!self) co_return;
  if (!profile) {
    if (isStepCurrent(generation)) notifyChanged();
  } else if (isStepCurrent(generation)) {
    if (!portalProfile_ || portalProfile_->icon != profile->icon) studentPhoto_.reset();
    portalProfile_ = profile;
    notifyChanged();
    const QString icon = profile->icon;
    if (!icon.isEmpty()) {
      std::optional<QByteArray> cached;
      if (portraitCache_) {
        QCoro::Task<std::optional<QByteArray>> reading = portraitCache_->readCachedPortrait(credentials->userId, icon);
        cached = co_await std::move(reading);
        if (!self) co_return;
      }
      if (isStepCurrent(generation)) {
        if (cached) {
          studentPhoto_ = cached;
          notifyChanged();
        }
        studentPhotoLoading_ = true;
        notifyChanged();
        std::optional<QByteArray> fetched;
        try {
          QCoro::Task<std::optional<QByteArray>> fetchingPhoto =
              fetchPortalPhoto(*schoolWeb_, icon, credentials->userId, credentials->password);
          fetched = co_await std::move(fetchingPhoto);
        } catch (...) {
          fetched.reset();
        }
        if (!self) co_return;
        if (isStepCurrent(generation)) {
          if (fetched) {
            studentPhoto_ = fetched;
            if (portraitCache_) {
              QCoro::Task<void> caching = portraitCache_->cacheStudentPhoto(credentials->userId, icon, *fetched);
              co_await std::move(caching);
              if (!self) co_return;
            }
          }
          if (isStepCurrent(generation)) {
            studentPhotoLoading_ = false;
            notifyChanged();
          }
        }
      }
    }
  }
  if (generation_ == generation) {
    portalProfileLoading_ = false;
    notifyChanged();
  }
}

}  // namespace zota
