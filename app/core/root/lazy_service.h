// LazyService<T>: one service field of the root state, created by its factory on the first read and kept
// until the owner takes it for disposal. A factory may read other fields (creating them first), so the
// order of first reads is the order of creation. Not re-entrant for the same field. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace zota {

template <typename T>
class LazyService {
 public:
  using Factory = std::function<std::unique_ptr<T>()>;

  explicit LazyService(Factory factory) : factory_(std::move(factory)) {}

  T& get() {
    if (!value_) value_ = factory_();
    return *value_;
  }
  bool exists() const { return static_cast<bool>(value_); }
  // Null when never created.
  T* ifExists() const { return value_.get(); }

 private:
  Factory factory_;
  std::unique_ptr<T> value_;
};

}  // namespace zota
