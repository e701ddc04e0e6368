// AssistantController: the assistant state of the signed-in account, as the rest of the app reads it.
//
// This build holds the part that the root state, the assistant host and the launcher read: the
// conversations with their messages, the current conversation, the sends still running (one per
// conversation at most), whether the assistant is switched on and whether the account is bound to the QX
// service. The chat client, history sync and the agent arrive with the assistant subsystem; until then
// nothing here talks to the network and the state changes only through the setters below (tests, and
// later the controller's own operations). Every setter notifies once when something changed; nothing
// notifies after dispose(). UI thread only.
#pragma once

#include "app/assistant/service/assistant_conversation.h"
#include "app/base/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace zota {

// A send whose reply has not arrived yet.
struct AssistantInFlightSend {
  QString requestId;
  QString conversationId;

  friend bool operator==(const AssistantInFlightSend&, const AssistantInFlightSend&) = default;
};

class AssistantController : public QObject {
  Q_OBJECT

 public:
  explicit AssistantController(QObject* parent = nullptr, const Clock& clock = systemClock());
  ~AssistantController() override;

  const QList<AssistantConversation>& conversations() const { return conversations_; }
  // The conversation with the id; nullptr when there is none.
  const AssistantConversation* conversation(const QString& id) const;
  const std::optional<QString>& currentConversationId() const { return currentConversationId_; }
  // In-flight sends keyed by conversation id.
  const QHash<QString, AssistantInFlightSend>& inFlightSends() const { return inFlightSends_; }
  // The in-flight send of the current conversation; none without a current conversation or send.
  std::optional<AssistantInFlightSend> currentInFlightSend() const;
  bool hasInFlightSend() const { return !inFlightSends_.isEmpty(); }
  bool isEnabled() const { return enabled_; }
  // Whether the school account is bound to a QX account (the assistant needs one).
  bool isBoundToQxAccount() const { return boundToQxAccount_; }
  bool isDisposed() const { return disposed_; }

  // Switches to the bound account and loads what it needs, once. In this build nothing is fetched, so it
  // completes at once.
  virtual QCoro::Task<void> ensureAssistantLoaded();
  // A fresh, empty conversation that becomes the current one; returns its id.
  QString startNewConversation();

  void setConversations(QList<AssistantConversation> conversations);
  // Replaces the conversation with the same id, or appends it.
  void upsertConversation(AssistantConversation conversation);
  void setCurrentConversationId(std::optional<QString> id);
  void setInFlightSend(AssistantInFlightSend send);
  void clearInFlightSend(const QString& conversationId);
  void setEnabled(bool enabled);
  void setBoundToQxAccount(bool bound);

  void dispose();

 signals:
  void changed();

 private:
  void notify();

  const Clock& clock_;
  QList<AssistantConversation> conversations_;
  std::optional<QString> currentConversationId_;
  QHash<QString, AssistantInFlightSend> inFlightSends_;
  bool enabled_ = true;
  bool boundToQxAccount_ = false;
  bool disposed_ = false;
};

}  // namespace zota
