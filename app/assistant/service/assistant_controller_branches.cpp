#include "app/assistant/service/assistant_controller.h"

#include <algorithm>

namespace zota {

QList<AssistantConversation> AssistantController::conversationBranches() const {
  const AssistantConversation* current = currentConversation();
  if (!current) return {};
  const QString group = current->branchGroupId.value_or(current->id);
  QList<AssistantConversation> branches;
  for (const AssistantConversation& conversation : conversations_)
    if (conversation.branchGroupId.value_or(conversation.id) == group) branches.append(conversation);
  std::stable_sort(branches.begin(), branches.end(), [&group](const AssistantConversation& a, const AssistantConversation& b) {
    const bool aRoot = a.id == group;
    const bool bRoot = b.id == group;
    if (aRoot != bRoot) return aRoot;
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return a.id < b.id;
  });
  return branches;
}

int AssistantController::currentBranchIndex() const {
  if (!currentConversationId_) return -1;
  const QList<AssistantConversation> branches = conversationBranches();
  for (qsizetype i = 0; i < branches.size(); ++i)
    if (branches[i].id == *currentConversationId_) return static_cast<int>(i);
  return -1;
}

void AssistantController::selectBranch(int index) {
  const QList<AssistantConversation> branches = conversationBranches();
  if (index < 0 || index >= branches.size()) return;
  selectConversation(branches[index].id);
}

bool AssistantController::canRetryMessage(const AssistantMessage& message) {
  return message.isError && message.retryMessage && !message.retryMessage->trimmed().isEmpty();
}

QList<AssistantOutgoingAttachment> AssistantController::messageAttachmentsForDisplay(const AssistantMessage& message) {
  if (!message.sentAttachments.isEmpty()) return message.sentAttachments;
  QList<AssistantOutgoingAttachment> attachments;
  for (const AssistantMailReference& reference : message.mailReferences) attachments.append(mailReferenceAttachment(reference));
  return attachments;
}

}  // namespace zota
