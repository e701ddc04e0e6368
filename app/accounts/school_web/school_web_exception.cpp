#include "app/accounts/school_web/school_web_exception.h"

#include "app/net/retry_transient.h"

namespace zota {

SchoolWebException::SchoolWebException(QString message, bool retryable, bool needsRelogin)
    : Error(std::move(message)), retryable_(retryable), needsRelogin_(needsRelogin) {}

bool isRetryableSchoolStatus(int status) { return status == 408 || status == 429 || status >= 500; }

bool isReloginSchoolStatus(int status) { return status == 401 || status == 403; }

bool isRetryableSchoolWebFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SchoolWebException& error) {
    return error.retryable();
  } catch (...) {
    return isTransientFailure(failure);
  }
}

}  // namespace zota
