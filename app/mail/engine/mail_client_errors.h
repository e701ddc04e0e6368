// The errors the IMAP connection raises before they are classified into MailException texts.
//
// MailClientError: a library-level command (connect, login, list, select, fetch, store) did not succeed.
// Its message is short English built from the server's response code or the stream's state (never from
// the server's free text, which differs between servers); cause() tells whether a broken or stalled
// stream lies beneath it. MailCommandError: a raw command answered NO or BAD. Transport failures outside
// a command (reaching the server, the TLS handshake) are NetworkError and TimeoutError.
#pragma once

#include "app/base/transport_errors.h"

namespace zota {

class MailClientError : public Error {
 public:
  enum class Cause { none, socket, timeout };
  explicit MailClientError(QString message, Cause cause = Cause::none) : Error(std::move(message)), cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

class MailCommandError : public Error {
 public:
  using Error::Error;
};

}  // namespace zota
