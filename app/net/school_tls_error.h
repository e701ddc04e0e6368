// How a failed secure connection to a school system is shown: one text and whether retrying can help.
// The school web session and the course platform client share this mapping.
#pragma once

#include <QString>

namespace zota {

// A TLS failure as the transport reports it.
struct TlsFailure {
  enum class Kind {
    certificate,  // the peer's certificate was refused
    handshake,    // the handshake failed for another reason
    other,
  };
  Kind kind = Kind::other;
  QString message;    // the error's own message
  QString osMessage;  // the operating system's message, empty when there is none
};

struct SchoolTlsErrorText {
  QString text;  // user-facing, simplified Chinese
  bool retryable = false;
};

// Certificate failures are final; a connection cut during the handshake is worth retrying; anything else
// is reported as not retryable. Markers are matched in the lower-cased, trimmed "message osMessage".
SchoolTlsErrorText schoolTlsError(const TlsFailure& failure);

}  // namespace zota
