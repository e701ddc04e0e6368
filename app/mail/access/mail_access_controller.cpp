/*
 * Runs mail password checks as coroutines and turns their results into a status, credentials and a
 * text. ensureMailAccess and submitMailPassword decide whether a check is due;
 * beginMailAccessCheck sets it up, runCheck drives verifyMailAccess, and persistPasswordState
 * hands the result to the saver. runningCheck_ is the latch later callers join. Raising
 * generation_ does not cancel work under way: the old coroutine runs to its end, but finds its
 * number outdated after the wait and leaves the fields alone.
 */
#include "app/mail/access/mail_access_controller.h"

#include "app/base/async_latch.h"
#include "app/mail/access/mail_exception.h"

#include <QPointer>

namespace zota {

namespace {

// Holds the latch by value, so a waiter keeps it alive even after the controller has dropped
// runningCheck_.
QCoro::Task<void> waitForCheck(std::shared_ptr<detail::AsyncLatch> check) { co_await check->wait(); }

// Gives the non-coroutine methods a finished task to return when there is nothing to wait for.
QCoro::Task<void> nothingToWaitFor() { co_return; }

}  // namespace

// The clock is kept by reference and must outlive the controller.
MailAccessController::MailAccessController(Verifier verifier, Clock& clock, QObject* parent)
    : QObject(parent), verifier_(std::move(verifier)), clock_(clock) {}

MailAccessController::~MailAccessController() = default;

// Call it after the fields are set, since directly connected slots read them at once. The counter
// also rises during disposal, when the signal is held back.
void MailAccessController::notifyAccessChanged() {
  ++changeCounter_;
  if (!disposed_) emit accessChanged();
}

// Resets first, so a check for the previous account becomes outdated and listeners briefly see
// signedOut before the new state. Skipped wins over needsPassword when both are set, and then no
// prompt is raised. No check starts here: pending lasts until ensureMailAccess is called.
void MailAccessController::startMailAccount(QString accountId, PasswordSaver saver,
                                            std::optional<QString> schoolPassword, MailPasswordState state) {
  resetMailAccount();
  accountId_ = std::move(accountId);
  schoolPassword_ = std::move(schoolPassword);
  passwordSaver_ = std::move(saver);
  passwordState_ = std::move(state);
  if (passwordState_.skipped) {
    status_ = MailAccessStatus::skipped;
  } else if (passwordState_.needsPassword) {
    status_ = MailAccessStatus::needsPassword;
  } else {
    status_ = MailAccessStatus::pending;
  }
  promptPending_ = passwordState_.needsPassword && !passwordState_.skipped;
  notifyAccessChanged();
}

void MailAccessController::resetMailAccount() {
  ++generation_;
  // Drops just the controller's share of the latch; callers already waiting hold their own and
  // resume when the old check ends.
  runningCheck_.reset();
  schoolPassword_.reset();
  accountId_.reset();
  currentCredentials_.reset();
  passwordSaver_ = nullptr;
  passwordState_ = MailPasswordState{};
  status_ = MailAccessStatus::signedOut;
  promptPending_ = false;
  statusMessage_.reset();
  retryAfter_.reset();
  notifyAccessChanged();
}

// A settled status returns at once, even when forced; force only overrides the pause after a
// failure. If that pause ends at 12:02:00, an unforced call at 12:01:30 does nothing, while one at
// exactly 12:02:00 starts a check.
QCoro::Task<void> MailAccessController::ensureMailAccess(bool force) {
  if (disposed_ || !accountId_) return nothingToWaitFor();
  if (status_ == MailAccessStatus::connected || status_ == MailAccessStatus::skipped ||
      status_ == MailAccessStatus::needsPassword) {
    return nothingToWaitFor();
  }
  if (!force && retryAfter_ && *retryAfter_ > clock_.now()) return nothingToWaitFor();
  if (runningCheck_) return waitForCheck(runningCheck_);
  // A stored mail password takes precedence over the school password. A refusal here raises the
  // prompt, as nobody typed this password.
  return beginMailAccessCheck(passwordState_.password.value_or(schoolPassword_.value_or(QString())), true);
}

// Looks at neither the status nor the retry pause, so a typed password can lead out of
// needsPassword, skipped or unavailable.
QCoro::Task<void> MailAccessController::submitMailPassword(QString password) {
  if (disposed_ || !accountId_ || password.isEmpty()) return nothingToWaitFor();
  if (runningCheck_) return waitForCheck(runningCheck_);
  return beginMailAccessCheck(std::move(password), false);
}

QCoro::Task<void> MailAccessController::beginMailAccessCheck(QString password, bool promptOnRefusal) {
  const int generation = generation_;
  auto check = std::make_shared<detail::AsyncLatch>();
  // Generation and latch are set before the signal goes out: a slot that calls ensureMailAccess
  // joins this check instead of starting a second, and a slot that resets the account makes this
  // one outdated before it begins.
  runningCheck_ = check;
  status_ = MailAccessStatus::checking;
  statusMessage_.reset();
  notifyAccessChanged();
  // Runs on by itself; every caller waits for the latch, which opens however the check ends.
  runCheck(std::move(password), generation, promptOnRefusal, check);
  // Waits on the local latch, because a check that finished without suspending has already cleared
  // runningCheck_.
  return waitForCheck(check);
}

QCoro::Task<void> MailAccessController::runCheck(QString password, int generation, bool promptOnRefusal,
                                                 std::shared_ptr<detail::AsyncLatch> done) {
  // Declared first and so destroyed last: waiters are released after runningCheck_ has been
  // cleared.
  detail::LatchOpener opener{done};
  QPointer<MailAccessController> self(this);
  // Nobody awaits this task, so an error is swallowed here and the clean-up below still runs.
  try {
    QCoro::Task<void> verifying = verifyMailAccess(std::move(password), generation, promptOnRefusal);
    co_await std::move(verifying);
  } catch (...) {
  }
  // Only its own generation clears the check: a newer one may have started meanwhile.
  if (self && generation_ == generation && runningCheck_ == done) runningCheck_.reset();
}

QCoro::Task<void> MailAccessController::verifyMailAccess(QString password, int generation, bool promptOnRefusal) {
  QPointer<MailAccessController> self(this);
  if (!isCurrent(generation) || !accountId_) co_return;
  // Built before the first wait, after which accountId_ may be empty or belong to another account.
  const MailCredentials credentials = mailCredentialsFor(*accountId_, password);

  // The result is kept and acted on after the try, because C++ forbids co_await inside a catch
  // handler and the refused branch has to await the saver.
  enum class Outcome { passed, refused, failed };
  Outcome outcome = Outcome::failed;
  try {
    // A copy: the controller may go away while the verification runs.
    Verifier verify = verifier_;
    // Caught by the handlers below, so a missing verifier counts as a failed check and leads to
    // unavailable.
    if (!verify) throw StateError(QStringLiteral("No mail verifier"));
    QCoro::Task<void> verifying = verify(credentials);
    co_await std::move(verifying);
    outcome = Outcome::passed;
  } catch (const MailAuthenticationException&) {
    outcome = Outcome::refused;
  } catch (...) {
    outcome = Outcome::failed;
  }
  // self comes first: once the controller is destroyed, isCurrent must not be called on it.
  if (!self || !isCurrent(generation)) co_return;

  switch (outcome) {
    case Outcome::passed: {
      // Set before the save, which takes its copy from this field. The status turns to connected
      // once the save has ended, even if it failed; the text about the failed save then stays in
      // statusMessage_.
      passwordState_ = MailPasswordState{password, false, false};
      co_await persistPasswordState(generation);
      if (!self || !isCurrent(generation)) co_return;
      currentCredentials_ = credentials;
      status_ = MailAccessStatus::connected;
      promptPending_ = false;
      retryAfter_.reset();
      notifyAccessChanged();
      break;
    }
    case Outcome::refused: {
      currentCredentials_.reset();
      // The refused password is not stored; the one stored before stays.
      passwordState_ = MailPasswordState{passwordState_.password, false, true};
      status_ = MailAccessStatus::needsPassword;
      // Keeps a prompt that is already pending; a refused typed password does not raise one by
      // itself.
      promptPending_ = promptPending_ || promptOnRefusal;
      // Set before the save, so that a failing save can replace it with notSavedText.
      statusMessage_ = refusedText;
      co_await persistPasswordState(generation);
      if (!self || !isCurrent(generation)) co_return;
      notifyAccessChanged();
      break;
    }
    case Outcome::failed: {
      // Mail owners keep using the last good password through a network failure.
      if (passwordState_.password && !passwordState_.skipped && !passwordState_.needsPassword) {
        currentCredentials_ = mailCredentialsFor(*accountId_, *passwordState_.password);
      }
      status_ = MailAccessStatus::unavailable;
      // Sets the pause that ensureMailAccess respects: now plus 120 s, added as 120,000,000
      // microseconds.
      retryAfter_ = clock_.now() + std::chrono::duration_cast<std::chrono::microseconds>(retryPause);
      statusMessage_ = unavailableText;
      notifyAccessChanged();
      break;
    }
  }
}

QCoro::Task<void> MailAccessController::persistPasswordState(int generation) {
  if (!isCurrent(generation) || !passwordSaver_) co_return;
  QPointer<MailAccessController> self(this);
  // Copies of saver and state, because a reset during the save empties passwordSaver_ and replaces
  // passwordState_ while the saver may still be using them.
  PasswordSaver save = passwordSaver_;
  const MailPasswordState state = passwordState_;
  try {
    QCoro::Task<void> saving = save(state);
    co_await std::move(saving);
  } catch (...) {
    if (self && isCurrent(generation)) statusMessage_ = notSavedText;
  }
}

// Does nothing without an account or once credentials are in use. The fields change before the
// first wait, but the signal follows when the save has ended.
QCoro::Task<void> MailAccessController::skipMailPassword() {
  if (!accountId_ || currentCredentials_) co_return;
  QPointer<MailAccessController> self(this);
  // Takes the raised number as its own: the running check becomes outdated, while the save below
  // still counts as current.
  const int generation = ++generation_;
  runningCheck_.reset();
  passwordState_.skipped = true;
  status_ = MailAccessStatus::skipped;
  promptPending_ = false;
  statusMessage_.reset();
  co_await persistPasswordState(generation);
  if (self && isCurrent(generation)) notifyAccessChanged();
}

QCoro::Task<void> MailAccessController::markPasswordRejected(MailCredentials credentials) {
  // A late report about credentials that have since been replaced is ignored, so it cannot undo a
  // newer successful check.
  if (!currentCredentials_ || !currentCredentials_->sameConnectionAs(credentials)) co_return;
  const int generation = ++generation_;
  runningCheck_.reset();
  currentCredentials_.reset();
  // Keeps the stored password but marks it as needing replacement, so ensureMailAccess does not
  // try it again by itself.
  passwordState_ = MailPasswordState{passwordState_.password, false, true};
  status_ = MailAccessStatus::needsPassword;
  promptPending_ = false;
  notifyAccessChanged();
  co_await persistPasswordState(generation);
}

void MailAccessController::disposeMailAccessController() {
  if (disposed_) return;
  // Set before the reset, so that its notification is counted but not emitted. From here on
  // isCurrent is false for every generation, and coroutines still running change nothing. A second
  // call returns above.
  disposed_ = true;
  resetMailAccount();
  disconnect(this, &MailAccessController::accessChanged, nullptr, nullptr);
}

}  // namespace zota

#include "moc_mail_access_controller.cpp"
