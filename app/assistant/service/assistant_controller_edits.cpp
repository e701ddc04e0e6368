// The edits of existing conversations (new conversation, branches, edits, regenerations, retries,
// feedback, memory suggestions) and of the memories and the thinking level.
#include "app/assistant/service/assistant_controller.h"

#include "app/assistant/service/assistant_request_id.h"
#include "app/assistant/service/assistant_service_errors.h"

#include <algorithm>

namespace zota {

namespace {

constexpr qsizetype kMemoryContentLimit = 1000;

QString memoryKey(const QString& content) { return content.trimmed().toLower(); }

QCoro::Task<void> nothingToDoHere() { co_return; }

}  // namespace

QCoro::Task<void> AssistantController::startNewConversation() {
  if (!boundAccount_) co_return;
  const AssistantConversation* current = currentConversation();
  if (current && current->messages.isEmpty() && !pendingTurns_.contains(current->id)) {
    statusText_.reset();
    notifyIfAlive();
    co_return;
  }
  AssistantConversation conversation = newLocalConversation(clock_);
  currentConversationId_ = conversation.id;
  insertFirst(std::move(conversation));
  statusText_.reset();
  notifyIfAlive();
  QCoro::Task<void> saving = persistAndSyncHistory(*boundAccount_);
  co_await std::move(saving);
}

void AssistantController::startFreshConversation() {
  if (!boundAccount_) return;
  AssistantConversation conversation = newLocalConversation(clock_);
  currentConversationId_ = conversation.id;
  insertFirst(std::move(conversation));
  statusText_.reset();
  notifyIfAlive();
}

void AssistantController::insertFirst(AssistantConversation conversation) {
  QList<AssistantConversation> list = conversations_;
  list.prepend(std::move(conversation));
  conversations_ = trimConversationEntries(std::move(list));
}

qsizetype AssistantController::indexInCurrent(const AssistantMessagePtr& message) const {
  const AssistantConversation* current = currentConversation();
  return current && message ? current->messages.indexOf(message) : -1;
}

std::optional<QList<AssistantOutgoingAttachment>> AssistantController::attachmentsToAskAgain(
    const AssistantMessage& message) {
  if (!message.sentAttachments.isEmpty()) return message.sentAttachments;
  if (!message.attachmentReferences.isEmpty()) {
    statusText_ = QStringLiteral("原附件内容未保存在对话历史中，请重新选择附件后发送。");
    notifyIfAlive();
    return std::nullopt;
  }
  QList<AssistantOutgoingAttachment> attachments;
  for (const AssistantMailReference& reference : message.mailReferences)
    attachments.append(mailReferenceAttachment(reference));
  return attachments;
}

QCoro::Task<void> AssistantController::branchAndResend(AssistantConversation source, qsizetype index, QString text,
                                                       QList<AssistantOutgoingAttachment> attachments) {
  if (!boundAccount_ || pendingTurns_.contains(source.id)) co_return;
  const Instant now = clock_.now();
  AssistantConversation branch;
  branch.id = newRandomUuid();
  branch.title = source.title;
  branch.createdAt = now;
  branch.updatedAt = now;
  branch.messages = source.messages.mid(0, index);
  branch.branchGroupId = source.branchGroupId ? *source.branchGroupId : source.id;
  branch.branchedFromMessageIndex = index;
  branch.kind = AssistantConversationKind::general;
  const QString id = branch.id;
  currentConversationId_ = id;
  insertFirst(std::move(branch));
  statusText_.reset();
  notifyIfAlive();
  const QPointer<AssistantController> self(this);
  QCoro::Task<void> saving = persistAndSyncHistory(*boundAccount_);
  co_await std::move(saving);
  if (!self) co_return;
  QCoro::Task<void> sending = sendAssistantTurn(text, attachments, currentConversationId_);
  co_await std::move(sending);
}

QCoro::Task<void> AssistantController::editUserMessage(AssistantMessagePtr message, QString text) {
  const QString trimmed = text.trimmed();
  const AssistantConversation* current = currentConversation();
  if (!current || trimmed.isEmpty() || pendingTurns_.contains(current->id)) co_return;
  const qsizetype index = indexInCurrent(message);
  if (index < 0 || !message->isUser()) co_return;
  const std::optional<QList<AssistantOutgoingAttachment>> attachments = attachmentsToAskAgain(*message);
  if (!attachments) co_return;
  QCoro::Task<void> branching = branchAndResend(*currentConversation(), index, trimmed, *attachments);
  co_await std::move(branching);
}

QCoro::Task<void> AssistantController::regenerateReply(AssistantMessagePtr message) {
  const AssistantConversation* current = currentConversation();
  if (!current || pendingTurns_.contains(current->id)) co_return;
  const qsizetype index = indexInCurrent(message);
  if (index <= 0 || !message->isAssistant() || !current->messages[index - 1]->isUser()) co_return;
  const AssistantMessagePtr question = current->messages[index - 1];
  const std::optional<QList<AssistantOutgoingAttachment>> attachments = attachmentsToAskAgain(*question);
  if (!attachments) co_return;
  QCoro::Task<void> branching = branchAndResend(*currentConversation(), index - 1, question->content, *attachments);
  co_await std::move(branching);
}

QCoro::Task<void> AssistantController::retryFailedReply(AssistantMessagePtr message) {
  if (!message || !message->isError || !message->retryMessage || message->retryMessage->trimmed().isEmpty()) co_return;
  if (!currentConversationId_ || pendingTurns_.contains(*currentConversationId_)) co_return;
  QCoro::Task<void> sending = sendAssistantTurn(*message->retryMessage, message->retryAttachments, currentConversationId_, message);
  co_await std::move(sending);
}

QCoro::Task<void> AssistantController::replaceInCurrent(qsizetype index, AssistantMessagePtr replacement) {
  const AssistantConversation* current = currentConversation();
  if (!current || !boundAccount_) co_return;
  QList<AssistantMessagePtr> messages = current->messages;
  messages[index] = std::move(replacement);
  replaceConversation(copyConversation(*current, std::nullopt, clock_.now(), messages));
  notifyIfAlive();
  QCoro::Task<void> saving = persistAndSyncHistory(*boundAccount_);
  co_await std::move(saving);
}

QCoro::Task<void> AssistantController::setMessageFeedback(AssistantMessagePtr message,
                                                          std::optional<AssistantMessageFeedback> feedback) {
  if (!boundAccount_ || !currentConversation() || !message || !message->isAssistant()) co_return;
  const qsizetype index = indexInCurrent(message);
  if (index < 0) co_return;
  AssistantMessage changed = *message;
  changed.feedback = feedback;
  QCoro::Task<void> replacing = replaceInCurrent(index, makeMessage(std::move(changed)));
  co_await std::move(replacing);
}

QCoro::Task<void> AssistantController::saveMemorySuggestion(AssistantMessagePtr message,
                                                            AssistantMemorySuggestionPtr suggestion, QString content) {
  const QString trimmed = content.trimmed();
  if (!boundAccount_ || !suggestion || suggestion->status != AssistantMemorySuggestionStatus::pending || trimmed.isEmpty())
    co_return;
  const QList<AssistantMemory> visible = visibleMemories();
  const bool known = std::any_of(visible.cbegin(), visible.cend(), [&](const AssistantMemory& memory) {
    return memoryKey(memory.content) == memoryKey(trimmed);
  });
  if (!known) {
    if (visible.size() >= kVisibleMemoryLimit) {
      statusText_ = QStringLiteral("Kiwo最多保存 50 条记忆。");
      notifyIfAlive();
      co_return;
    }
    const QPointer<AssistantController> self(this);
    QCoro::Task<void> adding = addMemory(trimmed, suggestion->memoryType, suggestion->sourceId);
    co_await std::move(adding);
    if (!self) co_return;
  }
  QCoro::Task<void> marking =
      setMemorySuggestionStatus(message, suggestion, trimmed, AssistantMemorySuggestionStatus::saved);
  co_await std::move(marking);
}

QCoro::Task<void> AssistantController::dismissMemorySuggestion(AssistantMessagePtr message,
                                                               AssistantMemorySuggestionPtr suggestion) {
  if (!boundAccount_ || !suggestion || suggestion->status != AssistantMemorySuggestionStatus::pending) co_return;
  const QString sourceId = suggestion->sourceId;
  const bool recorded = std::any_of(memories_.cbegin(), memories_.cend(),
                                    [&](const AssistantMemory& memory) { return memory.sourceId == sourceId; });
  const QPointer<AssistantController> self(this);
  if (!sourceId.isEmpty() && !recorded) {
    const Instant now = clock_.now();
    QList<AssistantMemory> list = memories_;
    list.prepend(AssistantMemory{newMemoryId(), QString(), now, now, true, suggestion->memoryType, sourceId});
    memories_ = normalizeMemories(std::move(list));
    notifyIfAlive();
    QCoro::Task<void> persisting = persistMemories(*boundAccount_);
    co_await std::move(persisting);
    if (!self) co_return;
  }
  QCoro::Task<void> marking = setMemorySuggestionStatus(message, suggestion, suggestion->content,
                                                        AssistantMemorySuggestionStatus::dismissed);
  co_await std::move(marking);
}

QCoro::Task<void> AssistantController::setMemorySuggestionStatus(AssistantMessagePtr message,
                                                                 AssistantMemorySuggestionPtr suggestion, QString content,
                                                                 AssistantMemorySuggestionStatus status) {
  if (!currentConversation()) co_return;
  const qsizetype index = indexInCurrent(message);
  if (index < 0) co_return;
  const qsizetype at = message->memorySuggestions.indexOf(suggestion);
  if (at < 0) co_return;
  AssistantMemorySuggestion changedSuggestion = *suggestion;
  changedSuggestion.status = status;
  changedSuggestion.content = content.left(kMemoryContentLimit);
  AssistantMessage changed = *message;
  changed.memorySuggestions[at] = std::make_shared<const AssistantMemorySuggestion>(std::move(changedSuggestion));
  QCoro::Task<void> replacing = replaceInCurrent(index, makeMessage(std::move(changed)));
  co_await std::move(replacing);
}

QCoro::Task<void> AssistantController::addMemory(QString content, QString memoryType, QString sourceId) {
  const QString trimmed = content.trimmed();
  if (!boundAccount_ || trimmed.isEmpty()) co_return;
  if (visibleMemories().size() >= kVisibleMemoryLimit) {
    statusText_ = QStringLiteral("Kiwo最多保存 50 条记忆。");
    notifyIfAlive();
    co_return;
  }
  const Instant now = clock_.now();
  QList<AssistantMemory> list = memories_;
  list.prepend(AssistantMemory{newMemoryId(), trimmed.left(kMemoryContentLimit), now, now, false, memoryType, sourceId});
  memories_ = normalizeMemories(std::move(list));
  notifyIfAlive();
  QCoro::Task<void> persisting = persistMemories(*boundAccount_);
  co_await std::move(persisting);
}

QCoro::Task<void> AssistantController::editMemory(QString id, QString content) {
  const QString trimmed = content.trimmed();
  if (!boundAccount_ || trimmed.isEmpty()) co_return;
  QList<AssistantMemory> list = memories_;
  for (AssistantMemory& memory : list) {
    if (memory.id == id && !memory.deleted) {
      memory.content = trimmed.left(kMemoryContentLimit);
      memory.updatedAt = clock_.now();
    }
  }
  memories_ = normalizeMemories(std::move(list));
  notifyIfAlive();
  QCoro::Task<void> persisting = persistMemories(*boundAccount_);
  co_await std::move(persisting);
}

QCoro::Task<void> AssistantController::deleteMemory(QString id) {
  if (!boundAccount_) co_return;
  QList<AssistantMemory> list = memories_;
  for (AssistantMemory& memory : list) {
    if (memory.id == id) {
      memory.content.clear();
      memory.updatedAt = clock_.now();
      memory.deleted = true;
    }
  }
  memories_ = normalizeMemories(std::move(list));
  notifyIfAlive();
  QCoro::Task<void> persisting = persistMemories(*boundAccount_);
  co_await std::move(persisting);
}

QCoro::Task<void> AssistantController::persistMemories(QString account) {
  const qint64 generation = generation_;
  const QPointer<AssistantController> self(this);
  // Saves run one after another; each writes the list as it is when its turn comes.
  std::function<QCoro::Task<void>()> save = [self, account, generation]() -> QCoro::Task<void> {
    if (!self || !self->isLoadCurrent(account, generation)) return nothingToDoHere();
    return self->memoryStore_.saveMemories(account, self->memories_);
  };
  QCoro::Task<void> queued = enqueueMemoryOperation(std::move(save));
  co_await std::move(queued);
  if (!self || !isLoadCurrent(account, generation)) co_return;
  statusText_.reset();
  notifyIfAlive();
  queueMemoryUpload(account, memories_);
}

QCoro::Task<void> AssistantController::storeMemories(QList<AssistantMemory> memories) {
  if (!boundAccount_) co_return;
  memories_ = normalizeMemories(std::move(memories));
  notifyIfAlive();
  QCoro::Task<void> persisting = persistMemories(*boundAccount_);
  co_await std::move(persisting);
}

QCoro::Task<void> AssistantController::setThinkingLevel(AssistantThinkingMode mode) {
  if (!boundAccount_ || !capabilities_ || !capabilities_->thinkingModes.contains(mode) || mode == thinkingMode_) co_return;
  const QString account = *boundAccount_;
  const AssistantThinkingMode previous = thinkingMode_;
  thinkingMode_ = mode;
  statusText_.reset();
  notifyIfAlive();
  const QPointer<AssistantController> self(this);
  std::optional<QString> failure;
  try {
    QCoro::Task<void> storing = thinkingStore_.saveThinkingLevel(account, mode);
    co_await std::move(storing);
  } catch (const std::exception& error) {
    failure = assistantErrorText(error);
  }
  if (!failure || !self || disposed_ || boundAccount_ != account) co_return;
  thinkingMode_ = previous;
  statusText_ = failure;
  notifyIfAlive();
}

}  // namespace zota
