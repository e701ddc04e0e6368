#include "app/net/network_start_gate.h"

#include "app/base/async_latch.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace zota {
namespace {

struct Gate {
  std::shared_ptr<detail::AsyncLatch> held;  // none: not held
  std::shared_ptr<detail::AsyncLatch> warming;  // after the frame, until the TLS back end is loaded
  int tlsLoadsWhileHeld = 0;
  bool firstFrameMarked = false;
  int tlsLoadsBeforeFirstFrame = 0;
};

Gate& gate() {
  static Gate instance;
  return instance;
}

void releaseHold() {
  Gate& state = gate();
  if (!state.held) return;
  std::shared_ptr<detail::AsyncLatch> held = std::move(state.held);
  state.held.reset();
  held->open();
}

// What the first held request after the frame did on the UI thread (the TLS plug-in, OpenSSL and its
// initialisation, about 15 ms on two busy cores) held back whatever the start had to show next, such as
// the login page once the keyring has answered. It is loaded on a worker instead, while the UI thread goes
// on, and the held requests go on, in their order, when it is ready.
void warmTlsThenRelease(std::shared_ptr<detail::AsyncLatch> held) {
  gate().warming = held;
  QThreadPool::globalInstance()->start([held = std::move(held)]() mutable {
    if (QSslSocket::supportsSsl()) (void)QSslConfiguration::defaultConfiguration();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [held = std::move(held)] {
          if (gate().warming == held) gate().warming.reset();
          held->open();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace

void holdNetworkUntilFirstFrame(std::chrono::milliseconds limit) {
  Gate& state = gate();
  if (state.held) return;
  state.held = std::make_shared<detail::AsyncLatch>();
  if (QCoreApplication* application = QCoreApplication::instance()) {
    std::weak_ptr<detail::AsyncLatch> latch = state.held;
    QTimer::singleShot(limit, application, [latch] {
      if (auto held = latch.lock(); held && gate().held == held) releaseHold();
    });
  }
}

void releaseNetworkAfterFirstFrame() {
  Gate& state = gate();
  const bool first = !state.firstFrameMarked;
  state.firstFrameMarked = true;
  if (!first || !state.held || !QCoreApplication::instance()) {
    releaseHold();
    return;
  }
  warmTlsThenRelease(std::move(state.held));
  state.held.reset();
}

bool isNetworkHeldForFirstFrame() { return gate().held != nullptr; }

QCoro::Task<void> awaitNetworkStart() {
  std::shared_ptr<detail::AsyncLatch> held = gate().held ? gate().held : gate().warming;
  if (!held) co_return;
  co_await held->wait();
}

int tlsLoadsWhileNetworkHeld() { return gate().tlsLoadsWhileHeld; }

int tlsLoadsBeforeFirstFrame() { return gate().tlsLoadsBeforeFirstFrame; }

bool isFirstFrameMarked() { return gate().firstFrameMarked; }

void noteTlsConfigurationLoaded() {
  if (isNetworkHeldForFirstFrame()) ++gate().tlsLoadsWhileHeld;
  if (!gate().firstFrameMarked) ++gate().tlsLoadsBeforeFirstFrame;
}

}  // namespace zota
