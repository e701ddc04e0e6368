// DeadObjectSlot<T>: one object in storage of the slot's own, for teardown tests. destroy() runs the
// object's destructor and then fills the storage with a byte pattern whose pointers are no addresses, so
// code that still touches the dead object crashes at once instead of reading values that still look
// right (a freed heap block usually keeps them). The storage stays reserved while the slot lives, so
// nothing else moves in meanwhile. Use: destroy the object while work of it is pending, let the work end.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace zota::testing {

template <typename T>
class DeadObjectSlot {
 public:
  DeadObjectSlot() = default;
  ~DeadObjectSlot() { destroy(); }
  DeadObjectSlot(const DeadObjectSlot&) = delete;
  DeadObjectSlot& operator=(const DeadObjectSlot&) = delete;

  // Destroys the object held before, if any.
  template <typename... Args>
  T& emplace(Args&&... args) {
    destroy();
    T* object = ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    alive_ = true;
    return *object;
  }

  void destroy() {
    if (!alive_) return;
    alive_ = false;
    std::destroy_at(object());
    std::memset(storage_, kPattern, sizeof(storage_));
  }

  bool isAlive() const { return alive_; }
  T* get() { return alive_ ? object() : nullptr; }
  T& operator*() { return *object(); }
  T* operator->() { return object(); }

 private:
  // 0xa5a5... is no canonical x86-64 address and odd, so neither a pointer nor a size read from it works.
  static constexpr int kPattern = 0xa5;

  T* object() { return std::launder(reinterpret_cast<T*>(storage_)); }

  alignas(T) std::byte storage_[sizeof(T)];
  bool alive_ = false;
};

}  // namespace zota::testing
