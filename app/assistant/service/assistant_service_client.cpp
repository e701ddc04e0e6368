#include "app/assistant/service/assistant_service_client.h"

#include "app/accounts/qx/qx_device_identity.h"
#include "app/base/account_id.h"
#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/base/sha256.h"
#include "app/base/utf8.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"

#include <stdexcept>

namespace zota {

using namespace std::chrono_literals;

QString assistantEnabledKey(const QString& mailAddress) {
  return QStringLiteral("zota.ai_assistant.enabled.") + sha256Hex(mailAddress.toUtf8());
}

bool isAssistantEnabledFor(const PreferencesStore& preferences, const QString& account) {
  const QString key = assistantEnabledKey(schoolMailAddressOf(account));
  const std::optional<bool> value = missingIfOtherType([&] { return preferences.readBool(key); });
  return value.value_or(false);
}

std::optional<Json> tryDecodeJsonObject(const QString& text) {
  try {
    Json value = parseJson(text.toUtf8());
    if (value.is_object()) return value;
  } catch (const FormatError&) {
  }
  return std::nullopt;
}

Json requireJsonObject(const QString& text) {
  std::optional<Json> value = tryDecodeJsonObject(text);
  if (!value) throw AssistantServiceException(QStringLiteral("Kiwo服务响应格式无效。"));
  return std::move(*value);
}

void checkAssistantStatus(const AssistantHttpResponse& response, const QString& operation) {
  if (response.status == 200) return;
  if (response.status == 401) throw AssistantServiceException(QStringLiteral("Kiwo设备身份已失效，请重新启用Kiwo。"));
  if (response.status == 503) throw AssistantServiceException(QStringLiteral("Kiwo暂未配置完成，请稍后再试。"));
  throw AssistantServiceException(operation + QStringLiteral("失败（HTTP ") + QString::number(response.status) +
                                  QStringLiteral("）。"));
}

void ensureAssistantRequestCurrent(const AssistantValidityCheck& isCurrent) {
  if (isCurrent && !isCurrent()) throw AssistantRequestStaleException();
}

void raiseAssistantExchangeFailure(std::exception_ptr failure, bool retryable, bool afterHead,
                                   const QString& decodeText) {
  auto transport = [retryable](const QString& text) {
    if (retryable) throw AssistantRetryableTransportException(text);
    throw AssistantTransportException(text);
  };
  const QString unreachable = QStringLiteral("无法连接Kiwo服务，请检查网络后重试。");
  try {
    std::rethrow_exception(failure);
  } catch (const AssistantServiceException&) {
    throw;
  } catch (const AssistantBodyDecodingError&) {
    throw AssistantServiceException(decodeText);
  } catch (const FormatError&) {
    throw;
  } catch (const HttpError& error) {
    switch (error.kind()) {
      case HttpError::Kind::bodyTooLarge:
        throw AssistantServiceException(QStringLiteral("Kiwo服务响应过大，已停止读取。"));
      case HttpError::Kind::connectTimeout:
      case HttpError::Kind::headTimeout:
      case HttpError::Kind::chunkTimeout:
      case HttpError::Kind::totalTimeout:
        transport(QStringLiteral("连接Kiwo服务超时。"));
        break;
      case HttpError::Kind::network:
      case HttpError::Kind::tls:
        transport(afterHead ? QStringLiteral("网络传输出现波动。") : QStringLiteral("网络连接出现波动。"));
        break;
      default:
        transport(QStringLiteral("网络传输出现波动。"));
        break;
    }
  } catch (const Error&) {
    throw AssistantServiceException(unreachable);
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    throw AssistantServiceException(unreachable);
  }
  throw AssistantServiceException(unreachable);
}

AssistantServiceClient::AssistantServiceClient(QxAccountService& qx, plugins::SecureStorageService& storage,
                                               PreferencesStore& preferences, Options options)
    : qx_(qx),
      deviceStore_(storage, SecureStoreOptionSet::device),
      preferences_(preferences),
      sleeper_(options.sleeper ? options.sleeper : &systemSleeper()),
      clock_(options.clock ? options.clock : &systemClock()),
      timeouts_(options.timeouts) {
  baseUrl_ = baseUrlOrSetting(options.baseUrl, BuildSetting::syncServiceBaseUrl);
  connectionsPerHost_ = options.connectionsPerHost.value_or(6);
  http_ = createHttpClient(connectionsPerHost_, options.tls);
}

AssistantServiceClient::~AssistantServiceClient() { http_->close(); }

QCoro::Task<AssistantHttpResponse> AssistantServiceClient::sendAssistantJsonRequest(
    QByteArray method, QString path, QString token, std::optional<Json> body, bool idempotent,
    std::optional<std::chrono::milliseconds> timeout) {
  std::optional<QByteArray> encoded;
  if (body) encoded = toJsonBytes(*body);
  QCoro::Task<AssistantHttpResponse> sending =
      sendAssistantEncodedRequest(std::move(method), std::move(path), std::move(token), std::move(encoded), idempotent, timeout);
  AssistantHttpResponse response = co_await std::move(sending);
  co_return response;
}

QCoro::Task<AssistantHttpResponse> AssistantServiceClient::sendAssistantEncodedRequest(
    QByteArray method, QString path, QString token, std::optional<QByteArray> body, bool idempotent,
    std::optional<std::chrono::milliseconds> timeout) {
  const std::chrono::milliseconds limit = timeout.value_or(timeouts_.standard);
  HttpRequest request(method, QUrl(baseUrl_ + path));
  // The bearer token must never follow a redirect to another place.
  request.followRedirects = false;
  request.headTimeout = limit;
  request.setHeader("Accept", "application/json");
  request.setHeader("Authorization", "Bearer " + token.toUtf8());
  if (body) {
    request.setHeader("Content-Type", "application/json");
    request.body = *body;
  }
  HttpClient* client = http_.get();
  std::exception_ptr failure;
  bool afterHead = false;
  AssistantHttpResponse result;
  QByteArray bytes;
  try {
    QCoro::Task<std::unique_ptr<HttpResponse>> sending = client->send(request);
    std::unique_ptr<HttpResponse> response = co_await std::move(sending);
    afterHead = true;
    response->setChunkTimeout(limit);
    result.status = response->statusCode();
    QCoro::Task<QByteArray> reading = readBodyLimited(*response, kAssistantBodyLimit);
    bytes = co_await std::move(reading);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) raiseAssistantExchangeFailure(failure, idempotent, afterHead, QStringLiteral("Kiwo服务响应编码无效。"));
  std::optional<QString> text = tryDecodeUtf8(bytes);
  if (!text) throw AssistantServiceException(QStringLiteral("Kiwo服务响应编码无效。"));
  result.body = std::move(*text);
  co_return result;
}

bool AssistantServiceClient::isAssistantEnabledFor(const QString& account) const {
  return zota::isAssistantEnabledFor(preferences_, account);
}

void AssistantServiceClient::ensureAssistantEnabled(const QString& account, const AssistantValidityCheck& isCurrent) const {
  ensureAssistantRequestCurrent(isCurrent);
  if (!isAssistantEnabledFor(account)) throw AssistantDisabledException();
  ensureAssistantRequestCurrent(isCurrent);
}

QCoro::Task<QString> AssistantServiceClient::assistantDeviceToken(QString mailAddress, AssistantValidityCheck isCurrent) {
  ensureAssistantRequestCurrent(isCurrent);
  DeviceTokenProvider provider(qx_, deviceStore_);
  QCoro::Task<QString> asking = provider.deviceTokenFor(mailAddress);
  QString token = co_await std::move(asking);
  co_return QString(token);
}

QCoro::Task<void> AssistantServiceClient::dropRejectedToken(QString account, QString rejectedToken) {
  QxAccountService* qx = &qx_;
  const SecureStore store = deviceStore_;
  std::function<QCoro::Task<void>()> drop = [qx, store, account, rejectedToken]() -> QCoro::Task<void> {
    DeviceTokenProvider provider(*qx, store);
    QCoro::Task<void> dropping = provider.dropRejectedDeviceToken(account, rejectedToken);
    co_await std::move(dropping);
  };
  QCoro::Task<void> locked = withAccountLock(baseUrl_, account, std::move(drop));
  co_await std::move(locked);
}

QCoro::Task<void> AssistantServiceClient::assistantSleep(std::chrono::milliseconds duration, AssistantValidityCheck isCurrent) {
  ensureAssistantRequestCurrent(isCurrent);
  if (duration > 0ms) {
    QCoro::Task<void> sleeping = sleeper_->sleepFor(duration);
    co_await std::move(sleeping);
  }
  ensureAssistantRequestCurrent(isCurrent);
}

QCoro::Task<AssistantHttpResponse> AssistantServiceClient::withAssistantDeviceToken(QString account,
                                                                                     AuthorisedRequest request,
                                                                                     AssistantValidityCheck isCurrent) {
  const QString address = schoolMailAddressOf(account);
  ensureAssistantEnabled(address, isCurrent);
  QCoro::Task<QString> asking = assistantDeviceToken(address, isCurrent);
  const QString token = co_await std::move(asking);
  ensureAssistantRequestCurrent(isCurrent);
  QCoro::Task<AssistantHttpResponse> first = request(token);
  AssistantHttpResponse response = co_await std::move(first);
  ensureAssistantRequestCurrent(isCurrent);
  if (response.status != 401) co_return AssistantHttpResponse(response);

  ensureAssistantEnabled(address, isCurrent);
  QCoro::Task<void> dropping = dropRejectedToken(address, token);
  co_await std::move(dropping);
  ensureAssistantEnabled(address, isCurrent);
  QCoro::Task<QString> askingAgain = assistantDeviceToken(address, isCurrent);
  const QString renewed = co_await std::move(askingAgain);
  ensureAssistantEnabled(address, isCurrent);
  QCoro::Task<AssistantHttpResponse> second = request(renewed);
  AssistantHttpResponse again = co_await std::move(second);
  ensureAssistantRequestCurrent(isCurrent);
  co_return AssistantHttpResponse(again);
}

std::optional<AssistantCapabilities> AssistantServiceClient::cachedCapabilities(const QString& account) const {
  const auto found = capabilities_.find(schoolMailAddressOf(account));
  if (found == capabilities_.end()) return std::nullopt;
  return found->second;
}

void AssistantServiceClient::rememberCapabilities(const QString& account, AssistantCapabilities capabilities) {
  capabilities_[schoolMailAddressOf(account)] = std::move(capabilities);
}

bool AssistantServiceClient::isBoundAndSyncing(const QString& account) const { return qx_.isCloudSyncEnabled(account); }

QSet<QString> AssistantDeletedHistory::ids(const QString& account) const {
  const auto found = ids_.find(normalizeAccountId(account));
  return found == ids_.end() ? QSet<QString>() : found->second;
}

void AssistantDeletedHistory::setIds(const QString& account, QSet<QString> ids) {
  ids_[normalizeAccountId(account)] = std::move(ids);
}

const AssistantServiceClient::RadarItemDigests& AssistantServiceClient::radarItemDigests(const QString& account) const {
  static const RadarItemDigests none;
  const auto found = radarItemDigests_.find(normalizeAccountId(account));
  return found == radarItemDigests_.end() ? none : found->second;
}

void AssistantServiceClient::setRadarItemDigests(const QString& account, RadarItemDigests digests) {
  radarItemDigests_[normalizeAccountId(account)] = std::move(digests);
}

bool AssistantServiceClient::hasDeletionSync(const QString& account) const {
  return deletionSyncAccounts_.contains(normalizeAccountId(account));
}

void AssistantServiceClient::noteDeletionSync(const QString& account) {
  deletionSyncAccounts_.insert(normalizeAccountId(account));
}

}  // namespace zota
