// Points in time as the app passes them around: microseconds on the UTC system clock.
#pragma once

#include <QtGlobal>

#include <chrono>

namespace zota {

using Instant = std::chrono::sys_time<std::chrono::microseconds>;
// Monotonic time for intervals and time-outs; unaffected by changes of the wall clock.
using SteadyInstant = std::chrono::time_point<std::chrono::steady_clock, std::chrono::microseconds>;

// Whole milliseconds since the epoch, rounded down (the stored form of several preferences).
inline qint64 toEpochMilliseconds(Instant instant) {
  return std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
}

inline Instant fromEpochMilliseconds(qint64 milliseconds) {
  return Instant(std::chrono::milliseconds(milliseconds));
}

// Microseconds since the epoch on the system clock, now: the stamp in work and temporary file names, where
// no injected clock is wanted (a fake clock would give every name the same stamp).
inline qint64 nowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace zota
