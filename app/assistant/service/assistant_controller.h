// AssistantController: the assistant state of the signed-in account, as the rest of the app reads it: the
// conversations and the current one, the turns waiting for a reply, the memories, the thinking level, the
// capabilities and quota of the back end, one status text, and the bookkeeping of the sealed local stores
// and of cross-device sync.
//
// Every operation that waits captures the bound account and the generation first and changes state
// afterwards only while isLoadCurrent(account, generation) holds: not disposed, the same account, the same
// generation (a rebind, a switch-off and dispose each move it). Single flights are cleared only by their
// own run; a rebind forgets them without cancelling. Saves of the history run one after another on
// persistChain, memory operations and the enabled switch on memoryQueue. The controller notifies after
// every change and never after dispose. UI thread only.
#pragma once

#include "app/assistant/service/assistant_action.h"
#include "app/assistant/service/assistant_agent_services.h"
#include "app/assistant/service/assistant_capabilities.h"
#include "app/assistant/service/assistant_conversation.h"
#include "app/assistant/service/assistant_history_store.h"
#include "app/assistant/service/assistant_memory.h"
#include "app/assistant/service/assistant_memory_store.h"
#include "app/assistant/service/assistant_references.h"
#include "app/base/clock.h"
#include "app/base/foreground_poller.h"
#include "app/base/json_helpers.h"
#include "app/base/serial_chain.h"
#include "app/base/single_flight.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace zota {

class AccountRecordStore;
class AssistantScreenContextRegistry;
class AssistantServiceClient;
class DataKeyStore;
class PreferencesStore;
class QxAccountService;
class SchoolSessionController;

// A turn waiting for its reply, one per conversation at most.
struct AssistantPendingTurn {
  QString requestId;
  QString account;
  QString conversationId;
  QString question;
  QList<AssistantProgressStep> progressSteps;  // at most 32
  int retryAttempt = 0;
  Instant startedAt;

  friend bool operator==(const AssistantPendingTurn&, const AssistantPendingTurn&) = default;
};

// The four groups of a turn's attachments, in input order.
struct AssistantTurnAttachments {
  QList<AssistantMailReference> mailReferences;
  QList<AssistantAttachmentReference> references;  // of every attachment without a mail reference
  QList<AssistantOutgoingAttachment> submissionFiles;
  QList<AssistantOutgoingAttachment> readingAttachments;
};

// A name empty or longer than 255 characters once trimmed raises FormatError "Kiwo附件引用名称无效。".
AssistantTurnAttachments splitTurnAttachments(const QList<AssistantOutgoingAttachment>& attachments);
// At least 12 Latin letters and more than three times as many as characters from U+3400 to U+9FFF.
bool isEnglishNavigationQuestion(const QString& question);
// The display name of a planned navigation target, or none for an unknown target.
std::optional<QString> navigationTargetName(const QString& targetId, bool english);

struct AssistantActionRun {
  QString conversationId;
  QString runId;
};

class AssistantController : public QObject {
  Q_OBJECT

 public:
  using Translate = std::function<QString(const QString&)>;

  // Collaborators, all owned elsewhere and never disposed here. The client, the QX service, the session
  // and the stores must outlive the controller.
  struct Services {
    SchoolSessionController* session = nullptr;
    AssistantServiceClient* client = nullptr;  // none: the assistant cannot reach its back end
    AssistantScreenContextRegistry* screenContext = nullptr;
    QxAccountService* qx = nullptr;
    Translate translate;
    PreferencesStore* preferences = nullptr;
    AssistantHistoryStore::KeyProvider historyKey;  // the history data key
    AccountRecordStore* records = nullptr;
    ForegroundPoller* poller = nullptr;  // none: ForegroundPoller::instance()
    Clock* clock = nullptr;              // none: systemClock()
    Sleeper* sleeper = nullptr;          // none: systemSleeper(); the sync retry waits
    // The assistant agent; none: a recorded turn fails (StateError) and actions cannot run.
    AssistantAgentServices* agent = nullptr;
  };

  // The history key through the data key store.
  static AssistantHistoryStore::KeyProvider historyKeyFrom(DataKeyStore& keys);

  explicit AssistantController(Services services, QObject* parent = nullptr);
  ~AssistantController() override;

  // State, as the table of fields names it.
  const std::optional<QString>& boundAccount() const { return boundAccount_; }
  const std::optional<QString>& loadedAccount() const { return loadedAccount_; }
  qint64 generation() const { return generation_; }
  bool isLoadInFlight() const { return loadInFlight_.isRunning(); }
  bool isHistorySyncInFlight() const { return historySyncRun_ != 0; }
  bool historyResyncRequested() const { return historyResyncRequested_; }
  const QSet<QString>& deletedConversationIds() const { return deletedConversationIds_; }
  bool hasPollerRegistration() const { return static_cast<bool>(pollerCancel_); }
  bool pollingStarted() const { return pollingStarted_; }
  bool inForeground() const { return inForeground_; }
  bool isRefreshInFlight() const { return refreshInFlight_.isRunning(); }
  std::chrono::milliseconds refreshInterval() const { return refreshInterval_; }
  const std::optional<QList<AssistantConversation>>& pendingHistoryUpload() const { return pendingHistoryUpload_; }
  int historySyncFailures() const { return historySyncFailures_; }
  bool isMemorySyncInFlight() const { return memorySyncRun_ != 0; }
  const std::optional<QList<AssistantMemory>>& pendingMemoryUpload() const { return pendingMemoryUpload_; }
  int memorySyncFailures() const { return memorySyncFailures_; }
  bool memorySyncRunning() const { return memorySyncRunning_; }
  // Whether the bound account's memories go to its other devices (multi-device sync is on).
  bool isMemorySyncOn() const { return boundAccount_ && isCloudSyncEnabled(*boundAccount_); }
  // A memory save (or another memory operation) is queued or running.
  bool isMemorySaveInFlight() const { return !memoryQueue_.isIdle(); }
  const QList<AssistantConversation>& conversations() const { return conversations_; }
  const std::optional<QString>& currentConversationId() const { return currentConversationId_; }
  const std::optional<AssistantCapabilities>& capabilities() const { return capabilities_; }
  const std::optional<AssistantQuota>& quota() const { return quota_; }
  const QHash<QString, AssistantPendingTurn>& pendingTurns() const { return pendingTurns_; }
  const QHash<QString, Json>& catalogObservations() const { return catalogObservations_; }
  const QHash<QString, QList<Json>>& agentToolTraces() const { return agentToolTraces_; }
  const QHash<QString, AssistantFollowUpReference>& followUpReferences() const { return followUpReferences_; }
  bool isLoading() const { return loading_; }
  bool isEnabled() const { return enabled_; }
  AssistantThinkingMode thinkingMode() const { return thinkingMode_; }
  qint64 historyVersion() const { return historyVersion_; }
  qint64 memoryVersion() const { return memoryVersion_; }
  const QList<AssistantMemory>& memories() const { return memories_; }
  const std::optional<QString>& statusText() const { return statusText_; }
  bool isDisposed() const { return disposed_; }
  const std::optional<Instant>& capabilitiesCheckedAt() const { return capabilitiesCheckedAt_; }
  bool isCapabilityRefreshInFlight() const { return capabilityRefreshRun_ != 0; }
  const std::map<QString, AssistantActionRun>& actionConversations() const { return actionConversations_; }
  const QSet<QString>& titlesRequested() const { return titlesRequested_; }

  // The signed-in account's user id, trimmed and lower-cased; none when signed out or blank.
  std::optional<QString> boundAccountId() const;
  bool isLoadCurrent(const std::optional<QString>& account, qint64 generation) const;
  // Whether the bound account is bound to a QX account on this device (the assistant needs one).
  bool isAccountBoundToQx() const;
  const AssistantConversation* currentConversation() const;
  // The entry with the id, or nullptr.
  const AssistantConversation* conversationById(const QString& id) const;
  // The pending turn of the current conversation, or nullptr.
  const AssistantPendingTurn* currentPendingTurn() const;
  QList<AssistantConversation> keptConversations() const;
  // Whether the current conversation has a turn waiting for its reply.
  bool isCurrentConversationSending() const;
  bool conversationHasTurnInFlight(const QString& id) const { return pendingTurns_.contains(id); }
  // The general conversations with at least one message, in list order: what the sidebar lists.
  QList<AssistantConversation> listedConversations() const;
  // The memories not marked deleted, newest update first; at most this many are kept.
  QList<AssistantMemory> visibleMemories() const;
  static constexpr int kVisibleMemoryLimit = 50;
  // A random version-4 UUID in lower case.
  static QString newMemoryId();

  // Loading and refreshing.
  QCoro::Task<void> ensureAssistantLoaded();
  QCoro::Task<void> refreshCapabilitiesIfStale();
  void startAssistantPolling();
  void setAssistantAutoRefresh(bool foreground);
  QCoro::Task<void> refreshAssistantFromServer();
  void bindAccount(std::optional<QString> account);

  // Conversations.
  void selectConversation(const QString& id);
  QCoro::Task<void> deleteConversation(QString id);
  QCoro::Task<void> clearAssistantHistory();
  QCoro::Task<void> disableAssistant();
  // Keeps an empty, idle current conversation; else puts a fresh general one first, makes it current and
  // saves. Nothing without a bound account.
  QCoro::Task<void> startNewConversation();
  // Always a new general conversation, first and current, kept in memory: its first message saves it.
  // Nothing without a bound account.
  void startFreshConversation();
  void ensureGeneralConversation();
  void replaceConversation(const AssistantConversation& conversation);
  QList<AssistantConversation> trimConversationEntries(QList<AssistantConversation> list) const;
  void applyRemoteHistory(const QList<AssistantConversation>& downloaded);
  QList<AssistantConversation> mergeConversationLists(const QList<AssistantConversation>& local,
                                                      const QList<AssistantConversation>& remote) const;

  // Saving and sync scheduling.
  QCoro::Task<void> persistAndSyncHistory(QString account);
  void requestHistorySync(const QString& account);
  void queueHistoryUpload(const QString& account, QList<AssistantConversation> conversations);
  void startHistorySync(const QString& account);
  // Completes when the operation has completed, with its failure; a failure does not stop the queue.
  QCoro::Task<void> enqueueMemoryOperation(std::function<QCoro::Task<void>()> operation);
  void queueMemoryUpload(const QString& account, QList<AssistantMemory> memories);
  // Replaces the memories (normalised) and persists them.
  QCoro::Task<void> storeMemories(QList<AssistantMemory> memories);

  // Sending a turn: refused (statusText), stale (nothing applied), or a reply, navigation or failure
  // message stored and saved. The retry target is the failed last reply whose turn is sent again.
  QCoro::Task<void> sendAssistantTurn(QString text, QList<AssistantOutgoingAttachment> attachments = {},
                                      std::optional<QString> conversationId = std::nullopt,
                                      AssistantMessagePtr retryTarget = nullptr);
  QCoro::Task<std::optional<AssistantReply>> runPlainChatTurn(QList<AssistantOutgoingAttachment> readingAttachments,
                                                              AssistantContextSnapshot snapshot, qint64 generation,
                                                              QList<AssistantHistoryEntry> history, QString question,
                                                              QString requestId, QString account);
  bool isAssistantTurnCurrent(const QString& requestId, const std::optional<QString>& account, qint64 generation) const;
  const AssistantPendingTurn* pendingTurnOf(const QString& requestId) const;
  void finishPendingTurn(const QString& requestId);
  void refreshTurnProgressText(const QString& requestId, const QString& text);
  // The pending turn's steps, all completed, then "用时 N 秒" when with timing; empty without the turn.
  QList<AssistantProgressStep> describeTurnTiming(const QString& requestId, bool withTiming) const;
  void applyTurnProgress(const QString& requestId, const std::optional<QString>& account, qint64 generation,
                         const AssistantRequestProgress& progress);
  // The quota an agent round reported; listeners are told.
  void setQuotaFromTurn(const AssistantQuota& quota);
  // Asks once per conversation and process for a title; never fails.
  QCoro::Task<void> generateTitleIfDue(QString conversationId);

  // Branches: the conversations sharing the current one's branch group (its branch_group_id, or its id),
  // the root first, then oldest first, then by id; empty without a current conversation.
  QList<AssistantConversation> conversationBranches() const;
  // The current conversation's place among its branches, or -1.
  int currentBranchIndex() const;
  // Selects that branch; nothing for an index out of range.
  void selectBranch(int index);
  // A failed reply with a retry text that is not blank.
  static bool canRetryMessage(const AssistantMessage& message);
  // The attachments a message was sent with in this run, else one mail-reference attachment per mail
  // reference (files are never kept in the history).
  static QList<AssistantOutgoingAttachment> messageAttachmentsForDisplay(const AssistantMessage& message);

  // Edits. Messages and suggestions are the very records shown, found by identity.
  QCoro::Task<void> branchAndResend(AssistantConversation source, qsizetype index, QString text,
                                    QList<AssistantOutgoingAttachment> attachments);
  QCoro::Task<void> editUserMessage(AssistantMessagePtr message, QString text);
  QCoro::Task<void> regenerateReply(AssistantMessagePtr message);
  QCoro::Task<void> retryFailedReply(AssistantMessagePtr message);
  QCoro::Task<void> setMessageFeedback(AssistantMessagePtr message, std::optional<AssistantMessageFeedback> feedback);
  QCoro::Task<void> saveMemorySuggestion(AssistantMessagePtr message, AssistantMemorySuggestionPtr suggestion,
                                         QString content);
  QCoro::Task<void> dismissMemorySuggestion(AssistantMessagePtr message, AssistantMemorySuggestionPtr suggestion);
  QCoro::Task<void> setMemorySuggestionStatus(AssistantMessagePtr message, AssistantMemorySuggestionPtr suggestion,
                                              QString content, AssistantMemorySuggestionStatus status);
  // The attachments to send a message again with; none (and the status text set) when its files were not
  // kept.
  std::optional<QList<AssistantOutgoingAttachment>> attachmentsToAskAgain(const AssistantMessage& message);

  // Memories and the thinking level. A failed local save raises the store's error; the changed list stays.
  QCoro::Task<void> addMemory(QString content, QString memoryType = QStringLiteral("persona"), QString sourceId = {});
  QCoro::Task<void> editMemory(QString id, QString content);
  QCoro::Task<void> deleteMemory(QString id);
  QCoro::Task<void> persistMemories(QString account);
  QCoro::Task<void> setThinkingLevel(AssistantThinkingMode mode);

  AssistantAgentServices* agent() const { return services_.agent; }

  // Actions and attachments.
  void rememberActionConversation(const AssistantAction& action);
  // The conversation and run remembered for the action, if any.
  std::optional<AssistantActionRun> rememberedActionRun(const AssistantAction& action) const;
  // The changed conversation replaces its entry (the list re-sorted and trimmed); listeners are told and the
  // bound account's history is saved and synced. Nothing for a conversation not in the list.
  QCoro::Task<void> storeChangedConversation(AssistantConversation conversation);
  static bool actionsMatch(const AssistantAction& a, const AssistantAction& b);
  bool conversationHoldsAction(const AssistantConversation& conversation, const AssistantAction& action) const;
  static bool outcomeRecorded(const AssistantConversation& conversation, const QString& receiptKey);
  static AssistantOutgoingAttachment mailReferenceAttachment(const AssistantMailReference& reference);
  static QString assistantErrorText(const std::exception& error);
  void setAssistantStatus(const std::exception& error);
  void clearStatusText();

  void disposeAssistantController();
  // The same as disposeAssistantController.
  void dispose() { disposeAssistantController(); }

  // The three steps of the history sync and the memory sync, for the load and the refresh.
  QCoro::Task<void> pullHistory(QString account, qint64 generation);
  QCoro::Task<void> pushHistory(QString account, qint64 generation, QList<AssistantConversation> list);
  QCoro::Task<void> pullMemories(QString account, qint64 generation);

  // The stores (tests read them).
  AssistantHistoryStore& historyStore() { return historyStore_; }
  AssistantMemoryStore& memoryStore() { return memoryStore_; }
  AssistantThinkingStore& thinkingStore() { return thinkingStore_; }

 signals:
  void changed();

 protected:
  void notifyIfAlive();
  // Turns waiting for a reply; the sending of a turn records and ends them.
  QHash<QString, AssistantPendingTurn> pendingTurns_;

 private:
  struct TurnState;
  void refuseTurn(const QString& text);
  bool turnIsCurrent(const TurnState& turn) const;
  std::function<bool()> turnCheck(const QString& requestId, const QString& account, qint64 generation) const;
  AssistantProgressCallback turnProgressCallback(const QString& requestId, const QString& account, qint64 generation);
  AssistantCatalogObserver catalogObserverFor(const QString& requestId, const QString& account, qint64 generation,
                                              const QString& conversationId);
  QCoro::Task<void> runTurnSteps(std::shared_ptr<TurnState> turn);
  // repliedAt stamps the stored reply; the agent path's receipt carries the same time.
  QCoro::Task<void> applyTurnReply(std::shared_ptr<TurnState> turn, AssistantContextSnapshot snapshot,
                                   AssistantReply reply, Instant repliedAt);
  QCoro::Task<void> failTurn(std::shared_ptr<TurnState> turn, std::exception_ptr failure);
  void appendToConversation(const QString& conversationId, AssistantMessagePtr message);
  void dropEntriesOfGoneConversations();
  std::function<bool()> titleCheck(const QString& account, qint64 generation, const QString& conversationId,
                                   const QString& oldTitle) const;
  void insertFirst(AssistantConversation conversation);
  qsizetype indexInCurrent(const AssistantMessagePtr& message) const;
  QCoro::Task<void> replaceInCurrent(qsizetype index, AssistantMessagePtr replacement);

  void onSessionChanged();
  void onQxAccountChanged();
  bool isCloudSyncEnabled(const QString& account) const;
  std::function<bool()> validityCheck(const QString& account, qint64 generation) const;
  QCoro::Task<void> sleepFor(std::chrono::seconds duration);

  QCoro::Task<void> loadAccountState(QString account, qint64 generation);
  QCoro::Task<void> refreshInBackground(QString account, qint64 generation);
  QCoro::Task<void> ensureAssistantEnabledFlag(QString account, qint64 generation);
  QCoro::Task<void> setAssistantEnabled(QString account, bool on);
  QCoro::Task<void> runCapabilityRefresh(QString account, qint64 generation, quint64 run);
  QCoro::Task<void> saveStep(QString account, qint64 generation, QList<AssistantConversation> snapshot);
  QCoro::Task<void> runHistorySync(QString account, qint64 generation, quint64 run);
  QCoro::Task<void> runMemorySync(QString account, qint64 generation, quint64 run);
  QCoro::Task<void> pushMemories(QString account, qint64 generation, QList<AssistantMemory> list);
  QCoro::Task<void> disableSwitchOff(QString account, qint64 generation);
  QCoro::Task<void> persistAfterDeletion(QString account, QSet<QString> ids, std::optional<QString> deletedId);

  Services services_;
  Clock& clock_;
  Sleeper& sleeper_;
  ForegroundPoller& poller_;
  AssistantHistoryStore historyStore_;
  AssistantMemoryStore memoryStore_;
  AssistantThinkingStore thinkingStore_;

  // State, in the order of the table of fields.
  std::optional<QString> boundAccount_;
  std::optional<QString> loadedAccount_;
  qint64 generation_ = 0;
  SingleFlight<void> loadInFlight_;
  SerialChain persistChain_;
  quint64 historySyncRun_ = 0;
  bool historyResyncRequested_ = false;
  QSet<QString> deletedConversationIds_;
  ForegroundPoller::CancelFunction pollerCancel_;
  bool pollingStarted_ = false;
  bool inForeground_ = true;
  SingleFlight<void> refreshInFlight_;
  std::chrono::milliseconds refreshInterval_{60'000};
  std::optional<QList<AssistantConversation>> pendingHistoryUpload_;
  int historySyncFailures_ = 0;
  quint64 memorySyncRun_ = 0;
  std::optional<QList<AssistantMemory>> pendingMemoryUpload_;
  int memorySyncFailures_ = 0;
  bool memorySyncRunning_ = false;
  SerialChain memoryQueue_;
  QList<AssistantConversation> conversations_;
  std::optional<QString> currentConversationId_;
  std::optional<AssistantCapabilities> capabilities_;
  std::optional<AssistantQuota> quota_;
  QHash<QString, Json> catalogObservations_;
  QHash<QString, QList<Json>> agentToolTraces_;
  QHash<QString, AssistantFollowUpReference> followUpReferences_;
  bool loading_ = false;
  bool enabled_ = true;
  AssistantThinkingMode thinkingMode_ = AssistantThinkingMode::low;
  qint64 historyVersion_ = 0;
  qint64 memoryVersion_ = 0;
  QList<AssistantMemory> memories_;
  std::optional<QString> statusText_;
  bool disposed_ = false;
  std::optional<Instant> capabilitiesCheckedAt_;
  quint64 capabilityRefreshRun_ = 0;
  SingleFlight<void> capabilityRefreshInFlight_;
  std::map<QString, AssistantActionRun> actionConversations_;
  QSet<QString> titlesRequested_;

  quint64 lastRun_ = 0;
  QMetaObject::Connection sessionConnection_;
  QMetaObject::Connection qxConnection_;
};

// Drops every later entry whose id occurred before; then, while more than 36 remain, removes from the end
// towards index 1 every entry that is not pinned (replying or current). Index 0 always stays.
QList<AssistantConversation> trimConversationEntries(QList<AssistantConversation> list,
                                                     const std::function<bool(const QString&)>& pinned);

// The failure waits of a sync run: 2, 5, 15, 60 s after the first to fourth failure in a row, then 300 s.
std::chrono::seconds syncRetryDelay(int failuresInARow);

}  // namespace zota
