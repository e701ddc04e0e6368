// Reads the SNI host name out of the first bytes of a TLS connection (the ClientHello record), so the fake
// server can record which name a client asked for. Qt has no server-side accessor for it.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace zota::testing {

struct ClientHelloScan {
  enum class Status { NeedMore, Done };
  Status status = Status::Done;
  QString serverName;  // empty when absent or when the bytes are not a ClientHello we can read
};

ClientHelloScan scanClientHello(QByteArrayView bytes);

}  // namespace zota::testing
