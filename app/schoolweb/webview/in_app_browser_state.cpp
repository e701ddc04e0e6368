#include "app/schoolweb/webview/in_app_browser_state.h"

#include <QPointer>

namespace zota {

InAppBrowserState::InAppBrowserState(Sleeper& sleeper, Hooks hooks, QObject* parent)
    : QObject(parent), sleeper_(sleeper), hooks_(std::move(hooks)) {}

void InAppBrowserState::loadStarted() {
  cancelTimer();
  if (disposed_) return;
  loading_ = true;
  failed_ = false;
  errorPending_ = false;
  failureNotified_ = false;
  emit changed();
}

bool InAppBrowserState::loadStopped() { return finishLoad(true); }

bool InAppBrowserState::downloadStarted() { return finishLoad(false); }

bool InAppBrowserState::finishLoad(bool notifyFinished) {
  if (errorPending_ || disposed_) return false;
  cancelTimer();
  loading_ = false;
  loadedOnce_ = true;
  failed_ = false;
  retryCount_ = 0;
  emit changed();
  if (notifyFinished && !disposed_ && !errorPending_ && hooks_.onPageFinished) hooks_.onPageFinished();
  return true;
}

void InAppBrowserState::loadError(bool isMainFrame, bool cancelled) {
  if (!isMainFrame || cancelled || disposed_ || errorPending_) return;
  errorPending_ = true;
  cancelTimer();
  if (retryCount_ == 0) {
    ++retryCount_;
    startTimer(kFirstLoadRetryDelay, true);
  } else if (retryCount_ == 1) {
    ++retryCount_;
    startTimer(kSecondLoadRetryDelay, true);
  } else {
    startTimer(kLoadFailureDelay, false);
  }
}

void InAppBrowserState::loadAborted() {
  if (disposed_ || errorPending_ || !loading_) return;
  loading_ = false;
  emit changed();
}

void InAppBrowserState::startTimer(std::chrono::milliseconds delay, bool retry) {
  timerPending_ = true;
  runTimer(timerGeneration_, delay, retry);
}

QCoro::Task<void> InAppBrowserState::runTimer(quint64 generation, std::chrono::milliseconds delay, bool retry) {
  QPointer<InAppBrowserState> self(this);
  QCoro::Task<void> waiting = sleeper_.sleepFor(delay);
  co_await std::move(waiting);
  if (!self || self->timerGeneration_ != generation) co_return;
  self->timerPending_ = false;
  if (retry) self->retry();
  else self->failPageLoad();
}

void InAppBrowserState::retry() {
  if (disposed_) return;
  if (!hooks_.hasWebView || !hooks_.hasWebView() || !hooks_.reloadContent) {
    failPageLoad();
    return;
  }
  try {
    hooks_.reloadContent();
  } catch (...) {
    failPageLoad();
  }
}

void InAppBrowserState::failPageLoad() {
  cancelTimer();
  if (disposed_) return;
  loading_ = false;
  failed_ = true;
  emit changed();
  notifyLoadFailedOnce();
}

void InAppBrowserState::notifyLoadFailedOnce() {
  if (disposed_ || failureNotified_) return;
  failureNotified_ = true;
  if (hooks_.onLoadFailed) hooks_.onLoadFailed();
}

void InAppBrowserState::resetForNewContent() {
  cancelTimer();
  retryCount_ = 0;
  errorPending_ = false;
  failureNotified_ = false;
  loadedOnce_ = false;
  loading_ = true;
  failed_ = false;
  if (!disposed_) emit changed();
}

void InAppBrowserState::dispose() {
  cancelTimer();
  disposed_ = true;
}

}  // namespace zota

#include "moc_in_app_browser_state.cpp"
