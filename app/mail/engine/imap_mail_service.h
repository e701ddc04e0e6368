// MailService: the one road from the app to the school mail box. ImapMailService is it over IMAP: one
// verified connection per service (on a worker of its own, see ImapClient), two serial lanes on which every
// server operation runs, the folder roles of the connection, the folder identity check and the failure
// texts. Every owner makes its own service and calls disconnect() when done; services share only the
// mail cache.
#pragma once

#include "app/base/async_latch.h"
#include "app/mail/access/mail_credentials.h"
#include "app/mail/access/mail_exception.h"
#include "app/mail/access/mail_folder.h"
#include "app/mail/engine/imap_client.h"
#include "app/mail/engine/mail_server_settings.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QSet>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace zota {

class MailCacheStore;

// Whether what a read loaded is written to the cache. The screens' reads are, so the same page or mail shows
// at once next time. The assistant's scans over many pages or bodies are not: every write is durable, and
// the scan's next read of the cache would wait behind it (tens of milliseconds each).
enum class MailCacheWriting { store, skip };

// The reader's own form of a fetched message (its headers, structure and the parts fetched so far).
struct FetchedMessage;

// A message under the folder identity it was read with; the validity may be absent, keys compare whole.
struct MailMemoKey {
  MailFolder folder = MailFolder::inbox;
  std::optional<quint32> uidValidity;
  quint32 uid = 0;
  friend bool operator==(const MailMemoKey&, const MailMemoKey&) = default;
};
inline size_t qHash(const MailMemoKey& key, size_t seed = 0) {
  return qHashMulti(seed, int(key.folder), key.uidValidity.has_value(), key.uidValidity.value_or(0), key.uid);
}

class MailService {
 public:
  virtual ~MailService() = default;
  // Connects and logs in (a failure arrives as MailException).
  virtual QCoro::Task<void> connectOnly(MailCredentials credentials) = 0;
  // Closes the connection behind the work already queued.
  virtual QCoro::Task<void> disconnect() = 0;
  // Watches the inbox for new messages (see the change stream) until stopped or disconnected.
  virtual QCoro::Task<void> startInboxWatch(MailCredentials credentials) = 0;
  virtual QCoro::Task<void> stopInboxWatch() = 0;
  virtual QString mailboxPathFor(MailFolder folder) const = 0;

  // The change stream: a new message arrived, or the connection was re-established and needs a fresh
  // look. Listeners are called on the UI thread; the id removes one.
  int listenForChanges(std::function<void()> listener);
  void stopListening(int id);

 protected:
  void announceChange();

 private:
  QMap<int, std::function<void()>> listeners_;
  int nextListener_ = 0;
};

class ImapMailService : public MailService {
 public:
  explicit ImapMailService(MailServerSettings settings = {}, MailCacheStore* cache = nullptr);
  ~ImapMailService() override;

  // One operation at a time: the normal lane first, the background lane (previews, inline images) only
  // when the normal lane is empty. Nothing is cancelled (only a connection being made ends on disconnect);
  // an error ends only its own operation. While the inbox watch runs, each operation pauses it and resumes
  // it afterwards (also after a failure), on the inbox again when the operation selected another mailbox.
  template <typename T>
  QCoro::Task<T> runSerialized(std::function<QCoro::Task<T>()> operation, bool background = false);

  // Inside a queued operation only: the connected client for these credentials, reused while connected.
  // A connection still being made when disconnect() is called or the service goes ends with "邮箱连接已关闭".
  QCoro::Task<ImapClient*> ensureConnected(MailCredentials credentials);
  // Expires when disconnect() is called or the service goes: work spanning several operations stops there.
  std::weak_ptr<const bool> openToken() const { return open_; }
  // Expires when the service goes.
  std::weak_ptr<const bool> lifetime() const { return alive_; }
  // Inside a queued operation only: `work` runs once the operation's result has reached its caller and the
  // caller's next step is done, for what should not delay that result. It runs however the operation ends.
  void afterDelivery(std::function<void()> work);
  QCoro::Task<void> closeConnection();
  void resetConnection();

  QCoro::Task<void> connectOnly(MailCredentials credentials) override;
  // Ends the inbox watch, then closes behind the work already queued.
  QCoro::Task<void> disconnect() override;

  // The inbox watch: connects, selects the inbox and polls it; a new message or a connection dropped while
  // polling adds one change event. A failure (as MailException) ends the watch again.
  QCoro::Task<void> startInboxWatch(MailCredentials credentials) override;
  QCoro::Task<void> stopInboxWatch() override;
  bool inboxWatchActive() const { return inboxWatchActive_; }

  QString mailboxPathFor(MailFolder folder) const override;
  // Nothing, or the folder's "已更新" / "身份不可用" MailException.
  static void checkFolderIdentity(std::optional<quint32> current, std::optional<quint32> expected, MailFolder folder,
                                  bool requireIdentity = false);
  // A caller's validity in the server's 32-bit form; one outside that range becomes 0, which no folder has,
  // so the identity check refuses it.
  static std::optional<quint32> expectedValidity(std::optional<qint64> value);
  // The failure as the MailException it shows; drops the connection after connection failures.
  std::exception_ptr toMailException(std::exception_ptr failure);

  // Called after each selection: the cache forgets the folder's pages when its validity changed (with
  // stored credentials only), and the memo drops the folder's messages of any other validity.
  QCoro::Task<void> adoptFolderValidity(MailFolder folder, std::optional<quint32> uidValidity);

  // What jobs of this connection already fetched; emptied whenever the connection is closed or reset.
  // Only queued operations touch them.
  QHash<MailMemoKey, std::shared_ptr<FetchedMessage>>& rawMessageMemo() { return rawMessageMemo_; }
  QSet<MailMemoKey>& textCompleteSet() { return textCompleteSet_; }
  QSet<MailMemoKey>& pendingInlineImages() { return pendingInlineImages_; }

  MailCacheStore* cache() const { return cache_; }
  const MailServerSettings& settings() const { return settings_; }
  int generation() const { return generation_; }
  const QMap<MailFolder, QByteArray>& roleMap() const { return roleMap_; }
  const ImapClient* client() const { return client_.get(); }

  // A companion made on first use that lives as long as the service (the folder queries and their memo);
  // make builds it from the service.
  template <typename T>
  T& companion(const std::function<std::shared_ptr<T>(ImapMailService&)>& make) {
    std::shared_ptr<void>& slot = companions_[std::type_index(typeid(T))];
    if (!slot) slot = make(*this);
    return *static_cast<T*>(slot.get());
  }

 private:
  struct Lanes {
    std::deque<std::function<QCoro::Task<void>()>> normal;
    std::deque<std::function<QCoro::Task<void>()>> background;
    bool draining = false;
  };
  template <typename T>
  struct Slot {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    detail::AsyncLatch done;
  };
  template <typename T>
  static QCoro::Task<void> runItem(std::weak_ptr<bool> alive, ImapMailService* self,
                                   std::function<QCoro::Task<T>()> operation, std::shared_ptr<Slot<T>> slot);
  // Around each operation: true when it stopped the watch's polling.
  QCoro::Task<bool> pauseWatch();
  QCoro::Task<void> resumeWatch();
  QByteArray inboxPath() const;
  void onClientEvent(ImapEvent event);
  static QCoro::Task<void> drain(std::shared_ptr<Lanes> lanes);
  static QCoro::Task<QMap<MailFolder, QByteArray>> discoverFolderRoles(ImapClient& client);
  void forgetMemos();
  void postAfterDelivery();

  MailServerSettings settings_;
  MailCacheStore* cache_;
  std::shared_ptr<Lanes> lanes_ = std::make_shared<Lanes>();
  std::unique_ptr<ImapClient> client_;
  std::optional<MailCredentials> credentials_;
  QMap<MailFolder, QByteArray> roleMap_;
  int generation_ = 0;
  bool inboxWatchActive_ = false;
  QHash<MailMemoKey, std::shared_ptr<FetchedMessage>> rawMessageMemo_;
  std::vector<std::function<void()>> afterDelivery_;
  QSet<MailMemoKey> textCompleteSet_;
  QSet<MailMemoKey> pendingInlineImages_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> companions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Replaced by each disconnect(): what was waiting for a connection when it was called sees it expire.
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
};

// The personal namespace's prefix, decoded, ending in its separator ("INBOX."), or empty: NAMESPACE's
// when the server gave one, else "INBOX" and its separator when LIST shows every other folder below it.
QString personalPrefixOf(const QList<ImapMailbox>& mailboxes, const std::optional<ImapNamespace>& personal);
// The mailbox path of each role found: a selectable mailbox with the role's special-use attribute, else the
// first whose name below the personal prefix is one of the role's names (any letter case).
QMap<MailFolder, QByteArray> folderRolesOf(const QList<ImapMailbox>& mailboxes,
                                           const std::optional<ImapNamespace>& personal);

// Checks a password by a throw-away connection; the MailException of a failed login reaches the caller.
QCoro::Task<void> verifyMailCredentials(MailCredentials credentials, MailServerSettings settings = {});

template <typename T>
QCoro::Task<void> ImapMailService::runItem(std::weak_ptr<bool> alive, ImapMailService* self,
                                           std::function<QCoro::Task<T>()> operation, std::shared_ptr<Slot<T>> slot) {
  bool paused = false;
  try {
    if (alive.expired()) throw StateError(QStringLiteral("mail service closed"));
    QCoro::Task<bool> pausing = self->pauseWatch();
    paused = co_await std::move(pausing);
    if constexpr (std::is_void_v<T>) {
      QCoro::Task<void> running = operation();
      co_await std::move(running);
      slot->value.emplace(true);
    } else {
      QCoro::Task<T> running = operation();
      T value = co_await std::move(running);
      slot->value.emplace(std::move(value));
    }
  } catch (...) {
    slot->error = std::current_exception();
  }
  if (paused && !alive.expired()) {
    QCoro::Task<void> resuming = self->resumeWatch();
    co_await std::move(resuming);
  }
  slot->done.open();
  // Posted after the caller's resumption, which the latch has just posted.
  if (!alive.expired()) self->postAfterDelivery();
}

template <typename T>
QCoro::Task<T> ImapMailService::runSerialized(std::function<QCoro::Task<T>()> operation, bool background) {
  auto slot = std::make_shared<Slot<T>>();
  std::weak_ptr<bool> alive = alive_;
  ImapMailService* self = this;
  std::function<QCoro::Task<void>()> item = [alive, self, operation, slot] {
    return runItem<T>(alive, self, operation, slot);
  };
  (background ? lanes_->background : lanes_->normal).push_back(std::move(item));
  QCoro::Task<void> draining = drain(lanes_);
  Q_UNUSED(draining);
  co_await slot->done.wait();
  if (slot->error) std::rethrow_exception(slot->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*slot->value);
}

// Runs a job's body and leaves through the service's classification of its failure.
template <typename T>
QCoro::Task<T> classifiedMailTask(ImapMailService* service, QCoro::Task<T> running) {
  // A service gone while the body waited is not asked (its body has ended on the closed-connection text).
  const std::weak_ptr<const bool> alive = service->lifetime();
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(running);
      result.emplace(true);
    } else {
      T value = co_await std::move(running);
      result.emplace(std::move(value));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(alive.expired() ? failure : service->toMailException(failure));
  if constexpr (!std::is_void_v<T>) {
    T value = std::move(*result);
    co_return value;
  }
}

}  // namespace zota
