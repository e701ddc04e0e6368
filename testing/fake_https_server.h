// A scripted HTTPS/1.1 server on loopback for tests of HTTP clients.
//
// It listens on the calling thread's event loop (the test's UI thread, where QtNetwork/QCoro clients run
// too), with a certificate from the shared test CA naming its address and the given DNS names, so a client
// that trusts the CA through testTlsConfiguration() verifies it normally. Every request is captured before
// it is answered; routes answer with a FakeResponse, a sequence of them, or a handler callback. Requests
// that match no route are captured with matchedRoute == false and answered 404.
//
//   FakeHttpsServer server;                                     // 127.0.0.1, a free port
//   server.route("GET", "/api/ping").respond(FakeResponse::json(R"({"ok":true})"));
//   client(server.baseUrl()) ... ;  server.lastRequest().header("Authorization") ...
//
// Several clients refuse any port but 443: FakeHttpsServer({.address = QHostAddress("127.0.0.7"), .port = 443})
// (needs root or CAP_NET_BIND_SERVICE; check canListenOnPrivilegedPorts() and GTEST_SKIP otherwise). CTest runs
// test programs in parallel, so prefer a null address with the fixed port: it picks a free alias among
// 127.0.0.100-254 and baseUrl() names it. Fix an address (below .100) only where the address itself matters.
// The constructor throws std::runtime_error when it cannot listen.
#pragma once

#include "testing/fake_http_request.h"
#include "testing/fake_response.h"
#include "testing/test_certificate_authority.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zota::testing {

class FakeHttpConnection;
class TlsListener;

// How one route answers. Returned by reference from FakeHttpsServer::route...(); it lives as long as the server.
class FakeRoute {
 public:
  using Handler = std::function<FakeResponse(const FakeHttpRequest&)>;
  using Predicate = std::function<bool(const FakeHttpRequest&)>;

  FakeRoute& respond(FakeResponse response);                  // the same answer every time
  FakeRoute& respondInOrder(QList<FakeResponse> responses);   // one per hit; the last one repeats
  FakeRoute& handle(Handler handler);                         // built from the request
  int hitCount() const { return m_hits; }

 private:
  friend class FakeHttpsServer;
  enum class Match { Exact, Prefix, Predicate };
  bool matches(const FakeHttpRequest& request) const;
  FakeResponse answer(const FakeHttpRequest& request);

  QByteArray m_method;  // empty: any method
  Match m_match = Match::Exact;
  QString m_path;
  Predicate m_predicate;
  Handler m_handler;
  QList<FakeResponse> m_sequence;
  int m_hits = 0;
};

class FakeHttpsServer : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);  // null: a free 127.0.0.100-254 (fixed port)
    quint16 port = 0;                                              // 0: any free port
    QStringList dnsNames = {QStringLiteral("localhost")};          // subjectAltName DNS entries
    QList<QHostAddress> extraIpAddresses;                          // beyond the listening address
    std::optional<TestCertificate> certificate;  // replaces the one issued by the shared test CA
    qint64 maxRequestBodySize = qint64(64) * 1024 * 1024;
  };

  explicit FakeHttpsServer(QObject* parent = nullptr);
  explicit FakeHttpsServer(const Options& options, QObject* parent = nullptr);
  ~FakeHttpsServer() override;

  // Whether this process may bind ports below 1024 (root, or a lowered unprivileged port start).
  static bool canListenOnPrivilegedPorts();

  QHostAddress address() const { return m_address; }
  quint16 port() const { return m_port; }
  // "https://127.0.0.5" on port 443, else "https://127.0.0.1:41234"; `host` replaces the address (a DNS name
  // from the certificate, for clients that connect by name to a resolver-free host such as "localhost").
  QUrl baseUrl() const;
  QUrl baseUrl(const QString& host) const;
  // baseUrl() with a path and optional query, e.g. url("/api/list?page=2").
  QUrl url(const QString& pathAndQuery) const;
  const TestCertificate& certificate() const { return m_certificate; }

  // Routes: the most recently added matching route answers. `method` empty matches any method.
  FakeRoute& route(const QByteArray& method, const QString& path);
  FakeRoute& routePrefix(const QByteArray& method, const QString& pathPrefix);
  FakeRoute& routeWhen(FakeRoute::Predicate predicate);
  void clearRoutes();  // invalidates FakeRoute references handed out before
  // The exact and prefix routes, in the order they were added (predicate routes have no path to list).
  struct ListedRoute {
    QByteArray method;  // empty: any method
    QString path;
    bool prefix = false;
  };
  QList<ListedRoute> listedRoutes() const;

  // Captured requests, in arrival order.
  QList<FakeHttpRequest> requests() const { return m_requests; }
  QList<FakeHttpRequest> requestsTo(const QString& path) const;
  int requestCount() const { return int(m_requests.size()); }
  FakeHttpRequest lastRequest() const { return m_requests.value(m_requests.size() - 1); }
  void clearRequests() { m_requests.clear(); }
  // Runs the event loop until `count` requests have arrived in total; false after `limit`.
  bool waitForRequests(int count, std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Every answer's head waits this much longer (a peer's usual latency; the sandbox's delay setting).
  void setAnswerDelay(std::chrono::milliseconds delay) { m_answerDelay = delay; }
  // Off: requests are no longer kept (a long-running sandbox), only signalled.
  void setRecordingRequests(bool record) { m_recordRequests = record; }

  int connectionCount() const { return m_connectionsAccepted; }  // TLS connections accepted so far
  int openConnectionCount() const;
  void abortAllConnections();

 Q_SIGNALS:
  void requestReceived(const zota::testing::FakeHttpRequest& request);

 private:
  void start(const Options& options);
  void acceptConnections();
  FakeResponse dispatch(FakeHttpRequest& request);
  FakeRoute& addRoute(std::unique_ptr<FakeRoute> route);

  TlsListener* m_listener;
  QHostAddress m_address;
  quint16 m_port = 0;
  TestCertificate m_certificate;
  qint64 m_maxRequestBodySize = 0;
  std::vector<std::unique_ptr<FakeRoute>> m_routes;
  QList<FakeHttpRequest> m_requests;
  QList<FakeHttpConnection*> m_connections;
  int m_connectionsAccepted = 0;
  std::chrono::milliseconds m_answerDelay{0};
  bool m_recordRequests = true;
};

}  // namespace zota::testing
