#include "app/net/network_start_gate.h"

#include "app/base/async_latch.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace zota {
namespace {

struct Gate {
  std::shared_ptr<detail::AsyncLatch> held;  // none: not held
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
  gate().firstFrameMarked = true;
  releaseHold();
}

bool isNetworkHeldForFirstFrame() { return gate().held != nullptr; }

QCoro::Task<void> awaitNetworkStart() {
  std::shared_ptr<detail::AsyncLatch> held = gate().held;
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
