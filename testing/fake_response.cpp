/*
 * Builds descriptions of HTTP answers; nothing here touches a socket. Each static maker starts
 * from a default response, sets the fields for one behaviour and returns it by value, and the
 * chainable calls then change that same object and return a reference to it. Body content lives
 * either in pieces, held in memory, or in a size, file path or stream that is only noted here.
 */
#include "testing/fake_response.h"

#include "testing/fake_event_stream.h"

namespace zota::testing {

FakeResponse FakeResponse::text(int status, const QByteArray& body, const QByteArray& contentType) {
  FakeResponse response(status);
  response.withHeader("Content-Type", contentType).withBody(body);
  return response;
}

FakeResponse FakeResponse::json(const QByteArray& body, int status) {
  return text(status, body, "application/json; charset=utf-8");
}

FakeResponse FakeResponse::html(const QByteArray& body, int status) {
  return text(status, body, "text/html; charset=utf-8");
}

FakeResponse FakeResponse::redirect(int status, const QByteArray& location) {
  FakeResponse response(status);
  response.withHeader("Location", location);
  return response;
}

FakeResponse FakeResponse::chunked(const QList<QByteArray>& chunks, std::chrono::milliseconds delay,
                                   const QByteArray& contentType) {
  FakeResponse response;
  response.framing = Framing::Chunked;
  response.withHeader("Content-Type", contentType);
  // The first chunk has no delay, so three chunks with a delay of 100 ms carry 0, 100 and 100 ms,
  // 200 ms in total.
  for (qsizetype i = 0; i < chunks.size(); ++i)
    response.pieces.append({chunks[i], i == 0 ? std::chrono::milliseconds(0) : delay});
  return response;
}

FakeResponse FakeResponse::slow(const QByteArray& body, qsizetype pieceSize, std::chrono::milliseconds delay,
                                const QByteArray& contentType) {
  FakeResponse response;
  response.withHeader("Content-Type", contentType);
  // A size of zero or less would keep the loop below from ever reaching the end of the body.
  pieceSize = qMax<qsizetype>(1, pieceSize);
  // Ten bytes with pieceSize 4 give pieces of 4, 4 and 2, as mid() stops at the end of the data.
  // An empty body gives no pieces.
  for (qsizetype at = 0; at < body.size(); at += pieceSize)
    response.pieces.append({body.mid(at, pieceSize), at == 0 ? std::chrono::milliseconds(0) : delay});
  return response;
}

FakeResponse FakeResponse::droppedMidBody(const QByteArray& sentPart, qint64 declaredLength) {
  FakeResponse response;
  response.withHeader("Content-Type", "application/octet-stream").withBody(sentPart);
  response.declaredLength = declaredLength;
  // The limit equals the length of sentPart, so all of it goes out before the abort: 100 bytes
  // sent with 1000 declared leave the client 900 short.
  response.abortAfterBodyBytes = sentPart.size();
  return response;
}

FakeResponse FakeResponse::oversized(qint64 size, const QByteArray& contentType) {
  FakeResponse response;
  response.withHeader("Content-Type", contentType);
  response.generatedBodySize = size;
  return response;
}

FakeResponse FakeResponse::file(const QString& path, const QByteArray& contentType) {
  FakeResponse response;
  response.withHeader("Content-Type", contentType);
  response.bodyFile = path;
  return response;
}

// Chunked framing is needed because the length is unknown when the headers go out. Copies of the
// response share the one stream, unlike the other fields.
FakeResponse FakeResponse::events(std::shared_ptr<FakeEventStream> stream) {
  FakeResponse response;
  response.framing = Framing::Chunked;
  response.withHeader("Content-Type", "text/event-stream; charset=utf-8").withHeader("Cache-Control", "no-cache");
  response.eventStream = std::move(stream);
  return response;
}

FakeResponse FakeResponse::hang() {
  FakeResponse response;
  response.neverAnswer = true;
  return response;
}

FakeResponse FakeResponse::dropped() {
  FakeResponse response;
  response.dropWithoutAnswer = true;
  return response;
}

// Appends without looking for an earlier entry, so setting Content-Type on a response from text()
// leaves two of them.
FakeResponse& FakeResponse::withHeader(const QByteArray& name, const QByteArray& value) {
  headers.append({name, value});
  return *this;
}

// Replaces every earlier piece, along with its delays, but leaves generatedBodySize, bodyFile and
// eventStream alone.
FakeResponse& FakeResponse::withBody(const QByteArray& body) {
  pieces = {Piece{body, {}}};
  return *this;
}

FakeResponse& FakeResponse::withFraming(Framing value) {
  framing = value;
  return *this;
}

FakeResponse& FakeResponse::withHeadersDelay(std::chrono::milliseconds delay) {
  headersDelay = delay;
  return *this;
}

FakeResponse& FakeResponse::droppedAfter(qint64 bodyBytes) {
  abortAfterBodyBytes = bodyBytes;
  return *this;
}

FakeResponse& FakeResponse::closingConnection() {
  closeConnection = true;
  return *this;
}

// HTTP header names are case-insensitive, so "content-type" finds "Content-Type".
bool FakeResponse::hasHeader(const QByteArray& name) const {
  for (const auto& entry : headers)
    if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Covers pieces only: the result is empty for responses from oversized(), file() and events().
QByteArray FakeResponse::bodyBytes() const {
  QByteArray body;
  for (const Piece& piece : pieces) body += piece.data;
  return body;
}

}  // namespace zota::testing
