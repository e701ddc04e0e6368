// AliveGuard: what a coroutine checks after every co_await before it touches a screen again.
//
//   AliveGuard alive(this);          // a widget or any QObject
//   AliveGuard alive(state);         // a ScreenState: also dead once disposed or its generation moved
//   const auto rows = co_await service->load();
//   if (!alive) co_return;           // the screen was closed meanwhile: touch nothing
//
// Capture it before the first co_await, by value, in the coroutine's own frame (never `this` alone).
// UI thread only.
#pragma once

#include "app/base/generation_guard.h"
#include "app/ui/state/screen_state.h"

#include <QObject>
#include <QPointer>

namespace zota {

class AliveGuard {
 public:
  explicit AliveGuard(const QObject* object) : object_(object) {}
  explicit AliveGuard(const ScreenState* state)
      : object_(state), state_(state), token_(state ? state->generation() : 0) {}

  bool isAlive() const {
    if (!object_) return false;
    return !state_ || state_->isCurrent(token_);
  }
  explicit operator bool() const { return isAlive(); }

 private:
  QPointer<const QObject> object_;
  QPointer<const ScreenState> state_;
  GenerationGuard::Token token_ = 0;
};

}  // namespace zota
