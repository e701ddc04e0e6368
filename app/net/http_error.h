// The errors of the HTTP layer.
//
// HttpError: a request did not produce a usable response or body. Its text is short English naming what
// happened; clients turn it into their own area's user-facing error. kind() tells time-outs, TLS failures
// and the client's own refusals apart; tlsFailure() carries what schoolTlsError needs.
#pragma once

#include "app/base/errors.h"
#include "app/net/school_tls_error.h"

#include <optional>

namespace zota {

class HttpError : public Error {
 public:
  enum class Kind {
    connectTimeout,  // no connection (TCP and TLS) within the client's connection time-out
    headTimeout,     // no response head within the request's head time-out
    chunkTimeout,    // the gap between two pieces of the body exceeded the response's chunk time-out
    totalTimeout,    // the request with its body exceeded the request's total time-out
    tls,             // the secure connection failed (certificate, handshake)
    network,         // any other transport failure (refused, reset, host not found, broken framing)
    closed,          // the client was closed, before or during the request
    aborted,         // the response was aborted by its owner
    redirect,        // too many redirects, or a redirect that may not be followed (scheme, downgrade)
    bodyTooLarge,    // the body (declared or received) exceeds the caller's limit
    invalidRequest,  // the request itself cannot be sent (no http(s) URL, bad method)
  };

  HttpError(Kind kind, QString text, std::optional<TlsFailure> tls = std::nullopt);

  Kind kind() const { return kind_; }
  bool isTimeout() const;
  // Present for Kind::tls.
  const std::optional<TlsFailure>& tlsFailure() const { return tls_; }

 private:
  Kind kind_;
  std::optional<TlsFailure> tls_;
};

}  // namespace zota
