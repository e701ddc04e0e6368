/*
 * Sorts failures and HTTP statuses into those worth another attempt and those that are final.
 * Failures are told apart by their exception type, and a TLS failure is passed on to
 * schoolTlsError, whose markers decide.
 */
#include "app/net/retry_transient.h"

#include "app/base/transport_errors.h"
#include "app/net/http_error.h"

namespace zota {

bool isTransientFailure(std::exception_ptr failure) {
  try {
    // Rethrowing is the way to reach the type behind an exception_ptr; the pointer must not be
    // null.
    std::rethrow_exception(failure);
  } catch (const NetworkError&) {
    return true;
  } catch (const TimeoutError&) {
    return true;
  } catch (const HttpError& error) {
    if (error.isTimeout() || error.kind() == HttpError::Kind::network) return true;
    if (error.kind() != HttpError::Kind::tls) return false;
    // Only a handshake cut by the network; a refused certificate never gets another try.
    const auto& tls = error.tlsFailure();
    // Without TLS details the answer is false. A handshake failure with "Connection reset by peer"
    // gives true, one with "wrong version number" false.
    return tls && tls->kind != TlsFailure::Kind::certificate && schoolTlsError(*tls).retryable;
  } catch (...) {
    return false;
  }
}

bool isTransientHttpStatus(int status) { return status == 408 || status == 425 || status == 429 || status >= 500; }

}  // namespace zota
