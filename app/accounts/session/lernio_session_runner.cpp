/*
 * Sorts the failures of course-platform calls into the next step to take, and repeats the token
 * login after transport trouble. The decision functions rethrow a stored exception to tell its
 * type and return a step; the coroutine that caught it acts on that step outside its catch block,
 * since co_await is not allowed inside one. Retry counts start at zero: counts 0 and 1 permit
 * another attempt and 2 ends it.
 */
#include "app/accounts/session/lernio_session_runner.h"

#include "app/net/http_error.h"

namespace zota {

namespace detail {

namespace {

// The markers of an invalid or expired token. Localised sites translate the message, and an expired
// token's code ("accessexception") never reaches the message at all, so the code is searched too.
bool asksForRelogin(const MoodleApiException& error) {
  static const char* const markers[] = {"invalidtoken", "invalid token", "token is invalid", "accessexception"};
  // Both texts are lowered because the markers are lower-case and the search is case-sensitive:
  // "Invalid token - token not found" matches "invalid token".
  const QString message = error.text().toLower();
  const QString code = error.errorCode().toLower();
  for (const char* marker : markers) {
    const QLatin1StringView text(marker);
    if (message.contains(text) || code.contains(text)) return true;
  }
  return false;
}

}  // namespace

// The order of the tests matters. A stale session comes first, so its failure is neither repeated
// nor reworded. A write is settled before the re-login test, so an invalid token cannot make it
// run twice. A re-login does not use up a retry.
LernioFailureStep decideLernioFailure(const std::exception_ptr& failure, bool sessionCurrent, bool idempotent,
                                      bool reloginDone, int retryCount) {
  try {
    std::rethrow_exception(failure);
  } catch (const MoodleApiException& error) {
    if (!sessionCurrent) return LernioFailureStep::passThrough;
    if (!idempotent) return error.retryable() ? LernioFailureStep::unconfirmed : LernioFailureStep::passThrough;
    if (!reloginDone && asksForRelogin(error)) return LernioFailureStep::relogin;
    if (!error.retryable() || retryCount >= 2) return LernioFailureStep::passThrough;
    return LernioFailureStep::retry;
  } catch (...) {
    return LernioFailureStep::passThrough;
  }
}

void throwLernioSessionChanged() { throw MoodleApiException(QStringLiteral("登录状态已变化，请重试。")); }

void throwLernioNotSignedIn() { throw MoodleApiException(QStringLiteral("请先登录 Lernio 账号。")); }

void throwLernioUnconfirmed() {
  throw MoodleApiException(QStringLiteral("操作结果尚未确认，请先刷新 Lernio 状态，核对后再决定是否重新操作。"));
}

std::chrono::milliseconds lernioRetryDelay(int retryCount) {
  return retryCount == 0 ? std::chrono::milliseconds(350) : std::chrono::milliseconds(900);
}

}  // namespace detail

namespace {

enum class LoginFailureStep { passThrough, retry };

// Handlers are tried in order, so rejected credentials end the login before retryable() is asked.
LoginFailureStep decideLoginFailure(const std::exception_ptr& failure, int retryCount) {
  try {
    std::rethrow_exception(failure);
  } catch (const MoodleLoginRejectedException&) {
    return LoginFailureStep::passThrough;
  } catch (const MoodleApiException& error) {
    return error.retryable() && retryCount < 2 ? LoginFailureStep::retry : LoginFailureStep::passThrough;
  } catch (const HttpError& error) {
    const bool transport = error.isTimeout() || error.kind() == HttpError::Kind::network ||
                           error.kind() == HttpError::Kind::redirect;
    return transport && retryCount < 2 ? LoginFailureStep::retry : LoginFailureStep::passThrough;
  } catch (...) {
    return LoginFailureStep::passThrough;
  }
}

}  // namespace

QCoro::Task<MoodleLoginResult> loginWithRetry(SchoolSessionController& controllerRef, int generation, QString password,
                                              QString userName) {
  // The controller may be destroyed while the coroutine is suspended; QPointer then turns null,
  // which the checks below test before using it.
  QPointer<SchoolSessionController> controller(&controllerRef);
  for (int retryCount = 0;; ++retryCount) {
    std::exception_ptr failure;
    try {
      QCoro::Task<MoodleLoginResult> login = tokenLogin(controller->moodleClient(), password, userName);
      MoodleLoginResult result = co_await std::move(login);
      co_return result;
    } catch (...) {
      failure = std::current_exception();
    }
    if (decideLoginFailure(failure, retryCount) == LoginFailureStep::passThrough) std::rethrow_exception(failure);
    // Checked before the wait, so a stale login does not sleep, and again after it, because the
    // session can move during the suspension.
    if (!controller || !controller->isStepCurrent(generation)) detail::throwLernioSessionChanged();
    Sleeper& sleeper = controller->sleeper();
    QCoro::Task<void> waiting = sleeper.sleepFor(detail::lernioRetryDelay(retryCount));
    co_await std::move(waiting);
    if (!controller || !controller->isStepCurrent(generation)) detail::throwLernioSessionChanged();
  }
}

}  // namespace zota
