// Failures of a transport below any protocol, shared by every client that retries them (HTTP, IMAP, SMTP).
// NetworkError: the peer could not be reached or the connection broke. TimeoutError: no progress within the
// operation's limit. A refused certificate is neither: it is never retried.
#pragma once

#include "app/base/errors.h"

namespace zota {

class NetworkError : public Error {
 public:
  using Error::Error;
};

class TimeoutError : public Error {
 public:
  using Error::Error;
};

}  // namespace zota
