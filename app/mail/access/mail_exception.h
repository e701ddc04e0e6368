// The errors of all mail work. The text is the user-facing simplified-Chinese message (translated when
// shown). MailAuthenticationException means the server refused the credentials; callers test for it by
// type, and it is never retryable.
#pragma once

#include "app/base/errors.h"

#include <exception>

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

// The text a mail screen shows for a failure: an Error's own text, else the exception's message, else
// "操作失败，请稍后重试。".
QString mailFailureText(const std::exception_ptr& failure);

}  // namespace zota
