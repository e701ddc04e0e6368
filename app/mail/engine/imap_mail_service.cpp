#include "app/mail/engine/imap_mail_service.h"

#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_failure.h"
#include "app/mail/engine/mail_utf7.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <limits>

namespace zota {

namespace {

struct RoleNames {
  MailFolder folder;
  const char* attribute;
  QStringList names;
};

const QList<RoleNames>& roleNames() {
  static const QList<RoleNames> roles = {
      {MailFolder::inbox, "\\inbox", {QStringLiteral("inbox")}},
      {MailFolder::sent, "\\sent", {QStringLiteral("sent messages"), QStringLiteral("sent"), QStringLiteral("已发送")}},
      {MailFolder::drafts, "\\drafts", {QStringLiteral("drafts"), QStringLiteral("草稿箱")}},
      {MailFolder::trash, "\\trash",
       {QStringLiteral("deleted messages"), QStringLiteral("trash"), QStringLiteral("已删除")}},
      {MailFolder::junk, "\\junk",
       {QStringLiteral("junk"), QStringLiteral("junk mail"), QStringLiteral("junk e-mail"), QStringLiteral("spam"),
        QStringLiteral("垃圾邮件")}},
  };
  return roles;
}

}  // namespace

int MailService::listenForChanges(std::function<void()> listener) {
  listeners_.insert(++nextListener_, std::move(listener));
  return nextListener_;
}

void MailService::stopListening(int id) { listeners_.remove(id); }

void MailService::announceChange() {
  const auto listeners = listeners_;
  for (const auto& listener : listeners) listener();
}

ImapMailService::ImapMailService(MailServerSettings settings, MailCacheStore* cache)
    : settings_(std::move(settings)), cache_(cache) {}

ImapMailService::~ImapMailService() = default;

QCoro::Task<void> ImapMailService::drain(std::shared_ptr<Lanes> lanes) {
  if (lanes->draining) co_return;
  lanes->draining = true;
  while (!lanes->normal.empty() || !lanes->background.empty()) {
    auto& lane = lanes->normal.empty() ? lanes->background : lanes->normal;
    std::function<QCoro::Task<void>()> item = std::move(lane.front());
    lane.pop_front();
    QCoro::Task<void> running = item();
    co_await std::move(running);
  }
  lanes->draining = false;
}

QCoro::Task<ImapClient*> ImapMailService::ensureConnected(MailCredentials credentials) {
  if (client_ && credentials_ && credentials_->sameConnectionAs(credentials) && client_->isConnected())
    co_return client_.get();
  // Expires when disconnect() is called or the service goes while this waits; then the members are not
  // touched again and the half-open client is freed with this frame.
  const std::weak_ptr<bool> open = open_;
  const auto closed = [] { return MailException(QStringLiteral("邮箱连接已关闭，请重试。")); };
  QCoro::Task<void> closing = closeConnection();
  co_await std::move(closing);
  if (open.expired()) throw closed();
  const int mine = ++generation_;
  auto fresh = std::make_unique<ImapClient>(settings_);
  QMap<MailFolder, QByteArray> roles;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> connecting = fresh->connect(credentials);
    co_await std::move(connecting);
    if (open.expired()) throw closed();
    if (generation_ != mine) throw closed();
    // The roles are read while the frame still owns the client, so a service gone meanwhile frees no client
    // that a command is running on.
    QCoro::Task<QMap<MailFolder, QByteArray>> discovering = discoverFolderRoles(*fresh);
    roles = co_await std::move(discovering);
    if (open.expired()) throw closed();
    if (generation_ != mine) throw closed();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    fresh.reset();  // its worker frees the half-open connection
    if (!open.expired() && generation_ == mine) {
      credentials_.reset();
      client_.reset();
    }
    std::rethrow_exception(failure);
  }
  client_ = std::move(fresh);
  credentials_ = credentials;
  roleMap_ = std::move(roles);
  std::weak_ptr<bool> alive = alive_;
  ImapMailService* self = this;
  client_->setEventListener([alive, self](ImapEvent event) {
    if (!alive.expired()) self->onClientEvent(event);
  });
  co_return client_.get();
}

namespace {

// "INBOX" is the one name IMAP compares in any letter case, also as the head of a prefix.
bool startsWithPrefix(const QString& name, const QString& prefix) {
  if (prefix.isEmpty()) return true;
  if (prefix.size() >= 5 && prefix.left(5).compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
    return name.left(5).compare(prefix.left(5), Qt::CaseInsensitive) == 0 && name.mid(5).startsWith(prefix.mid(5));
  return name.startsWith(prefix);
}

bool isInboxName(const QString& name) { return name.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0; }

}  // namespace

QString personalPrefixOf(const QList<ImapMailbox>& mailboxes, const std::optional<ImapNamespace>& personal) {
  if (personal) {
    QString prefix = decodeMailboxName(personal->prefix);
    if (!prefix.isEmpty() && personal->separator && !prefix.endsWith(QLatin1Char(personal->separator)))
      prefix += QLatin1Char(personal->separator);
    return prefix;
  }
  // Without NAMESPACE: a server that keeps every folder below the inbox shows it by LIST alone.
  QString below;
  for (const ImapMailbox& mailbox : mailboxes)
    if (isInboxName(mailbox.name) && mailbox.separator) below = mailbox.name + QLatin1Char(mailbox.separator);
  if (below.isEmpty()) return {};
  bool any = false;
  for (const ImapMailbox& mailbox : mailboxes) {
    if (!mailbox.selectable() || isInboxName(mailbox.name)) continue;
    if (!startsWithPrefix(mailbox.name, below)) return {};
    any = true;
  }
  return any ? below : QString();
}

QMap<MailFolder, QByteArray> folderRolesOf(const QList<ImapMailbox>& mailboxes,
                                           const std::optional<ImapNamespace>& personal) {
  const QString prefix = personalPrefixOf(mailboxes, personal);
  // Names are compared below the personal prefix; the path kept is the whole one.
  const auto nameOf = [&prefix](const ImapMailbox& mailbox) {
    const QString relative = startsWithPrefix(mailbox.name, prefix) ? mailbox.name.mid(prefix.size()) : mailbox.name;
    return relative.toLower();
  };
  QMap<MailFolder, QByteArray> roleMap;
  QList<ImapMailbox> candidates;
  for (const ImapMailbox& mailbox : mailboxes)
    if (mailbox.selectable()) candidates << mailbox;
  for (const RoleNames& role : roleNames()) {
    const QString attribute = QString::fromLatin1(role.attribute);
    const ImapMailbox* chosen = nullptr;
    for (const ImapMailbox& mailbox : candidates) {
      const bool isInbox = role.folder == MailFolder::inbox && isInboxName(mailbox.name);
      if (mailbox.flags.contains(attribute) || isInbox) {
        chosen = &mailbox;
        break;
      }
    }
    for (int i = 0; !chosen && i < candidates.size(); ++i)
      if (role.names.contains(nameOf(candidates[i]))) chosen = &candidates[i];
    if (chosen) roleMap.insert(role.folder, chosen->path);
  }
  return roleMap;
}

QCoro::Task<QMap<MailFolder, QByteArray>> ImapMailService::discoverFolderRoles(ImapClient& client) {
  QCoro::Task<std::optional<ImapNamespace>> asking = client.personalNamespace();
  const std::optional<ImapNamespace> personal = co_await std::move(asking);
  QCoro::Task<QList<ImapMailbox>> listing = client.list();
  const QList<ImapMailbox> mailboxes = co_await std::move(listing);
  co_return folderRolesOf(mailboxes, personal);
}

void ImapMailService::afterDelivery(std::function<void()> work) { afterDelivery_.push_back(std::move(work)); }

void ImapMailService::postAfterDelivery() {
  if (afterDelivery_.empty()) return;
  auto due = std::make_shared<std::vector<std::function<void()>>>(std::move(afterDelivery_));
  afterDelivery_.clear();
  auto* app = QCoreApplication::instance();
  if (!app) {
    for (auto& work : *due) work();
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [due] {
        for (auto& work : *due) work();
      },
      Qt::QueuedConnection);
}

void ImapMailService::forgetMemos() {
  rawMessageMemo_.clear();
  textCompleteSet_.clear();
  pendingInlineImages_.clear();
}

QCoro::Task<void> ImapMailService::adoptFolderValidity(MailFolder folder, std::optional<quint32> uidValidity) {
  if (cache_ && credentials_) {
    const QString account = credentials_->address;
    const std::optional<qint64> validity = uidValidity ? std::optional<qint64>(*uidValidity) : std::nullopt;
    // Not awaited: the cache's chain keeps every later cache operation behind the reset.
    QCoro::Task<void> resetting = cache_->resetFolderIfValidityChanged(account, folder, validity);
    Q_UNUSED(resetting);
  }
  for (auto it = rawMessageMemo_.begin(); it != rawMessageMemo_.end();) {
    if (it.key().folder == folder && it.key().uidValidity != uidValidity)
      it = rawMessageMemo_.erase(it);
    else
      ++it;
  }
  co_return;
}

QCoro::Task<void> ImapMailService::closeConnection() {
  ++generation_;
  forgetMemos();
  credentials_.reset();
  std::unique_ptr<ImapClient> old = std::move(client_);
  if (old) {
    old->setEventListener({});
    QCoro::Task<void> closing = old->disconnect();
    co_await std::move(closing);
  }
}

void ImapMailService::resetConnection() {
  ++generation_;
  forgetMemos();
  credentials_.reset();
  // Destroying the client wakes its worker, which logs out and frees the connection by itself.
  client_.reset();
}

QCoro::Task<void> ImapMailService::connectOnly(MailCredentials credentials) {
  ImapMailService* self = this;
  std::function<QCoro::Task<void>()> operation = [self, credentials]() -> QCoro::Task<void> {
    return [](ImapMailService* service, MailCredentials given) -> QCoro::Task<void> {
      std::exception_ptr failure;
      try {
        QCoro::Task<ImapClient*> connecting = service->ensureConnected(given);
        co_await std::move(connecting);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) std::rethrow_exception(service->toMailException(failure));
    }(self, credentials);
  };
  QCoro::Task<void> queued = runSerialized<void>(std::move(operation));
  co_await std::move(queued);
}

QCoro::Task<bool> ImapMailService::pauseWatch() {
  if (!inboxWatchActive_ || !client_ || !client_->isPolling()) co_return false;
  QCoro::Task<void> stopping = client_->stopPolling();
  co_await std::move(stopping);
  co_return true;
}

QCoro::Task<void> ImapMailService::resumeWatch() {
  if (!inboxWatchActive_ || !client_ || !client_->isConnected() || client_->isPolling()) co_return;
  try {
    // Polling reselects the inbox when the operation left another mailbox selected.
    QCoro::Task<void> starting = client_->startPolling(inboxPath());
    co_await std::move(starting);
  } catch (...) {
  }
}

QByteArray ImapMailService::inboxPath() const { return roleMap_.value(MailFolder::inbox, QByteArray("INBOX")); }

void ImapMailService::onClientEvent(ImapEvent event) {
  Q_UNUSED(event);  // a new message and a drop both ask the listeners for a fresh look
  announceChange();
}

QCoro::Task<void> ImapMailService::startInboxWatch(MailCredentials credentials) {
  inboxWatchActive_ = true;
  ImapMailService* self = this;
  std::function<QCoro::Task<void>()> operation = [self, credentials]() -> QCoro::Task<void> {
    return [](ImapMailService* service, MailCredentials given) -> QCoro::Task<void> {
      std::exception_ptr failure;
      try {
        QCoro::Task<ImapClient*> connecting = service->ensureConnected(given);
        ImapClient* client = co_await std::move(connecting);
        if (!client->isPolling()) {
          QCoro::Task<void> starting = client->startPolling(service->inboxPath());
          co_await std::move(starting);
        }
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        service->inboxWatchActive_ = false;
        std::rethrow_exception(service->toMailException(failure));
      }
    }(self, credentials);
  };
  QCoro::Task<void> queued = runSerialized<void>(std::move(operation));
  co_await std::move(queued);
}

QCoro::Task<void> ImapMailService::stopInboxWatch() {
  inboxWatchActive_ = false;
  ImapMailService* self = this;
  std::function<QCoro::Task<void>()> operation = [self]() -> QCoro::Task<void> {
    return [](ImapMailService* service) -> QCoro::Task<void> {
      if (service->client_) {
        QCoro::Task<void> stopping = service->client_->stopPolling();
        co_await std::move(stopping);
      }
    }(self);
  };
  QCoro::Task<void> queued = runSerialized<void>(std::move(operation));
  co_await std::move(queued);
}

QCoro::Task<void> ImapMailService::disconnect() {
  inboxWatchActive_ = false;
  // An operation waiting for its connection ends now (see ensureConnected); the work queued behind it runs.
  open_ = std::make_shared<bool>(true);
  ImapMailService* self = this;
  std::function<QCoro::Task<void>()> operation = [self]() -> QCoro::Task<void> {
    return [](ImapMailService* service) -> QCoro::Task<void> {
      QCoro::Task<void> closing = service->closeConnection();
      co_await std::move(closing);
    }(self);
  };
  QCoro::Task<void> queued = runSerialized<void>(std::move(operation));
  co_await std::move(queued);
}

QString ImapMailService::mailboxPathFor(MailFolder folder) const {
  if (const auto found = roleMap_.constFind(folder); found != roleMap_.constEnd()) return QString::fromUtf8(*found);
  const std::optional<QString> fallback = defaultMailboxPath(folder);
  if (!fallback) throw MailException(QStringLiteral("学校邮箱未提供可用的垃圾邮件箱。"));
  return *fallback;
}

void ImapMailService::checkFolderIdentity(std::optional<quint32> current, std::optional<quint32> expected,
                                          MailFolder folder, bool requireIdentity) {
  if (!expected) {
    if (requireIdentity) throw MailException(mailFolderLabel(folder) + QStringLiteral("身份不可用，请刷新后重试。"));
    return;
  }
  if (current == expected) return;
  throw MailException(mailFolderLabel(folder) + QStringLiteral("已更新，请刷新后重试。"));
}

std::optional<quint32> ImapMailService::expectedValidity(std::optional<qint64> value) {
  if (!value) return std::nullopt;
  if (*value <= 0 || *value > std::numeric_limits<quint32>::max()) return quint32(0);
  return quint32(*value);
}

std::exception_ptr ImapMailService::toMailException(std::exception_ptr failure) {
  ClassifiedMailFailure classified = classifyMailFailure(std::move(failure));
  if (classified.dropsConnection) resetConnection();
  return classified.error;
}

QCoro::Task<void> verifyMailCredentials(MailCredentials credentials, MailServerSettings settings) {
  auto service = std::make_unique<ImapMailService>(std::move(settings));
  std::exception_ptr failure;
  try {
    QCoro::Task<void> connecting = service->connectOnly(credentials);
    co_await std::move(connecting);
  } catch (...) {
    failure = std::current_exception();
  }
  QCoro::Task<void> closing = service->disconnect();
  co_await std::move(closing);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zota
