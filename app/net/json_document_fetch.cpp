#include "app/net/json_document_fetch.h"

#include "app/net/http_client.h"
#include "app/net/http_error.h"

namespace zota {

QCoro::Task<Json> fetchJsonObjectDocument(HttpClient& client, QUrl url, HttpLimits limits, JsonDocumentTexts texts) {
  HttpRequest request;
  request.url = std::move(url);
  request.headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
  request.followRedirects = false;
  applyLimits(request, limits);
  std::unique_ptr<HttpResponse> response = co_await client.send(std::move(request));
  if (response->statusCode() != 200) {
    response->abort();
    throw FormatError(texts.unavailable);
  }
  const std::optional<qint64> declared = response->contentLength();
  if (texts.declaredLengthIsUnavailable && limits.maxBodyBytes && declared.value_or(0) > *limits.maxBodyBytes) {
    response->abort();
    throw FormatError(texts.unavailable);
  }
  response->setChunkTimeout(limits.chunkTimeout);
  QByteArray body;
  bool tooLarge = false;
  try {
    body = co_await readBodyLimited(*response, limits.maxBodyBytes);
  } catch (const HttpError& error) {
    if (error.kind() != HttpError::Kind::bodyTooLarge) throw;
    tooLarge = true;
  }
  if (tooLarge) throw FormatError(texts.tooLarge);
  Json document = parseJson(body);
  if (!document.is_object()) throw FormatError(texts.notObject);
  co_return document;
}

}  // namespace zota
