// UpdatePolicyEventStream: the long-lived server-sent-events connection that announces new update policy
// revisions (GET of the policy URL followed by "/events").
//
// While enabled it holds one connection, each on a new HTTP client: no redirects, head within 20 s, 45 s
// idle between chunks. The body is split at LF; a line over 1024 bytes ends the connection, lines not
// starting with "data: " (one space) are ignored, the rest is JSON: an object whose "revision" is an
// integer of at least 0 reaches the revision callback, other objects are ignored, text that is not JSON
// ends the connection. Before each chunk is processed the connection checks that the stream is still
// enabled and that its client is still the current one, so disabling or reconnecting abandons an old
// connection without a lock. When a connection ends for any reason and the stream is still enabled, a
// 30 s timer (on the injected sleeper) opens the next one. Errors never reach the user. UI thread only.
#pragma once

#include "app/base/clock.h"
#include "app/net/http_client.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace zota {

class UpdatePolicyEventStream : public QObject {
  Q_OBJECT

 public:
  using RevisionCallback = std::function<void(qint64 revision)>;
  using ClientFactory = std::function<std::shared_ptr<HttpClient>()>;

  UpdatePolicyEventStream(QUrl eventsUrl, RevisionCallback onRevision, ClientFactory newClient, Sleeper& sleeper,
                          QObject* parent = nullptr);
  ~UpdatePolicyEventStream() override;

  // No change does nothing; enabling opens a connection; disabling cancels the reconnect timer and closes
  // the current connection's client.
  void setEventStreamEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  bool isConnected() const { return static_cast<bool>(current_); }
  bool isReconnectPending() const { return reconnectTicket_ != 0; }
  const QUrl& eventsUrl() const { return eventsUrl_; }

 private:
  static QCoro::Task<void> runUpdateEventConnection(QPointer<UpdatePolicyEventStream> self);
  static QCoro::Task<void> waitThenReconnect(QPointer<UpdatePolicyEventStream> self, Sleeper* sleeper,
                                             quint64 ticket);
  // False when the line ends the connection.
  bool handleLine(const QByteArray& line);
  void scheduleReconnect();

  QUrl eventsUrl_;
  RevisionCallback onRevision_;
  ClientFactory newClient_;
  Sleeper& sleeper_;
  bool enabled_ = false;
  std::shared_ptr<HttpClient> current_;
  quint64 reconnectTicket_ = 0;
  quint64 nextTicket_ = 0;
};

}  // namespace zota
