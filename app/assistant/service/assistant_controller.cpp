#include "app/assistant/service/assistant_controller.h"

#include "app/accounts/qx/qx_account_errors.h"
#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_request_id.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/assistant/service/conversation_storage.h"
#include "app/base/account_id.h"
#include "app/base/preferences_store.h"
#include "app/settings/data_key_store.h"

#include <algorithm>

namespace zota {

namespace {

QString actionKey(const AssistantAction& action) {
  const qint64 expiry = action.expiresAt ? action.expiresAt->time_since_epoch().count() : 0;
  return action.actionId + u'\n' + (action.expiresAt ? QString::number(expiry) : QString());
}

bool carriesAction(const AssistantConversation& conversation, const AssistantAction& action) {
  for (const AssistantMessagePtr& message : conversation.messages) {
    for (const AssistantAction& carried : message->actions) {
      if (AssistantController::actionsMatch(carried, action)) return true;
    }
  }
  return false;
}

// Messages that the merge kept unchanged stay the local records: the screens find them by identity, and
// only the local ones hold the attachments kept in memory for a retry.
AssistantConversation withLocalRecords(AssistantConversation merged, const AssistantConversation& local) {
  if (merged.id != local.id) return merged;
  const qsizetype shared = std::min(merged.messages.size(), local.messages.size());
  for (qsizetype k = 0; k < shared; ++k) {
    if (merged.messages[k] != local.messages[k] && messageToJson(*merged.messages[k]) == messageToJson(*local.messages[k]))
      merged.messages[k] = local.messages[k];
  }
  return merged;
}

void sortNewestFirst(QList<AssistantConversation>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const AssistantConversation& a, const AssistantConversation& b) { return a.updatedAt > b.updatedAt; });
}

}  // namespace

std::chrono::seconds syncRetryDelay(int failuresInARow) {
  static constexpr int delays[] = {2, 5, 15, 60};
  if (failuresInARow >= 1 && failuresInARow <= 4) return std::chrono::seconds(delays[failuresInARow - 1]);
  return std::chrono::seconds(300);
}

AssistantHistoryStore::KeyProvider AssistantController::historyKeyFrom(DataKeyStore& keys) {
  return AssistantHistoryStore::historyKeyProvider(keys);
}

AssistantController::AssistantController(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      clock_(services_.clock ? *services_.clock : systemClock()),
      sleeper_(services_.sleeper ? *services_.sleeper : systemSleeper()),
      poller_(services_.poller ? *services_.poller : ForegroundPoller::instance()),
      historyStore_(*services_.preferences, services_.historyKey, *services_.records, services_.client),
      memoryStore_(*services_.preferences),
      thinkingStore_(*services_.preferences) {
  boundAccount_ = boundAccountId();
  if (services_.session)
    sessionConnection_ =
        connect(services_.session, &SchoolSessionController::changed, this, &AssistantController::onSessionChanged);
  if (services_.qx)
    qxConnection_ = connect(services_.qx, &QxAccountService::changed, this, &AssistantController::onQxAccountChanged);
}

AssistantController::~AssistantController() {
  if (!disposed_) disposeAssistantController();
}

std::optional<QString> AssistantController::boundAccountId() const {
  if (!services_.session || !services_.session->isSignedIn()) return std::nullopt;
  return accountKeyOf(services_.session->userId());
}

bool AssistantController::isLoadCurrent(const std::optional<QString>& account, qint64 generation) const {
  return !disposed_ && boundAccount_ == account && generation_ == generation;
}

bool AssistantController::isAccountBoundToQx() const { return services_.qx && services_.qx->isAccountBound(boundAccountId()); }

bool AssistantController::isCloudSyncEnabled(const QString& account) const {
  return services_.client && services_.client->isBoundAndSyncing(account);
}

std::function<bool()> AssistantController::validityCheck(const QString& account, qint64 generation) const {
  const QPointer<const AssistantController> self(this);
  return [self, account, generation] { return self && self->isLoadCurrent(account, generation); };
}

QCoro::Task<void> AssistantController::sleepFor(std::chrono::seconds duration) {
  QCoro::Task<void> sleeping = sleeper_.sleepFor(duration);
  co_await std::move(sleeping);
}

const AssistantConversation* AssistantController::conversationById(const QString& id) const {
  for (const AssistantConversation& conversation : conversations_) {
    if (conversation.id == id) return &conversation;
  }
  return nullptr;
}

const AssistantConversation* AssistantController::currentConversation() const {
  return currentConversationId_ ? conversationById(*currentConversationId_) : nullptr;
}

const AssistantPendingTurn* AssistantController::currentPendingTurn() const {
  if (!currentConversationId_) return nullptr;
  const auto found = pendingTurns_.constFind(*currentConversationId_);
  return found == pendingTurns_.cend() ? nullptr : &*found;
}

QList<AssistantConversation> AssistantController::keptConversations() const {
  return zota::keptConversations(deletedConversationIds_, conversations_);
}

bool AssistantController::isCurrentConversationSending() const {
  return currentConversationId_ && conversationHasTurnInFlight(*currentConversationId_);
}

QList<AssistantConversation> AssistantController::listedConversations() const {
  QList<AssistantConversation> listed;
  for (const AssistantConversation& conversation : conversations_) {
    if (conversation.kind == AssistantConversationKind::general && !conversation.messages.isEmpty())
      listed.append(conversation);
  }
  return listed;
}

QList<AssistantMemory> AssistantController::visibleMemories() const {
  QList<AssistantMemory> visible;
  for (const AssistantMemory& memory : memories_) {
    if (!memory.deleted) visible.append(memory);
  }
  std::stable_sort(visible.begin(), visible.end(),
                   [](const AssistantMemory& a, const AssistantMemory& b) { return a.updatedAt > b.updatedAt; });
  return visible;
}

QString AssistantController::newMemoryId() { return newRandomUuid(); }

void AssistantController::notifyIfAlive() {
  if (!disposed_) emit changed();
}

void AssistantController::onSessionChanged() {
  const std::optional<QString> account = boundAccountId();
  if (account != boundAccount_) bindAccount(account);
  if (pollingStarted_ && loadedAccount_ != account) {
    QCoro::Task<void> refreshing = refreshAssistantFromServer();
    Q_UNUSED(refreshing);
  }
}

void AssistantController::onQxAccountChanged() {
  if (disposed_) return;
  notifyIfAlive();
  if (services_.qx && services_.qx->isAccountBound(boundAccountId())) {
    QCoro::Task<void> loading = ensureAssistantLoaded();
    Q_UNUSED(loading);
  }
}

void AssistantController::bindAccount(std::optional<QString> account) {
  ++generation_;
  boundAccount_ = std::move(account);
  loadedAccount_.reset();
  loadInFlight_.reset();
  currentConversationId_.reset();
  capabilities_.reset();
  capabilitiesCheckedAt_.reset();
  capabilityRefreshInFlight_.reset();
  quota_.reset();
  historySyncRun_ = 0;
  refreshInFlight_.reset();
  pendingHistoryUpload_.reset();
  memorySyncRun_ = 0;
  pendingMemoryUpload_.reset();
  statusText_.reset();
  conversations_.clear();
  memories_.clear();
  pendingTurns_.clear();
  catalogObservations_.clear();
  agentToolTraces_.clear();
  followUpReferences_.clear();
  deletedConversationIds_.clear();
  loading_ = false;
  enabled_ = true;
  thinkingMode_ = AssistantThinkingMode::low;
  historyVersion_ = 0;
  memoryVersion_ = 0;
  historySyncFailures_ = 0;
  memorySyncFailures_ = 0;
  historyResyncRequested_ = false;
  memorySyncRunning_ = false;
  notifyIfAlive();
}

QCoro::Task<void> AssistantController::ensureAssistantLoaded() {
  const std::optional<QString> account = boundAccountId();
  if (!account || !services_.client) {
    statusText_ = QStringLiteral("请先绑定 QX 账户后使用Kiwo。");
    loading_ = false;
    notifyIfAlive();
    co_return;
  }
  if (account != boundAccount_) bindAccount(account);
  if (loadedAccount_ == account) {
    QCoro::Task<void> refreshing = refreshCapabilitiesIfStale();
    co_await std::move(refreshing);
    co_return;
  }
  const QString accountKey = *account;
  const qint64 generation = generation_;
  SingleFlight<void>::Factory factory = [this, accountKey, generation] { return loadAccountState(accountKey, generation); };
  QCoro::Task<void> loading = loadInFlight_.run(std::move(factory));
  co_await std::move(loading);
}

QCoro::Task<void> AssistantController::refreshCapabilitiesIfStale() {
  if (!boundAccount_ || !capabilities_) co_return;
  if (capabilitiesCheckedAt_ && clock_.now() - *capabilitiesCheckedAt_ < std::chrono::seconds(300)) co_return;
  const QString account = *boundAccount_;
  const qint64 generation = generation_;
  SingleFlight<void>::Factory factory = [this, account, generation] {
    return runCapabilityRefresh(account, generation, 0);
  };
  QCoro::Task<void> refreshing = capabilityRefreshInFlight_.run(std::move(factory));
  co_await std::move(refreshing);
}

namespace {
QCoro::Task<void> nothingToDo() { co_return; }
}  // namespace

void AssistantController::startAssistantPolling() {
  if (disposed_ || pollingStarted_) return;
  pollingStarted_ = true;
  refreshInterval_ = std::chrono::seconds(60);
  setAssistantAutoRefresh(inForeground_);
}

void AssistantController::setAssistantAutoRefresh(bool foreground) {
  inForeground_ = foreground;
  if (pollerCancel_) {
    const ForegroundPoller::CancelFunction cancel = std::move(pollerCancel_);
    pollerCancel_ = {};
    cancel();
  }
  if (!pollingStarted_ || disposed_ || !foreground) return;
  const QPointer<AssistantController> self(this);
  pollerCancel_ = poller_.registerPollerTask(refreshInterval_, this, [self]() -> QCoro::Task<void> {
    if (!self) return nothingToDo();
    return self->refreshAssistantFromServer();
  });
  QCoro::Task<void> refreshing = refreshAssistantFromServer();
  Q_UNUSED(refreshing);
}

QCoro::Task<void> AssistantController::refreshAssistantFromServer() {
  const std::optional<QString> account = boundAccountId();
  if (disposed_ || !inForeground_ || !enabled_ || !account || !services_.session || !services_.session->isSignedIn())
    co_return;
  const QString accountKey = *account;
  const qint64 generation = generation_;
  SingleFlight<void>::Factory factory = [this, accountKey, generation] { return refreshInBackground(accountKey, generation); };
  QCoro::Task<void> refreshing = refreshInFlight_.run(std::move(factory));
  co_await std::move(refreshing);
}

void AssistantController::selectConversation(const QString& id) {
  const AssistantConversation* conversation = conversationById(id);
  if (!conversation || conversation->kind != AssistantConversationKind::general) return;
  currentConversationId_ = id;
  QCoro::Task<void> titling = generateTitleIfDue(id);
  Q_UNUSED(titling);
  statusText_.reset();
  notifyIfAlive();
}

void AssistantController::ensureGeneralConversation() {
  const AssistantConversation* current = currentConversation();
  if (current && current->kind == AssistantConversationKind::general) return;
  for (const AssistantConversation& conversation : conversations_) {
    if (conversation.kind == AssistantConversationKind::general) {
      currentConversationId_ = conversation.id;
      return;
    }
  }
  AssistantConversation fresh = newLocalConversation(clock_);
  currentConversationId_ = fresh.id;
  conversations_.prepend(std::move(fresh));
}

QList<AssistantConversation> AssistantController::trimConversationEntries(QList<AssistantConversation> list) const {
  return zota::trimConversationEntries(std::move(list), [this](const QString& id) {
    return pendingTurns_.contains(id) || currentConversationId_ == id;
  });
}

QList<AssistantConversation> trimConversationEntries(QList<AssistantConversation> list,
                                                     const std::function<bool(const QString&)>& pinned) {
  QSet<QString> seen;
  QList<AssistantConversation> unique;
  unique.reserve(list.size());
  for (AssistantConversation& conversation : list) {
    if (seen.contains(conversation.id)) continue;
    seen.insert(conversation.id);
    unique.append(std::move(conversation));
  }
  for (qsizetype i = unique.size() - 1; i >= 1 && unique.size() > kStoredConversationsKept; --i) {
    if (!pinned(unique[i].id)) unique.removeAt(i);
  }
  return unique;
}

void AssistantController::replaceConversation(const AssistantConversation& conversation) {
  bool found = false;
  for (AssistantConversation& existing : conversations_) {
    if (existing.id == conversation.id) {
      existing = conversation;
      found = true;
    }
  }
  if (!found) return;
  QList<AssistantConversation> list = conversations_;
  sortNewestFirst(list);
  conversations_ = trimConversationEntries(std::move(list));
}

QList<AssistantConversation> AssistantController::mergeConversationLists(const QList<AssistantConversation>& local,
                                                                         const QList<AssistantConversation>& remote) const {
  QList<QString> order;
  QHash<QString, AssistantConversation> byId;
  auto put = [&](const AssistantConversation& conversation) {
    if (!byId.contains(conversation.id)) order.append(conversation.id);
    byId.insert(conversation.id, conversation);
  };
  for (const AssistantConversation& conversation : remote) {
    if (conversation.messages.isEmpty() || deletedConversationIds_.contains(conversation.id)) continue;
    put(conversation);
  }
  for (const AssistantConversation& conversation : local) {
    if (conversation.messages.isEmpty() || deletedConversationIds_.contains(conversation.id)) continue;
    const auto held = byId.constFind(conversation.id);
    if (held == byId.cend()) {
      put(conversation);
      continue;
    }
    AssistantConversationMerge merge = mergeConversationCopies(*held, conversation);
    put(withLocalRecords(merge.kept, conversation));
    if (merge.branch) put(*merge.branch);
  }
  QList<AssistantConversation> merged;
  merged.reserve(order.size());
  for (const QString& id : order) merged.append(byId.value(id));
  sortNewestFirst(merged);
  if (merged.size() > kStoredConversationsKept) merged.resize(kStoredConversationsKept);
  return merged;
}

void AssistantController::applyRemoteHistory(const QList<AssistantConversation>& downloaded) {
  const QList<AssistantConversation> merged =
      mergeConversationLists(keptConversations(), zota::keptConversations(deletedConversationIds_, downloaded));
  QSet<QString> mergedIds;
  for (const AssistantConversation& conversation : merged) mergedIds.insert(conversation.id);
  QList<AssistantConversation> list;
  for (const AssistantConversation& conversation : conversations_) {
    if (deletedConversationIds_.contains(conversation.id) || mergedIds.contains(conversation.id)) continue;
    if (currentConversationId_ == conversation.id || pendingTurns_.contains(conversation.id)) list.append(conversation);
  }
  list.append(merged);
  conversations_ = std::move(list);
  if (pendingHistoryUpload_) pendingHistoryUpload_ = keptConversations();
  if (!currentConversation()) {
    AssistantConversation fresh = newLocalConversation(clock_);
    currentConversationId_ = fresh.id;
    conversations_.prepend(std::move(fresh));
  }
}

QCoro::Task<void> AssistantController::deleteConversation(QString id) {
  if (pendingTurns_.contains(id)) {
    statusText_ = QStringLiteral("Kiwo仍在回复这段对话，请等待完成后再删除。");
    notifyIfAlive();
    co_return;
  }
  // Without the client nothing records the deletion: the list stays as it is.
  if (!boundAccount_ || !services_.client) co_return;
  const QString account = *boundAccount_;
  const QPointer<AssistantController> self(this);
  QCoro::Task<void> recording = historyStore_.saveHistoryDeletions(account, QSet<QString>{id});
  co_await std::move(recording);
  if (!self || self->disposed_ || self->boundAccount_ != account) co_return;
  deletedConversationIds_.insert(id);
  const bool wasCurrent = currentConversationId_ == id;
  conversations_.removeIf([&](const AssistantConversation& conversation) { return conversation.id == id; });
  if (conversations_.isEmpty()) {
    AssistantConversation fresh = newLocalConversation(clock_);
    conversations_.append(std::move(fresh));
  }
  if (wasCurrent) currentConversationId_.reset();
  ensureGeneralConversation();
  notifyIfAlive();
  QCoro::Task<void> saving = persistAndSyncHistory(account);
  co_await std::move(saving);
}

QCoro::Task<void> AssistantController::clearAssistantHistory() {
  if (!pendingTurns_.isEmpty()) {
    statusText_ = QStringLiteral("Kiwo仍在回复，请等待完成后再清空历史。");
    notifyIfAlive();
    co_return;
  }
  if (!boundAccount_ || !services_.client) co_return;
  const QString account = *boundAccount_;
  QSet<QString> ids;
  for (const AssistantConversation& conversation : conversations_) {
    if (conversation.kind == AssistantConversationKind::general) ids.insert(conversation.id);
  }
  const QPointer<AssistantController> self(this);
  QCoro::Task<void> recording = historyStore_.saveHistoryDeletions(account, ids);
  co_await std::move(recording);
  if (!self || self->disposed_ || self->boundAccount_ != account) co_return;
  QList<AssistantConversation> list;
  for (const AssistantConversation& conversation : conversations_) {
    if (conversation.kind == AssistantConversationKind::general) {
      deletedConversationIds_.insert(conversation.id);
    } else {
      list.append(conversation);
    }
  }
  AssistantConversation fresh = newLocalConversation(clock_);
  currentConversationId_ = fresh.id;
  list.prepend(std::move(fresh));
  conversations_ = std::move(list);
  notifyIfAlive();
  QCoro::Task<void> saving = persistAndSyncHistory(account);
  co_await std::move(saving);
}

QCoro::Task<void> AssistantController::disableAssistant() {
  if (!boundAccount_) co_return;
  const QString account = *boundAccount_;
  ++generation_;
  historyResyncRequested_ = false;
  pendingHistoryUpload_.reset();
  historySyncRun_ = 0;
  refreshInFlight_.reset();
  loadedAccount_.reset();
  loadInFlight_.reset();
  pendingTurns_.clear();
  loading_ = false;
  enabled_ = false;
  statusText_ = QStringLiteral("Kiwo已停用。重新打开Kiwo可再次启用。");
  notifyIfAlive();
  const qint64 generation = generation_;
  const QPointer<AssistantController> self(this);
  std::function<QCoro::Task<void>()> switchOff = [self, account]() -> QCoro::Task<void> {
    if (!self) return nothingToDo();
    return self->setAssistantEnabled(account, false);
  };
  std::optional<QString> failure;
  try {
    QCoro::Task<void> queued = enqueueMemoryOperation(std::move(switchOff));
    co_await std::move(queued);
  } catch (const std::exception& error) {
    failure = assistantErrorText(error);
  }
  if (failure && self && self->isLoadCurrent(account, generation)) {
    enabled_ = true;
    statusText_ = failure;
    notifyIfAlive();
  }
}

QCoro::Task<void> AssistantController::enqueueMemoryOperation(std::function<QCoro::Task<void>()> operation) {
  QCoro::Task<void> queued = memoryQueue_.run(std::move(operation));
  co_await std::move(queued);
}

QCoro::Task<void> AssistantController::persistAndSyncHistory(QString account) {
  const QList<AssistantConversation> snapshot = keptConversations();
  const qint64 generation = generation_;
  const QPointer<AssistantController> self(this);
  std::function<QCoro::Task<void>()> job = [self, account, generation, snapshot]() -> QCoro::Task<void> {
    if (!self) return nothingToDo();
    return self->saveStep(account, generation, snapshot);
  };
  QCoro::Task<void> queued = persistChain_.run(std::move(job));
  co_await std::move(queued);
}

QCoro::Task<void> AssistantController::saveStep(QString account, qint64 generation,
                                                QList<AssistantConversation> snapshot) {
  const QPointer<AssistantController> self(this);
  const QList<AssistantConversation> list = isLoadCurrent(account, generation) ? keptConversations() : snapshot;
  std::optional<QString> failure;
  try {
    QCoro::Task<void> saving = historyStore_.saveHistory(account, list);
    co_await std::move(saving);
  } catch (const std::exception& error) {
    failure = assistantErrorText(error);
  }
  if (!self) co_return;
  if (failure) {
    if (!disposed_ && boundAccount_ == account) {
      statusText_ = failure;
      notifyIfAlive();
    }
    co_return;
  }
  if (isLoadCurrent(account, generation)) queueHistoryUpload(account, list);
}

void AssistantController::requestHistorySync(const QString& account) {
  if (disposed_ || boundAccount_ != account) return;
  historyResyncRequested_ = true;
  startHistorySync(account);
}

void AssistantController::queueHistoryUpload(const QString& account, QList<AssistantConversation> conversations) {
  if (disposed_ || boundAccount_ != account) return;
  pendingHistoryUpload_ = std::move(conversations);
  startHistorySync(account);
}

void AssistantController::startHistorySync(const QString& account) {
  if (historySyncRun_ != 0) return;
  if (!pendingHistoryUpload_ && !inForeground_) return;
  // With cross-device sync off the upload waits for it to come on; a run now would only fail and say so.
  if (!isCloudSyncEnabled(account)) return;
  const quint64 run = ++lastRun_;
  historySyncRun_ = run;
  QCoro::Task<void> running = runHistorySync(account, generation_, run);
  Q_UNUSED(running);
}

void AssistantController::queueMemoryUpload(const QString& account, QList<AssistantMemory> memories) {
  // Without a client there is no back end to carry the memories to.
  if (disposed_ || boundAccount_ != account || !services_.client) return;
  pendingMemoryUpload_ = std::move(memories);
  if (memorySyncRun_ != 0 || !isCloudSyncEnabled(account)) return;
  const quint64 run = ++lastRun_;
  memorySyncRun_ = run;
  QCoro::Task<void> running = runMemorySync(account, generation_, run);
  Q_UNUSED(running);
  notifyIfAlive();
}

bool AssistantController::actionsMatch(const AssistantAction& a, const AssistantAction& b) {
  return a.actionId == b.actionId && a.expiresAt == b.expiresAt;
}

void AssistantController::rememberActionConversation(const AssistantAction& action) {
  const AssistantConversation* conversation = currentConversation();
  if (!conversation || !boundAccount_ || action.sessionOwner != *boundAccount_) return;
  if (!carriesAction(*conversation, action)) return;
  actionConversations_[actionKey(action)] = AssistantActionRun{conversation->id, newRandomUuid()};
}

std::optional<AssistantActionRun> AssistantController::rememberedActionRun(const AssistantAction& action) const {
  const auto remembered = actionConversations_.find(actionKey(action));
  if (remembered == actionConversations_.end()) return std::nullopt;
  return remembered->second;
}

QCoro::Task<void> AssistantController::storeChangedConversation(AssistantConversation conversation) {
  if (!boundAccount_ || !conversationById(conversation.id)) co_return;
  const QString account = *boundAccount_;
  replaceConversation(conversation);
  notifyIfAlive();
  QCoro::Task<void> saving = persistAndSyncHistory(account);
  co_await std::move(saving);
}

bool AssistantController::conversationHoldsAction(const AssistantConversation& conversation,
                                                  const AssistantAction& action) const {
  const auto remembered = actionConversations_.find(actionKey(action));
  if (remembered != actionConversations_.end() && remembered->second.conversationId != conversation.id) return false;
  return carriesAction(conversation, action);
}

bool AssistantController::outcomeRecorded(const AssistantConversation& conversation, const QString& receiptKey) {
  return std::any_of(conversation.messages.cbegin(), conversation.messages.cend(),
                     [&](const AssistantMessagePtr& message) { return message->receiptKey == receiptKey; });
}

AssistantOutgoingAttachment AssistantController::mailReferenceAttachment(const AssistantMailReference& reference) {
  AssistantOutgoingAttachment attachment;
  attachment.mailReference = reference;
  attachment.name = mailReferenceTitle(reference);
  attachment.mimeType = QString::fromUtf16(kMailReferenceMimeType);
  return attachment;
}

QString AssistantController::assistantErrorText(const std::exception& error) {
  if (const auto* own = dynamic_cast<const AssistantServiceException*>(&error)) return own->text();
  if (const auto* local = dynamic_cast<const AssistantLocalStoreException*>(&error)) return local->text();
  if (const auto* other = dynamic_cast<const Error*>(&error)) {
    if (!other->text().isEmpty()) return other->text();
  } else if (const QString text = QString::fromUtf8(error.what()); !text.isEmpty()) {
    return text;
  }
  return QStringLiteral("Kiwo暂时不可用。");
}

void AssistantController::setAssistantStatus(const std::exception& error) {
  statusText_ = assistantErrorText(error);
  notifyIfAlive();
}

void AssistantController::clearStatusText() {
  if (!statusText_) return;
  statusText_.reset();
  notifyIfAlive();
}

void AssistantController::disposeAssistantController() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  if (pollerCancel_) {
    const ForegroundPoller::CancelFunction cancel = std::move(pollerCancel_);
    pollerCancel_ = {};
    cancel();
  }
  disconnect(sessionConnection_);
  disconnect(qxConnection_);
}

}  // namespace zota

#include "moc_assistant_controller.cpp"
