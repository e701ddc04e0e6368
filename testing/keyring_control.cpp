#include "testing/keyring_control.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

struct SecretValue {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SecretValue& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretValue& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

}  // namespace

Q_DECLARE_METATYPE(SecretValue)

namespace {

QDBusMessage secretCall(const QString& path, const QString& interface, const QString& method) {
  return QDBusMessage::createMethodCall("org.freedesktop.secrets", path, interface, method);
}

QString defaultCollection() {
  QDBusMessage readAlias = secretCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias");
  readAlias << QStringLiteral("default");
  QDBusReply<QDBusObjectPath> collection = QDBusConnection::sessionBus().call(readAlias);
  return collection.isValid() ? collection.value().path() : QString();
}

}  // namespace

namespace zota::testing {

QString lockDefaultKeyring() {
  const QString collection = defaultCollection();
  if (collection.isEmpty()) return QStringLiteral("error no default collection");
  QDBusMessage lock = secretCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock");
  lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
  QDBusMessage reply = QDBusConnection::sessionBus().call(lock);
  return reply.type() == QDBusMessage::ErrorMessage ? "error " + reply.errorMessage() : QStringLiteral("ok");
}

// gnome-keyring's own unlock with the password, as the login manager does it: no prompt needed.
QString unlockDefaultKeyring(const QString& password) {
  static const QMetaType registered = qDBusRegisterMetaType<SecretValue>();
  Q_UNUSED(registered);
  const QString collection = defaultCollection();
  if (collection.isEmpty()) return QStringLiteral("error no default collection");
  auto bus = QDBusConnection::sessionBus();
  QDBusMessage open = secretCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession");
  open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
  QDBusMessage opened = bus.call(open);
  if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() != 2) {
    return "error " + opened.errorMessage();
  }
  const auto session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
  QDBusMessage unlock = secretCall("/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                   "UnlockWithMasterPassword");
  unlock << QVariant::fromValue(QDBusObjectPath(collection))
         << QVariant::fromValue(SecretValue{session, {}, password.toUtf8(), QStringLiteral("text/plain")});
  QDBusMessage reply = bus.call(unlock);
  return reply.type() == QDBusMessage::ErrorMessage ? "error " + reply.errorMessage() : QStringLiteral("ok");
}

}  // namespace zota::testing
