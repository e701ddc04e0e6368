// ActivityCreditException: the error of the check-in (activity-credit) work. It carries only a kind; the
// check-in screens choose the text for it. The session controller raises sessionChanged when a check-in
// query cannot run for the current session.
#pragma once

#include "app/base/errors.h"

namespace zota {

class ActivityCreditException : public Error {
 public:
  enum class Kind { authentication, permission, network, invalidData, sessionChanged };

  explicit ActivityCreditException(Kind kind);
  Kind kind() const { return kind_; }

  // "authentication" … "sessionChanged".
  static QString kindName(Kind kind);

 private:
  Kind kind_;
};

}  // namespace zota
