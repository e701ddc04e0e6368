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
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (predicate()) loop.quit();
  });
  poll.start(5);
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  if (!predicate()) loop.exec();
  return predicate();
}

}  // namespace zota::testing
