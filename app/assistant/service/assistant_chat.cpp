#include "app/assistant/service/assistant_chat.h"

#include "app/accounts/qx/qx_device_identity.h"
#include "app/assistant/service/assistant_json_fields.h"
#include "app/base/bounded_text.h"
#include "app/base/sha256.h"
#include "app/base/worker.h"

#include <QCoroFuture>

#include <QRegularExpression>
#include <QStringList>

namespace zota {

using namespace std::chrono_literals;

namespace {

const QString kChatPath = QStringLiteral("/v1/assistant/chat");
const QString kChatOperation = QStringLiteral("请求Kiwo");
const QString kGatewayMessage = QStringLiteral("Kiwo服务网关暂时不可用。");

void reportReconciliation(const AssistantProgressCallback& progress, int used) {
  if (!progress) return;
  AssistantRequestProgress event;
  event.stage = QStringLiteral("status_reconciliation");
  event.attempt = std::min(used, AssistantRetryBudget::limit);
  event.maximum = AssistantRetryBudget::limit;
  progress(event);
}

bool isPendingStatus(const QString& status) {
  return status == QStringLiteral("received") || status == QStringLiteral("reserved") ||
         status == QStringLiteral("provider_pending");
}

// The reply of a final chat response (any status but the retried ones).
AssistantReply finishChat(const AssistantHttpResponse& response) {
  if (response.status != 200) {
    if (response.status == 429) throw AssistantQuotaExceededException();
    if (response.status == 422) throw AssistantServiceException(QStringLiteral("Kiwo请求包含不支持或可能敏感的数据。"));
    if (const std::optional<AssistantErrorDetail> detail = readErrorBody(response))
      assistantHttpErrorFrom(*detail, kChatOperation)->raise();
    checkAssistantStatus(response, kChatOperation);
  }
  return parseAssistantReply(requireJsonObject(response.body));
}

std::function<QCoro::Task<AssistantReply>(QString)> chatCall(AssistantServiceClient* client,
                                                              std::shared_ptr<const AssistantChatInput> input,
                                                              std::shared_ptr<AssistantChatRun> run,
                                                              AssistantValidityCheck isCurrent,
                                                              AssistantProgressCallback progress) {
  return [client, input, run, isCurrent, progress](QString token) {
    return runChatLoop(*client, input, run, isCurrent, progress, std::move(token));
  };
}

}  // namespace

Json historyEntryToJson(const AssistantHistoryEntry& entry) {
  Json json = Json::object();
  json["role"] = jsonOf(entry.role);
  json["content"] = jsonOf(entry.content);
  return json;
}

QList<AssistantHistoryEntry> lastHistoryEntries(const QList<AssistantHistoryEntry>& history) {
  if (history.size() <= 10) return history;
  return history.mid(history.size() - 10);
}

void checkOutgoingAttachments(const QList<AssistantOutgoingAttachment>& attachments) {
  static const QStringList allowed = {
      QStringLiteral("image/jpeg"),       QStringLiteral("image/png"),     QStringLiteral("image/webp"),
      QStringLiteral("image/gif"),        QStringLiteral("text/plain"),    QStringLiteral("text/markdown"),
      QStringLiteral("text/csv"),         QStringLiteral("application/json"), QStringLiteral("application/xml"),
      QStringLiteral("text/xml"),         QStringLiteral("application/yaml"),
  };
  constexpr qint64 limit = 52'428'800;
  if (attachments.size() > 3) throw AssistantServiceException(QStringLiteral("一次最多添加 3 个附件。"));
  qint64 total = 0;
  for (const AssistantOutgoingAttachment& attachment : attachments) {
    const qsizetype nameLength = attachment.name.trimmed().size();
    if (nameLength < 1 || nameLength > 255) throw AssistantServiceException(QStringLiteral("附件名称无效。"));
    if (!allowed.contains(attachment.mimeType.trimmed().toLower()))
      throw AssistantServiceException(QStringLiteral("Kiwo目前只支持图片和常见文本文件。"));
    const qint64 size = attachment.displaySize();
    if (size < 1 || size > limit) throw AssistantServiceException(QStringLiteral("单个附件大小需在 50 MB 以内。"));
    total += size;
  }
  if (total > limit) throw AssistantServiceException(QStringLiteral("附件总大小不能超过 50 MB。"));
}

bool containsSecretMarker(const QString& text) {
  static const QStringList markers = {
      QStringLiteral("password:"),     QStringLiteral("password="),     QStringLiteral("cookie:"),
      QStringLiteral("cookie="),       QStringLiteral("authorization: bearer"), QStringLiteral("moodle_token:"),
      QStringLiteral("moodle_token="),
  };
  const QString lower = text.toLower();
  for (const QString& marker : markers)
    if (lower.contains(marker)) return true;
  return false;
}

QString describeAttachmentMessage(const AssistantMessage& message) {
  if (!message.content.trimmed().isEmpty()) return message.content;
  QStringList names;
  for (const AssistantAttachmentReference& reference : message.attachmentReferences) names.append(reference.name);
  for (const AssistantMailReference& reference : message.mailReferences) names.append(mailReferenceTitle(reference));
  if (names.isEmpty()) return QStringLiteral("用户发送了一条附件消息。");
  return QStringLiteral("用户发送了附件：") + names.join(QStringLiteral("、")) + QStringLiteral("。");
}

QString titleRequestId(const QString& conversationId, const QString& text) {
  const QString hex = sha256Hex((QStringLiteral("title-v1:") + conversationId + u':' + text).toUtf8());
  return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + QStringLiteral("-4") + hex.mid(13, 3) + QStringLiteral("-a") +
         hex.mid(17, 3) + u'-' + hex.mid(20, 12);
}

QString defaultConversationTitle(const QString& text) {
  static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
  QString title = text.trimmed();
  title.replace(whiteSpace, QStringLiteral(" "));
  if (title.size() > 24) title = truncateText(title, 24) + u'…';
  return title;
}

std::chrono::milliseconds chatRetryBackoff(int attemptsUsed) {
  return std::chrono::milliseconds(std::min<qint64>(500 + 350 * qint64(attemptsUsed), 4000));
}

Json chatRequestBody(const QString& clientRequestId, const QString& message, const QList<AssistantHistoryEntry>& history,
                     const AssistantContextSnapshot& snapshot, const QList<AssistantOutgoingAttachment>& attachments) {
  Json body = Json::object();
  body["client_request_id"] = jsonOf(clientRequestId);
  body["mode"] = "assistant";
  body["message"] = jsonOf(message);
  Json entries = Json::array();
  for (const AssistantHistoryEntry& entry : history) entries.push_back(historyEntryToJson(entry));
  body["history"] = std::move(entries);
  body["context"] = snapshot.toJson();
  if (!attachments.isEmpty()) {
    Json uploads = Json::array();
    for (const AssistantOutgoingAttachment& attachment : attachments) uploads.push_back(outgoingAttachmentToJson(attachment));
    body["attachments"] = std::move(uploads);
  }
  body["max_output_tokens"] = 800;
  return body;
}

QByteArray encodeChatRequestBody(const QString& clientRequestId, const AssistantChatInput& input) {
  return toJsonBytes(chatRequestBody(clientRequestId, input.message, input.history, input.snapshot, input.attachments));
}

QCoro::Task<QByteArray> encodeChatRequestBodyOffThread(QString clientRequestId,
                                                       std::shared_ptr<const AssistantChatInput> input) {
  if (input->attachments.isEmpty()) co_return encodeChatRequestBody(clientRequestId, *input);
  auto encode = [clientRequestId, input] { return encodeChatRequestBody(clientRequestId, *input); };
  QFuture<WorkerOutcome<QByteArray>> encoding = startOnWorker(std::move(encode));
  WorkerOutcome<QByteArray> outcome = co_await encoding;
  QByteArray body = takeOutcome(std::move(outcome));
  co_return body;
}

QCoro::Task<void> startNewChatRequest(AssistantServiceClient& client, std::shared_ptr<AssistantChatRun> run,
                                      AssistantValidityCheck isCurrent, AssistantProgressCallback progress) {
  if (run->budget.used >= AssistantRetryBudget::limit)
    throw AssistantGatewayUnavailable(QStringLiteral("Kiwo服务已完成 10 次安全重试，但仍未恢复。"));
  ++run->budget.used;
  reportReconciliation(progress, run->budget.used);
  run->state.clientRequestId = newRandomUuid();
  run->state.needsReconciliation = false;
  QCoro::Task<void> waiting = client.assistantSleep(chatRetryBackoff(run->budget.used), isCurrent);
  co_await std::move(waiting);
}

QCoro::Task<ReconciliationOutcome> queryAssistantRequestStatus(AssistantServiceClient& client, AssistantValidityCheck isCurrent,
                                                               AssistantProgressCallback progress,
                                                               std::shared_ptr<AssistantChatRun> run, QString token,
                                                               std::optional<QString> gatewayMessage) {
  AssistantRetryBudget& budget = run->budget;
  for (;;) {
    ensureAssistantRequestCurrent(isCurrent);
    std::optional<QString> transportFailure;
    AssistantHttpResponse response;
    try {
      QCoro::Task<AssistantHttpResponse> sending = client.sendAssistantJsonRequest(
          "GET", QStringLiteral("/v1/assistant/requests/") + run->state.clientRequestId, token, std::nullopt, true,
          client.timeouts().standard);
      response = co_await std::move(sending);
    } catch (const AssistantRetryableTransportException& failure) {
      transportFailure = failure.text();
    }
    if (transportFailure) {
      if (budget.used >= AssistantRetryBudget::limit) throw AssistantGatewayUnavailable(*transportFailure);
      ++budget.used;
      reportReconciliation(progress, budget.used);
      if (budget.used >= AssistantRetryBudget::limit) throw AssistantGatewayUnavailable(*transportFailure);
      QCoro::Task<void> waiting = client.assistantSleep(chatRetryBackoff(budget.used), isCurrent);
      co_await std::move(waiting);
      continue;
    }
    ensureAssistantRequestCurrent(isCurrent);
    if (response.status == 401) throw AssistantUnauthorizedSignal();
    if (response.status == 404) co_return ReconciliationOutcome{};
    std::optional<Json> object = tryDecodeJsonObject(response.body);
    if (response.status == 502 && !object) {
      const QString stopText = gatewayMessage.value_or(kGatewayMessage);
      if (budget.used >= AssistantRetryBudget::limit) throw AssistantGatewayUnavailable(stopText);
      ++budget.used;
      reportReconciliation(progress, budget.used);
      if (budget.used >= AssistantRetryBudget::limit) throw AssistantGatewayUnavailable(stopText);
      QCoro::Task<void> waiting = client.assistantSleep(chatRetryBackoff(budget.used), isCurrent);
      co_await std::move(waiting);
      continue;
    }
    if (!object) throw AssistantServiceException(QStringLiteral("Kiwo服务响应格式无效。"));
    if (const std::optional<AssistantErrorDetail> detail = assistantErrorDetailFrom(response.status, *object))
      assistantHttpErrorFrom(*detail, QStringLiteral("查询Kiwo请求状态"))->raise();
    AssistantRequestStatus status = parseRequestStatus(*object);
    if (progress) {
      AssistantRequestProgress event;
      event.status = status.status;
      event.stage = status.stage;
      progress(event);
    }
    if (status.result) {
      ReconciliationOutcome outcome;
      outcome.reply = std::move(status.result);
      co_return outcome;
    }
    if (response.status != 202 && !isPendingStatus(status.status)) {
      if (shouldStartNewRequest(status, response.status)) co_return ReconciliationOutcome{std::nullopt, true};
      requestStatusFailure(status, response.status)->raise();
    }
    QCoro::Task<void> waiting = client.assistantSleep(status.retryAfter.value_or(1000ms), isCurrent);
    co_await std::move(waiting);
  }
}

QCoro::Task<AssistantReply> runChatLoop(AssistantServiceClient& client, std::shared_ptr<const AssistantChatInput> input,
                                        std::shared_ptr<AssistantChatRun> run, AssistantValidityCheck isCurrent,
                                        AssistantProgressCallback progress, QString token) {
  AssistantRequestState& state = run->state;
  AssistantRetryBudget& budget = run->budget;
  for (;;) {
    ensureAssistantRequestCurrent(isCurrent);
    if (state.needsReconciliation) {
      QCoro::Task<ReconciliationOutcome> querying =
          queryAssistantRequestStatus(client, isCurrent, progress, run, token, std::nullopt);
      ReconciliationOutcome outcome = co_await std::move(querying);
      if (outcome.reply) co_return AssistantReply(*outcome.reply);
      if (outcome.startNewRequest) {
        QCoro::Task<void> starting = startNewChatRequest(client, run, isCurrent, progress);
        co_await std::move(starting);
        continue;
      }
      state.needsReconciliation = false;
    }

    QCoro::Task<QByteArray> encoding = encodeChatRequestBodyOffThread(state.clientRequestId, input);
    const QByteArray body = co_await std::move(encoding);
    ensureAssistantRequestCurrent(isCurrent);
    std::optional<QString> doubt;
    AssistantHttpResponse response;
    try {
      QCoro::Task<AssistantHttpResponse> sending =
          client.sendAssistantEncodedRequest("POST", kChatPath, token, body, true, client.timeouts().standard);
      response = co_await std::move(sending);
    } catch (const AssistantRetryableTransportException& failure) {
      doubt = failure.text();
    }
    if (!doubt) {
      ensureAssistantRequestCurrent(isCurrent);
      if (response.status == 401) {
        state.needsReconciliation = true;
        throw AssistantUnauthorizedSignal();
      }
      if (response.status == 502 && !tryDecodeJsonObject(response.body)) doubt = kGatewayMessage;
    }
    if (doubt) {
      // The fate of this attempt is unknown: ask for it before anything is sent again.
      if (budget.used >= AssistantRetryBudget::limit) throw AssistantGatewayUnavailable(*doubt);
      state.needsReconciliation = true;
      ++budget.used;
      reportReconciliation(progress, budget.used);
      QCoro::Task<ReconciliationOutcome> querying = queryAssistantRequestStatus(client, isCurrent, progress, run, token, doubt);
      ReconciliationOutcome outcome = co_await std::move(querying);
      if (outcome.reply) co_return AssistantReply(*outcome.reply);
      if (outcome.startNewRequest) state.clientRequestId = newRandomUuid();
      state.needsReconciliation = false;
      if (budget.used > AssistantRetryBudget::limit) throw AssistantGatewayUnavailable(*doubt);
      QCoro::Task<void> waiting = client.assistantSleep(chatRetryBackoff(budget.used), isCurrent);
      co_await std::move(waiting);
      continue;
    }

    const std::optional<AssistantErrorDetail> detail = readErrorBody(response);
    if (isChatProviderRetry(response.status, detail)) {
      if (budget.used >= AssistantRetryBudget::limit) assistantHttpErrorFrom(*detail, kChatOperation)->raise();
      QCoro::Task<void> starting = startNewChatRequest(client, run, isCurrent, progress);
      co_await std::move(starting);
      continue;
    }
    co_return finishChat(response);
  }
}

QCoro::Task<AssistantReply> runWithDeviceToken(AssistantServiceClient& client, QString account,
                                               AssistantValidityCheck isCurrent,
                                               std::function<QCoro::Task<AssistantReply>(QString token)> call) {
  const QString address = schoolMailAddressOf(account);
  client.ensureAssistantEnabled(address, isCurrent);
  QCoro::Task<QString> asking = client.assistantDeviceToken(address, isCurrent);
  const QString token = co_await std::move(asking);
  ensureAssistantRequestCurrent(isCurrent);
  bool rejected = false;
  std::optional<AssistantReply> reply;
  try {
    QCoro::Task<AssistantReply> running = call(token);
    AssistantReply value = co_await std::move(running);
    reply.emplace(std::move(value));
  } catch (const AssistantUnauthorizedSignal&) {
    rejected = true;
  }
  if (!rejected) co_return AssistantReply(*reply);

  // Renew once. The rejected token is dropped only while it is still the stored one, under the account lock,
  // so a token stored meanwhile by a new binding survives and the account reads unbound without one.
  ensureAssistantRequestCurrent(isCurrent);
  client.ensureAssistantEnabled(address, isCurrent);
  QCoro::Task<void> dropping = client.dropRejectedToken(address, token);
  co_await std::move(dropping);
  client.ensureAssistantEnabled(address, isCurrent);
  QCoro::Task<QString> askingAgain = client.assistantDeviceToken(address, isCurrent);
  const QString renewed = co_await std::move(askingAgain);
  client.ensureAssistantEnabled(address, isCurrent);
  bool rejectedAgain = false;
  try {
    QCoro::Task<AssistantReply> running = call(renewed);
    AssistantReply value = co_await std::move(running);
    reply.emplace(std::move(value));
  } catch (const AssistantUnauthorizedSignal&) {
    rejectedAgain = true;
  }
  if (rejectedAgain) throw AssistantServiceException(QStringLiteral("Kiwo设备身份已失效，请重新启用Kiwo。"));
  co_return AssistantReply(*reply);
}

QCoro::Task<AssistantReply> requestAssistantChat(AssistantServiceClient& client, QString requestId,
                                                 AssistantContextSnapshot snapshot, QList<AssistantHistoryEntry> history,
                                                 AssistantValidityCheck isCurrent, QString question,
                                                 AssistantProgressCallback progress, QString account,
                                                 QList<AssistantOutgoingAttachment> attachments) {
  ensureAssistantRequestCurrent(isCurrent);
  const QString message = question.trimmed();
  if (message.isEmpty() || message.size() > 4000) throw AssistantServiceException(QStringLiteral("问题需要包含 1 至 4000 个字符。"));
  if (containsSecretMarker(message))
    throw AssistantServiceException(QStringLiteral("问题中疑似包含密码、Cookie 或令牌，请移除后重试。"));
  checkOutgoingAttachments(attachments);
  if (!client.isAssistantEnabledFor(account)) throw AssistantDisabledException();
  ensureAssistantRequestCurrent(isCurrent);
  auto input = std::make_shared<AssistantChatInput>();
  input->attachments = std::move(attachments);
  input->snapshot = std::move(snapshot);
  input->history = lastHistoryEntries(history);
  input->message = message;
  if (!isUuidV4(requestId)) throw AssistantServiceException(QStringLiteral("Kiwo请求标识无效。"));
  auto run = std::make_shared<AssistantChatRun>();
  run->state.clientRequestId = requestId;
  std::function<QCoro::Task<AssistantReply>(QString)> call = chatCall(&client, input, run, isCurrent, progress);
  QCoro::Task<AssistantReply> running = runWithDeviceToken(client, account, isCurrent, std::move(call));
  AssistantReply reply = co_await std::move(running);
  co_return AssistantReply(reply);
}

}  // namespace zota
