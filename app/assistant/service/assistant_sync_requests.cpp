/*
 * Fetches and uploads an account's history and memories, reads its quota and capabilities, and
 * keeps the set of deleted conversation ids. Requests go through one helper that sends them under
 * a device token; the status is checked before the body is decoded. The deleted set is shared with
 * the client: uploads read it, and a history reply naming deleted ids adds them before the
 * snapshot is returned. Load the stored deletions before an upload so that earlier ones count, and
 * fetch history first when there are deletions, because a reply shows whether the back end handles
 * them.
 */
#include "app/assistant/service/assistant_sync_requests.h"

#include "app/accounts/qx/qx_account_errors.h"
#include "app/assistant/service/assistant_json_fields.h"
#include "app/assistant/service/conversation_storage.h"
#include "app/settings/account_record_store.h"

#include <algorithm>

namespace zota {

namespace {

const QString historyPath = QStringLiteral("/v1/assistant/history");
const QString memoriesPath = QStringLiteral("/v1/assistant/memories");

// Called first in the history and memory requests, before a token is asked for. Quota and
// capabilities do without it, so they also work for an account whose sync is off.
void requireCloudSync(const AssistantServiceClient& client, const QString& account) {
  if (!client.isBoundAndSyncing(account)) throw DeviceEnrollmentRequired();
}

// A QSet has no fixed iteration order, so sorting makes equal sets give equal lists: {"b", "a"}
// becomes ["a", "b"] in both the record and the upload.
QStringList sortedIds(const QSet<QString>& ids) {
  QStringList list(ids.cbegin(), ids.cend());
  list.sort();
  return list;
}

// The arguments are taken by value because the coroutine outlives the caller's expressions; only
// the client is a reference and has to stay alive until the request is handed over.
QCoro::Task<AssistantHttpResponse> exchange(AssistantServiceClient& client, QString account, QByteArray method,
                                            QString path, std::optional<Json> body, AssistantValidityCheck isCurrent) {
  AssistantServiceClient* sender = &client;
  // Only reads are marked idempotent. An upload carries an expected version, so sending it twice
  // is not the same as sending it once.
  const bool idempotent = method == "GET";
  // Method, path and body are captured as copies and not moved out, so each call of the request
  // sends the same content with whatever token it is given.
  AssistantServiceClient::AuthorisedRequest request = [sender, method, path, body, idempotent](QString token) {
    return sender->sendAssistantJsonRequest(method, path, std::move(token), body, idempotent);
  };
  QCoro::Task<AssistantHttpResponse> sending = client.withAssistantDeviceToken(account, std::move(request), isCurrent);
  AssistantHttpResponse response = co_await std::move(sending);
  co_return AssistantHttpResponse(response);
}

QCoro::Task<HistorySnapshot> readHistoryReply(AssistantServiceClient& client, AccountRecordStore& records,
                                              QString account, Json reply) {
  // Noted before the reply is parsed, so the support is remembered even when parsing then fails.
  // putHistory relies on this note before it uploads with deletions.
  if (assistantField(reply, "deleted_ids")) client.noteDeletionSync(account);
  HistorySnapshot snapshot;
  try {
    snapshot = historyAnswerFromJson(reply);
  } catch (const FormatError& error) {
    throw AssistantServiceException(error.text());
  }
  // An absent list and an empty one both skip the write; only real ids reach the record.
  if (snapshot.deletedIds && !snapshot.deletedIds->isEmpty()) {
    const QSet<QString> ids(snapshot.deletedIds->cbegin(), snapshot.deletedIds->cend());
    QCoro::Task<void> saving = saveHistoryDeletions(client, records, account, ids);
    // Awaited, so a failed save fails the whole request and the caller never holds a snapshot
    // whose deletions were not recorded.
    co_await std::move(saving);
  }
  co_return HistorySnapshot(snapshot);
}

MemorySnapshot readMemoryReply(const Json& reply) {
  try {
    return memoriesAnswerFromJson(reply);
  } catch (const FormatError& error) {
    throw AssistantServiceException(error.text());
  }
}

}  // namespace

// A missing record, one that is no object, or one without an "ids" array gives an empty set.
// Entries that are not strings are skipped and duplicates collapse: ["a", 3, "a"] loads as {"a"}.
QCoro::Task<QSet<QString>> loadHistoryDeletions(AssistantServiceClient& client, AccountRecordStore& records,
                                                QString account) {
  // The client may be gone by the time the record has been read.
  const std::shared_ptr<AssistantDeletedHistory> deleted = client.deletedHistory();
  QCoro::Task<std::optional<Json>> reading = records.readAccountRecord(account, QString::fromLatin1(kHistoryDeletionsRecordName));
  const std::optional<Json> record = co_await std::move(reading);
  QSet<QString> ids;
  if (record && record->is_object()) {
    const auto found = record->find("ids");
    if (found != record->end() && found->is_array()) {
      for (const Json& id : *found) {
        if (id.is_string()) ids.insert(qStringOf(id.get<std::string>()));
      }
    }
  }
  deleted->setIds(account, ids);
  co_return QSet<QString>(ids);
}

QCoro::Task<void> saveHistoryDeletions(AssistantServiceClient& client, AccountRecordStore& records, QString account,
                                       QSet<QString> ids) {
  // Queued writes run on after the client is gone: each holds the state it reads and updates.
  const std::shared_ptr<AssistantDeletedHistory> deleted = client.deletedHistory();
  // Unlike the shared deletion state, the store is held by plain pointer, so it must outlive the
  // queued writes.
  AccountRecordStore* store = &records;
  std::function<QCoro::Task<void>()> job = [deleted, store, account, ids]() -> QCoro::Task<void> {
    // Read inside the queued job, not when the save is called. From {a}, saves of {b} and {c} then
    // write {a, b} and {a, b, c}; reading earlier would let the second write drop b.
    QSet<QString> all = deleted->ids(account);
    all.unite(ids);
    // The limit applies to the union, so ids already known cost nothing: 4096 distinct ids pass
    // and 4097 throw, before anything is written.
    if (all.size() > kMaxHistoryDeletionIds)
      throw AssistantServiceException(QStringLiteral("历史删除记录已达上限，请联系维护者。"));
    Json record = Json::object();
    record["ids"] = jsonOf(sortedIds(all));
    QCoro::Task<void> writing = store->writeAccountRecord(account, QString::fromLatin1(kHistoryDeletionsRecordName), record);
    co_await std::move(writing);
    // Set only after the write succeeded, so a failed write leaves the client's set as it was.
    deleted->setIds(account, all);
  };
  QCoro::Task<void> queued = deleted->writes().run(std::move(job));
  co_await std::move(queued);
}

QCoro::Task<HistorySnapshot> fetchHistory(AssistantServiceClient& client, AccountRecordStore& records,
                                          QString account, AssistantValidityCheck isCurrent) {
  requireCloudSync(client, account);
  QCoro::Task<AssistantHttpResponse> sending = exchange(client, account, "GET", historyPath, std::nullopt, isCurrent);
  const AssistantHttpResponse response = co_await std::move(sending);
  checkAssistantStatus(response, QStringLiteral("读取Kiwo对话"));
  Json reply = requireJsonObject(response.body);
  QCoro::Task<HistorySnapshot> reading = readHistoryReply(client, records, account, std::move(reply));
  HistorySnapshot snapshot = co_await std::move(reading);
  co_return HistorySnapshot(snapshot);
}

QCoro::Task<HistorySnapshot> putHistory(AssistantServiceClient& client, AccountRecordStore& records, QString account,
                                        QList<AssistantConversation> conversations, qint64 expectedVersion,
                                        AssistantValidityCheck isCurrent) {
  requireCloudSync(client, account);
  const QSet<QString> deleted = client.deletedHistoryIds(account);
  const bool deletionSync = client.hasDeletionSync(account);
  // Deletions without noted support stop the upload before anything is sent. With no deletions, it
  // goes ahead even if support is unknown.
  if (!deleted.isEmpty() && !deletionSync)
    throw AssistantServiceException(QStringLiteral("服务端尚未支持可靠删除同步，本机删除已保留。"));
  const QStringList deletedList = sortedIds(deleted);
  // Both forms are built up front from the same version and conversations, because the retry test
  // below compares them and the retry must repeat the same upload.
  const Json full = historyPutBody(expectedVersion, conversations, deletedList, deletionSync, false);
  const Json legacy = historyPutBody(expectedVersion, conversations, deletedList, deletionSync, true);
  const bool legacyFirst = client.usesLegacyHistoryForm();

  QCoro::Task<AssistantHttpResponse> sending =
      exchange(client, account, "PUT", historyPath, legacyFirst ? legacy : full, isCurrent);
  AssistantHttpResponse response = co_await std::move(sending);
  // The retry needs all of it: the full form was sent, it used newer fields, the legacy form loses
  // no message, and the body blames those fields. Any other 422 falls through to the status check.
  if (!legacyFirst && response.status == 422 && usesNewMessageFields(full["conversations"]) &&
      legacyFormKeepsEveryMessage(legacy["conversations"]) && isLegacyFieldRejection(response.body.toUtf8())) {
    QCoro::Task<AssistantHttpResponse> again = exchange(client, account, "PUT", historyPath, legacy, isCurrent);
    response = co_await std::move(again);
    // Only a 2xx answer settles the legacy form. If the retry ends in 409, the next upload tries
    // the full form again.
    if (response.status >= 200 && response.status <= 299) client.useLegacyHistoryForm();
  }
  // Tested after the retry, so a conflict from either attempt is reported as one, and before the
  // general status check, which would not give the sync its merge signal.
  if (response.status == 409) throw HistoryConflictException();
  checkAssistantStatus(response, QStringLiteral("同步Kiwo对话"));
  Json reply = requireJsonObject(response.body);
  QCoro::Task<HistorySnapshot> reading = readHistoryReply(client, records, account, std::move(reply));
  HistorySnapshot snapshot = co_await std::move(reading);
  co_return HistorySnapshot(snapshot);
}

QCoro::Task<MemorySnapshot> fetchMemories(AssistantServiceClient& client, QString account,
                                          AssistantValidityCheck isCurrent) {
  requireCloudSync(client, account);
  QCoro::Task<AssistantHttpResponse> sending = exchange(client, account, "GET", memoriesPath, std::nullopt, isCurrent);
  const AssistantHttpResponse response = co_await std::move(sending);
  checkAssistantStatus(response, QStringLiteral("读取Kiwo记忆"));
  co_return readMemoryReply(requireJsonObject(response.body));
}

QCoro::Task<MemorySnapshot> putMemories(AssistantServiceClient& client, QString account,
                                        QList<AssistantMemory> entries, qint64 expectedVersion,
                                        AssistantValidityCheck isCurrent) {
  requireCloudSync(client, account);
  const Json body = memoriesPutBody(expectedVersion, entries);
  QCoro::Task<AssistantHttpResponse> sending = exchange(client, account, "PUT", memoriesPath, body, isCurrent);
  const AssistantHttpResponse response = co_await std::move(sending);
  if (response.status == 409) throw MemoryConflictException();
  checkAssistantStatus(response, QStringLiteral("同步Kiwo记忆"));
  co_return readMemoryReply(requireJsonObject(response.body));
}

QCoro::Task<AssistantQuota> fetchQuota(AssistantServiceClient& client, QString account,
                                       AssistantValidityCheck isCurrent) {
  QCoro::Task<AssistantHttpResponse> sending =
      exchange(client, account, "GET", QStringLiteral("/v1/assistant/quota"), std::nullopt, isCurrent);
  const AssistantHttpResponse response = co_await std::move(sending);
  checkAssistantStatus(response, QStringLiteral("读取Kiwo额度"));
  co_return quotaFromJson(requireJsonObject(response.body));
}

QCoro::Task<AssistantCapabilities> fetchCapabilities(AssistantServiceClient& client, QString account,
                                                     AssistantValidityCheck isCurrent) {
  QCoro::Task<AssistantHttpResponse> sending =
      exchange(client, account, "GET", QStringLiteral("/v1/assistant/capabilities"), std::nullopt, isCurrent);
  const AssistantHttpResponse response = co_await std::move(sending);
  checkAssistantStatus(response, QStringLiteral("读取Kiwo能力"));
  const std::optional<Json> reply = tryDecodeJsonObject(response.body);
  if (!reply) throw FormatError(QStringLiteral("Kiwo服务响应格式无效。"));
  AssistantCapabilities capabilities = capabilitiesFromJson(*reply);
  // Reached only once the answer has been parsed, so a failed or unreadable one does not replace
  // the capabilities remembered earlier.
  client.rememberCapabilities(account, capabilities);
  co_return AssistantCapabilities(capabilities);
}

}  // namespace zota
