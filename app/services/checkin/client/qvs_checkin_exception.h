// QvsCheckinException: the error of all check-in work. It carries only its failure; the check-in screens
// choose the text shown for it. Its text form is "QvsCheckinException(<failure>)".
#pragma once

#include "app/base/errors.h"

namespace zota {

enum class QvsCheckinFailure { authentication, permission, network, invalidData, sessionChanged };

// "authentication" … "sessionChanged".
QString qvsCheckinFailureName(QvsCheckinFailure failure);

class QvsCheckinException : public Error {
 public:
  explicit QvsCheckinException(QvsCheckinFailure failure);
  QvsCheckinFailure failure() const { return failure_; }

 private:
  QvsCheckinFailure failure_;
};

}  // namespace zota
