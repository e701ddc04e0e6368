/*
 * Keeps an account's radar items in step with the back end's versioned snapshot by fetching,
 * merging and patching. A pull stores the merge of local and fetched items and pushes when it
 * differs from what arrived; a save stores first and pushes afterwards. A PATCH carries the items
 * whose digest differs from the one remembered in the client, and every snapshot read replaces
 * those digests. On a version conflict the push fetches, merges, stores and tries again with the
 * fetched version.
 */
#include "app/mail/radar/radar_snapshot_sync.h"

#include "app/base/sha256.h"
#include "app/mail/radar/mail_source_store.h"
#include "app/mail/radar/mail_text_heuristics.h"
#include "app/mail/radar/radar_item_merge.h"

namespace zota {
using assistant_errors::refuse;
namespace {

const QString kSnapshotPath = QStringLiteral("/v1/assistant/mail-radar/snapshot?protocol_version=2");
constexpr char16_t kRefusedText[] = u"邮件雷达当前未向此账号开放。";
// Counts the first PATCH too, so a push makes at most two retries.
constexpr int kPushAttempts = 3;

// 403/404 refuse the radar, 412 refuses it until the consent is renewed, 409 is a conflict when asked.
void checkSnapshotStatus(const AssistantHttpResponse& response, const QString& operation, bool conflicts) {
  if (response.status == 403 || response.status == 404) throw MailRadarAccessException(false);
  if (response.status == 412) throw MailRadarAccessException(true);
  if (conflicts && response.status == 409) throw MailRadarSyncConflict();
  // Must come last: the statuses above need their own exception types, because callers treat a
  // refusal and a conflict differently from an ordinary failure.
  checkAssistantStatus(response, operation);
}

QCoro::Task<AssistantHttpResponse> sendSnapshotRequest(AssistantServiceClient& client, QString account,
                                                       QByteArray method, std::optional<QByteArray> body) {
  AssistantServiceClient* sender = &client;
  // A request without a body is the GET; the PATCH has one even when its item list is empty, so it
  // is not passed on as idempotent.
  const bool idempotent = !body;
  // The body is captured by copy and not moved out, so calling the function again with another
  // token sends the same content. The client is held by pointer and must outlive the request.
  AssistantServiceClient::AuthorisedRequest request = [sender, method, body, idempotent](QString token) {
    return sender->sendAssistantEncodedRequest(method, kSnapshotPath, std::move(token), body, idempotent);
  };
  QCoro::Task<AssistantHttpResponse> sending = client.withAssistantDeviceToken(account, std::move(request));
  AssistantHttpResponse response = co_await std::move(sending);
  co_return response;
}

// Both methods answer with a whole snapshot. Parsing comes first, so an invalid answer throws and
// leaves the remembered digests as they were.
MailRadarSnapshot readAnswer(AssistantServiceClient& client, const QString& account, const QString& body) {
  MailRadarSnapshot snapshot = parseRadarSnapshot(requireJsonObject(body));
  rememberSnapshotDigests(client, account, snapshot);
  return snapshot;
}

Instant radarNow(const RadarSyncOwner& owner) { return owner.mailSourceStore().clock().now(); }

// The callers pass the same moment they used to drop expired items from the arriving list, so
// expiry and sorting agree.
QList<MailRadarItem> mergedAndSorted(const QList<MailRadarItem>& held, const QList<MailRadarItem>& arriving, Instant now) {
  QList<MailRadarItem> merged = mergeRadarItemLists(held, arriving);
  sortRadarItems(merged, now);
  return merged;
}

const QString kSavedLocallyText = QStringLiteral("雷达结果已保存在本机，远端同步稍后重试：");

}  // namespace

// The text is the same for each refusal; the flag alone separates a 412 from a 403 or 404.
MailRadarAccessException::MailRadarAccessException(bool policyOutdated)
    : Error(QString::fromUtf16(kRefusedText)), policyOutdated_(policyOutdated) {}

MailRadarSyncConflict::MailRadarSyncConflict() : Error(QStringLiteral("邮件雷达已在另一台设备更新，正在合并最新结果。")) {}

MailRadarSnapshot parseRadarSnapshot(const Json& answer) {
  const auto version = answer.find("version");
  const auto items = answer.find("items");
  // The order of the tests matters, since each iterator is compared with the end before it is
  // read. Version 0 and an empty array are valid; -1 and 1.5 are not.
  if (version == answer.end() || !version->is_number_integer() || version->get<qint64>() < 0 || items == answer.end() ||
      !items->is_array()) {
    refuse(u"邮件雷达同步响应格式无效。");
  }
  MailRadarSnapshot snapshot;
  snapshot.version = version->get<qint64>();
  for (const Json& element : *items) {
    // Counts the items kept, not the elements read, so skipped elements do not use up the limit.
    // Of 1200 readable items the last 200 are ignored.
    if (snapshot.items.size() >= kMaxRadarSnapshotItems) break;
    if (!element.is_object()) continue;
    try {
      snapshot.items.append(radarItemFromJson(element));
    } catch (const FormatError&) {
      // One unreadable item does not cost the others.
    }
  }
  return snapshot;
}

QString radarItemDigest(const MailRadarItem& item) { return sha256Hex(radarItemText(item)); }

void rememberSnapshotDigests(AssistantServiceClient& client, const QString& account, const MailRadarSnapshot& snapshot) {
  AssistantServiceClient::RadarItemDigests digests;
  // A key missing from the snapshot has no digest afterwards, so a local item with that key counts
  // as changed in the next PATCH. If a key occurs twice, the later item's digest stays.
  for (const MailRadarItem& item : snapshot.items) digests[item.key] = radarItemDigest(item);
  client.setRadarItemDigests(account, std::move(digests));
}

QCoro::Task<MailRadarSnapshot> fetchRadarSnapshot(AssistantServiceClient& client, QString account) {
  QCoro::Task<AssistantHttpResponse> sending = sendSnapshotRequest(client, account, "GET", std::nullopt);
  const AssistantHttpResponse response = co_await std::move(sending);
  checkSnapshotStatus(response, QStringLiteral("读取邮件雷达"), false);
  co_return readAnswer(client, account, response.body);
}

QByteArray radarPatchBody(const AssistantServiceClient::RadarItemDigests& remembered, qint64 expectedVersion,
                          const QList<MailRadarItem>& uploadable) {
  constexpr char16_t kFullText[] = u"雷达同步容量已满，新增记录保留在本机。";
  if (uploadable.size() > kMaxRadarSnapshotItems) refuse(kFullText);
  // The limits hold for the whole uploadable list, not only for what changed. Its JSON text is measured as
  // "[" + items joined by "," + "]".
  qint64 listBytes = 2;
  QList<QByteArray> texts;
  texts.reserve(uploadable.size());
  for (const MailRadarItem& item : uploadable) {
    QByteArray text = radarItemText(item);
    // The separating comma is counted from the second item on. Texts of 10, 20 and 30 bytes give 2
    // + 10 + 21 + 31 = 64.
    listBytes += text.size() + (texts.isEmpty() ? 0 : 1);
    texts.append(std::move(text));
  }
  if (listBytes > kMaxRadarUploadBytes) refuse(kFullText);

  // The body is joined from the texts made above, so the bytes sent are the ones that were
  // measured and compared by digest.
  QByteArray body = QByteArrayLiteral("{\"protocol_version\":2,\"expected_version\":") +
                    QByteArray::number(expectedVersion) + QByteArrayLiteral(",\"items\":[");
  bool first = true;
  for (qsizetype index = 0; index < uploadable.size(); ++index) {
    const auto known = remembered.find(uploadable[index].key);
    // An item is left out only when its key is known and its text is unchanged; a new key or any
    // changed byte sends it.
    if (known != remembered.end() && known->second == sha256Hex(texts[index])) continue;
    // The index cannot decide about the comma, because earlier items may have been skipped.
    if (!first) body.append(',');
    body.append(texts[index]);
    first = false;
  }
  // With nothing changed the body still goes out with an empty list, and its answer brings the
  // current snapshot.
  body.append("]}");
  return body;
}

QCoro::Task<MailRadarSnapshot> patchRadarSnapshot(AssistantServiceClient& client, QString account,
                                                  qint64 expectedVersion, QList<MailRadarItem> uploadable) {
  QByteArray body = radarPatchBody(client.radarItemDigests(account), expectedVersion, uploadable);
  QCoro::Task<AssistantHttpResponse> sending = sendSnapshotRequest(client, account, "PATCH", std::move(body));
  const AssistantHttpResponse response = co_await std::move(sending);
  checkSnapshotStatus(response, QStringLiteral("同步邮件雷达"), true);
  co_return readAnswer(client, account, response.body);
}

QList<MailRadarItem> uploadableRadarItems(const MailObservationLookup& observations, const QList<MailRadarItem>& items) {
  QList<MailRadarItem> kept;
  for (const MailRadarItem& item : items) {
    if (item.analysisPending || observations.isObservationBlocked(item.key)) continue;
    // The three texts are tested together, so a hit in one of them keeps the whole item back.
    const QString text = item.subject + u'\n' + item.summaryZh + u'\n' + item.deadlineEvidence;
    if (containsSecretLikeText(text)) continue;
    kept.append(item);
  }
  return kept;
}

namespace {

// Both flags of the last policy's "consent" object are true; a missing policy or object counts as false.
bool consentFlagsHold(const MailSourceStore& store, const char* first, const char* second) {
  const std::optional<Json>& policy = store.policy();
  if (!policy || !policy->is_object()) return false;
  const auto consent = policy->find("consent");
  if (consent == policy->end() || !consent->is_object()) return false;
  for (const char* flag : {first, second}) {
    const auto value = consent->find(flag);
    // Only a JSON true counts: a missing flag, the number 1 or the text "true" fails the check.
    if (value == consent->end() || !value->is_boolean() || !value->get<bool>()) return false;
  }
  return true;
}

}  // namespace

bool isMailSourceConsentCurrent(const MailSourceStore& store) { return consentFlagsHold(store, "approved", "current"); }

bool isMailSourceConsentEnabled(const MailSourceStore& store) { return consentFlagsHold(store, "enabled", "current"); }

QCoro::Task<void> pullRadarSnapshot(RadarSyncOwner& owner) {
  if (!isMailSourceConsentCurrent(owner.mailSourceStore())) co_return;
  AssistantServiceClient* client = owner.radarClient();
  if (!owner.hasRadarConsent() || !client) co_return;
  QCoro::Task<MailRadarSnapshot> fetching = fetchRadarSnapshot(*client, owner.radarAccount());
  const MailRadarSnapshot snapshot = co_await std::move(fetching);
  owner.setSnapshotVersion(snapshot.version);
  const Instant now = radarNow(owner);
  const QList<MailRadarItem> arriving = dropExpiredRadarItems(snapshot.items, now);
  const QList<MailRadarItem> merged = mergedAndSorted(dropExpiredRadarItems(owner.radarItems(), now), arriving, now);
  QCoro::Task<void> storing = owner.storeRadarItems(merged);
  co_await std::move(storing);
  // The comparison uses the list without expired items. An item of 61 days is missing on both
  // sides, so dropping it does not cause a PATCH.
  if (sameRadarItems(merged, arriving)) co_return;
  QCoro::Task<void> pushing = pushRadarItems(owner, *client, merged);
  co_await std::move(pushing);
}

QCoro::Task<void> pushRadarItems(RadarSyncOwner& owner, AssistantServiceClient& client, QList<MailRadarItem> items) {
  MailSourceStore& store = owner.mailSourceStore();
  // Asked again here because saveAndSyncRadarItems comes this way without asking for this consent
  // itself.
  if (!isMailSourceConsentCurrent(store)) co_return;
  const QString account = owner.radarAccount();
  QList<MailRadarItem> working = dropExpiredRadarItems(items, radarNow(owner));
  for (int attempt = 0; attempt < kPushAttempts; ++attempt) {
    bool conflicted = false;
    try {
      // The version is read anew in each round, so a retry uses the one set after the fetch. The
      // filter affects only the upload; working keeps the withheld items.
      QCoro::Task<MailRadarSnapshot> patching =
          patchRadarSnapshot(client, account, owner.snapshotVersion(), uploadableRadarItems(store, working));
      const MailRadarSnapshot snapshot = co_await std::move(patching);
      owner.setSnapshotVersion(snapshot.version);
      const Instant now = radarNow(owner);
      // Merging into working, not into the uploaded list, is what keeps pending, blocked and
      // secret-like items on the device.
      const QList<MailRadarItem> merged = mergedAndSorted(working, dropExpiredRadarItems(snapshot.items, now), now);
      if (!sameRadarItems(merged, owner.radarItems())) {
        QCoro::Task<void> storing = owner.storeRadarItems(merged);
        co_await std::move(storing);
      }
      co_return;
    } catch (const MailRadarSyncConflict&) {
      // A handler may not contain co_await, so it only notes the conflict and the fetch runs after
      // it.
      conflicted = true;
    }
    if (!conflicted) co_return;
    QCoro::Task<MailRadarSnapshot> fetching = fetchRadarSnapshot(client, account);
    // The fetch also replaces the remembered digests, so the next PATCH is measured against the
    // newer snapshot.
    const MailRadarSnapshot fetched = co_await std::move(fetching);
    owner.setSnapshotVersion(fetched.version);
    const Instant now = radarNow(owner);
    working = mergedAndSorted(working, dropExpiredRadarItems(fetched.items, now), now);
    // Stored before the retry, so the merged list is kept even when the attempts run out.
    QCoro::Task<void> storing = owner.storeRadarItems(working);
    co_await std::move(storing);
  }
  refuse(u"邮件雷达多端同步冲突，请稍后刷新。");
}

QCoro::Task<void> saveAndSyncRadarItems(RadarSyncOwner& owner, QList<MailRadarItem> items) {
  const QList<MailRadarItem> kept = dropExpiredRadarItems(items, radarNow(owner));
  QCoro::Task<void> storing = owner.storeRadarItems(kept);
  co_await std::move(storing);
  AssistantServiceClient* client = owner.radarClient();
  if (!owner.hasRadarConsent() || !client) co_return;
  // Empty means no refusal; a value means a refusal and carries its outdated flag, so false must
  // not be confused with empty.
  std::optional<bool> refusedOutdated;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> pushing = pushRadarItems(owner, *client, kept);
    co_await std::move(pushing);
  } catch (const MailRadarAccessException& refusal) {
    refusedOutdated = refusal.policyOutdated();
    failure = std::current_exception();
  } catch (const Error& error) {
    owner.setRadarStatusText(kSavedLocallyText + error.text());
  } catch (const std::exception& error) {
    owner.setRadarStatusText(kSavedLocallyText + QString::fromUtf8(error.what()));
  }
  if (refusedOutdated) {
    // Awaited outside the handler, where co_await is allowed. The kept exception pointer then
    // passes the original refusal on to the caller.
    QCoro::Task<void> handling = owner.handleRadarAccessRefusal(*refusedOutdated);
    co_await std::move(handling);
    std::rethrow_exception(failure);
  }
}

}  // namespace zota
