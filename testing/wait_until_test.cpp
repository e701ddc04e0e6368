// A predicate that spins the event loop itself, as a click or a settle does, is asked one at a time and
// never again once it held.
#include "testing/wait_until.h"

#include <QCoreApplication>

#include <algorithm>
#include <QTimer>
#include <gtest/gtest.h>

namespace zota::testing {
namespace {

TEST(WaitUntilTest, APredicateThatSpinsTheLoopIsNeitherReenteredNorAskedAfterItHeld) {
  struct Case {
    const char* what;
    int holdsFrom;  // the call that first holds; 0: never
    std::chrono::milliseconds limit;
    bool held;
  };
  const Case cases[] = {
      {"holds at once", 1, std::chrono::milliseconds(2000), true},
      {"holds later", 4, std::chrono::milliseconds(2000), true},
      {"never holds", 0, std::chrono::milliseconds(200), false},
  };
  for (const Case& c : cases) {
    int calls = 0;
    int depth = 0;
    int deepest = 0;
    int askedAfterHolding = 0;
    bool heldOnce = false;
    const bool held = waitUntil([&] {
      if (heldOnce) ++askedAfterHolding;
      ++calls;
      deepest = std::max(deepest, ++depth);
      // Long enough for the poll to come due while the predicate is still running.
      QEventLoop spin;
      QTimer::singleShot(20, &spin, &QEventLoop::quit);
      spin.exec();
      --depth;
      const bool now = c.holdsFrom > 0 && calls >= c.holdsFrom;
      heldOnce = heldOnce || now;
      return now;
    }, c.limit);
    EXPECT_EQ(held, c.held) << c.what;
    EXPECT_EQ(deepest, 1) << c.what << ": asked again from inside itself";
    EXPECT_EQ(askedAfterHolding, 0) << c.what;
    if (c.holdsFrom > 0) {
      EXPECT_EQ(calls, c.holdsFrom) << c.what;
    }
  }
}

}  // namespace
}  // namespace zota::testing
