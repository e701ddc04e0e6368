// A response as it streams in: the head first, then the body piece by piece as it arrives.
//
// HttpResponse comes from HttpClient::send once the head of the final response is in. readChunk() gives
// the body in the pieces the network delivered; none marks its end; a failure (time-out, dropped
// connection, the client closed, abort()) raises HttpError. Destroying the response before its end aborts
// the transfer and frees its connection slot. Not copyable; UI thread only; one reader at a time.
//
// HttpResult is the buffered form (head and whole body) that the convenience calls and sendWithLimits
// give.
#pragma once

#include "app/net/http_request.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace zota {

namespace detail {
class HttpExchange;
}

struct HttpResult {
  int statusCode = 0;
  QByteArray reasonPhrase;
  HttpHeaders headers;
  QByteArray body;
  QUrl url;  // after redirects

  QByteArray header(QByteArrayView name) const { return httpHeaderValue(headers, name); }
};

// 301, 302, 303, 307 and 308: the statuses that name another place to go.
bool isRedirectStatus(int status);

class HttpResponse {
 public:
  HttpResponse(std::unique_ptr<detail::HttpExchange> exchange, int redirectCount);
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  int statusCode() const;
  QByteArray reasonPhrase() const;
  const HttpHeaders& headers() const;
  QByteArray header(QByteArrayView name) const;
  // The declared Content-Length, when there is a valid one.
  std::optional<qint64> contentLength() const;
  // The URL this response came from (the last hop when redirects were followed).
  QUrl url() const;
  int redirectCount() const { return redirectCount_; }
  // isRedirectStatus of the status.
  bool isRedirect() const;

  // The longest wait for the next piece of the body while a read is pending; none: no limit.
  void setChunkTimeout(std::optional<std::chrono::milliseconds> timeout);
  QCoro::Task<std::optional<QByteArray>> readChunk();
  // The rest of the body, without a size limit (readBodyLimited in http_limits.h sets one).
  QCoro::Task<QByteArray> readAll();
  // Stops the transfer; later reads raise HttpError with Kind::aborted.
  void abort();

 private:
  std::unique_ptr<detail::HttpExchange> exchange_;
  int redirectCount_ = 0;
};

}  // namespace zota
