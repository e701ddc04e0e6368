#include "app/base/async_latch.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace zota::detail {

void AsyncLatch::open() {
  if (open_) return;
  open_ = true;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  if (waiters.empty()) return;
  auto* app = QCoreApplication::instance();
  if (!app) {
    for (auto handle : waiters) handle.resume();
    return;
  }
  // Suspended QCoro frames outlive their Task objects, so the handles stay valid until resumed.
  QMetaObject::invokeMethod(
      app,
      [waiters = std::move(waiters)] {
        for (auto handle : waiters) handle.resume();
      },
      Qt::QueuedConnection);
}

}  // namespace zota::detail
