// The session runner of every course-platform operation, and the token login bound to the session.
//
// runLernioCall runs an operation's body with the controller's current login record under the session
// guard. The result counts only while the session is current (the controller not disposed, its generation
// the one captured at the start, no sign-out running); otherwise it becomes "登录状态已变化，请重试。".
// An idempotent body runs at most four times: once, once more after a silent re-login on an invalid token
// (shared with every caller asking at the same time), and twice more for retryable failures after 350 ms
// and 900 ms. runLernioWrite is the form for operations that change data on the site: never repeated,
// never followed by a re-login; a retryable failure means the outcome is unknown and says so.
//
// loginWithRetry is the token login with the same two retries, bound to a login generation; credentials
// the site rejects are never retried.
//
// Waits go through the controller's Sleeper. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_api_exception.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace zota {

QCoro::Task<MoodleLoginResult> loginWithRetry(SchoolSessionController& controller, int generation, QString password,
                                              QString userName);

namespace detail {

// What the runner does with a failed run of the body.
enum class LernioFailureStep { passThrough, unconfirmed, relogin, retry };

LernioFailureStep decideLernioFailure(const std::exception_ptr& failure, bool sessionCurrent, bool idempotent,
                                      bool reloginDone, int retryCount);
[[noreturn]] void throwLernioSessionChanged();
[[noreturn]] void throwLernioNotSignedIn();
[[noreturn]] void throwLernioUnconfirmed();
// 350 ms before the first retry, 900 ms before the second.
std::chrono::milliseconds lernioRetryDelay(int retryCount);

template <typename Body>
using LernioBodyValue = typename std::invoke_result_t<Body&, MoodleLoginRecord>::value_type;

}  // namespace detail

// Body: a callable taking the MoodleLoginRecord and returning QCoro::Task<T>.
template <typename Body>
QCoro::Task<detail::LernioBodyValue<Body>> runLernioCall(SchoolSessionController& controllerRef, Body body,
                                                         bool idempotent = true) {
  using T = detail::LernioBodyValue<Body>;
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
  QPointer<SchoolSessionController> controller(&controllerRef);
  const int generation = controller->generation();
  MoodleLoginRecord record = controller->loginResult();
  if (!record) detail::throwLernioNotSignedIn();
  int retryCount = 0;
  bool reloginDone = false;
  for (;;) {
    std::optional<Stored> value;
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<T>) {
        QCoro::Task<void> running = body(record);
        co_await std::move(running);
        value.emplace(true);
      } else {
        QCoro::Task<T> running = body(record);
        value.emplace(co_await std::move(running));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    const bool current = controller && controller->isStepCurrent(generation);
    if (!failure) {
      if (!current) detail::throwLernioSessionChanged();
      if constexpr (std::is_void_v<T>) {
        co_return;
      } else {
        co_return std::move(*value);
      }
    }
    const detail::LernioFailureStep step =
        detail::decideLernioFailure(failure, current, idempotent, reloginDone, retryCount);
    if (step == detail::LernioFailureStep::passThrough) std::rethrow_exception(failure);
    if (step == detail::LernioFailureStep::unconfirmed) detail::throwLernioUnconfirmed();
    if (step == detail::LernioFailureStep::relogin) {
      QCoro::Task<MoodleLoginRecord> relogging = controller->reloginWithStoredCredentials();
      MoodleLoginRecord fresh = co_await std::move(relogging);
      if (!fresh || !controller || !controller->isStepCurrent(generation)) std::rethrow_exception(failure);
      record = std::move(fresh);
      reloginDone = true;
      continue;
    }
    Sleeper& sleeper = controller->sleeper();
    QCoro::Task<void> waiting = sleeper.sleepFor(detail::lernioRetryDelay(retryCount));
    co_await std::move(waiting);
    if (!controller || !controller->isStepCurrent(generation)) detail::throwLernioSessionChanged();
    ++retryCount;
  }
}

template <typename Body>
QCoro::Task<detail::LernioBodyValue<Body>> runLernioWrite(SchoolSessionController& controller, Body body) {
  return runLernioCall(controller, std::move(body), false);
}

}  // namespace zota
