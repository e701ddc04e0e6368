// What the fake HTTPS server sends for one request: a status, headers and a body, or a scripted
// behaviour (chunked, slow, event stream, dropped mid-body, over-size, never answered).
// A plain value: build one with the static makers, adjust with the with...() calls, copy freely.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zota::testing {

class FakeEventStream;

struct FakeResponse {
  enum class Framing {
    ContentLength,  // Content-Length header, connection kept alive
    Chunked,        // Transfer-Encoding: chunked, one chunk per piece
    CloseDelimited  // no length; the body ends when the server closes the connection
  };
  struct Piece {
    QByteArray data;
    std::chrono::milliseconds delayBefore{0};
  };

  int statusCode = 200;
  QByteArray reasonPhrase;  // empty: the standard phrase for statusCode
  QList<QPair<QByteArray, QByteArray>> headers;
  Framing framing = Framing::ContentLength;
  QList<Piece> pieces;
  // Extra body of this many `fill` bytes after the pieces, streamed as the client reads (never held in memory).
  qint64 generatedBodySize = 0;
  char fill = 'x';
  // Extra body read from this file after the pieces, streamed as the client reads (never held whole).
  QString bodyFile;
  std::shared_ptr<FakeEventStream> eventStream;  // body pushed by the test over time
  std::optional<qint64> declaredLength;  // Content-Length to announce instead of the real body size
  std::optional<qint64> abortAfterBodyBytes;  // abort the TCP connection once this much body went out
  std::chrono::milliseconds headersDelay{0};
  bool neverAnswer = false;      // read the request, then send nothing at all
  bool dropWithoutAnswer = false;  // read the request, then abort the connection before any byte of an answer
  bool closeConnection = false;  // "Connection: close" and close after the body

  // 200 with an empty body.
  FakeResponse() = default;
  explicit FakeResponse(int status) : statusCode(status) {}

  static FakeResponse text(int status, const QByteArray& body,
                           const QByteArray& contentType = "text/plain; charset=utf-8");
  static FakeResponse json(const QByteArray& body, int status = 200);
  static FakeResponse html(const QByteArray& body, int status = 200);
  static FakeResponse redirect(int status, const QByteArray& location);
  // Each entry becomes one chunk; `delay` passes before every chunk after the first.
  static FakeResponse chunked(const QList<QByteArray>& chunks, std::chrono::milliseconds delay = {},
                              const QByteArray& contentType = "application/octet-stream");
  // Content-Length framing, body sent in pieces of `pieceSize` with `delay` before every piece after the first.
  static FakeResponse slow(const QByteArray& body, qsizetype pieceSize, std::chrono::milliseconds delay,
                           const QByteArray& contentType = "application/octet-stream");
  // Announces `declaredLength` bytes, sends `sentPart`, then drops the connection.
  static FakeResponse droppedMidBody(const QByteArray& sentPart, qint64 declaredLength);
  // A `size`-byte body with a true Content-Length, for clients that must stop at a size limit.
  static FakeResponse oversized(qint64 size, const QByteArray& contentType = "application/octet-stream");
  // The file's bytes with a true Content-Length, read from disk as the client takes them.
  static FakeResponse file(const QString& path, const QByteArray& contentType = "application/octet-stream");
  // text/event-stream over chunked framing; the connection stays open until the stream finishes or drops.
  static FakeResponse events(std::shared_ptr<FakeEventStream> stream);
  static FakeResponse hang();
  static FakeResponse dropped();

  FakeResponse& withHeader(const QByteArray& name, const QByteArray& value);
  FakeResponse& withBody(const QByteArray& body);
  FakeResponse& withFraming(Framing value);
  FakeResponse& withHeadersDelay(std::chrono::milliseconds delay);
  FakeResponse& droppedAfter(qint64 bodyBytes);
  FakeResponse& closingConnection();

  bool hasHeader(const QByteArray& name) const;
  QByteArray bodyBytes() const;  // the pieces joined
};

}  // namespace zota::testing
