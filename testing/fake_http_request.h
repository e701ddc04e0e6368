// One request as the fake HTTPS server received it, kept for assertions and handed to route handlers.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace zota::testing {

struct FakeHttpRequest {
  QByteArray method;         // "GET", as sent
  QByteArray target;         // the request-target as sent, e.g. "/api/list?page=2"
  QString path;              // target before '?', not percent-decoded
  QByteArray rawQuery;       // after '?', without it; empty when absent
  QByteArray version;        // "HTTP/1.1"
  QList<QPair<QByteArray, QByteArray>> headers;  // in order, names as sent
  QByteArray body;           // decoded from Content-Length or chunked framing
  bool chunkedBody = false;  // the body came with Transfer-Encoding: chunked

  QHostAddress peerAddress;  // the client's end
  quint16 peerPort = 0;
  QHostAddress localAddress;  // the server address the client reached
  quint16 localPort = 0;
  QString serverName;  // the TLS SNI host name; empty when the client sent none (e.g. for an IP address)

  int connectionIndex = 0;  // 1-based, in order of accepted TLS connections
  int indexOnConnection = 0;  // 1-based position of this request on its connection
  bool matchedRoute = false;  // false when it was answered 404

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
  QByteArray host() const { return header("Host"); }
  QUrlQuery query() const { return QUrlQuery(QString::fromUtf8(rawQuery)); }
  // A query item fully decoded ("a+b" stays "a+b": form decoding is the handler's business).
  QString queryItem(const QString& key) const { return query().queryItemValue(key, QUrl::FullyDecoded); }
};

}  // namespace zota::testing
