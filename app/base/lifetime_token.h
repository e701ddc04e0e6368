// LifetimeToken: what a coroutine of an owner that is no QObject checks after each wait before it touches
// the owner again (a QObject owner uses a QPointer to itself).
//
//   const LifetimeToken::Watch alive = lifetime_.watch();   // before the first co_await
//   const Json answer = co_await std::move(asking);
//   alive.ensure();                                         // the owner went meanwhile: StateError
//
// The owner holds the token as a member and cannot be copied with it. UI thread only.
#pragma once

#include "app/base/errors.h"

#include <QString>

#include <memory>
#include <utility>

namespace zota {

class LifetimeToken {
 public:
  class Watch {
   public:
    bool isAlive() const { return !token_.expired(); }
    explicit operator bool() const { return isAlive(); }
    // StateError "<owner> disposed" once the owner is gone.
    void ensure() const {
      if (!isAlive()) throw StateError(owner_ + QStringLiteral(" disposed"));
    }

   private:
    friend class LifetimeToken;
    Watch(std::weak_ptr<const bool> token, QString owner) : token_(std::move(token)), owner_(std::move(owner)) {}

    std::weak_ptr<const bool> token_;
    QString owner_;
  };

  // owner: how a failure names it, e.g. "Assistant history store".
  explicit LifetimeToken(QString owner) : owner_(std::move(owner)) {}
  LifetimeToken(const LifetimeToken&) = delete;
  LifetimeToken& operator=(const LifetimeToken&) = delete;

  Watch watch() const { return Watch(token_, owner_); }

 private:
  std::shared_ptr<const bool> token_ = std::make_shared<const bool>(true);
  QString owner_;
};

}  // namespace zota
