#include "app/net/http_client.h"

#include "app/net/http_error.h"

namespace zota {

HttpClient::HttpClient(std::shared_ptr<SystemHttpClient> system) : system_(std::move(system)) {}

HttpClient::~HttpClient() = default;

QCoro::Task<std::unique_ptr<HttpResponse>> HttpClient::send(HttpRequest request) {
  return system_->send(std::move(request));
}

QCoro::Task<HttpResult> HttpClient::get(QUrl url, HttpLimits limits, HttpHeaders headers) {
  HttpRequest request("GET", std::move(url));
  request.headers = std::move(headers);
  co_return co_await sendWithLimits(*this, std::move(request), limits);
}

QCoro::Task<HttpResult> HttpClient::post(QUrl url, QByteArray body, HttpLimits limits, HttpHeaders headers) {
  HttpRequest request("POST", std::move(url));
  request.headers = std::move(headers);
  request.body = std::move(body);
  co_return co_await sendWithLimits(*this, std::move(request), limits);
}

void HttpClient::close() { system_->close(); }

bool HttpClient::isClosed() const { return system_->isClosed(); }

std::shared_ptr<HttpClient> createHttpClient(int maxConnectionsPerHost, std::optional<QSslConfiguration> tlsContext,
                                             std::chrono::milliseconds connectionTimeout) {
  // newSystemHttpClient checks the limit first and already carries the 12 s and 15 s settings.
  auto system = newSystemHttpClient(std::move(tlsContext), maxConnectionsPerHost);
  system->setConnectionTimeout(connectionTimeout);
  system->setIdleTimeout(std::chrono::seconds(15));
  return std::make_shared<HttpClient>(std::move(system));
}

}  // namespace zota
