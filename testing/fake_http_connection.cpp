/*
 * Serves one accepted socket: it collects input, parses a request, passes it to the dispatch
 * function and plays the returned response as a list of steps. startResponse() builds that list
 * and runSteps() works through it, stopping at a delay, a full send buffer or an event stream and
 * picking up again from a timer, onDrained() or the stream's signals. m_busy holds back further
 * requests until endResponse() clears it, m_running keeps runSteps() from entering itself, and
 * m_closing stops both parsing and steps. When the socket closes, onSocketClosed() drops the
 * remaining steps, announces the end once and has the object deleted.
 */
#include "testing/fake_http_connection.h"

#include "testing/fake_event_stream.h"

#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QTimer>

#include <limits>

namespace zota::testing {
namespace {

constexpr qint64 kGenerateBlock = 16 * 1024;
// Generated and file bodies stop being written while this much is still unsent, so a huge body
// does not pile up in memory.
constexpr qint64 kHighWater = 64 * 1024;
constexpr qint64 kFileBlock = 64 * 1024;

QByteArray reasonFor(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// The size is in hex: 16384 bytes start with 4000. Empty data would give the chunk that ends the
// body, so callers pass only non-empty data.
QByteArray chunkFrame(const QByteArray& data) {
  return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

bool mayHaveBody(int status) { return status >= 200 && status != 204 && status != 304; }

}  // namespace

FakeHttpConnection::FakeHttpConnection(QSslSocket* socket, int index, qint64 maxRequestBodySize, Dispatch dispatch,
                                       QObject* parent)
    : QObject(parent), m_socket(socket), m_index(index), m_dispatch(std::move(dispatch)),
      m_parser(maxRequestBodySize) {
  m_socket->setParent(this);
  connect(m_socket, &QSslSocket::readyRead, this, &FakeHttpConnection::readInput);
  connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &FakeHttpConnection::onDrained);
  connect(m_socket, &QSslSocket::bytesWritten, this, &FakeHttpConnection::onDrained);
  connect(m_socket, &QSslSocket::disconnected, this, &FakeHttpConnection::onSocketClosed);
  // Bytes that came before the connect above may raise no new readyRead; they are read from the
  // event loop, after the constructor has returned.
  if (m_socket->bytesAvailable() > 0) QTimer::singleShot(0, this, &FakeHttpConnection::readInput);
}

// Destruction cuts the signal connections anyway, but the stream's count of attached connections
// would not go down without this.
FakeHttpConnection::~FakeHttpConnection() { detachStream(); }

void FakeHttpConnection::abort() {
  if (m_gone) return;
  m_socket->abort();
  // Aborting a connected socket already gets here through its disconnected signal, and m_gone then
  // makes this second call do nothing; a socket that was not connected sends no such signal.
  onSocketClosed();
}

void FakeHttpConnection::onSocketClosed() {
  if (m_gone) return;
  m_gone = true;
  m_closing = true;
  m_steps.clear();
  detachStream();
  disconnect(m_socket, nullptr, this, nullptr);
  // Deferred, because this can run inside a socket signal or runSteps(), whose code still uses the
  // object afterwards.
  QTimer::singleShot(0, this, [this] {
    Q_EMIT closed();
    deleteLater();
  });
}

void FakeHttpConnection::readInput() {
  m_input += m_socket->readAll();
  processInput();
}

void FakeHttpConnection::processInput() {
  // Input that arrives during a response just stays in m_input, so pipelined requests are answered
  // one after another.
  if (m_busy || m_closing) return;
  const HttpRequestReader::Status status = m_parser.parse(m_input);
  if (status == HttpRequestReader::Status::NeedMore) {
    // A client that waits for this go-ahead before sending its body would otherwise hold the
    // request back.
    if (m_parser.wantsContinue()) {
      m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
      m_parser.markContinueSent();
    }
    return;
  }
  if (status == HttpRequestReader::Status::Failed) {
    failRequest(m_parser.errorStatus());
    return;
  }
  FakeHttpRequest request;
  static_cast<HttpServerRequest&>(request) = m_parser.takeRequest();
  request.peerAddress = m_socket->peerAddress();
  request.peerPort = m_socket->peerPort();
  request.localAddress = m_socket->localAddress();
  request.localPort = m_socket->localPort();
  request.serverName = m_socket->property("zotaServerName").toString();
  request.connectionIndex = m_index;
  request.indexOnConnection = ++m_requestCount;
  // Set before the dispatch, so input read while a handler runs an event loop does not start a
  // second response.
  m_busy = true;
  const FakeResponse response = m_dispatch(request);
  startResponse(response, request);
}

void FakeHttpConnection::failRequest(int status) {
  m_busy = true;
  const QByteArray body = reasonFor(status) + '\n';
  m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonFor(status) +
                  "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
  // After a parse failure the start of the next request is unknown, so the connection ends.
  // disconnectFromHost() still sends what is buffered.
  m_closing = true;
  m_socket->disconnectFromHost();
}

void FakeHttpConnection::startResponse(const FakeResponse& response, const FakeHttpRequest& request) {
  using Kind = Step::Kind;
  m_steps.clear();
  m_fill = response.fill;
  if (response.headersDelay.count() > 0) m_steps.append({Kind::Wait, {}, response.headersDelay});
  if (response.dropWithoutAnswer) {
    m_steps.append({Kind::Abort});
    m_steps.append({Kind::End});
    runSteps();
    return;
  }
  if (response.neverAnswer) {
    runSteps();
    return;  // stays busy: nothing is ever sent on this connection again
  }

  // With Content-Length framing, a HEAD answer still declares the length of the body it leaves
  // out.
  const bool headOnly = request.method == "HEAD";
  const bool bodyAllowed = mayHaveBody(response.statusCode) && !headOnly;
  const bool clientCloses = request.header("Connection").toLower().contains("close") ||
                            (request.version == "HTTP/1.0" &&
                             !request.header("Connection").toLower().contains("keep-alive"));
  m_chunked = response.framing == FakeResponse::Framing::Chunked;
  m_closeAfterResponse = response.closeConnection || clientCloses ||
                         response.framing == FakeResponse::Framing::CloseDelimited;

  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.statusCode) + ' ' +
                    (response.reasonPhrase.isEmpty() ? reasonFor(response.statusCode) : response.reasonPhrase) +
                    "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  qint64 bodySize = response.generatedBodySize;
  if (!response.bodyFile.isEmpty()) {
    m_bodyFile = std::make_unique<QFile>(response.bodyFile);
    if (!m_bodyFile->open(QIODevice::ReadOnly)) m_bodyFile.reset();
    bodySize += m_bodyFile ? m_bodyFile->size() : 0;
  }
  for (const FakeResponse::Piece& piece : response.pieces) bodySize += piece.data.size();
  if (mayHaveBody(response.statusCode)) {
    // A header set by the response wins over the computed one. declaredLength lets the head
    // disagree with the body: 10 declared for 5 bytes leaves the client waiting for 5 more.
    if (response.framing == FakeResponse::Framing::ContentLength && !response.hasHeader("Content-Length"))
      head += "Content-Length: " + QByteArray::number(response.declaredLength.value_or(bodySize)) + "\r\n";
    if (m_chunked && !response.hasHeader("Transfer-Encoding")) head += "Transfer-Encoding: chunked\r\n";
  }
  if (!response.hasHeader("Connection")) {
    if (m_closeAfterResponse)
      head += "Connection: close\r\n";
    else if (request.version == "HTTP/1.0")
      head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  m_steps.append({Kind::Write, head});

  if (bodyAllowed) {
    const bool willAbort = response.abortAfterBodyBytes.has_value();
    // Counts body bytes without chunk framing. With a limit of 10 and pieces of 6 and 8 bytes, 6
    // and then 4 go out before the abort, while the computed Content-Length still says 14.
    qint64 budget = response.abortAfterBodyBytes.value_or(std::numeric_limits<qint64>::max());
    for (const FakeResponse::Piece& piece : response.pieces) {
      if (budget <= 0) break;
      if (piece.delayBefore.count() > 0) m_steps.append({Kind::Wait, {}, piece.delayBefore});
      const QByteArray data = piece.data.left(qsizetype(qMin<qint64>(budget, piece.data.size())));
      budget -= data.size();
      if (!data.isEmpty()) m_steps.append({Kind::Write, m_chunked ? chunkFrame(data) : data});
    }
    if (response.generatedBodySize > 0 && budget > 0) {
      const qint64 size = qMin(budget, response.generatedBodySize);
      m_steps.append({Kind::Generate, {}, {}, size});
      budget -= size;
    }
    if (m_bodyFile && budget > 0) {
      const qint64 size = qMin(budget, m_bodyFile->size());
      m_steps.append({Kind::File, {}, {}, size});
      budget -= size;
    }
    if (response.eventStream && !willAbort) {
      m_stream = response.eventStream;
      m_steps.append({Kind::Stream});
    }
    // An aborted chunked body gets no closing chunk, so the client can tell it was cut off.
    if (willAbort) {
      m_steps.append({Kind::Abort});
    } else if (m_chunked) {
      m_steps.append({Kind::Write, "0\r\n\r\n"});
    }
  }
  m_steps.append({Kind::End});
  runSteps();
}

qint64 FakeHttpConnection::pendingBytes() const {
  // Plain bytes not yet encrypted plus encrypted bytes not yet passed to the system.
  return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

void FakeHttpConnection::onDrained() {
  if (!m_waitingForDrain) return;
  m_waitingForDrain = false;
  // A flush inside runSteps() can report progress synchronously; resume after it returns.
  if (m_running)
    QTimer::singleShot(0, this, &FakeHttpConnection::runSteps);
  else
    runSteps();
}

void FakeHttpConnection::runSteps() {
  if (m_running) return;
  m_running = true;
  using Kind = Step::Kind;
  while (!m_steps.isEmpty() && !m_closing) {
    Step& step = m_steps.first();
    if (step.kind == Kind::Write) {
      m_socket->write(step.data);
      m_steps.removeFirst();
    } else if (step.kind == Kind::Wait) {
      // Copied out because removing the step invalidates the reference; the step is removed now so
      // that the timer resumes with the one after it.
      const auto delay = step.delay;
      m_steps.removeFirst();
      m_socket->flush();
      QTimer::singleShot(delay, this, &FakeHttpConnection::runSteps);
      break;
    } else if (step.kind == Kind::Generate) {
      // A body of 100 KiB writes four blocks if none leaves meanwhile, keeps 36 KiB in step.size
      // and goes on from there at the next drain.
      while (step.size > 0 && pendingBytes() < kHighWater) {
        const QByteArray block(qsizetype(qMin(step.size, kGenerateBlock)), m_fill);
        m_socket->write(m_chunked ? chunkFrame(block) : block);
        step.size -= block.size();
      }
      if (step.size > 0) {
        m_waitingForDrain = true;
        break;
      }
      m_steps.removeFirst();
    } else if (step.kind == Kind::File) {
      while (step.size > 0 && pendingBytes() < kHighWater) {
        const QByteArray block = m_bodyFile->read(qMin(step.size, kFileBlock));
        if (block.isEmpty()) {
          step.size = 0;  // the file shrank: the client sees a short body
          break;
        }
        m_socket->write(m_chunked ? chunkFrame(block) : block);
        step.size -= block.size();
      }
      if (step.size > 0) {
        m_waitingForDrain = true;
        break;
      }
      m_bodyFile.reset();
      m_steps.removeFirst();
    } else if (step.kind == Kind::Stream) {
      // Removed first, since attachStream() may replace the list with an abort, and the stream's
      // end resumes with the steps left here.
      m_steps.removeFirst();
      attachStream();
      break;  // resumes when the stream finishes
    } else if (step.kind == Kind::Abort) {
      // Let what was written reach the kernel first, so the client sees headers and the partial body.
      m_socket->flush();
      if (pendingBytes() > 0) {
        m_waitingForDrain = true;
        break;
      }
      m_steps.clear();
      m_running = false;
      abort();
      return;
    } else {
      m_steps.removeFirst();
      m_running = false;
      endResponse();
      return;
    }
  }
  m_running = false;
}

void FakeHttpConnection::attachStream() {
  if (!m_stream) return;
  FakeEventStream* stream = m_stream.get();
  // Connected before attach(): from then on the stream emits instead of keeping bytes, and
  // anything emitted with no listener would be lost.
  m_streamConnections.append(connect(stream, &FakeEventStream::bytesSent, this, [this](const QByteArray& bytes) {
    m_socket->write(m_chunked ? chunkFrame(bytes) : bytes);
    m_socket->flush();
  }));
  m_streamConnections.append(connect(stream, &FakeEventStream::finished, this, [this] {
    detachStream();
    runSteps();
  }));
  m_streamConnections.append(connect(stream, &FakeEventStream::dropped, this, [this] {
    // Replacing the list discards the closing chunk and the normal end.
    m_steps = {{Step::Kind::Abort}};
    detachStream();
    runSteps();
  }));
  const FakeEventStream::Attachment attachment = stream->attach();
  if (!attachment.backlog.isEmpty()) m_socket->write(m_chunked ? chunkFrame(attachment.backlog) : attachment.backlog);
  m_socket->flush();
  if (attachment.dropNow) {
    m_steps = {{Step::Kind::Abort}};
    detachStream();
    // attachStream() is called from runSteps(), where a direct call would return at the m_running
    // check.
    QTimer::singleShot(0, this, &FakeHttpConnection::runSteps);
  } else if (stream->isFinished()) {
    detachStream();
    QTimer::singleShot(0, this, &FakeHttpConnection::runSteps);
  }
}

void FakeHttpConnection::detachStream() {
  for (const QMetaObject::Connection& connection : m_streamConnections) disconnect(connection);
  // m_stream is set when the response is planned, before the Stream step attaches to it. A
  // connection that closes in between must not lower the stream's count.
  const bool wasAttached = !m_streamConnections.isEmpty();
  m_streamConnections.clear();
  if (m_stream && wasAttached) m_stream->detach();
  m_stream.reset();
}

void FakeHttpConnection::endResponse() {
  if (m_closeAfterResponse) {
    // Requests already received behind this one stay unanswered, as processInput() returns once
    // m_closing is set.
    m_closing = true;
    m_socket->disconnectFromHost();
    return;
  }
  m_busy = false;
  // Queued, so a burst of pipelined requests does not recurse.
  QTimer::singleShot(0, this, &FakeHttpConnection::processInput);
}

}  // namespace zota::testing

#include "moc_fake_http_connection.cpp"
