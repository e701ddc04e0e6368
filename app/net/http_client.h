// The app's HTTP client: the one request/response interface every service uses, and its factory.
//
// createHttpClient is the only place clients are made: 12 s connection time-out unless the caller names
// another, 15 s idle time-out of kept-alive connections, at most 6 connections per host unless the caller asks for 1 to 80, TLS
// verification always on (a test passes a configuration that trusts the test CA; nothing turns checks
// off). Per-service head and chunk time-outs and body limits are the caller's: see http_limits.h.
//
// send() completes with a streamed response once its head is in; get() and post() read the whole body
// under the given limits. close() aborts every request in flight; a request on a closed client fails at
// once with HttpError Kind::closed. Each owner closes its client only when it is done with it.
// Subclasses (a caching client) may replace send(). UI thread only.
#pragma once

#include "app/net/http_limits.h"
#include "app/net/http_request.h"
#include "app/net/http_response.h"
#include "app/net/system_http_client.h"

#include <QCoroTask>
#include <QSslConfiguration>

#include <chrono>
#include <memory>
#include <optional>

namespace zota {

class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<SystemHttpClient> system);
  virtual ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  virtual QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request);
  QCoro::Task<HttpResult> get(QUrl url, HttpLimits limits = {}, HttpHeaders headers = {});
  QCoro::Task<HttpResult> post(QUrl url, QByteArray body, HttpLimits limits = {}, HttpHeaders headers = {});

  virtual void close();
  bool isClosed() const;

  SystemHttpClient& systemClient() const { return *system_; }

 private:
  std::shared_ptr<SystemHttpClient> system_;
};

// Raises RangeError "maxConnectionsPerHost" with bounds 1 and 80 for another limit; nothing is created.
// connectionTimeout replaces the 12 s for a service whose own rules name another.
std::shared_ptr<HttpClient> createHttpClient(int maxConnectionsPerHost = 6,
                                             std::optional<QSslConfiguration> tlsContext = std::nullopt,
                                             std::chrono::milliseconds connectionTimeout = std::chrono::seconds(12));

}  // namespace zota
