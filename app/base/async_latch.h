// A one-shot latch that coroutines can wait on; the building block of SingleFlight and SerialChain.
//
// UI thread only. open() resumes the waiters from the event loop, not from inside open(): a long chain of
// jobs that finish at once then never nests one resumption inside another, and the code calling open() is
// never re-entered by the waiters. Without an application object (plain unit tests) waiters resume at once.
#pragma once

#include <coroutine>
#include <memory>
#include <vector>

namespace zota::detail {

class AsyncLatch {
 public:
  bool isOpen() const { return open_; }
  void open();

  // co_await latch.wait(): returns at once when open, else after open().
  auto wait() {
    struct Awaiter {
      AsyncLatch& latch;
      bool await_ready() const noexcept { return latch.open_; }
      void await_suspend(std::coroutine_handle<> handle) { latch.waiters_.push_back(handle); }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }

 private:
  bool open_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

// Opens the latch when it goes out of scope: a coroutine holds one so that its waiters resume however it
// ends (returned, thrown, or destroyed unfinished).
struct LatchOpener {
  std::shared_ptr<AsyncLatch> latch;
  ~LatchOpener() {
    if (latch) latch->open();
  }
};

}  // namespace zota::detail
