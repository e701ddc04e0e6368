// One HTTP request as the app's clients describe it: a plain value, copied freely.
#pragma once

#include <QByteArray>
#include <QHttpMultiPart>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace zota {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// First value of a header, matched case-insensitively; empty when absent.
QByteArray httpHeaderValue(const HttpHeaders& headers, QByteArrayView name);
bool hasHttpHeader(const HttpHeaders& headers, QByteArrayView name);

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;
  QByteArray body;
  // A multipart body streamed from its parts (files are read as they are sent) instead of `body`; it is
  // kept alive until the exchange ends. Such a request is never sent again, so its redirects are returned
  // as they are.
  std::shared_ptr<QHttpMultiPart> multipart;
  // Redirects (301, 302, 303, 307, 308) are followed by the client, at most maxRedirects hops, unless
  // this is off; then a redirect answer is returned as it is.
  bool followRedirects = true;
  int maxRedirects = 5;
  // From the start of send() until the head of the final response (all hops together).
  std::optional<std::chrono::milliseconds> headTimeout;
  // From the start of send() until the end of the final response's body.
  std::optional<std::chrono::milliseconds> totalTimeout;
  // Each hop's own steps, for a peer whose rules time them one by one: sending and waiting for the head
  // from the moment the connection stands, and reading the whole body from the head on.
  std::optional<std::chrono::milliseconds> headStepTimeout;
  std::optional<std::chrono::milliseconds> bodyStepTimeout;
  // For uploads, whose sending has no bound of its own: the request body may make no progress for this
  // long, and once it is all sent the head must come within headAfterSentTimeout.
  std::optional<std::chrono::milliseconds> sendStallTimeout;
  std::optional<std::chrono::milliseconds> headAfterSentTimeout;

  HttpRequest() = default;
  HttpRequest(QByteArray method, QUrl url) : method(std::move(method)), url(std::move(url)) {}

  QByteArray header(QByteArrayView name) const { return httpHeaderValue(headers, name); }
  // Replaces every header of that name (matched case-insensitively).
  void setHeader(const QByteArray& name, const QByteArray& value);
  void removeHeader(QByteArrayView name);
};

}  // namespace zota
