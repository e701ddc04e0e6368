// A notification daemon for tests: a private D-Bus session bus (its own dbus-daemon, stopped with the
// object) and a small server that owns org.freedesktop.Notifications on it, speaks the real interface and
// records every Notify. Tests connect the code under test to the bus by its address, so every call is a
// real D-Bus call. The server can leave the bus and come back, like a desktop whose daemon restarts.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace zota::testing {

// A dbus-daemon of the test's own. address() is empty when it could not start (the test fails).
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const QString& address() const { return address_; }
  // A new connection to the bus under a name of the caller's choice; disconnected with the bus.
  QDBusConnection connect(const QString& name);

 private:
  QTemporaryDir folder_;
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

struct RecordedNotification {
  QString applicationName;
  uint replacesId = 0;
  QString icon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int expireTimeout = 0;
};

class FakeNotificationDaemon : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // Connects to the bus and takes the name; bodyMarkup: whether it announces the "body-markup" capability.
  explicit FakeNotificationDaemon(PrivateSessionBus& bus, bool bodyMarkup = false);
  // On a bus of the caller's (the session bus of a test environment), over a connection of its own.
  explicit FakeNotificationDaemon(QDBusConnection connection, bool bodyMarkup = false);
  ~FakeNotificationDaemon() override;

  bool isOnBus() const { return onBus_; }
  // Gives the name up (the desktop has no daemon) or takes it again.
  void leaveBus();
  bool joinBus();

  const QList<RecordedNotification>& notifications() const { return notifications_; }
  // Runs as a Notify is recorded, before it is answered (a crash test kills the caller there).
  std::function<void()> onNotify;

 public slots:
  Q_SCRIPTABLE uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                           const QString& body, const QStringList& actions, const QVariantMap& hints,
                           int expire_timeout);
  Q_SCRIPTABLE QStringList GetCapabilities();
  Q_SCRIPTABLE void CloseNotification(uint id);
  Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);

 signals:
  Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);

 private:
  QDBusConnection connection_;
  bool bodyMarkup_;
  bool onBus_ = false;
  uint nextId_ = 1;
  QList<RecordedNotification> notifications_;
};

// logind as the desktop's sleep and wake reach a program: owns org.freedesktop.login1 on the bus and
// sends the Manager's PrepareForSleep signal.
class FakeLogind {
 public:
  explicit FakeLogind(PrivateSessionBus& bus);
  ~FakeLogind();
  bool isOnBus() const { return onBus_; }
  void prepareForSleep(bool sleeping);

 private:
  QDBusConnection connection_;
  bool onBus_ = false;
};

}  // namespace zota::testing
