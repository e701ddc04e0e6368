// SchoolWebException: the one error of the school web work (single sign-on, portal, MIS). Its text is the
// user-facing simplified-Chinese message; retryable says another attempt may help; needsRelogin tells the
// session set-up that the SSO password login itself must be repeated.
#pragma once

#include "app/base/errors.h"

#include <exception>

namespace zota {

class SchoolWebException : public Error {
 public:
  explicit SchoolWebException(QString message, bool retryable = false, bool needsRelogin = false);

  bool retryable() const { return retryable_; }
  bool needsRelogin() const { return needsRelogin_; }

 private:
  bool retryable_;
  bool needsRelogin_;
};

// The single sign-on refused the password login (a verification code asked for, or another refusal). Its
// text is the sign-on's own reason, meant for the user as it stands, so pages show it in place of their
// generic load-failure text.
class SchoolSignOnRefused : public SchoolWebException {
 public:
  explicit SchoolSignOnRefused(QString message) : SchoolWebException(std::move(message)) {}
};

// 408, 429 and every status from 500: the statuses the school systems may answer differently next time.
bool isRetryableSchoolStatus(int status);
// 401 and 403.
bool isReloginSchoolStatus(int status);
// A SchoolWebException with the retryable flag, or a time-out or transport failure of the platform
// (isTransientFailure): the failures another attempt of a school web step may get past.
bool isRetryableSchoolWebFailure(std::exception_ptr failure);

}  // namespace zota
