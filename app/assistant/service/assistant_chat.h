// The plain chat request: its entry with the checks of what a user sends, the loop that sends it under
// one client_request_id and reconciles it through the request-status endpoint whenever the outcome of an
// attempt is unknown, and the token wrapper that renews a rejected device token once.
//
// Never twice: the identifier changes only when the back end says the previous request failed in a way
// that allows a new one; after every other doubt (a time-out, a broken connection, a gateway answer without
// a body) the status is asked for first and the same identifier is sent again. All retries of one request,
// also those inside its status polling, count against one budget of 10 attempts. Waits go through the
// client's sleep hook, with the validity check before and after each.
#pragma once

#include "app/assistant/service/assistant_context_snapshot.h"
#include "app/assistant/service/assistant_message.h"
#include "app/assistant/service/assistant_references.h"
#include "app/assistant/service/assistant_reply.h"
#include "app/assistant/service/assistant_request_id.h"
#include "app/assistant/service/assistant_service_client.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

struct AssistantHistoryEntry {
  QString role;
  QString content;
  friend bool operator==(const AssistantHistoryEntry&, const AssistantHistoryEntry&) = default;
};
Json historyEntryToJson(const AssistantHistoryEntry& entry);
// The last 10 entries, oldest first.
QList<AssistantHistoryEntry> lastHistoryEntries(const QList<AssistantHistoryEntry>& history);

void checkOutgoingAttachments(const QList<AssistantOutgoingAttachment>& attachments);
bool containsSecretMarker(const QString& text);
QString describeAttachmentMessage(const AssistantMessage& message);
QString titleRequestId(const QString& conversationId, const QString& text);
QString defaultConversationTitle(const QString& text);

struct AssistantRequestState {
  QString clientRequestId;
  bool needsReconciliation = false;
};

struct AssistantRetryBudget {
  static constexpr int limit = 10;
  int used = 0;
};

// Everything the attempts of one chat request share, also across the renewal of a token.
struct AssistantChatRun {
  AssistantRequestState state;
  AssistantRetryBudget budget;
};

struct ReconciliationOutcome {
  std::optional<AssistantReply> reply;
  bool startNewRequest = false;
};

// min(500 + 350 × n, 4000) ms.
std::chrono::milliseconds chatRetryBackoff(int attemptsUsed);

Json chatRequestBody(const QString& clientRequestId, const QString& message, const QList<AssistantHistoryEntry>& history,
                     const AssistantContextSnapshot& snapshot, const QList<AssistantOutgoingAttachment>& attachments);

struct AssistantChatInput {
  QList<AssistantOutgoingAttachment> attachments;
  AssistantContextSnapshot snapshot;
  QList<AssistantHistoryEntry> history;
  QString message;
};

// The chat body as sent, encoded. With attachments the encoding is large (base64 of up to 50 MiB): the
// OffThread form builds it on a worker; without attachments it builds it at once.
QByteArray encodeChatRequestBody(const QString& clientRequestId, const AssistantChatInput& input);
QCoro::Task<QByteArray> encodeChatRequestBodyOffThread(QString clientRequestId,
                                                       std::shared_ptr<const AssistantChatInput> input);

// Raises AssistantUnauthorizedSignal on a 401 after setting the reconciliation flag.
QCoro::Task<AssistantReply> runChatLoop(AssistantServiceClient& client, std::shared_ptr<const AssistantChatInput> input,
                                        std::shared_ptr<AssistantChatRun> run, AssistantValidityCheck isCurrent,
                                        AssistantProgressCallback progress, QString token);
QCoro::Task<ReconciliationOutcome> queryAssistantRequestStatus(AssistantServiceClient& client, AssistantValidityCheck isCurrent,
                                                               AssistantProgressCallback progress,
                                                               std::shared_ptr<AssistantChatRun> run, QString token,
                                                               std::optional<QString> gatewayMessage);
QCoro::Task<void> startNewChatRequest(AssistantServiceClient& client, std::shared_ptr<AssistantChatRun> run,
                                      AssistantValidityCheck isCurrent, AssistantProgressCallback progress);

// Runs the call with the account's device token; after an AssistantUnauthorizedSignal the rejected token is
// dropped and the call runs once more with a new one; a second signal is
// "Kiwo设备身份已失效，请重新启用Kiwo。".
QCoro::Task<AssistantReply> runWithDeviceToken(AssistantServiceClient& client, QString account,
                                               AssistantValidityCheck isCurrent,
                                               std::function<QCoro::Task<AssistantReply>(QString token)> call);

// The one entry of a plain chat request: nothing is sent before every check passed.
QCoro::Task<AssistantReply> requestAssistantChat(AssistantServiceClient& client, QString requestId,
                                                 AssistantContextSnapshot snapshot, QList<AssistantHistoryEntry> history,
                                                 AssistantValidityCheck isCurrent, QString question,
                                                 AssistantProgressCallback progress, QString account,
                                                 QList<AssistantOutgoingAttachment> attachments = {});

}  // namespace zota
