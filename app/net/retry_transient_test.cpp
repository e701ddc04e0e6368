#include "app/net/retry_transient.h"

#include "app/base/transport_errors.h"
#include "app/net/http_error.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

class RecordingSleeper final : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    co_return;
  }
  std::vector<std::chrono::milliseconds> pauses;
};

// Runs retryTransient over an operation that fails with `failure` on every attempt before `succeedOn`
// (1-based; 0: never) and then answers its attempt number; reports the attempts made and how it ended.
struct RetryRun {
  int attempts = 0;
  std::vector<std::chrono::milliseconds> pauses;
  QString ended;
};

RetryRun retry(std::exception_ptr failure, int succeedOn, std::function<bool(const int&)> shouldRetry = nullptr) {
  RecordingSleeper sleeper;
  RetryRun run;
  int* attempts = &run.attempts;
  std::function<QCoro::Task<int>()> operation = [attempts, failure, succeedOn]() -> QCoro::Task<int> {
    return [](int* attempts, std::exception_ptr failure, int succeedOn) -> QCoro::Task<int> {
      const int attempt = ++*attempts;
      if (failure && (succeedOn == 0 || attempt < succeedOn)) std::rethrow_exception(failure);
      co_return attempt;
    }(attempts, failure, succeedOn);
  };
  try {
    run.ended = QString::number(testing::runTask(retryTransient<int>(operation, shouldRetry, sleeper)));
  } catch (const Error& error) {
    run.ended = QStringLiteral("failed: ") + error.text();
  }
  run.pauses = sleeper.pauses;
  return run;
}

TEST(RetryTransient, TransientFailuresRetryTwiceOthersNever) {
  const TlsFailure certificate{TlsFailure::Kind::certificate, QStringLiteral("The certificate has expired"), {}};
  const TlsFailure cut{TlsFailure::Kind::handshake, QStringLiteral("Connection reset by peer"), {}};
  const struct {
    const char* name;
    std::exception_ptr failure;
    bool transient;
  } cases[] = {
      {"socket", std::make_exception_ptr(NetworkError(QStringLiteral("reset"))), true},
      {"time-out", std::make_exception_ptr(TimeoutError(QStringLiteral("stalled"))), true},
      {"http network", std::make_exception_ptr(HttpError(HttpError::Kind::network, QStringLiteral("refused"))), true},
      {"http head time-out", std::make_exception_ptr(HttpError(HttpError::Kind::headTimeout, QStringLiteral("late"))), true},
      {"handshake cut", std::make_exception_ptr(HttpError(HttpError::Kind::tls, QStringLiteral("tls"), cut)), true},
      {"certificate", std::make_exception_ptr(HttpError(HttpError::Kind::tls, QStringLiteral("tls"), certificate)), false},
      {"body too large", std::make_exception_ptr(HttpError(HttpError::Kind::bodyTooLarge, QStringLiteral("big"))), false},
      {"format", std::make_exception_ptr(FormatError(QStringLiteral("bad json"))), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RetryRun failing = retry(c.failure, 0);
    EXPECT_EQ(failing.attempts, c.transient ? 3 : 1);
    EXPECT_TRUE(failing.ended.startsWith(QStringLiteral("failed: ")));
    if (c.transient) {
      EXPECT_EQ(failing.pauses, (std::vector<std::chrono::milliseconds>{300ms, 900ms}));
      const RetryRun recovering = retry(c.failure, 3);
      EXPECT_EQ(recovering.ended, QStringLiteral("3"));
    } else {
      EXPECT_TRUE(failing.pauses.empty());
    }
  }
}

TEST(RetryTransient, ResultsThatAskForRetryAreRetriedAndTheThirdStands) {
  const RetryRun always = retry(nullptr, 1, [](const int&) { return true; });
  EXPECT_EQ(always.attempts, 3);
  EXPECT_EQ(always.ended, QStringLiteral("3"));
  const RetryRun second = retry(nullptr, 1, [](const int& attempt) { return attempt < 2; });
  EXPECT_EQ(second.attempts, 2);
  EXPECT_EQ(second.pauses, (std::vector<std::chrono::milliseconds>{300ms}));
  const RetryRun first = retry(nullptr, 1);
  EXPECT_EQ(first.attempts, 1);
  EXPECT_EQ(first.ended, QStringLiteral("1"));
}

}  // namespace
}  // namespace zota
