/*
 * Drives retryTransient with operations that fail or answer on a chosen attempt, and compares the
 * attempts made, the pauses asked for and the final result or failure. A recording sleeper stands
 * in for real waiting, so the pauses are checked as values and cost no time. The first two tests
 * go through the retry helper and the default schedule; the last one builds its own schedule and
 * calls retryTransient directly.
 */
#include "app/net/retry_transient.h"

#include "app/base/transport_errors.h"
#include "app/net/http_error.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

// Notes each pause asked for and finishes at once. The list shows both the lengths and the order
// of the pauses.
class RecordingSleeper final : public Sleeper {
 public:
  QCoro::Task<void> sleepFor(std::chrono::microseconds duration) override {
    // The interface takes microseconds; converting to milliseconds lets the tests compare with
    // 300ms and 900ms, and drops any fraction of a millisecond.
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
    // Makes this a coroutine, so that it hands back a finished task.
    co_return;
  }
  std::vector<std::chrono::milliseconds> pauses;
};

// Runs retryTransient over an operation that fails with `failure` on every attempt before `succeedOn`
// (1-based; 0: never) and then answers its attempt number; reports the attempts made and how it ended.
struct RetryRun {
  int attempts = 0;
  std::vector<std::chrono::milliseconds> pauses;
  // The answer as a number, such as "3", or "failed: " and the error's text.
  QString ended;
};

// A null `failure` makes the first attempt succeed whatever `succeedOn` says, and without
// `shouldRetry` the first answer stands.
RetryRun retry(std::exception_ptr failure, int succeedOn, std::function<bool(const int&)> shouldRetry = nullptr) {
  RecordingSleeper sleeper;
  RetryRun run;
  // The operation counts through this pointer into `run`, which stays in place until the task has
  // ended.
  int* attempts = &run.attempts;
  std::function<QCoro::Task<int>()> operation = [attempts, failure, succeedOn]() -> QCoro::Task<int> {
    // The inner lambda is the coroutine and takes its values as parameters, which are copied into
    // the coroutine's frame. Captures would stay in the lambda object and be lost if that went
    // away while the coroutine was suspended.
    return [](int* attempts, std::exception_ptr failure, int succeedOn) -> QCoro::Task<int> {
      const int attempt = ++*attempts;
      // With succeedOn 3, attempts 1 and 2 throw and the third answers 3; with 0 each attempt
      // throws.
      if (failure && (succeedOn == 0 || attempt < succeedOn)) std::rethrow_exception(failure);
      co_return attempt;
    }(attempts, failure, succeedOn);
  };
  try {
    run.ended = QString::number(testing::runTask(retryTransient<int>(operation, shouldRetry, sleeper)));
  } catch (const Error& error) {
    // An exception not derived from Error is not caught here and fails the test that called.
    run.ended = QStringLiteral("failed: ") + error.text();
  }
  run.pauses = sleeper.pauses;
  return run;
}

TEST(RetryTransient, TransientFailuresRetryTwiceOthersNever) {
  // Both failures are later wrapped in an HttpError of kind tls, so only these details separate
  // the case that is retried from the one that is not.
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
    // Three attempts are the first one and two retries; a final failure stops after the first.
    EXPECT_EQ(failing.attempts, c.transient ? 3 : 1);
    EXPECT_TRUE(failing.ended.startsWith(QStringLiteral("failed: ")));
    if (c.transient) {
      EXPECT_EQ(failing.pauses, (std::vector<std::chrono::milliseconds>{300ms, 900ms}));
      // The same failure twice and then an answer: the third attempt's result is returned and the
      // earlier failures are dropped.
      const RetryRun recovering = retry(c.failure, 3);
      EXPECT_EQ(recovering.ended, QStringLiteral("3"));
    } else {
      EXPECT_TRUE(failing.pauses.empty());
    }
  }
}

TEST(RetryTransient, ResultsThatAskForRetryAreRetriedAndTheThirdStands) {
  // The test rejects each answer, yet the third is returned, because retryTransient looks at the
  // attempt limit before it asks `shouldRetry`.
  const RetryRun always = retry(nullptr, 1, [](const int&) { return true; });
  EXPECT_EQ(always.attempts, 3);
  EXPECT_EQ(always.ended, QStringLiteral("3"));
  // Answer 1 is rejected and answer 2 accepted, so there is a single pause of 300 ms.
  const RetryRun second = retry(nullptr, 1, [](const int& attempt) { return attempt < 2; });
  EXPECT_EQ(second.attempts, 2);
  EXPECT_EQ(second.pauses, (std::vector<std::chrono::milliseconds>{300ms}));
  const RetryRun first = retry(nullptr, 1);
  EXPECT_EQ(first.attempts, 1);
  EXPECT_EQ(first.ended, QStringLiteral("1"));
}

// Another schedule: its pauses, its test of failures, and its steps around each pause in order; a step that
// throws ends the retries with its own failure.
TEST(RetryTransient, ASchedulesPausesTestAndSteps) {
  RecordingSleeper sleeper;
  std::vector<QString> steps;
  int attempts = 0;
  int* counter = &attempts;
  std::function<QCoro::Task<int>()> operation = [counter]() -> QCoro::Task<int> {
    return [](int* counter) -> QCoro::Task<int> {
      ++*counter;
      throw FormatError(QStringLiteral("refused"));
      // Not reached, but it makes the lambda a coroutine, so the exception is stored in the task
      // and comes out when the task is awaited.
      co_return 0;
    }(counter);
  };
  RetrySchedule schedule;
  // Only the first pause differs from the default, which is enough to show that the schedule's
  // values are used.
  schedule.pauses = {350ms, 900ms};
  // The reverse of the default test: a FormatError is not transient, so it would end the retries
  // at once if the schedule's own test were ignored.
  schedule.isRetryable = [](std::exception_ptr failure) { return !isTransientFailure(failure); };
  std::vector<QString>* log = &steps;
  schedule.beforePause = [log]() -> QCoro::Task<void> {
    return [](std::vector<QString>* log) -> QCoro::Task<void> {
      log->push_back(QStringLiteral("before"));
      co_return;
    }(log);
  };
  schedule.afterPause = [log] { log->push_back(QStringLiteral("after")); };
  QString ended;
  try {
    testing::runTask(retryTransient<int>(operation, nullptr, sleeper, schedule));
  } catch (const Error& error) {
    ended = error.text();
  }
  EXPECT_EQ(ended, u"refused");
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(sleeper.pauses, (std::vector<std::chrono::milliseconds>{350ms, 900ms}));
  // The steps run around the two pauses only; the third attempt is the last, and its failure
  // leaves before another "before" is logged.
  EXPECT_EQ(steps, (std::vector<QString>{"before", "after", "before", "after"}));

  // `operation` still counts through the pointer to this variable, so resetting it is enough to
  // use the operation again.
  attempts = 0;
  sleeper.pauses.clear();
  // Throws after the first pause, outside the part of retryTransient that catches an attempt's
  // failure, so this error replaces "refused" and no second attempt starts.
  schedule.afterPause = [] { throw FormatError(QStringLiteral("session changed")); };
  try {
    testing::runTask(retryTransient<int>(operation, nullptr, sleeper, schedule));
  } catch (const Error& error) {
    ended = error.text();
  }
  EXPECT_EQ(ended, u"session changed");
  EXPECT_EQ(attempts, 1);
  // The first pause had already been taken when the step threw.
  EXPECT_EQ(sleeper.pauses, (std::vector<std::chrono::milliseconds>{350ms}));
}

}  // namespace
}  // namespace zota
