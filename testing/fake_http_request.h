// One request as the fake HTTPS server received it, kept for assertions and handed to route handlers.
#pragma once

#include "app/net/http_request_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace zota::testing {

// The request line, fields and body come from the app's request reader.
struct FakeHttpRequest : HttpServerRequest {
  QHostAddress peerAddress;  // the client's end
  quint16 peerPort = 0;
  QHostAddress localAddress;  // the server address the client reached
  quint16 localPort = 0;
  QString serverName;  // the TLS SNI host name; empty when the client sent none (e.g. for an IP address)

  int connectionIndex = 0;  // 1-based, in order of accepted TLS connections
  int indexOnConnection = 0;  // 1-based position of this request on its connection
  bool matchedRoute = false;  // false when it was answered 404

  QByteArray host() const { return header("Host"); }
  QUrlQuery query() const { return QUrlQuery(QString::fromUtf8(rawQuery)); }
  // A query item fully decoded ("a+b" stays "a+b": form decoding is the handler's business).
  QString queryItem(const QString& key) const { return query().queryItemValue(key, QUrl::FullyDecoded); }
};

}  // namespace zota::testing
