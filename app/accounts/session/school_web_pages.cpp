// The school web pages' entry on the controller: a signed-on web view policy for the portal or MIS.
#include "app/accounts/session/school_session_controller.h"
#include "app/net/retry_transient.h"

namespace zota {

namespace {

[[noreturn]] void throwLoginChanged() { throw SchoolWebException(SchoolWebSession::kSessionChanged); }

}  // namespace

QCoro::Task<WebViewPolicy> SchoolSessionController::openSchoolWebPage(OfficialWebTarget target) {
  using namespace std::chrono_literals;
  if (signingOut_) throw SchoolWebException(QStringLiteral("退出登录处理中，请稍后重试。"));
  QPointer<SchoolSessionController> self(this);
  const int generation = generation_;
  QCoro::Task<std::optional<SchoolAccountCredentials>> reading = currentSchoolCredentials();
  const std::optional<SchoolAccountCredentials> credentials = co_await std::move(reading);
  if (!self || !credentials || !isStepCurrent(generation)) {
    throw SchoolWebException(QStringLiteral("请先登录后再加载学校官网页面。"));
  }
  // Up to three attempts, 350 ms and 900 ms apart; before each pause the system's cookies go, and on both
  // sides of it the session must still be the one the page was opened for.
  const QString user = credentials->userId;
  const QString password = credentials->password;
  std::function<QCoro::Task<WebViewPolicy>()> attempt = [this, self, user, password, target]() {
    return [](SchoolWebSession& web, QPointer<SchoolSessionController> self, QString user, QString password,
              OfficialWebTarget target) -> QCoro::Task<WebViewPolicy> {
      std::exception_ptr failure;
      std::optional<WebViewPolicy> policy;
      try {
        QCoro::Task<WebViewPolicy> preparing = web.queueSchoolPageSession(user, target, password);
        WebViewPolicy prepared = co_await std::move(preparing);
        policy = std::move(prepared);
      } catch (...) {
        failure = std::current_exception();
      }
      if (!self) throwLoginChanged();
      if (failure) std::rethrow_exception(failure);
      WebViewPolicy result = *policy;
      co_return result;
    }(*schoolWeb_, self, user, password, target);
  };
  RetrySchedule schedule;
  schedule.pauses = {350ms, 900ms};
  schedule.isRetryable = isRetryableSchoolWebFailure;
  schedule.beforePause = [this, self, generation, target]() {
    if (!self || !isStepCurrent(generation)) throwLoginChanged();
    return [](SchoolWebSession& web, QPointer<SchoolSessionController> self,
              OfficialWebTarget target) -> QCoro::Task<void> {
      QCoro::Task<void> clearing = web.queueClearSchoolSystemCookies(target);
      co_await std::move(clearing);
      if (!self) throwLoginChanged();
    }(*schoolWeb_, self, target);
  };
  schedule.afterPause = [this, self, generation] {
    if (!self || !isStepCurrent(generation)) throwLoginChanged();
  };
  QCoro::Task<WebViewPolicy> retrying =
      retryTransient<WebViewPolicy>(std::move(attempt), nullptr, *sleeper_, std::move(schedule));
  const WebViewPolicy policy = co_await std::move(retrying);
  if (!self || !isStepCurrent(generation)) throwLoginChanged();
  WebViewPolicy result = policy;
  co_return result;
}

QCoro::Task<void> SchoolSessionController::dropSchoolPageSession(OfficialWebTarget target) {
  if (signingOut_) return []() -> QCoro::Task<void> { co_return; }();
  return schoolWeb_->queueClearSchoolSystemCookies(target);
}

QCoro::Task<void> SchoolSessionController::storeWebViewCookies(QList<WebCookie> cookies, OfficialWebTarget target) {
  if (signingOut_ || !schoolWeb_ || cookies.isEmpty()) return []() -> QCoro::Task<void> { co_return; }();
  return schoolWeb_->importWebViewCookies(std::move(cookies), target);
}

}  // namespace zota
