// AcceptanceBridgeServer: the acceptance-test bridge's loopback HTTP server. An automated acceptance test
// on this machine reads the discovery file (where the bridge listens and the bearer token it expects),
// then asks for the assistant's state, runs assistant turns and asks for a course-platform audit.
//
// Who may talk to it: only peers on the loopback address, without a browser Origin, with the token. The
// server binds 127.0.0.1 alone on a port the system chooses; the token (32 secure random bytes) lives only
// in memory and in the discovery file, which only the user can read (mode 0600, in the user's private
// runtime folder or below it). The token is never logged.
//
// The wire: HTTP/1.1, one request per connection, every answer with "Connection: close", a JSON body,
// "application/json; charset=utf-8" and "cache-control: no-store". The head may take at most
// kBridgeHeadLimit bytes (431 otherwise) and must be complete within kBridgeHeadTimeLimit, or the
// connection is closed unanswered; a body may not exceed kBridgeBodyLimit bytes (413), declared or counted,
// and must arrive within kBridgeBodyTimeLimit. "Expect: 100-continue" is answered once the checks before
// the body have passed.
//
// Requests are handled concurrently on the UI thread and meet only at their waits; the two counters
// (active turns, audit running) are changed between waits. What a turn and an audit do is the three
// operations' business (AssistantAutomationHost); the server copies them into each request, so whatever
// they hold stays alive until the request ends, even past stopAcceptanceBridge and the server's end.
#pragma once

#include "app/assistant/bridge/acceptance_bridge_error.h"
#include "app/assistant/bridge/acceptance_turn_request.h"
#include "app/base/json_helpers.h"
#include "app/net/http_request_reader.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;

namespace zota {

inline constexpr qint64 kBridgeBodyLimit = 16 * 1024;
inline constexpr qsizetype kBridgeHeadLimit = 16 * 1024;
inline constexpr std::chrono::milliseconds kBridgeHeadTimeLimit{10'000};
inline constexpr std::chrono::milliseconds kBridgeBodyTimeLimit{30'000};
inline constexpr int kBridgeTurnCapacity = 80;

// One request on one connection, as the handler sees it. The server's connections are one kind; tests
// hand in their own (a peer address of their choosing).
class BridgeExchange {
 public:
  virtual ~BridgeExchange() = default;
  // None when the connection has no remote address (any more).
  virtual std::optional<QHostAddress> peerAddress() const = 0;
  // The request line and header fields.
  virtual const HttpServerRequest& head() const = 0;
  // The body's bytes, read chunk by chunk after a "100 Continue" when the client asked for one. Raises
  // "request_too_large" as soon as more than kBridgeBodyLimit bytes arrived, "invalid_request" for broken
  // framing, and a StateError when the connection ends or stalls first.
  virtual QCoro::Task<QByteArray> readBody() = 0;
  // Writes the whole answer and closes the connection; completes once it is closed.
  virtual QCoro::Task<void> respond(int status, QByteArray body) = 0;
};

class AcceptanceBridgeServer : public QObject {
  Q_OBJECT

 public:
  struct Operations {
    std::function<QCoro::Task<Json>(AcceptanceTurnRequest)> runTurn;
    std::function<Json()> stateSnapshot;
    std::function<QCoro::Task<Json>()> auditSnapshot;
  };
  struct Options {
    // The folder the discovery file must lie in (or below); userRuntimeFolder() when empty.
    std::function<QString()> runtimeFolder;
  };

  AcceptanceBridgeServer(QString discoveryFile, Operations operations, Options options = {}, QObject* parent = nullptr);
  ~AcceptanceBridgeServer() override;

  const QString& discoveryFile() const { return discoveryFile_; }
  bool isBound() const { return server_ != nullptr; }
  // "http://127.0.0.1:<port>" while bound.
  QString baseUrl() const;
  int activeTurns() const { return activeTurns_; }
  bool isAuditRunning() const { return auditRunning_; }

  // Checks the discovery path, binds, makes a token, serves and publishes the discovery file; done at once
  // when already bound. Raises AcceptanceBridgeError for the path's refusals, FileError when the file cannot
  // be written (the listener is then closed and the token forgotten) and StateError when no port is had.
  QCoro::Task<void> startBridgeServer();
  // Closes the listener and drops every open connection, then deletes the discovery file when it still
  // holds this bridge's token. All of it synchronous, so a quitting process leaves no file behind; every
  // failure of the file step is ignored.
  void stopAcceptanceBridge();

  // The refusals of a discovery path, in order: an existing entry (a dangling link too), a missing parent
  // folder, a parent outside the runtime folder after links are resolved.
  void checkDiscoveryPath() const;

  // Handles one request from its head to its answer; never raises.
  QCoro::Task<void> handleBridgeRequest(std::shared_ptr<BridgeExchange> exchange);

 private:
  // What a request holds of the counters until its answer is written.
  struct HeldCounters {
    bool turn = false;
    bool audit = false;
  };

  void serveBridgeRequests();
  void writeDiscoveryFile(quint16 port, const QString& token) const;
  QCoro::Task<Json> routeRequest(std::shared_ptr<BridgeExchange> exchange, HeldCounters& held);
  QCoro::Task<QString> readBridgeRequestBody(std::shared_ptr<BridgeExchange> exchange);
  void closeServer();

  QString discoveryFile_;
  Operations operations_;
  Options options_;
  QTcpServer* server_ = nullptr;
  std::optional<QString> token_;
  int activeTurns_ = 0;
  bool auditRunning_ = false;
};

// (a XOR b over lengths, then every UTF-16 code unit up to the longer length, 0 past the shorter end):
// the time taken depends only on the longer length.
bool constantTimeEquals(const QString& a, const QString& b);

// "HTTP/1.1 <status> <reason>" with the bridge's headers, "Connection: close" and the JSON body.
QByteArray bridgeResponseBytes(int status, const QByteArray& body);

}  // namespace zota
