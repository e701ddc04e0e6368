// AssistantServiceClient: the one client of the assistant back end. Every assistant call goes through its
// JSON exchange, authorised with the device token of the account's QX binding, bounded in time (head and
// every gap between body pieces) and in size (2 MiB), and its failures become the assistant's exceptions.
//
// Transport failures: a time-out of the head or of a gap is "连接Kiwo服务超时。"; a failure to connect
// (refused, reset or unreachable before the head, a TLS failure) is a connection failure
// "网络连接出现波动。"; a failure after the head (the body cut off), a closed client or an aborted
// exchange is a transfer failure "网络传输出现波动。". An over-large body is a service failure, not a
// transport one. Tokens and bodies are never logged.
//
// The gates every call runs: the caller's validity check (AssistantRequestStaleException), the account's
// enabled switch (AssistantDisabledException) and the device token (DeviceEnrollmentRequired). After a
// 401 the rejected token is dropped under the account lock of this base URL, only while it is still the
// stored one, and a new token is asked for once. One instance per app; UI thread only.
#pragma once

#include "app/accounts/qx/qx_account_service.h"
#include "app/assistant/service/assistant_capabilities.h"
#include "app/assistant/service/assistant_service_errors.h"
#include "app/base/clock.h"
#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/base/serial_chain.h"
#include "app/net/http_client.h"
#include "app/net/secure_store.h"

#include <QCoroTask>
#include <QSet>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zota {

// Answers whether the request still matters; an empty check always answers true.
using AssistantValidityCheck = std::function<bool()>;

inline constexpr qint64 kAssistantBodyLimit = 2'097'152;

// "zota.ai_assistant.enabled." + the lower-case hex SHA-256 of the UTF-8 school mail address.
QString assistantEnabledKey(const QString& mailAddress);
// The account's enabled switch: true only for a stored true (missing or of another type reads as off).
bool isAssistantEnabledFor(const PreferencesStore& preferences, const QString& account);

// A JSON object, or none for anything else (never raises). Depth-bounded like every outside JSON.
std::optional<Json> tryDecodeJsonObject(const QString& text);
// As above; none raises AssistantServiceException "Kiwo服务响应格式无效。".
Json requireJsonObject(const QString& text);
// 200 passes; 401 "Kiwo设备身份已失效，请重新启用Kiwo。"; 503 "Kiwo暂未配置完成，请稍后再试。"; others the
// operation text + "失败（HTTP n）。". All AssistantServiceException.
void checkAssistantStatus(const AssistantHttpResponse& response, const QString& operation);
// Raises AssistantRequestStaleException when the check answers false.
void ensureAssistantRequestCurrent(const AssistantValidityCheck& isCurrent);

// The deleted conversation ids per account (trimmed and lower-cased) as last read or written, and the
// chain the writes of their record run on. Kept apart from the client and shared with each read and write
// of the record, so one that ends after the client is gone still lands (the record store outlives it).
class AssistantDeletedHistory {
 public:
  QSet<QString> ids(const QString& account) const;
  void setIds(const QString& account, QSet<QString> ids);
  SerialChain& writes() { return writes_; }

 private:
  std::map<QString, QSet<QString>> ids_;
  SerialChain writes_;
};

class AssistantServiceClient {
 public:
  struct Timeouts {
    std::chrono::milliseconds standard = std::chrono::seconds(35);
    std::chrono::milliseconds agent = std::chrono::seconds(58);
    std::chrono::milliseconds plan = std::chrono::seconds(180);
  };
  struct Options {
    std::optional<int> connectionsPerHost;       // 6 when none (80 with the acceptance bridge)
    QString baseUrl;                             // default SYNC_SERVICE_BASE_URL; checked by requireHttpsBaseUrl
    std::optional<QSslConfiguration> tls;        // tests: the test CA
    Timeouts timeouts;
    Clock* clock = nullptr;      // default systemClock()
    Sleeper* sleeper = nullptr;  // default systemSleeper()
  };

  // Raises the base-URL check's FormatError for a malformed base URL.
  AssistantServiceClient(QxAccountService& qx, plugins::SecureStorageService& storage, PreferencesStore& preferences,
                         Options options);
  ~AssistantServiceClient();
  AssistantServiceClient(const AssistantServiceClient&) = delete;
  AssistantServiceClient& operator=(const AssistantServiceClient&) = delete;

  // One exchange: any status is returned; only transport problems and over-large or undecodable bodies
  // raise. `path` begins with "/" and may carry a query.
  QCoro::Task<AssistantHttpResponse> sendAssistantJsonRequest(QByteArray method, QString path, QString token,
                                                              std::optional<Json> body = std::nullopt,
                                                              bool idempotent = false,
                                                              std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // The same with a body already encoded as JSON text.
  QCoro::Task<AssistantHttpResponse> sendAssistantEncodedRequest(QByteArray method, QString path, QString token,
                                                                 std::optional<QByteArray> body, bool idempotent = false,
                                                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  using AuthorisedRequest = std::function<QCoro::Task<AssistantHttpResponse>(QString token)>;
  // The authorised call with one retry after a 401; a second 401 is returned to the caller.
  QCoro::Task<AssistantHttpResponse> withAssistantDeviceToken(QString account, AuthorisedRequest request,
                                                              AssistantValidityCheck isCurrent = {});

  // The gates.
  QCoro::Task<QString> assistantDeviceToken(QString mailAddress, AssistantValidityCheck isCurrent = {});
  void ensureAssistantEnabled(const QString& account, const AssistantValidityCheck& isCurrent) const;
  bool isAssistantEnabledFor(const QString& account) const;
  // Forgets the rejected token under the account lock of this base URL, while it is still the stored one.
  QCoro::Task<void> dropRejectedToken(QString account, QString rejectedToken);
  // Validity check, a wait through the sleep hook when positive, validity check.
  QCoro::Task<void> assistantSleep(std::chrono::milliseconds duration, AssistantValidityCheck isCurrent);

  // The capabilities last read for an account (keyed by its school mail address).
  std::optional<AssistantCapabilities> cachedCapabilities(const QString& account) const;
  void rememberCapabilities(const QString& account, AssistantCapabilities capabilities);

  // Closes the HTTP client: every later request fails as a transfer failure.
  void closeAssistantClient() { http_->close(); }

  const QString& baseUrl() const { return baseUrl_; }
  const Timeouts& timeouts() const { return timeouts_; }
  HttpClient& httpClient() const { return *http_; }
  int connectionsPerHost() const { return connectionsPerHost_; }
  Clock& clock() const { return *clock_; }
  QxAccountService& qxAccount() const { return qx_; }
  const SecureStore& deviceStore() const { return deviceStore_; }
  // The QX binding check the history sync asks.
  bool isBoundAndSyncing(const QString& account) const;

  // History sync state of the process, per account (trimmed and lower-cased): the deleted conversation
  // ids as last read or written, whether a history reply has carried "deleted_ids" for the account (only
  // ever set), and whether every history upload uses the legacy form (set once the back end took one after
  // refusing the full form).
  QSet<QString> deletedHistoryIds(const QString& account) const { return deletedHistory_->ids(account); }
  void setDeletedHistoryIds(const QString& account, QSet<QString> ids) { deletedHistory_->setIds(account, std::move(ids)); }
  // The same ids with the chain their record's writes run on, for work that may outlive the client.
  std::shared_ptr<AssistantDeletedHistory> deletedHistory() const { return deletedHistory_; }
  bool hasDeletionSync(const QString& account) const;
  void noteDeletionSync(const QString& account);
  bool usesLegacyHistoryForm() const { return legacyHistoryForm_; }
  void useLegacyHistoryForm() { legacyHistoryForm_ = true; }

  // The mail radar's memory of the snapshot, per account text: item key -> digest of the item as the back
  // end last returned it. Memory only, so every launch starts by sending all items once.
  using RadarItemDigests = std::map<QString, QString>;
  const RadarItemDigests& radarItemDigests(const QString& account) const;
  void setRadarItemDigests(const QString& account, RadarItemDigests digests);

 private:
  std::map<QString, AssistantCapabilities> capabilities_;
  std::shared_ptr<AssistantDeletedHistory> deletedHistory_ = std::make_shared<AssistantDeletedHistory>();
  std::map<QString, RadarItemDigests> radarItemDigests_;
  QSet<QString> deletionSyncAccounts_;
  bool legacyHistoryForm_ = false;
  std::shared_ptr<HttpClient> http_;
  QxAccountService& qx_;
  SecureStore deviceStore_;
  PreferencesStore& preferences_;
  QString baseUrl_;
  Sleeper* sleeper_;
  Clock* clock_;
  Timeouts timeouts_;
  int connectionsPerHost_ = 6;
};

// Raises what a failure of one exchange becomes for the caller (see the header comment): the assistant's
// own exceptions and other format errors pass unchanged, AssistantBodyDecodingError becomes `decodeText`,
// HTTP failures become transport failures (retryable ones when `retryable`; `afterHead` tells a transfer
// failure from a connection failure), an over-large body "Kiwo服务响应过大，已停止读取。", programming
// errors pass unchanged and anything else is "无法连接Kiwo服务，请检查网络后重试。". Shared by the JSON
// exchange and the agent-turn stream.
[[noreturn]] void raiseAssistantExchangeFailure(std::exception_ptr failure, bool retryable, bool afterHead,
                                                const QString& decodeText);

}  // namespace zota
