// FakePersonalSyncService: the back end's personal-sync endpoints ("/v1/personal-sync/ensure" and "data")
// as a stateful route set, mounted on the back-end host beside FakeQxService, whose device tokens it
// accepts (a revoked or unknown token gets 401). Shared by the tests and the sandbox.
//
// State per account (the token's address): the epoch (1 at the first ensure), the version and the document.
// A write with a stale "expected_version" gets 409, a read or write under another epoch 412; reset() starts
// a new epoch with an empty document, as a server-side reset would. Tests queue raw answers for a path
// (oversize or malformed bodies, 500) that answer the next requests there, one each. UI thread only; it must
// outlive the routes it mounted.
//
// With a state file (the sandbox's, or a crash test's shared between processes) the accounts are read from
// it at once and written back after every change, so a restart keeps every device's document.
#pragma once

#include "testing/campus/fake_qx_service.h"
#include "testing/fake_https_server.h"

#include <QString>

#include <deque>
#include <map>

namespace zota::testing::campus {

class FakePersonalSyncService {
 public:
  static inline const QString ensurePath = QStringLiteral("/v1/personal-sync/ensure");
  static inline const QString dataPath = QStringLiteral("/v1/personal-sync/data");

  struct Account {
    qint64 epoch = 0;
    qint64 version = 0;
    QxJson value = QxJson::object();
  };

  explicit FakePersonalSyncService(const FakeQxService& qx) : qx_(qx) {}

  void mount(FakeHttpsServer& server);
  void queueAnswer(const QString& path, FakeResponse answer);
  // The next `count` writes of the account get 409, as if another device had written first.
  void failWritesWithConflict(int count) { conflicts_ = count; }
  void reset(const QString& email);
  // Reads the accounts kept there (none when the file is absent) and keeps them there from now on.
  void setStateFile(const QString& path);
  // An account that has no state yet starts at epoch 1, version 1 with this document (demo data).
  void seedAccount(const QString& email, const QxJson& value);
  const Account* account(const QString& email) const;
  int requestCount(const QString& path) const;

 private:
  FakeResponse serve(const QString& path, const FakeHttpRequest& request);
  std::optional<QString> emailOf(const FakeHttpRequest& request) const;
  void saveState() const;

  const FakeQxService& qx_;
  std::map<QString, Account> accounts_;
  std::map<QString, std::deque<FakeResponse>> queued_;
  std::map<QString, int> counts_;
  int conflicts_ = 0;
  QString stateFile_;
};

}  // namespace zota::testing::campus
