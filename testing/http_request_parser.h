// Incremental HTTP/1.1 request reader for the fake server: request line, headers, and a body framed by
// Content-Length or chunked transfer coding. It consumes bytes from the front of a buffer, so pipelined
// requests stay queued behind the one being answered.
#pragma once

#include "testing/fake_http_request.h"

#include <QByteArray>

namespace zota::testing {

class HttpRequestParser {
 public:
  enum class Status { NeedMore, Complete, Failed };

  explicit HttpRequestParser(qint64 maxBodySize = qint64(64) * 1024 * 1024) : m_maxBodySize(maxBodySize) {}

  // Consumes what it can from `input`. On Complete, takeRequest() gives the request and the parser is reset.
  // On Failed, errorStatus() is the status to answer with (400, 413, 431, 501) and the connection should close.
  Status parse(QByteArray& input);
  FakeHttpRequest takeRequest();
  int errorStatus() const { return m_errorStatus; }
  // True once the head is read and the client said "Expect: 100-continue" for a body still to come.
  bool wantsContinue() const;
  void markContinueSent() { m_continueSent = true; }

 private:
  enum class State { Head, LengthBody, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done };
  Status failWith(int status);
  bool parseHead(const QByteArray& head);

  qint64 m_maxBodySize;
  State m_state = State::Head;
  FakeHttpRequest m_request;
  qint64 m_remaining = 0;
  int m_errorStatus = 0;
  bool m_continueSent = false;
};

}  // namespace zota::testing
