/*
 * Writes a bus configuration to a temporary folder, runs dbus-daemon on it and puts fake
 * notification and logind services on that bus. The bus comes first: its constructor waits for the
 * daemon to print an address, and connect() then opens a connection for each fake. A fake claims
 * its well-known name when built and gives it back when destroyed; onBus_ holds whether the claim
 * succeeded.
 */
#include "testing/fake_notification_daemon.h"

#include "testing/test_programs.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QUuid>

namespace zota::testing {

namespace {
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

// A session bus without service folders: a name nobody owns stays unowned, so no notification daemon
// installed on the machine is started in the fake's place.
const char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

PrivateSessionBus::PrivateSessionBus() {
  const QString config = folder_.filePath(QStringLiteral("session.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) || file.write(kBusConfig) < 0) return;
  // Flushes the buffered text to disk, which must happen before dbus-daemon opens the file.
  file.close();
  daemon_.setProgram(testProgram(QStringLiteral("dbus-daemon")));
  // --nofork keeps the daemon a direct child of daemon_, so terminate() and kill() reach it;
  // --print-address=1 sends the address to standard output, where daemon_ reads it.
  daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
  daemon_.start();
  if (!daemon_.waitForStarted(5000)) return;
  while (daemon_.state() == QProcess::Running && !daemon_.canReadLine()) daemon_.waitForReadyRead(5000);
  // Empty if the daemon exited without printing, which leaves address_ empty too.
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
  for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() != QProcess::NotRunning) {
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) {
      daemon_.kill();
      daemon_.waitForFinished(3000);
    }
  }
}

QDBusConnection PrivateSessionBus::connect(const QString& name) {
  // Qt hands back the existing connection when a name is reused, so the UUID keeps two callers
  // that pass the same name on separate connections.
  const QString unique = name + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
  connections_.append(unique);
  return QDBusConnection::connectToBus(address_, unique);
}

FakeNotificationDaemon::FakeNotificationDaemon(PrivateSessionBus& bus, bool bodyMarkup)
    : FakeNotificationDaemon(bus.connect(QStringLiteral("fake-notification-daemon")), bodyMarkup) {}

FakeNotificationDaemon::FakeNotificationDaemon(QDBusConnection connection, bool bodyMarkup)
    : connection_(std::move(connection)), bodyMarkup_(bodyMarkup) {
  // Exported before the name is claimed, so a client that sees the name appear can call the object
  // at once.
  connection_.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals);
  joinBus();
}

FakeNotificationDaemon::~FakeNotificationDaemon() {
  leaveBus();
  connection_.unregisterObject(kPath);
}

void FakeNotificationDaemon::leaveBus() {
  if (onBus_) connection_.unregisterService(kName);
  onBus_ = false;
}

bool FakeNotificationDaemon::joinBus() {
  onBus_ = connection_.registerService(kName);
  return onBus_;
}

uint FakeNotificationDaemon::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expire_timeout) {
  notifications_.append({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
  if (onNotify) onNotify();
  // A replacement keeps its id and does not advance the counter: calls with replaces_id 0, 1, 0
  // return 1, 1, 2. It is still recorded as an entry of its own.
  return replaces_id != 0 ? replaces_id : nextId_++;
}

QStringList FakeNotificationDaemon::GetCapabilities() {
  QStringList capabilities{QStringLiteral("body")};
  if (bodyMarkup_) capabilities.append(QStringLiteral("body-markup"));
  return capabilities;
}

// The id is not checked against those handed out, and the recorded notifications stay as they are.
void FakeNotificationDaemon::CloseNotification(uint id) { emit NotificationClosed(id, 3); }

// Qt D-Bus replies with the return value first, then the reference parameters in order: name,
// vendor, version, spec_version.
QString FakeNotificationDaemon::GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
  vendor = QStringLiteral("ZOTA.QX tests");
  version = QStringLiteral("1");
  spec_version = QStringLiteral("1.2");
  return QStringLiteral("fake-notification-daemon");
}

FakeLogind::FakeLogind(PrivateSessionBus& bus) : connection_(bus.connect(QStringLiteral("fake-logind"))) {
  onBus_ = connection_.registerService(QStringLiteral("org.freedesktop.login1"));
}

FakeLogind::~FakeLogind() {
  if (onBus_) connection_.unregisterService(QStringLiteral("org.freedesktop.login1"));
}

// Broadcast without checking onBus_; logind sends true before sleep and false after waking.
void FakeLogind::prepareForSleep(bool sleeping) {
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
  signal << sleeping;
  connection_.send(signal);
}

}  // namespace zota::testing

#include "moc_fake_notification_daemon.cpp"
