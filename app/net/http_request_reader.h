// HttpRequestReader: the one incremental HTTP/1.1 request reader, for the app's loopback server and the
// test servers. It reads the request line, the header fields and a body framed by Content-Length or the
// chunked transfer coding, consuming bytes from the front of a buffer, so pipelined requests stay queued
// behind the one being answered.
//
// Bounds: the head (request line and fields) may not exceed maxHeadSize (431 otherwise); a body, declared
// or counted, may not exceed maxBodySize (413 as soon as that is known). Framing that could be read two
// ways (both Content-Length and chunked, differing lengths, a coding other than chunked last) is refused.
//
// Head-first mode hands the head to the caller before any body byte is read (HeadComplete), so a server
// can check the request first and refuse it without reading the body; the declared length is compared with
// the limit only when the caller goes on to read the body.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace zota {

struct HttpServerRequest {
  QByteArray method;         // "GET", as sent
  QByteArray target;         // the request-target as sent, e.g. "/api/list?page=2"
  QString path;              // target before '?', not percent-decoded
  QByteArray rawQuery;       // after '?', without it; empty when absent
  QByteArray version;        // "HTTP/1.1"
  QList<QPair<QByteArray, QByteArray>> headers;  // in order, names as sent, values trimmed
  QByteArray body;           // decoded from Content-Length or chunked framing
  bool chunkedBody = false;  // the body came with Transfer-Encoding: chunked

  // First value of a header, matched case-insensitively; empty when absent.
  QByteArray header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
      if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
  }
  bool hasHeader(QByteArrayView name) const {
    for (const auto& entry : headers)
      if (QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
  }
  QList<QByteArray> headerValues(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : headers)
      if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) values.append(value);
    return values;
  }
};

class HttpRequestReader {
 public:
  enum class Status { NeedMore, HeadComplete, Complete, Failed };

  struct Options {
    qint64 maxBodySize = qint64(64) * 1024 * 1024;
    qsizetype maxHeadSize = 64 * 1024;
    bool headFirst = false;
  };

  HttpRequestReader() : HttpRequestReader(Options{}) {}
  explicit HttpRequestReader(Options options) : m_options(options) {}
  explicit HttpRequestReader(qint64 maxBodySize) : HttpRequestReader(Options{maxBodySize}) {}

  // Consumes what it can from `input`. HeadComplete (head-first mode only, once per request): request()
  // holds the head; call parse again to read the body. Complete: takeRequest() gives the request and the
  // reader is reset. Failed: errorStatus() is the status to answer with (400, 413, 431, 501) and the
  // connection should close.
  Status parse(QByteArray& input);
  const HttpServerRequest& request() const { return m_request; }
  HttpServerRequest takeRequest();
  int errorStatus() const { return m_errorStatus; }
  // The Content-Length of a request with one, once the head is read.
  std::optional<qint64> declaredLength() const { return m_declaredLength; }
  // True once the head is read and the client said "Expect: 100-continue" for a body still to come.
  bool wantsContinue() const;
  void markContinueSent() { m_continueSent = true; }

 private:
  enum class State { Head, BodyStart, LengthBody, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done };
  Status failWith(int status);
  bool parseHead(const QByteArray& head);
  bool hasBodyToCome() const;

  Options m_options;
  State m_state = State::Head;
  HttpServerRequest m_request;
  std::optional<qint64> m_declaredLength;
  qint64 m_remaining = 0;
  int m_errorStatus = 0;
  bool m_continueSent = false;
};

}  // namespace zota
