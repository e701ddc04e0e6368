// SchoolSessionController: the school session that the root view hands to the shell and every tab page.
// It notifies on every change of the session.
//
// This build holds only what the shell needs of it: the signed-in state and the user id, the one-time
// restore of the stored login, and the device heartbeat. Sign-in itself, the stored credentials and the
// heartbeat client arrive with the accounts subsystem; until then a session is signed out and its
// restore and heartbeat complete at once. Subclasses (tests, and the accounts subsystem) report a
// session through setSession(). UI thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace zota {

class SchoolSessionController : public QObject {
  Q_OBJECT

 public:
  explicit SchoolSessionController(QObject* parent = nullptr);
  ~SchoolSessionController() override;

  // True when the controller holds a signed-in account record.
  bool isSignedIn() const { return signedIn_; }
  const QString& userId() const { return userId_; }
  // The user id trimmed and lower-cased while signed in; none when signed out or empty.
  std::optional<QString> currentAccount() const;
  bool isDisposed() const { return disposed_; }

  // Signs in again with the stored credentials once, when no login is held and none runs. Never raises:
  // failures are the session's own message.
  virtual QCoro::Task<void> restoreLoginFromStoredCredentials();
  // One activity heartbeat when a user id and a login are held; failures are swallowed.
  virtual QCoro::Task<void> sendDeviceHeartbeat();

  void dispose();

 signals:
  void changed();

 protected:
  // Stores the session and notifies when it changed.
  void setSession(bool signedIn, QString userId);

 private:
  bool signedIn_ = false;
  QString userId_;
  bool disposed_ = false;
};

}  // namespace zota
