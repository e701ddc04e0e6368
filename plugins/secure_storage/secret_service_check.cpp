#include "plugins/secure_storage/secret_service_check.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#endif

namespace zota::plugins {

#if defined(Q_OS_LINUX)

using Attributes = QMap<QString, QString>;

QCoro::Task<SecretEntryState> checkSecretEntry(QString service, QString key) {
  static const auto registered = qDBusRegisterMetaType<Attributes>();
  Q_UNUSED(registered);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) co_return SecretEntryState::unreachable;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  // The attributes qtkeychain files its entries under.
  call << QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}});
  QDBusPendingCallWatcher watcher(bus.asyncCall(call, 10000));
  co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
  QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
  if (reply.isError()) co_return SecretEntryState::unreachable;
  if (!reply.argumentAt<1>().isEmpty()) co_return SecretEntryState::locked;
  if (!reply.argumentAt<0>().isEmpty()) co_return SecretEntryState::present;
  co_return SecretEntryState::absent;
}

#else

QCoro::Task<SecretEntryState> checkSecretEntry(QString, QString) { co_return SecretEntryState::absent; }

#endif

}  // namespace zota::plugins
