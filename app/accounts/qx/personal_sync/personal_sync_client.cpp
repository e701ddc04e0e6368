#include "app/accounts/qx/personal_sync/personal_sync_client.h"

#include "app/accounts/qx/qx_account_errors.h"
#include "app/accounts/qx/qx_account_service.h"
#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/net/http_client.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"

namespace zota {

namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 12s;

FormatError unavailable() { return FormatError(QStringLiteral("Personal sync unavailable")); }

// Reads what is left of a refused answer, so the connection can be used again; its content does not matter.
QCoro::Task<void> drain(HttpResponse& response) {
  try {
    QCoro::Task<QByteArray> reading = readBodyLimited(response, PersonalSyncClient::kMaxResponseBytes);
    co_await std::move(reading);
  } catch (const HttpError&) {
  }
}

QCoro::Task<void> dropToken(QxAccountService& qx, plugins::SecureStorageService* storage, QString account,
                            QString token) {
  DeviceTokenProvider provider(qx, SecureStore(*storage, SecureStoreOptionSet::device));
  QCoro::Task<void> dropping = provider.dropRejectedDeviceToken(std::move(account), std::move(token));
  co_await std::move(dropping);
}

// Made outside any coroutine: g++ 12 destroys the captures of a lambda made inside a coroutine frame twice.
std::function<QCoro::Task<void>()> tokenDrop(QxAccountService& qx, plugins::SecureStorageService* storage,
                                             QString account, QString token) {
  return [&qx, storage, account, token]() { return dropToken(qx, storage, account, token); };
}

qint64 nonNegativeInteger(const Json& object, const char* key, const QString& invalid) {
  const auto found = object.find(key);
  if (found == object.end()) throw FormatError(invalid);
  const std::optional<qint64> value = jsonInt64(*found);
  if (!value || *value < 0) throw FormatError(invalid);
  return *value;
}

}  // namespace

PersonalSyncClient::PersonalSyncClient(QxAccountService& qx, plugins::SecureStorageService& storage, Options options)
    : qx_(qx),
      store_(storage, SecureStoreOptionSet::device),
      storage_(&storage),
      client_(options.client ? std::move(options.client) : createHttpClient()) {
  try {
    baseUrl_ = baseUrlOrSetting(options.baseUrl, BuildSetting::syncServiceBaseUrl);
  } catch (const Error& error) {
    baseUrlError_ = error.text();
  }
}

PersonalSyncClient::~PersonalSyncClient() = default;

QCoro::Task<Json> PersonalSyncClient::exchange(QString account, QByteArray method, QString path, QByteArray body) {
  if (!qx_.isCloudSyncEnabled(account)) throw DeviceEnrollmentRequired();
  const LifetimeToken::Watch alive = lifetime_.watch();
  DeviceTokenProvider provider(qx_, store_);
  QCoro::Task<QString> asking = provider.deviceTokenFor(account);
  const QString token = co_await std::move(asking);
  alive.ensure();
  if (baseUrlError_) throw FormatError(*baseUrlError_);

  HttpRequest request(method, QUrl(baseUrl_ + QStringLiteral("/v1/personal-sync/") + path));
  request.followRedirects = false;
  request.setHeader("Authorization", "Bearer " + token.toUtf8());
  request.setHeader("Content-Type", "application/json");
  request.body = std::move(body);
  HttpLimits limits;
  limits.headTimeout = kWait;
  applyLimits(request, limits);
  std::shared_ptr<HttpClient> client = client_;
  QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(std::move(request));
  std::unique_ptr<HttpResponse> response = co_await std::move(sending);
  response->setChunkTimeout(kWait);

  const int status = response->statusCode();
  if (status != 200) {
    QCoro::Task<void> draining = drain(*response);
    co_await std::move(draining);
    alive.ensure();
    if (status == 412) throw PersonalSyncEpochMismatch();
    if (status == 409) throw PersonalSyncConflict();
    if (status == 401) {
      // The scope keeps this drop apart from the other clients' work on the same account.
      QCoro::Task<void> dropping = withAccountLock(baseUrl_, account, tokenDrop(qx_, storage_, account, token));
      co_await std::move(dropping);
    }
    throw unavailable();
  }
  QByteArray bytes;
  try {
    QCoro::Task<QByteArray> reading = readBodyLimited(*response, kMaxResponseBytes);
    bytes = co_await std::move(reading);
  } catch (const HttpError& error) {
    if (error.kind() == HttpError::Kind::bodyTooLarge) throw FormatError(QStringLiteral("Sync response too large"));
    throw;
  }
  Json answer = parseJson(bytes);
  if (!answer.is_object()) throw FormatError(QStringLiteral("Invalid JSON"));
  co_return answer;
}

QCoro::Task<PersonalSyncStatus> PersonalSyncClient::ensure(QString account) {
  QCoro::Task<Json> asking = exchange(std::move(account), "POST", QStringLiteral("ensure"), QByteArray());
  const Json answer = co_await std::move(asking);
  co_return parseSyncStatus(answer);
}

QCoro::Task<PersonalSyncSnapshot> PersonalSyncClient::read(QString account, qint64 epoch) {
  QCoro::Task<Json> asking = exchange(std::move(account), "GET",
                                      QStringLiteral("data?epoch=") + QString::number(epoch) +
                                          QStringLiteral("&protocol_version=2"),
                                      QByteArray());
  const Json answer = co_await std::move(asking);
  const QString invalid = QStringLiteral("Invalid sync snapshot");
  if (nonNegativeInteger(answer, "epoch", invalid) != epoch) throw FormatError(invalid);
  PersonalSyncSnapshot snapshot;
  snapshot.version = nonNegativeInteger(answer, "version", invalid);
  const auto value = answer.find("value");
  if (value == answer.end()) throw FormatError(invalid);
  // A document that does not normalise fails with the settings map's own text.
  snapshot.value = normalizePersonalSettings(*value);
  co_return snapshot;
}

QCoro::Task<qint64> PersonalSyncClient::write(QString account, qint64 epoch, qint64 expectedVersion, Json value) {
  Json body = Json::object();
  body["epoch"] = epoch;
  body["protocol_version"] = 2;
  body["expected_version"] = expectedVersion;
  body["value"] = normalizePersonalSettings(value);
  QCoro::Task<Json> asking = exchange(std::move(account), "PUT", QStringLiteral("data"), toJsonBytes(body));
  const Json answer = co_await std::move(asking);
  const QString invalid = QStringLiteral("Invalid sync receipt");
  if (nonNegativeInteger(answer, "epoch", invalid) != epoch) throw FormatError(invalid);
  const qint64 version = nonNegativeInteger(answer, "version", invalid);
  if (version != expectedVersion + 1) throw FormatError(invalid);
  co_return version;
}

}  // namespace zota
