#include "app/accounts/qx/device_heartbeat_client.h"

#include "app/base/base_url.h"
#include "app/base/build_settings.h"
#include "app/net/http_error.h"
#include "app/net/http_limits.h"
#include "app/net/retry_transient.h"

namespace zota {

namespace {

using namespace std::chrono_literals;

bool isTransientStatus(int status) { return status == 408 || status == 425 || status == 429 || status >= 500; }

}  // namespace

DeviceHeartbeatClient::DeviceHeartbeatClient(QxAccountService& service, plugins::SecureStorageService& storage,
                                             Options options)
    : service_(service),
      store_(storage, SecureStoreOptionSet::device),
      client_(options.client ? std::move(options.client) : createHttpClient()),
      packageInfo_(options.packageInfo ? std::move(options.packageInfo) : PackageInfoReader(currentPackageInfo)),
      sleeper_(options.sleeper ? options.sleeper : &systemSleeper()) {
  try {
    baseUrl_ = baseUrlOrSetting(options.baseUrl, BuildSetting::syncServiceBaseUrl);
  } catch (const Error& error) {
    baseUrlError_ = error.text();
  }
}

DeviceHeartbeatClient::~DeviceHeartbeatClient() { client_->close(); }

void DeviceHeartbeatClient::close() { client_->close(); }

QCoro::Task<void> DeviceHeartbeatClient::sendDeviceHeartbeat(QString account) {
  DeviceTokenProvider provider(service_, store_);
  std::optional<QString> token;
  try {
    QCoro::Task<QString> asking = provider.deviceTokenFor(account);
    token = co_await std::move(asking);
  } catch (const DeviceEnrollmentRequired&) {
    token.reset();
  }
  if (!token) co_return;
  const PackageInfo info = packageInfo_();
  QString version = info.version.trimmed();
  const QString build = info.buildNumber.trimmed();
  if (!build.isEmpty()) version += u'+' + build;
  if (version.isEmpty()) throw QxAccountException(QStringLiteral("无法读取当前 App 版本。"));
  if (baseUrlError_) throw FormatError(*baseUrlError_);

  Json body = Json::object();
  body["platform"] = "windows";
  body["app_version"] = utf8Of(version);
  HttpRequest request("POST", QUrl(baseUrl_ + QStringLiteral("/v1/devices/current/heartbeat")));
  request.followRedirects = false;
  request.setHeader("Authorization", "Bearer " + token->toUtf8());
  request.setHeader("Content-Type", "application/json");
  request.body = toJsonBytes(body);
  const HttpLimits limits{std::nullopt, std::nullopt, std::chrono::milliseconds(12s), std::nullopt};
  HttpClient* client = client_.get();
  std::function<QCoro::Task<HttpResult>()> attempt = [client, request, limits]() {
    return sendWithLimits(*client, request, limits);
  };
  std::function<bool(const HttpResult&)> retry = [](const HttpResult& result) { return isTransientStatus(result.statusCode); };
  HttpResult result;
  bool unstable = false;
  try {
    QCoro::Task<HttpResult> sending = retryTransient<HttpResult>(std::move(attempt), std::move(retry), *sleeper_);
    result = co_await std::move(sending);
  } catch (const HttpError& error) {
    if (!isTransientFailure(std::current_exception()) && error.kind() != HttpError::Kind::tls) throw;
    unstable = true;
  }
  if (unstable) throw QxAccountException(QStringLiteral("服务端网络连接不稳定，请稍后重试。"));

  if (result.statusCode == 204) co_return;
  if (result.statusCode == 401) {
    const QString rejected = *token;
    std::function<QCoro::Task<void>()> drop = [this, account, rejected]() -> QCoro::Task<void> {
      DeviceTokenProvider dropper(service_, store_);
      QCoro::Task<void> dropping = dropper.dropRejectedDeviceToken(account, rejected);
      co_await std::move(dropping);
    };
    QCoro::Task<void> locked = withAccountLock(baseUrl_, account, std::move(drop));
    co_await std::move(locked);
  }
  if (result.statusCode == 401 || result.statusCode == 403) {
    QCoro::Task<void> confirming = confirmDeviceEnrollment(account);
    co_await std::move(confirming);
    co_return;
  }
  throw QxAccountException(QStringLiteral("活跃状态同步失败（HTTP ") + QString::number(result.statusCode) +
                           QStringLiteral("）。"));
}

QCoro::Task<void> DeviceHeartbeatClient::confirmDeviceEnrollment(QString account) {
  const QString address = schoolMailAddressOf(account);
  const QString key = baseUrl_ + u':' + address;
  std::shared_ptr<SingleFlight<void>>& slot = confirmations_[key];
  if (!slot) slot = std::make_shared<SingleFlight<void>>();
  const std::shared_ptr<SingleFlight<void>> flight = slot;
  SingleFlight<void>::Factory factory = [this, address, key]() -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      DeviceTokenProvider provider(service_, store_);
      QCoro::Task<QString> asking = provider.deviceTokenFor(address);
      co_await std::move(asking);
    } catch (...) {
      failure = std::current_exception();
    }
    confirmations_.erase(key);
    if (failure) std::rethrow_exception(failure);
  };
  QCoro::Task<void> confirming = flight->run(std::move(factory));
  co_await std::move(confirming);
}

}  // namespace zota
