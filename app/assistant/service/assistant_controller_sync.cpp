// The controller's account load, background refresh, capability refresh and the history and memory sync
// runs. Each captures the account and generation and checks `alive` after every wait before it changes
// anything.
#include "app/accounts/qx/qx_account_errors.h"
#include "app/accounts/qx/qx_account_service.h"
#include "app/accounts/qx/qx_device_identity.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/assistant/service/assistant_service_client.h"
#include "app/assistant/service/assistant_sync_requests.h"
#include "app/assistant/service/conversation_storage.h"
#include "app/base/preferences_store.h"

namespace zota {

namespace {

// Turns a list into JSON bytes so that pullHistory can compare two lists by content. The array
// keeps the list's order, so the same conversations in another order give different bytes.
QByteArray conversationListText(const QList<AssistantConversation>& list) {
  Json array = Json::array();
  for (const AssistantConversation& conversation : list) array.push_back(conversationToJson(conversation));
  return toJsonBytes(array);
}

// The same content comparison for memories, used by pullMemories to decide whether its merge has
// to be uploaded.
QByteArray memoryListText(const QList<AssistantMemory>& list) {
  Json array = Json::array();
  for (const AssistantMemory& memory : list) array.push_back(memoryToJson(memory));
  return toJsonBytes(array);
}

// The text a failed sync step adds to its status: "：" and the error's own text for the assistant's
// service errors, nothing otherwise.
QString syncFailureSuffix(const std::exception& error) {
  if (const auto* own = dynamic_cast<const AssistantServiceException*>(&error)) return QStringLiteral("：") + own->text();
  return {};
}

// A task that finishes at once. The lambdas handed to the queues below are plain functions
// returning a task, not coroutines, so their early exit needs a task to return. This way no
// coroutine reads the lambda's captures after the lambda is gone; the member coroutines they call
// hold their own copies of the arguments.
QCoro::Task<void> nothingToSave() { co_return; }

// runHistorySync appends the error suffix to this text and later recognises its own status by the
// leading words, so a change to the beginning must be repeated in the startsWith test there.
const QString historySyncStatus = QStringLiteral("对话已保存在本机，跨设备同步暂时失败，将自动重试");
// runMemorySync clears its status by the leading words of this text, under the same condition.
const QString memorySyncStatus = QStringLiteral("记忆已保存在本机，跨设备同步暂时失败，将自动重试");

}  // namespace

// Shows the local data first, then goes to the service. The arguments are taken by value because a
// reference could dangle across a wait. The body is a do/while(false), so each `break` lands on
// the shared tail, which clears loading_ if this load is still the current one.
QCoro::Task<void> AssistantController::loadAccountState(QString account, qint64 generation) {
  const QPointer<AssistantController> self(this);
  // Tests the QPointer first, so nothing on the controller is touched after it has been destroyed.
  const auto alive = [&self, &account, generation] { return self && self->isLoadCurrent(account, generation); };
  loading_ = true;
  statusText_.reset();
  notifyIfAlive();
  std::optional<QString> failure;
  try {
    do {
      // The deletions must be known before the stored history is filtered further down, or a
      // deleted conversation would come back into the list. They are added to the ids already
      // held, not put in their place.
      QCoro::Task<QSet<QString>> deletions = historyStore_.loadHistoryDeletions(account);
      const QSet<QString> deleted = co_await std::move(deletions);
      if (!alive()) break;
      deletedConversationIds_.unite(deleted);

      // The three local reads run together.
      QCoro::Task<QList<AssistantConversation>> history = historyStore_.loadHistory(account);
      QCoro::Task<AssistantThinkingMode> thinking = thinkingStore_.loadThinkingLevel(account);
      // The error is held until the two reads already started have been awaited, and rethrown
      // after that. Thrown right away, it would leave this function with both of them still
      // running.
      std::exception_ptr memoryFailure;
      QList<AssistantMemory> memories;
      try {
        memories = memoryStore_.loadMemories(account);
      } catch (...) {
        memoryFailure = std::current_exception();
      }
      const QList<AssistantConversation> stored = co_await std::move(history);
      const AssistantThinkingMode mode = co_await std::move(thinking);
      if (memoryFailure) std::rethrow_exception(memoryFailure);
      if (!alive()) break;

      // A successful local read puts a new conversation at the front and makes it current, with
      // the kept ones behind it. With three stored conversations, one of them in the deleted set,
      // the list ends up with three entries: the new one and two old ones.
      AssistantConversation fresh = newLocalConversation(clock_);
      currentConversationId_ = fresh.id;
      QList<AssistantConversation> list{fresh};
      list.append(zota::keptConversations(deletedConversationIds_, stored));
      conversations_ = std::move(list);
      thinkingMode_ = mode;
      memories_ = memories;
      // Lets the interface show the local data before any of the slower service calls below.
      notifyIfAlive();

      // Not treated as a failure: the local conversations and memories set above stay visible, and
      // the tail still ends the loading state. loadedAccount_ is left unset by this load, because
      // the service part has not run.
      if (!services_.qx || !services_.qx->isAccountBound(account)) {
        enabled_ = false;
        statusText_ = QStringLiteral("本机对话已保留。绑定 QX 账户后可继续提问。");
        break;
      }
      // Bound now: a load before the binding left the assistant off, and a back end failing later in this
      // load must not keep it off (the host closes the panel of a bound account whose assistant is off).
      enabled_ = true;

      // Goes through the memory operation queue, so it may start later than this point. It
      // therefore checks `self` again before calling a member.
      std::function<QCoro::Task<void>()> enabling = [self, account, generation]() -> QCoro::Task<void> {
        if (!self) return nothingToSave();
        return self->ensureAssistantEnabledFlag(account, generation);
      };
      QCoro::Task<void> queued = enqueueMemoryOperation(std::move(enabling));
      co_await std::move(queued);
      if (!alive()) break;

      // Only requested, not awaited, so a slow or failing history sync does not hold up the
      // memories and capabilities below.
      if (isCloudSyncEnabled(account)) requestHistorySync(account);

      if (isCloudSyncEnabled(account)) {
        // Marks the pull as under way; refreshInBackground tests this flag and does not start a
        // second pull beside it.
        memorySyncRunning_ = true;
        notifyIfAlive();
        bool pullFailed = false;
        try {
          QCoro::Task<void> pulling = pullMemories(account, generation);
          co_await std::move(pulling);
        } catch (const std::exception&) {
          pullFailed = true;
        }
        if (!alive()) break;
        if (pullFailed) {
          // Makes the count at least 1 without lowering a higher one: 0 becomes 1, 3 stays 3. A
          // count above zero keeps the status text from being cleared at the end of this load.
          memorySyncFailures_ = std::max(memorySyncFailures_, 1);
          statusText_ = QStringLiteral("本机记忆已保留，跨设备同步暂时不可用。");
          notifyIfAlive();
          // Hands the whole local list to the upload queue, whose run retries with growing failure
          // counts, so the load itself can go on.
          queueMemoryUpload(account, memories_);
        }
        memorySyncRunning_ = false;
        notifyIfAlive();
      }

      // Capabilities and quota are read together.
      const AssistantValidityCheck isCurrent = validityCheck(account, generation);
      QCoro::Task<AssistantCapabilities> readingCapabilities = fetchCapabilities(*services_.client, account, isCurrent);
      QCoro::Task<AssistantQuota> readingQuota = fetchQuota(*services_.client, account, isCurrent);
      // As with the memories above, a capability error waits until the quota read has ended. If
      // the quota read throws as well, its error is the one that gets reported.
      std::exception_ptr capabilityFailure;
      std::optional<AssistantCapabilities> capabilities;
      try {
        capabilities = co_await std::move(readingCapabilities);
      } catch (...) {
        capabilityFailure = std::current_exception();
      }
      const AssistantQuota quota = co_await std::move(readingQuota);
      if (capabilityFailure) std::rethrow_exception(capabilityFailure);
      if (!alive()) break;

      capabilities_ = capabilities;
      capabilitiesCheckedAt_ = clock_.now();
      quota_ = quota;
      // A stored mode that the service does not offer falls back to low, and the fallback is saved
      // so that the next load starts from it. `capabilities` holds a value here, since a failed
      // read was rethrown above.
      if (!capabilities->thinkingModes.contains(thinkingMode_)) {
        thinkingMode_ = AssistantThinkingMode::low;
        QCoro::Task<void> storing = thinkingStore_.saveThinkingLevel(account, AssistantThinkingMode::low);
        co_await std::move(storing);
      }
      if (!alive()) break;
      enabled_ = true;
      // A sync that has failed keeps its message on screen even though the rest of the load
      // succeeded.
      if (historySyncFailures_ == 0 && memorySyncFailures_ == 0) statusText_.reset();
      // Set as the last step, so a load that stopped early is not taken for a complete one by
      // refreshInBackground.
      loadedAccount_ = account;
    } while (false);
  } catch (const std::exception& error) {
    failure = assistantErrorText(error);
  }
  // The failure text waits for this check: an outdated load must not write its error, or end the
  // loading state, over a newer one.
  if (!alive()) co_return;
  if (failure) statusText_ = failure;
  loading_ = false;
  notifyIfAlive();
}

// Writes the preference only when the assistant is not on yet. The currency check comes first
// because the call may have waited in the queue while the account changed.
QCoro::Task<void> AssistantController::ensureAssistantEnabledFlag(QString account, qint64 generation) {
  if (!isLoadCurrent(account, generation)) co_return;
  const bool on = services_.client->isAssistantEnabledFor(account);
  if (on) co_return;
  QCoro::Task<void> enabling = setAssistantEnabled(account, true);
  co_await std::move(enabling);
}

// Stores the switch under the account's mail address. Turning it on first asks for a device token
// and discards the value: if the request throws, the preference stays unwritten. Turning it off
// needs no token.
QCoro::Task<void> AssistantController::setAssistantEnabled(QString account, bool on) {
  const QPointer<AssistantController> self(this);
  const QString address = schoolMailAddressOf(account);
  if (on) {
    QCoro::Task<QString> asking = services_.client->assistantDeviceToken(address);
    const QString token = co_await std::move(asking);
    Q_UNUSED(token);
    // The token may take a status refresh, long enough for the app's teardown to come first.
    if (!self) throw AssistantRequestStaleException();
  }
  // A storage error becomes a service exception with readable text, so callers can handle it like
  // the other assistant errors. No member is used after this wait, so `self` needs no further
  // check.
  try {
    QCoro::Task<void> storing = services_.preferences->setBool(assistantEnabledKey(address), on);
    co_await std::move(storing);
  } catch (const PreferencesError&) {
    throw AssistantServiceException(QStringLiteral("无法保存Kiwo数据处理偏好。"));
  }
}

// Brings an account up to date without showing errors. It goes on only with cloud sync on, the app
// in the foreground and a signed-in session, and checks again after each wait.
QCoro::Task<void> AssistantController::refreshInBackground(QString account, qint64 generation) {
  const QPointer<AssistantController> self(this);
  try {
    bool allowed = isCloudSyncEnabled(account);
    if (allowed) {
      const std::optional<bool> stored =
          missingIfOtherType([&] { return services_.preferences->readBool(assistantEnabledKey(schoolMailAddressOf(account))); });
      // An absent preference counts as allowed; a stored false is what stops the refresh.
      allowed = stored.value_or(true);
    }
    if (!allowed) co_return;
    if (!isLoadCurrent(account, generation) || !inForeground_ || !services_.session || !services_.session->isSignedIn())
      co_return;
    // Must be read before ensureAssistantLoaded, which may itself complete a load. A first load
    // already pulls the memories and requests the history sync, so both are repeated below only if
    // the account was loaded before.
    const bool wasLoaded = loadedAccount_ == account;
    QCoro::Task<void> loading = ensureAssistantLoaded();
    co_await std::move(loading);
    if (!self || !isLoadCurrent(account, generation) || !inForeground_ || !enabled_) co_return;
    // A run number of 0 means that no memory sync is active. A pull beside a running one would
    // have both changing memories_ and memoryVersion_.
    if (wasLoaded && memorySyncRun_ == 0 && !memorySyncRunning_) {
      // A failed pull is swallowed here on its own, so the history request and the pending upload
      // below still get their turn.
      try {
        QCoro::Task<void> pulling = pullMemories(account, generation);
        co_await std::move(pulling);
      } catch (const std::exception&) {
      }
    }
    if (!self || !isLoadCurrent(account, generation)) co_return;
    if (wasLoaded) requestHistorySync(account);
    // Memories changed while sync was off go up now that it is on; the pull has merged them into the list.
    if (pendingMemoryUpload_) queueMemoryUpload(account, memories_);
  } catch (const std::exception&) {
    // The background refresh reports nothing.
  }
}

QCoro::Task<void> AssistantController::runCapabilityRefresh(QString account, qint64 generation, quint64) {
  const QPointer<AssistantController> self(this);
  // The handlers only record what happened. The controller is changed after the try block, behind
  // one check that the account is still current.
  enum class Outcome { ok, unreadable, failed } outcome = Outcome::ok;
  std::optional<AssistantCapabilities> capabilities;
  try {
    QCoro::Task<AssistantCapabilities> reading =
        fetchCapabilities(*services_.client, account, validityCheck(account, generation));
    capabilities = co_await std::move(reading);
  } catch (const FormatError&) {
    outcome = Outcome::unreadable;
  } catch (const std::exception&) {
    outcome = Outcome::failed;
  }
  if (!self || !isLoadCurrent(account, generation)) co_return;
  switch (outcome) {
    case Outcome::ok:
      capabilities_ = capabilities;
      capabilitiesCheckedAt_ = clock_.now();
      notifyIfAlive();
      break;
    case Outcome::unreadable:
      statusText_ = QStringLiteral("Kiwo服务协议需要更新客户端。");
      // An answer that cannot be read drops the known capabilities, while an ordinary failure
      // keeps the earlier ones in use.
      capabilities_.reset();
      notifyIfAlive();
      break;
    case Outcome::failed:
      // The next refresh is due 60 s from now.
      capabilitiesCheckedAt_ = clock_.now() - std::chrono::seconds(240);
      break;
  }
}

// Works through history jobs one at a time until none is left: a waiting upload goes first, then a
// requested pull. A failed job is put back and tried again after a delay that depends on the
// number of failures in a row.
QCoro::Task<void> AssistantController::runHistorySync(QString account, qint64 generation, quint64 run) {
  const QPointer<AssistantController> self(this);
  const auto alive = [&self, &account, generation] { return self && self->isLoadCurrent(account, generation); };
  while (alive() && isCloudSyncEnabled(account)) {
    std::optional<QList<AssistantConversation>> upload = std::move(pendingHistoryUpload_);
    // Moving from an optional leaves it engaged with an emptied list. Without the reset, the later
    // tests would see an upload that is no longer there.
    pendingHistoryUpload_.reset();
    // Uploads also go out in the background; a pull waits for the foreground, and its request
    // stays set.
    if (!upload && (!historyResyncRequested_ || !inForeground_)) break;
    // Cleared before the pull starts, so a request that arrives while it runs is noticed on the
    // next pass.
    if (!upload) historyResyncRequested_ = false;
    const bool isPush = upload.has_value();
    bool failed = false;
    QString suffix;
    try {
      if (isPush) {
        QCoro::Task<void> pushing = pushHistory(account, generation, *upload);
        co_await std::move(pushing);
      } else {
        QCoro::Task<void> pulling = pullHistory(account, generation);
        co_await std::move(pulling);
      }
    } catch (const std::exception& error) {
      failed = true;
      suffix = syncFailureSuffix(error);
    }
    if (!alive()) break;
    if (!failed) {
      historySyncFailures_ = 0;
      if (statusText_ && statusText_->startsWith(QStringLiteral("对话已保存在本机，跨设备同步"))) {
        statusText_.reset();
        notifyIfAlive();
      }
      // Goes round again without a delay for work that came in during the wait.
      continue;
    }
    // Puts the failed job back. An upload queued in the meantime is newer and must not be replaced
    // by the older list.
    if (!isPush) {
      historyResyncRequested_ = true;
    } else if (!pendingHistoryUpload_) {
      pendingHistoryUpload_ = upload;
    }
    ++historySyncFailures_;
    statusText_ = historySyncStatus + suffix;
    notifyIfAlive();
    QCoro::Task<void> waiting = sleepFor(syncRetryDelay(historySyncFailures_));
    co_await std::move(waiting);
  }
  // Only the run still registered may clear the number; an older one that wakes up late must leave
  // its successor's alone.
  if (!self || historySyncRun_ != run) co_return;
  historySyncRun_ = 0;
  // Work can be left when the loop ends, for example a pull requested while in the background. It
  // is passed on to startHistorySync if the load is still current.
  if (!pendingHistoryUpload_ && !historyResyncRequested_) co_return;
  if (isLoadCurrent(account, generation)) startHistorySync(account);
}

// Merges the service's history into the local one and uploads the result if it adds something.
// Errors, including a version conflict, go to runHistorySync, which sets the request again and
// retries.
QCoro::Task<void> AssistantController::pullHistory(QString account, qint64 generation) {
  const QPointer<AssistantController> self(this);
  const auto alive = [&self, &account, generation] { return self && self->isLoadCurrent(account, generation); };
  const AssistantValidityCheck isCurrent = validityCheck(account, generation);
  AssistantServiceClient& client = *services_.client;
  AccountRecordStore& records = *services_.records;
  QCoro::Task<HistorySnapshot> fetching = fetchHistory(client, records, account, isCurrent);
  const HistorySnapshot snapshot = co_await std::move(fetching);
  if (!alive()) co_return;
  // Joined before both lists are filtered, so a conversation deleted on another device vanishes
  // from the local side too and is not uploaded again.
  if (snapshot.deletedIds) deletedConversationIds_.unite(QSet<QString>(snapshot.deletedIds->cbegin(), snapshot.deletedIds->cend()));
  const QList<AssistantConversation> local = keptConversations();
  const QList<AssistantConversation> remote = zota::keptConversations(deletedConversationIds_, snapshot.conversations);
  // At version 0 the local list goes up without a merge, and just the new version is taken from
  // the answer. Nothing local has changed, so there is nothing to save.
  if (snapshot.version == 0) {
    QCoro::Task<HistorySnapshot> putting = putHistory(client, records, account, local, 0, isCurrent);
    const HistorySnapshot answer = co_await std::move(putting);
    if (alive()) historyVersion_ = answer.version;
    co_return;
  }
  historyVersion_ = snapshot.version;
  const QList<AssistantConversation> merged = local.isEmpty() ? remote : mergeConversationLists(local, remote);
  // Uploads only when the merge differs from what the service holds. If the local side adds a
  // conversation the remote list lacks, the bytes differ and the merge goes up; if they match, the
  // put is skipped.
  if (!local.isEmpty() && conversationListText(merged) != conversationListText(remote)) {
    QCoro::Task<HistorySnapshot> putting = putHistory(client, records, account, merged, snapshot.version, isCurrent);
    const HistorySnapshot answer = co_await std::move(putting);
    if (!alive()) co_return;
    historyVersion_ = answer.version;
  }
  if (!alive()) co_return;
  applyRemoteHistory(merged);
  std::function<QCoro::Task<void>()> save = [self, account, generation]() -> QCoro::Task<void> {
    // Runs when its turn in the chain comes, so it checks the load again and reads the
    // conversations at that moment. Saving `merged` instead could overwrite a change made while it
    // was queued.
    if (!self || !self->isLoadCurrent(account, generation)) return nothingToSave();
    return self->historyStore_.saveHistory(account, self->keptConversations());
  };
  QCoro::Task<void> saving = persistChain_.run(std::move(save));
  co_await std::move(saving);
  if (alive()) notifyIfAlive();
}

// Uploads against the last known version and resolves one conflict by fetching and merging. With
// version 4 here and 6 on the service, a put that is refused is followed by a fetch, and the merge
// goes up against 6. A second conflict leaves as an exception, and runHistorySync keeps the list
// for a retry.
QCoro::Task<void> AssistantController::pushHistory(QString account, qint64 generation, QList<AssistantConversation> list) {
  const QPointer<AssistantController> self(this);
  const auto alive = [&self, &account, generation] { return self && self->isLoadCurrent(account, generation); };
  const AssistantValidityCheck isCurrent = validityCheck(account, generation);
  AssistantServiceClient& client = *services_.client;
  AccountRecordStore& records = *services_.records;
  // C++ does not allow co_await inside a catch handler, so the handler sets a flag and the
  // recovery follows after it.
  bool conflict = false;
  try {
    QCoro::Task<HistorySnapshot> putting = putHistory(client, records, account, list, historyVersion_, isCurrent);
    const HistorySnapshot answer = co_await std::move(putting);
    if (alive()) {
      historyVersion_ = answer.version;
      if (answer.deletedIds)
        deletedConversationIds_.unite(QSet<QString>(answer.deletedIds->cbegin(), answer.deletedIds->cend()));
      applyRemoteHistory(answer.conversations);
    }
  } catch (const HistoryConflictException&) {
    conflict = true;
  }
  if (!conflict || !alive()) co_return;
  QCoro::Task<HistorySnapshot> fetching = fetchHistory(client, records, account, isCurrent);
  const HistorySnapshot snapshot = co_await std::move(fetching);
  if (!alive()) co_return;
  if (snapshot.deletedIds) deletedConversationIds_.unite(QSet<QString>(snapshot.deletedIds->cbegin(), snapshot.deletedIds->cend()));
  // Merges the conversations as they are now, not the `list` passed in, so changes made since the
  // upload was queued are included.
  const QList<AssistantConversation> merged =
      mergeConversationLists(keptConversations(), zota::keptConversations(deletedConversationIds_, snapshot.conversations));
  QCoro::Task<HistorySnapshot> putting = putHistory(client, records, account, merged, snapshot.version, isCurrent);
  const HistorySnapshot answer = co_await std::move(putting);
  if (!alive()) co_return;
  historyVersion_ = answer.version;
  applyRemoteHistory(merged);
  notifyIfAlive();
  // Deliberately not awaited: a QCoro task starts at once and keeps running after its handle is
  // dropped.
  QCoro::Task<void> saving = persistAndSyncHistory(account);
  Q_UNUSED(saving);
}

// The memory counterpart of runHistorySync, with uploads as its only job. It shares the retry
// delay but keeps its own failure count and run number.
QCoro::Task<void> AssistantController::runMemorySync(QString account, qint64 generation, quint64 run) {
  const QPointer<AssistantController> self(this);
  const auto alive = [&self, &account, generation] { return self && self->isLoadCurrent(account, generation); };
  while (alive() && isCloudSyncEnabled(account)) {
    if (!pendingMemoryUpload_) break;
    // The copy allows the list to be restored after a failure. The pending slot is emptied before
    // the wait, so whatever is in it afterwards is a newer list and takes precedence.
    const QList<AssistantMemory> list = *pendingMemoryUpload_;
    pendingMemoryUpload_.reset();
    bool failed = false;
    QString suffix;
    try {
      QCoro::Task<void> pushing = pushMemories(account, generation, list);
      co_await std::move(pushing);
    } catch (const std::exception& error) {
      failed = true;
      suffix = syncFailureSuffix(error);
    }
    if (!alive()) break;
    if (!failed) {
      memorySyncFailures_ = 0;
      if (statusText_ && statusText_->startsWith(QStringLiteral("记忆已保存在本机"))) statusText_.reset();
      notifyIfAlive();
      continue;
    }
    if (!pendingMemoryUpload_) pendingMemoryUpload_ = list;
    ++memorySyncFailures_;
    statusText_ = memorySyncStatus + suffix;
    notifyIfAlive();
    QCoro::Task<void> waiting = sleepFor(syncRetryDelay(memorySyncFailures_));
    co_await std::move(waiting);
  }
  if (!self || memorySyncRun_ != run) co_return;
  memorySyncRun_ = 0;
  // An upload still waiting when the loop has ended is queued again, now that the run number is
  // free.
  if (pendingMemoryUpload_ && isLoadCurrent(account, generation)) queueMemoryUpload(account, *pendingMemoryUpload_);
  notifyIfAlive();
}

// Puts the list against memoryVersion_; when that succeeds, just the version changes. On a
// conflict it fetches, merges and puts once more against the fetched version, then saves and
// applies the result. Another conflict reaches runMemorySync as an ordinary failure.
QCoro::Task<void> AssistantController::pushMemories(QString account, qint64 generation, QList<AssistantMemory> list) {
  const QPointer<AssistantController> self(this);
  // Answers apply while the account is still bound (not only in this generation).
  const auto bound = [&self, &account] { return self && !self->disposed_ && self->boundAccount_ == account; };
  const AssistantValidityCheck isCurrent = validityCheck(account, generation);
  AssistantServiceClient& client = *services_.client;
  bool conflict = false;
  try {
    QCoro::Task<MemorySnapshot> putting = putMemories(client, account, list, memoryVersion_, isCurrent);
    const MemorySnapshot answer = co_await std::move(putting);
    if (bound()) memoryVersion_ = answer.version;
  } catch (const MemoryConflictException&) {
    conflict = true;
  }
  if (!conflict) co_return;
  QCoro::Task<MemorySnapshot> fetching = fetchMemories(client, account, isCurrent);
  const MemorySnapshot snapshot = co_await std::move(fetching);
  const QList<AssistantMemory> merged = mergeMemories(list, snapshot.entries);
  QCoro::Task<MemorySnapshot> putting = putMemories(client, account, merged, snapshot.version, isCurrent);
  const MemorySnapshot answer = co_await std::move(putting);
  // A memory added while this ran is in `memories` now and must survive the merge.
  const QList<AssistantMemory> kept = bound() ? mergeMemories(memories_, merged) : merged;
  // Saved under the account given even if it is no longer the bound one; in that case the merge
  // leaves out memories_, which may belong to another account.
  QCoro::Task<void> saving = memoryStore_.saveMemories(account, kept);
  co_await std::move(saving);
  if (!bound()) co_return;
  memoryVersion_ = answer.version;
  // Merged a second time because saving was another wait during which a memory may have been
  // added.
  memories_ = bound() ? mergeMemories(memories_, kept) : kept;
  // A list queued earlier lacks the entries just fetched, so it is replaced by the merged one
  // before the next push.
  if (pendingMemoryUpload_) pendingMemoryUpload_ = memories_;
  notifyIfAlive();
}

// Merges the service's memories into the local ones. Errors are left to the callers: the load
// turns them into a status and a queued upload, the background refresh ignores them.
QCoro::Task<void> AssistantController::pullMemories(QString account, qint64 generation) {
  const QPointer<AssistantController> self(this);
  const auto alive = [&self, &account, generation] { return self && self->isLoadCurrent(account, generation); };
  const AssistantValidityCheck isCurrent = validityCheck(account, generation);
  AssistantServiceClient& client = *services_.client;
  QCoro::Task<MemorySnapshot> fetching = fetchMemories(client, account, isCurrent);
  const MemorySnapshot snapshot = co_await std::move(fetching);
  if (!alive()) co_return;
  memoryVersion_ = snapshot.version;
  QList<AssistantMemory> merged = mergeMemories(memories_, snapshot.entries);
  // Version 0 is uploaded even when the lists are equal, for example both empty. Otherwise the
  // remote entries are normalized before the comparison, so differences that normalizing removes
  // do not cause an upload.
  if (snapshot.version == 0 || memoryListText(merged) != memoryListText(normalizeMemories(snapshot.entries))) {
    QCoro::Task<MemorySnapshot> putting = putMemories(client, account, merged, snapshot.version, isCurrent);
    const MemorySnapshot answer = co_await std::move(putting);
    if (!alive()) co_return;
    memoryVersion_ = answer.version;
    // A memory added while the upload ran stays.
    merged = mergeMemories(memories_, merged);
  }
  if (!alive()) co_return;
  // Assigned before the save is awaited, so a memory added during that wait is added to the merged
  // list and not overwritten afterwards.
  memories_ = merged;
  QCoro::Task<void> saving = memoryStore_.saveMemories(account, merged);
  co_await std::move(saving);
  if (alive()) notifyIfAlive();
}

}  // namespace zota
