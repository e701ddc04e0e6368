#include "app/mail/changes/mail_message_changes.h"

#include "app/mail/changes/mail_server_commands.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_client_errors.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/reading/fetched_message.h"

#include <limits>

namespace zota {

namespace {

const QString kSeen = QStringLiteral("\\Seen");
const QString kFlagged = QStringLiteral("\\Flagged");
const QString kDraft = QStringLiteral("\\Draft");

bool isServerUid(qint64 uid) { return uid > 0 && uid <= std::numeric_limits<quint32>::max(); }

QList<quint32> serverUids(const QList<qint64>& uids) {
  QList<quint32> valid;
  for (qint64 uid : uids)
    if (isServerUid(uid)) valid << quint32(uid);
  return valid;
}

QList<quint32> serverUids(const QList<MailMessageKey>& keys) {
  QList<qint64> uids;
  for (const MailMessageKey& key : keys) uids << key.uid;
  return serverUids(uids);
}

QList<MailMessageKey> keysOf(MailFolder folder, const QList<quint32>& uids, std::optional<quint32> validity) {
  QList<MailMessageKey> keys;
  for (quint32 uid : uids) keys << MailMessageKey{folder, qint64(uid), qint64(*validity)};
  return keys;
}

void setLocalFlag(FetchedMessage& message, const QString& flag, bool value) {
  const bool present = message.flags.contains(flag, Qt::CaseInsensitive);
  if (value && !present) message.flags << flag;
  if (!value) message.flags.removeIf([&flag](const QString& f) { return f.compare(flag, Qt::CaseInsensitive) == 0; });
}

void forgetInMemo(ImapMailService& service, MailFolder folder, std::optional<quint32> validity,
                  const QList<quint32>& uids) {
  for (quint32 uid : uids) service.rawMessageMemo().remove(MailMemoKey{folder, validity, uid});
}

QCoro::Task<void> forgetInCache(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys) {
  if (!service.cache() || keys.isEmpty()) co_return;
  QCoro::Task<void> deleting = service.cache()->deleteCachedMessages(credentials.address, keys);
  co_await std::move(deleting);
}

QCoro::Task<ImapSelection> selectChecked(ImapMailService& service, ImapClient& client, MailFolder folder,
                                         std::optional<qint64> expected) {
  QCoro::Task<ImapSelection> selecting = client.select(service.mailboxPathFor(folder).toUtf8());
  ImapSelection selection = co_await std::move(selecting);
  ImapMailService::checkFolderIdentity(selection.uidValidity, ImapMailService::expectedValidity(expected), folder, true);
  co_return selection;
}

QCoro::Task<void> storeJob(ImapMailService* service, MailCredentials credentials, QList<MailMessageKey> keys,
                           QString flag, bool value) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  const QList<QPair<QString, QList<MailMessageKey>>> groups = groupMessageKeysByFolder(keys);
  for (const auto& group : groups) {
    const MailMessageKey first = group.second.first();
    QCoro::Task<ImapSelection> selecting = selectChecked(*service, *client, first.folder, first.uidValidity);
    const ImapSelection selection = co_await std::move(selecting);
    const bool permanent = !selection.permanentFlags || selection.permanentFlags->isEmpty() ||
                           selection.permanentFlags->contains(flag, Qt::CaseInsensitive);
    if (selection.readOnly || !permanent) throw MailException(kFlagNotAllowed);
    const QList<quint32> uids = serverUids(group.second);
    if (!uids.isEmpty()) {
      QCoro::Task<void> storing =
          client->storeFlags(ImapSet::of(uids), value ? ImapFlagChange::add : ImapFlagChange::remove, {flag});
      co_await std::move(storing);
    }
    const std::optional<quint32> validity = ImapMailService::expectedValidity(first.uidValidity);
    for (const MailMessageKey& key : group.second) {
      if (!isServerUid(key.uid)) continue;
      if (auto found = service->rawMessageMemo().find(MailMemoKey{key.folder, validity, quint32(key.uid)});
          found != service->rawMessageMemo().end() && *found)
        setLocalFlag(**found, flag, value);
      if (!service->cache()) continue;
      const bool seenFlag = flag.compare(kSeen, Qt::CaseInsensitive) == 0;
      QCoro::Task<void> updating =
          service->cache()->updateCachedFlags(credentials.address, {key}, seenFlag ? std::optional<bool>(value) : std::nullopt,
                                              seenFlag ? std::nullopt : std::optional<bool>(value));
      co_await std::move(updating);
    }
  }
}

QCoro::Task<void> markSeenJob(ImapMailService* service, MailCredentials credentials,
                              std::optional<qint64> expectedValidity, MailFolder folder, QList<qint64> given) {
  const QList<quint32> uids = serverUids(given);
  if (uids.isEmpty()) co_return;
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  QCoro::Task<ImapSelection> selecting = selectChecked(*service, *client, folder, expectedValidity);
  const ImapSelection selection = co_await std::move(selecting);
  QCoro::Task<void> storing = client->storeFlags(ImapSet::of(uids), ImapFlagChange::add, {kSeen});
  co_await std::move(storing);
  if (service->cache() && selection.uidValidity) {
    QCoro::Task<void> updating = service->cache()->updateCachedFlags(
        credentials.address, keysOf(folder, uids, selection.uidValidity), true, std::nullopt);
    co_await std::move(updating);
  }
  for (quint32 uid : uids)
    if (auto found = service->rawMessageMemo().find(MailMemoKey{folder, selection.uidValidity, uid});
        found != service->rawMessageMemo().end() && *found)
      setLocalFlag(**found, kSeen, true);
}

QCoro::Task<void> moveJob(ImapMailService* service, MailCredentials credentials, QList<MailMessageKey> keys,
                          MailFolder destination) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  MailServerCommands commands(*client);
  const QList<QPair<QString, QList<MailMessageKey>>> groups = groupMessageKeysByFolder(keys);
  for (const auto& group : groups) {
    const MailMessageKey first = group.second.first();
    if (first.folder == destination) continue;
    QCoro::Task<ImapSelection> selecting = selectChecked(*service, *client, first.folder, first.uidValidity);
    co_await std::move(selecting);
    const QByteArray target = service->mailboxPathFor(destination).toUtf8();
    const QList<quint32> uids = serverUids(group.second);
    QCoro::Task<void> moving = commands.moveByUid(uids, target);
    co_await std::move(moving);
    QCoro::Task<void> forgetting = forgetInCache(*service, credentials, group.second);
    co_await std::move(forgetting);
    forgetInMemo(*service, first.folder, ImapMailService::expectedValidity(first.uidValidity), uids);
  }
}

QCoro::Task<void> deleteJob(ImapMailService* service, MailCredentials credentials,
                            std::optional<qint64> expectedValidity, MailFolder folder, QList<quint32> uids) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  QCoro::Task<ImapSelection> selecting = selectChecked(*service, *client, folder, expectedValidity);
  const ImapSelection selection = co_await std::move(selecting);
  MailServerCommands commands(*client);
  if (folder == MailFolder::trash) {
    QCoro::Task<void> deleting = commands.deletePermanently(uids);
    co_await std::move(deleting);
  } else {
    QCoro::Task<void> moving = commands.moveByUid(uids, service->mailboxPathFor(MailFolder::trash).toUtf8());
    co_await std::move(moving);
  }
  if (selection.uidValidity) {
    QCoro::Task<void> forgetting = forgetInCache(*service, credentials, keysOf(folder, uids, selection.uidValidity));
    co_await std::move(forgetting);
    forgetInMemo(*service, folder, selection.uidValidity, uids);
  }
}

using Destinations = QList<QPair<MailFolder, QList<quint32>>>;

void addDestination(Destinations& destinations, MailFolder folder, quint32 uid) {
  for (auto& entry : destinations)
    if (entry.first == folder) {
      entry.second << uid;
      return;
    }
  destinations.append({folder, {uid}});
}

QCoro::Task<void> restoreJob(ImapMailService* service, MailCredentials credentials,
                             std::optional<qint64> expectedValidity, QList<quint32> uids, QString account) {
  QCoro::Task<ImapClient*> connecting = service->ensureConnected(credentials);
  ImapClient* client = co_await std::move(connecting);
  QCoro::Task<ImapSelection> selecting = selectChecked(*service, *client, MailFolder::trash, expectedValidity);
  const ImapSelection selection = co_await std::move(selecting);
  ImapFetchItems items;
  items.flags = true;
  items.envelope = true;
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client->fetch(ImapSet::of(uids), items);
  const QList<ImapFetchedMessage> found = co_await std::move(fetching);

  Destinations destinations;  // in order of first appearance
  QSet<quint32> foundUids;
  for (const ImapFetchedMessage& message : found) {
    if (!message.uid) continue;
    foundUids.insert(*message.uid);
    addDestination(destinations, restoreDestinationOf(message, account), *message.uid);
  }
  for (quint32 uid : uids)
    if (!foundUids.contains(uid)) addDestination(destinations, MailFolder::inbox, uid);

  MailServerCommands commands(*client);
  for (const auto& entry : destinations) {
    // The folder this server has for the role; the usual name only where it showed none.
    const QByteArray path = service->mailboxPathFor(entry.first).toUtf8();
    bool missing = false;
    try {
      QCoro::Task<void> moving = commands.moveByUid(entry.second, path);
      co_await std::move(moving);
    } catch (const MailCommandError& refused) {
      missing = refused.text().contains(QLatin1String("[TRYCREATE]")) || !service->roleMap().contains(entry.first);
      if (!missing) throw;
    }
    if (missing) throw MailException(restoreFolderMissingText(entry.first));
    // Group by group: a later refusal leaves what already moved out of the trash forgotten there.
    if (selection.uidValidity) {
      QCoro::Task<void> forgetting =
          forgetInCache(*service, credentials, keysOf(MailFolder::trash, entry.second, selection.uidValidity));
      co_await std::move(forgetting);
      forgetInMemo(*service, MailFolder::trash, selection.uidValidity, entry.second);
    }
  }
}

QCoro::Task<void> nothingToDo() { co_return; }

QCoro::Task<void> queued(ImapMailService& service, std::function<QCoro::Task<void>()> operation) {
  return service.runSerialized<void>(std::move(operation));
}

}  // namespace

MailFolder restoreDestinationOf(const ImapFetchedMessage& message, const QString& accountAddress) {
  if (message.flags && message.flags->contains(kDraft, Qt::CaseInsensitive)) return MailFolder::drafts;
  const QString own = accountAddress.toLower();
  if (message.envelope)
    for (const ImapAddress& from : message.envelope->from)
      if (QString::fromUtf8(from.mailbox + '@' + from.host).toLower() == own) return MailFolder::sent;
  return MailFolder::inbox;
}

QString restoreFolderMissingText(MailFolder folder) {
  return QStringLiteral("无法恢复：学校邮箱中没有“") + mailFolderLabel(folder) + QStringLiteral("”文件夹。");
}

QCoro::Task<void> storeMessagesFlag(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys,
                                    QString flag, bool value) {
  ImapMailService* self = &service;
  return queued(service, [self, credentials, keys, flag, value] {
    return classifiedMailTask<void>(self, storeJob(self, credentials, keys, flag, value));
  });
}

QCoro::Task<void> setMessagesSeen(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys,
                                  bool seen) {
  return storeMessagesFlag(service, std::move(credentials), std::move(keys), kSeen, seen);
}

QCoro::Task<void> setMessagesFlagged(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys,
                                     bool flagged) {
  return storeMessagesFlag(service, std::move(credentials), std::move(keys), kFlagged, flagged);
}

QCoro::Task<void> markMessagesSeen(ImapMailService& service, MailCredentials credentials,
                                   std::optional<qint64> expectedValidity, MailFolder folder, QList<qint64> uids) {
  ImapMailService* self = &service;
  return queued(service, [self, credentials, expectedValidity, folder, uids] {
    return classifiedMailTask<void>(self, markSeenJob(self, credentials, expectedValidity, folder, uids));
  });
}

QCoro::Task<void> moveMessages(ImapMailService& service, MailCredentials credentials, QList<MailMessageKey> keys,
                               MailFolder destination) {
  ImapMailService* self = &service;
  return queued(service, [self, credentials, keys, destination] {
    return classifiedMailTask<void>(self, moveJob(self, credentials, keys, destination));
  });
}

QCoro::Task<void> deleteMessagesInFolder(ImapMailService& service, MailCredentials credentials,
                                         std::optional<qint64> expectedValidity, MailFolder folder, QList<qint64> uids) {
  const QList<quint32> valid = serverUids(uids);
  if (valid.isEmpty()) return nothingToDo();
  ImapMailService* self = &service;
  return queued(service, [self, credentials, expectedValidity, folder, valid] {
    return classifiedMailTask<void>(self, deleteJob(self, credentials, expectedValidity, folder, valid));
  });
}

QCoro::Task<void> restoreFromTrash(ImapMailService& service, MailCredentials credentials,
                                   std::optional<qint64> expectedTrashValidity, QList<qint64> uids,
                                   QString accountAddress) {
  const QList<quint32> valid = distinctUids(serverUids(uids));
  if (valid.isEmpty()) return nothingToDo();
  ImapMailService* self = &service;
  return queued(service, [self, credentials, expectedTrashValidity, valid, accountAddress] {
    return classifiedMailTask<void>(self, restoreJob(self, credentials, expectedTrashValidity, valid, accountAddress));
  });
}

}  // namespace zota
