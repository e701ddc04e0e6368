// SessionAccess: what a client of one peer may know of the signed-in school session, without knowing the
// session itself: the current account's key, a currency check taken before a request, and the course
// platform's authorised web session. The school session implements it; clients take a pointer to it, so a
// change to the session neither rebuilds nor breaks them.
//
// changed() follows every change of the account or the session's generation; nothing is emitted once the
// implementation is disposed. UI thread only.
#pragma once

#include "app/net/web_cookie.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zota {

class SessionAccess : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~SessionAccess() override;

  // The signed-in account's key (the user id trimmed and lower-cased); none when signed out.
  virtual std::optional<QString> currentAccount() const = 0;
  // A check of the session current now: it answers true while that session lasts, false from the next
  // login, sign-out or re-login on. Empty when no one is signed in.
  virtual std::function<bool()> currencyCheck() const = 0;
  // The course platform's web session (base URL, cookies) for a fetch on the account's behalf.
  virtual QCoro::Task<WebViewPolicy> openLernioWebSession() = 0;

 signals:
  void changed();
};

}  // namespace zota
