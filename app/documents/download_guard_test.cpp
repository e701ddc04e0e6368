/*
 * Drives the guard with a FakeClock, so fifteen minutes pass in one call and each tick falls on a
 * known millisecond. The tests step the clock to just before and just after an event, then compare
 * the abort count and the reason's type and text. Predicates and actions are lambdas over local
 * variables, which a test flips to play the caller leaving.
 */
#include "app/documents/download_guard.h"

#include "app/base/transport_errors.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zota {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

// Rethrows the pointer to learn the exception's type, and puts the type in front of the text so
// both are compared in one string. The reason must not be null, because rethrowing a null pointer
// is undefined.
QString reasonText(const std::exception_ptr& reason) {
  try {
    std::rethrow_exception(reason);
  } catch (const TimeoutError& error) {
    return "timeout: " + error.text();
  } catch (const StateError& error) {
    return "state: " + error.text();
  } catch (...) {
    return "other";
  }
}

TEST(DownloadGuardTest, TheDeadlineAbortsAfterFifteenMinutesOnce) {
  FakeClock clock;
  int aborts = 0;
  DownloadGuard guard(clock, {}, [&] { ++aborts; });
  // Stops at 899,999 ms, one short of the default deadline of 900,000 ms. The predicate is empty,
  // so the polls up to here count the caller as active.
  clock.advance(minutes(15) - milliseconds(1));
  EXPECT_FALSE(guard.isAborted());
  EXPECT_NO_THROW(guard.check());
  clock.advance(milliseconds(1));
  ASSERT_TRUE(guard.isAborted());
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(reasonText(guard.abortReason()), "timeout: Download deadline exceeded");
  EXPECT_THROW(guard.check(), TimeoutError);
  clock.advance(minutes(30));
  EXPECT_EQ(aborts, 1);
  // No sleep is left on the clock, which shows that the abort ended the poll as well as the
  // deadline timer.
  EXPECT_EQ(clock.pendingSleepCount(), 0);
}

TEST(DownloadGuardTest, ThePollFindsTheCallerGoneWithinOnePeriod) {
  FakeClock clock;
  bool wanted = true;
  int aborts = 0;
  DownloadGuard guard(clock, [&] { return wanted; }, [&] { ++aborts; });
  // Ticks have run at 100, 200 and 300 ms, so the next one is due at 400.
  clock.advance(milliseconds(350));
  EXPECT_FALSE(guard.isAborted());
  wanted = false;
  // check() answers at once, before the poll has seen it.
  try {
    guard.check();
    ADD_FAILURE() << "no error";
  } catch (const StateError& error) {
    EXPECT_EQ(error.text(), "Download cancelled");
  }
  EXPECT_FALSE(guard.isAborted());
  clock.advance(milliseconds(50));  // the tick at 400 ms
  ASSERT_TRUE(guard.isAborted());
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(reasonText(guard.abortReason()), "state: Download cancelled");
  // The first abort wins: a later deadline or abort changes nothing.
  wanted = true;
  guard.abort(std::make_exception_ptr(TimeoutError(QStringLiteral("later"))));
  clock.advance(minutes(20));
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(reasonText(guard.abortReason()), "state: Download cancelled");
}

TEST(DownloadGuardTest, TheOrderOfTheFirstAbortDecidesTheReason) {
  const struct {
    milliseconds callerLeavesAt;  // negative: never
    milliseconds deadline;
    const char* expected;
  } cases[] = {
      {milliseconds(-1), milliseconds(1000), "timeout: Download deadline exceeded"},
      {milliseconds(450), milliseconds(1000), "state: Download cancelled"},
      {milliseconds(950), milliseconds(1000), "timeout: Download deadline exceeded"},  // next poll at 1000 comes after the deadline's
  };
  for (const auto& c : cases) {
    FakeClock clock;
    bool wanted = true;
    DownloadGuard guard(clock, [&] { return wanted; }, {}, c.deadline, milliseconds(100));
    if (c.callerLeavesAt.count() >= 0) {
      clock.advance(c.callerLeavesAt);
      wanted = false;
    }
    // Goes past the 1000 ms deadline in each case. A caller leaving at 450 is seen by the poll at
    // 500, well before it.
    clock.advance(milliseconds(2000));
    EXPECT_EQ(reasonText(guard.abortReason()), c.expected) << c.callerLeavesAt.count();
  }
}

TEST(DownloadGuardTest, DisposeStopsBothTimers) {
  FakeClock clock;
  bool wanted = true;
  DownloadGuard guard(clock, [&] { return wanted; }, {});
  guard.dispose();
  wanted = false;
  // Passes the 15 minute deadline with the predicate saying no, so either timer would have aborted
  // if it still ran.
  clock.advance(minutes(20));
  EXPECT_FALSE(guard.isAborted());
}

}  // namespace
}  // namespace zota
