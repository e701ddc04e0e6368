// One accepted TLS connection of the fake HTTPS server: reads requests one after another (keep-alive,
// pipelining), asks the server for each response and plays it out step by step on the event loop.
// Owned by the server; deletes itself when the socket closes.
#pragma once

#include "testing/fake_response.h"
#include "app/net/http_request_reader.h"
#include "testing/fake_http_request.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QFile;
class QSslSocket;

namespace zota::testing {

class FakeEventStream;

class FakeHttpConnection : public QObject {
  Q_OBJECT

 public:
  using Dispatch = std::function<FakeResponse(FakeHttpRequest&)>;

  FakeHttpConnection(QSslSocket* socket, int index, qint64 maxRequestBodySize, Dispatch dispatch,
                     QObject* parent = nullptr);
  ~FakeHttpConnection() override;

  int index() const { return m_index; }
  void abort();

 Q_SIGNALS:
  void closed();

 private:
  struct Step {
    enum class Kind { Write, Wait, Generate, File, Stream, Abort, End };
    Kind kind;
    QByteArray data;
    std::chrono::milliseconds delay{0};
    qint64 size = 0;
  };

  void readInput();
  void processInput();
  void startResponse(const FakeResponse& response, const FakeHttpRequest& request);
  void runSteps();
  void attachStream();
  void detachStream();
  void endResponse();
  void failRequest(int status);
  qint64 pendingBytes() const;
  void onDrained();
  void onSocketClosed();

  QSslSocket* m_socket;
  int m_index;
  Dispatch m_dispatch;
  HttpRequestReader m_parser;
  QByteArray m_input;
  int m_requestCount = 0;
  bool m_busy = false;
  bool m_closing = false;
  bool m_gone = false;
  bool m_closeAfterResponse = false;
  bool m_chunked = false;
  bool m_waitingForDrain = false;
  bool m_running = false;
  char m_fill = 'x';
  std::unique_ptr<QFile> m_bodyFile;
  QList<Step> m_steps;
  std::shared_ptr<FakeEventStream> m_stream;
  QList<QMetaObject::Connection> m_streamConnections;
};

}  // namespace zota::testing
