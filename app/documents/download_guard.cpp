/*
 * Both timers and direct callers end up in abort(), which stores one reason, stops the timers and
 * runs the action. The predicate is asked on every poll tick and again in check(). The waiting
 * side learns the outcome through check(), which rethrows the stored reason.
 */
#include "app/documents/download_guard.h"

#include "app/base/transport_errors.h"

namespace zota {

DownloadGuard::DownloadGuard(Sleeper& sleeper, std::function<bool()> isActive, std::function<void()> onAbort,
                             std::chrono::milliseconds deadline, std::chrono::milliseconds pollPeriod)
    : isActive_(std::move(isActive)), onAbort_(std::move(onAbort)), deadline_(sleeper), poll_(sleeper) {
  deadline_.start(deadline, [this] {
    deadline_.stop();
    abort(std::make_exception_ptr(TimeoutError(QStringLiteral("Download deadline exceeded"))));
  });
  poll_.start(pollPeriod, [this] {
    if (!this->isActive()) abort(std::make_exception_ptr(StateError(QStringLiteral("Download cancelled"))));
  });
}

DownloadGuard::~DownloadGuard() { dispose(); }

bool DownloadGuard::isActive() const { return !isActive_ || isActive_(); }

void DownloadGuard::abort(std::exception_ptr reason) {
  if (abortReason_) return;
  // Set before the action runs, so an abort() made from inside the action returns at once.
  abortReason_ = std::move(reason);
  poll_.stop();
  deadline_.stop();
  if (auto action = std::exchange(onAbort_, nullptr)) action();
}

void DownloadGuard::check() const {
  // The stored reason goes first, so a passed deadline is still raised as TimeoutError when the
  // predicate also says no.
  if (abortReason_) std::rethrow_exception(abortReason_);
  if (!isActive()) throw StateError(QStringLiteral("Download cancelled"));
}

void DownloadGuard::dispose() {
  deadline_.stop();
  poll_.stop();
}

}  // namespace zota
