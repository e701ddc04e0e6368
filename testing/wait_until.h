// Spinning the event loop until a condition holds, for tests and benchmarks (no test framework needed).
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace zota::testing {

// Spins the event loop until the predicate holds or the limit passes; returns whether it held.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QEventLoop loop;
  QTimer poll;
  // A predicate that processes events (a click, a settle) would otherwise be entered again from its own
  // poll, and one that acts (clicks) would act twice; once it held, it is not asked again.
  bool met = false;
  bool asking = false;
  const auto ask = [&] {
    if (met || asking) return;
    asking = true;
    met = predicate();
    asking = false;
    if (met) loop.quit();
  };
  QObject::connect(&poll, &QTimer::timeout, &loop, ask);
  poll.start(5);
  bool expired = false;
  QTimer::singleShot(limit, &loop, [&] {
    expired = true;
    loop.quit();
  });
  ask();
  if (!met && !expired) loop.exec();
  // One last look at the deadline.
  ask();
  return met;
}

}  // namespace zota::testing
