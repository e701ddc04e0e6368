// How any failure of mail work becomes the MailException a user sees.
#pragma once

#include <QString>

#include <exception>

namespace zota {

struct ClassifiedMailFailure {
  std::exception_ptr error;      // a MailException or MailAuthenticationException
  bool dropsConnection = false;  // the connection is broken: the next operation connects afresh
};

// MailExceptions pass unchanged; transport errors (socket, time-out), other errors, and the mail client's
// errors by their text and cause. A refused certificate is neither a connection nor a password problem.
ClassifiedMailFailure classifyMailFailure(std::exception_ptr failure);

// Both take the lower-cased message.
bool looksLikeConnectionFailure(const QString& text);
bool looksLikeAuthenticationFailure(const QString& text);

}  // namespace zota
