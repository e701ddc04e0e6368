// Waiting on a web page in tests and benchmarks: its next loadFinished, or a quiet spell.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>

namespace zota::testing {

// Runs the event loop until the page's next loadFinished or the time-out; whether it finished (success
// or not) and, through `ok`, how.
inline bool waitForLoadFinished(QWebEnginePage* page, bool* ok = nullptr, int timeoutMs = 20000) {
  QEventLoop loop;
  bool finished = false;
  QObject::connect(page, &QWebEnginePage::loadFinished, &loop, [&](bool success) {
    finished = true;
    if (ok) *ok = success;
    loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return finished;
}

// Runs the event loop for that long (late loads, timers, paints).
inline void runEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace zota::testing
