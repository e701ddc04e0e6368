// The errors of all mail work. The text is the user-facing simplified-Chinese message (translated when
// shown). MailAuthenticationException means the server refused the credentials; callers test for it by
// type, and it is never retryable.
#pragma once

#include "app/base/errors.h"

namespace zota {

class MailException : public Error {
 public:
  explicit MailException(QString text, bool retryable = false) : Error(std::move(text)), retryable_(retryable) {}
  bool isRetryable() const { return retryable_; }

 private:
  bool retryable_;
};

class MailAuthenticationException : public MailException {
 public:
  explicit MailAuthenticationException(QString text) : MailException(std::move(text), false) {}
};

}  // namespace zota
