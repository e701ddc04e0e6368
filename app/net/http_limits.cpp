#include "app/net/http_limits.h"

#include "app/net/http_client.h"
#include "app/net/http_error.h"

namespace zota {

void applyLimits(HttpRequest& request, const HttpLimits& limits) {
  if (limits.headTimeout) request.headTimeout = limits.headTimeout;
  if (limits.totalTimeout) request.totalTimeout = limits.totalTimeout;
  if (limits.sendStallTimeout) request.sendStallTimeout = limits.sendStallTimeout;
  if (limits.headAfterSentTimeout) request.headAfterSentTimeout = limits.headAfterSentTimeout;
}

QCoro::Task<QByteArray> readBodyLimited(HttpResponse& response, std::optional<qint64> maxBodyBytes) {
  if (maxBodyBytes) {
    const std::optional<qint64> declared = response.contentLength();
    if (declared && *declared > *maxBodyBytes) {
      response.abort();
      throw HttpError(HttpError::Kind::bodyTooLarge, QStringLiteral("Response body too large"));
    }
  }
  QByteArray body;
  for (;;) {
    std::optional<QByteArray> chunk = co_await response.readChunk();
    if (!chunk) break;
    if (maxBodyBytes && qint64(body.size()) + qint64(chunk->size()) > *maxBodyBytes) {
      response.abort();
      throw HttpError(HttpError::Kind::bodyTooLarge, QStringLiteral("Response body too large"));
    }
    body += *chunk;
  }
  co_return body;
}

QCoro::Task<HttpResult> sendWithLimits(HttpClient& client, HttpRequest request, HttpLimits limits) {
  applyLimits(request, limits);
  std::unique_ptr<HttpResponse> response = co_await client.send(std::move(request));
  response->setChunkTimeout(limits.chunkTimeout);
  HttpResult result;
  result.body = co_await readBodyLimited(*response, limits.maxBodyBytes);
  result.statusCode = response->statusCode();
  result.reasonPhrase = response->reasonPhrase();
  result.headers = response->headers();
  result.url = response->url();
  co_return result;
}

}  // namespace zota
