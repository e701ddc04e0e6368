// The school web pages' entry on the controller: a signed-on web view policy for the portal or MIS.
#include "app/accounts/session/school_session_controller.h"
#include "app/net/retry_transient.h"

namespace zota {

namespace {

[[noreturn]] void throwLoginChanged() { throw SchoolWebException(SchoolWebSession::kSessionChanged); }

// A retryable school web failure, or a time-out or transport failure of the platform.
bool isRetryablePageFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SchoolWebException& error) {
    return error.retryable();
  } catch (...) {
    return isTransientFailure(failure);
  }
}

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
  constexpr std::chrono::milliseconds pauses[] = {350ms, 900ms};
  std::optional<WebViewPolicy> policy;
  for (int attempt = 0; !policy; ++attempt) {
    std::exception_ptr failure;
    try {
      QCoro::Task<WebViewPolicy> preparing =
          schoolWeb_->queueSchoolPageSession(credentials->userId, target, credentials->password);
      WebViewPolicy prepared = co_await std::move(preparing);
      policy = std::move(prepared);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!self) throwLoginChanged();
    if (!failure) break;
    if (attempt == 2 || !isRetryablePageFailure(failure)) std::rethrow_exception(failure);
    if (!isStepCurrent(generation)) throwLoginChanged();
    QCoro::Task<void> clearing = schoolWeb_->queueClearSchoolSystemCookies(target);
    co_await std::move(clearing);
    if (!self) throwLoginChanged();
    QCoro::Task<void> pausing = sleeper_->sleepFor(pauses[attempt]);
    co_await std::move(pausing);
    if (!self || !isStepCurrent(generation)) throwLoginChanged();
  }
  if (!isStepCurrent(generation)) throwLoginChanged();
  WebViewPolicy result = *policy;
  co_return result;
}

QCoro::Task<void> SchoolSessionController::dropSchoolPageSession(OfficialWebTarget target) {
  if (signingOut_) return []() -> QCoro::Task<void> { co_return; }();
  return schoolWeb_->queueClearSchoolSystemCookies(target);
}

}  // namespace zota
