#include "app/net/http_request.h"

namespace zota {

QByteArray httpHeaderValue(const HttpHeaders& headers, QByteArrayView name) {
  for (const auto& [key, value] : headers)
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

bool hasHttpHeader(const HttpHeaders& headers, QByteArrayView name) {
  for (const auto& entry : headers)
    if (QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void HttpRequest::removeHeader(QByteArrayView name) {
  headers.removeIf([name](const QPair<QByteArray, QByteArray>& entry) {
    return QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0;
  });
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
  removeHeader(name);
  headers.append({name, value});
}

}  // namespace zota
