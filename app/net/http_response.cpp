#include "app/net/http_response.h"

#include "app/net/http_exchange.h"

namespace zota {

HttpResponse::HttpResponse(std::unique_ptr<detail::HttpExchange> exchange, int redirectCount)
    : exchange_(std::move(exchange)), redirectCount_(redirectCount) {}

HttpResponse::~HttpResponse() = default;

int HttpResponse::statusCode() const { return exchange_->statusCode(); }
QByteArray HttpResponse::reasonPhrase() const { return exchange_->reasonPhrase(); }
const HttpHeaders& HttpResponse::headers() const { return exchange_->headers(); }
QByteArray HttpResponse::header(QByteArrayView name) const { return httpHeaderValue(headers(), name); }
QUrl HttpResponse::url() const { return exchange_->url(); }

std::optional<qint64> HttpResponse::contentLength() const {
  if (!hasHttpHeader(headers(), "content-length")) return std::nullopt;
  bool ok = false;
  const qint64 length = header("content-length").trimmed().toLongLong(&ok);
  if (!ok || length < 0) return std::nullopt;
  return length;
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool HttpResponse::isRedirect() const { return isRedirectStatus(statusCode()); }

void HttpResponse::setChunkTimeout(std::optional<std::chrono::milliseconds> timeout) {
  exchange_->setChunkTimeout(timeout);
}

QCoro::Task<std::optional<QByteArray>> HttpResponse::readChunk() { return exchange_->readChunk(); }

QCoro::Task<QByteArray> HttpResponse::readAll() {
  QByteArray body;
  for (;;) {
    std::optional<QByteArray> chunk = co_await exchange_->readChunk();
    if (!chunk) break;
    body += *chunk;
  }
  co_return body;
}

void HttpResponse::abort() { exchange_->fail(HttpError::Kind::aborted, QStringLiteral("Response aborted")); }

}  // namespace zota
