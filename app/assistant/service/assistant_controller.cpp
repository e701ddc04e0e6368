#include "app/assistant/service/assistant_controller.h"

namespace zota {

AssistantController::AssistantController(QObject* parent, const Clock& clock) : QObject(parent), clock_(clock) {}

AssistantController::~AssistantController() = default;

const AssistantConversation* AssistantController::conversation(const QString& id) const {
  for (const AssistantConversation& conversation : conversations_) {
    if (conversation.id == id) return &conversation;
  }
  return nullptr;
}

std::optional<AssistantInFlightSend> AssistantController::currentInFlightSend() const {
  if (!currentConversationId_) return std::nullopt;
  const auto found = inFlightSends_.constFind(*currentConversationId_);
  if (found == inFlightSends_.cend()) return std::nullopt;
  return *found;
}

QCoro::Task<void> AssistantController::ensureAssistantLoaded() { co_return; }

QString AssistantController::startNewConversation() {
  AssistantConversation conversation = newLocalConversation(clock_);
  const QString id = conversation.id;
  conversations_.append(std::move(conversation));
  currentConversationId_ = id;
  notify();
  return id;
}

void AssistantController::setConversations(QList<AssistantConversation> conversations) {
  if (conversations == conversations_) return;
  conversations_ = std::move(conversations);
  notify();
}

void AssistantController::upsertConversation(AssistantConversation conversation) {
  for (AssistantConversation& existing : conversations_) {
    if (existing.id == conversation.id) {
      if (existing == conversation) return;
      existing = std::move(conversation);
      notify();
      return;
    }
  }
  conversations_.append(std::move(conversation));
  notify();
}

void AssistantController::setCurrentConversationId(std::optional<QString> id) {
  if (id == currentConversationId_) return;
  currentConversationId_ = std::move(id);
  notify();
}

void AssistantController::setInFlightSend(AssistantInFlightSend send) {
  const auto found = inFlightSends_.constFind(send.conversationId);
  if (found != inFlightSends_.cend() && *found == send) return;
  inFlightSends_.insert(send.conversationId, send);
  notify();
}

void AssistantController::clearInFlightSend(const QString& conversationId) {
  if (inFlightSends_.remove(conversationId) > 0) notify();
}

void AssistantController::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  notify();
}

void AssistantController::setBoundToQxAccount(bool bound) {
  if (bound == boundToQxAccount_) return;
  boundToQxAccount_ = bound;
  notify();
}

void AssistantController::dispose() { disposed_ = true; }

void AssistantController::notify() {
  if (!disposed_) emit changed();
}

}  // namespace zota
