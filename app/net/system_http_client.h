// The bare system HTTP client over QtNetwork, with the app's connection settings.
//
// - Connection time-out: from the start of a hop until the connection (TCP and TLS) is ready for the
//   request; QNetworkAccessManager has none of its own, so a timer aborts the hop.
// - Idle time-out: a kept-alive connection that carried no request for this long is closed. Qt closes a
//   host's cached connections that long after their last request ended
//   (ConnectionCacheExpiryTimeoutSecondsAttribute, whole seconds, rounded up).
// - Connections per host (1 to 80): a manager of Qt 6.4 opens at most 6 per host, so the client keeps a
//   pool of ceil(limit / 6) managers and its own per-host queue; a request waits for a free slot and holds
//   it until its response has fully arrived or is destroyed. HTTP/2 is off so one slot is one connection.
// - TLS: the given configuration (a CA list for tests) or the platform default; peers are always verified
//   and TLS errors are never ignored.
// - Redirects are followed by this client (never by Qt); cookies are never stored or sent by Qt; there is
//   no HTTP cache.
//
// Created through newSystemHttpClient (or createHttpClient for the wrapped form); shared ownership so
// requests in flight keep it alive. close() aborts everything in flight and fails later requests.
// UI thread only.
#pragma once

#include "app/net/http_request.h"
#include "app/net/http_response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace zota {

namespace detail {
class HttpExchange;
}

class SystemHttpClient : public QObject, public std::enable_shared_from_this<SystemHttpClient> {
 public:
  static constexpr int minimumConnectionsPerHost = 1;
  static constexpr int maximumConnectionsPerHost = 80;
  static constexpr int connectionsPerManager = 6;

  // Raises RangeError "maxConnectionsPerHost" (1..80) for another limit. Prefer newSystemHttpClient.
  SystemHttpClient(std::optional<QSslConfiguration> tlsContext, int maxConnectionsPerHost);
  ~SystemHttpClient() override;

  std::chrono::milliseconds connectionTimeout() const { return connectionTimeout_; }
  void setConnectionTimeout(std::chrono::milliseconds timeout) { connectionTimeout_ = timeout; }
  std::chrono::milliseconds idleTimeout() const { return idleTimeout_; }
  void setIdleTimeout(std::chrono::milliseconds timeout) { idleTimeout_ = timeout; }
  int maxConnectionsPerHost() const { return maxConnectionsPerHost_; }
  // Sent as "User-Agent" when a request has none; empty: Qt's default.
  QByteArray userAgent() const { return userAgent_; }
  void setUserAgent(QByteArray userAgent) { userAgent_ = std::move(userAgent); }
  // Resolved at the first use (the first request), not when the client is made.
  const QSslConfiguration& tlsConfiguration() const;

  // Sends the request (following redirects unless it says otherwise) and completes with the final
  // response once its head is in. Raises HttpError.
  QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request);

  void close();
  bool isClosed() const { return closed_; }

  // Requests waiting for or holding a slot to the host of `url` (for tests and diagnostics).
  int activeRequestCount(const QUrl& url) const;

 private:
  struct SlotWaiter;
  struct HostState {
    std::vector<int> inFlightPerManager;
    int inFlight = 0;
    std::deque<std::shared_ptr<SlotWaiter>> waiters;
  };
  struct Deadlines;

  QCoro::Task<std::unique_ptr<detail::HttpExchange>> openHop(const HttpRequest& request, const Deadlines& deadlines);
  QCoro::Task<int> acquireSlot(const QString& hostKey);
  void releaseSlot(const QString& hostKey, int managerIndex);
  int takeManagerFor(HostState& host);
  QNetworkAccessManager* manager(int index);
  QNetworkRequest buildRequest(const HttpRequest& request) const;

  std::optional<QSslConfiguration> tlsContext_;
  mutable std::optional<QSslConfiguration> tlsConfiguration_;
  int maxConnectionsPerHost_;
  std::chrono::milliseconds connectionTimeout_{12000};
  std::chrono::milliseconds idleTimeout_{15000};
  QByteArray userAgent_;
  bool closed_ = false;
  std::vector<QNetworkAccessManager*> managers_;
  QHash<QString, HostState> hosts_;
  std::vector<QPointer<detail::HttpExchange>> exchanges_;
};

// The bare client with the factory's settings (12 s connection, 15 s idle, the given per-host limit).
// Raises RangeError "maxConnectionsPerHost" for a limit outside 1..80.
std::shared_ptr<SystemHttpClient> newSystemHttpClient(std::optional<QSslConfiguration> tlsContext,
                                                      int maxConnectionsPerHost = 6);

}  // namespace zota
