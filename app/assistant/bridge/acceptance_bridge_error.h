// AcceptanceBridgeError: every refusal of the acceptance bridge, answered to the client with its HTTP
// status and {"error": code, "message": message}. The three start errors never reach a client: they end
// the start and go to the start error file.
#pragma once

#include "app/base/errors.h"

#include <QString>

namespace zota {

class AcceptanceBridgeError : public Error {
 public:
  AcceptanceBridgeError(QString code, QString message, int status)
      : Error(std::move(message)), code_(std::move(code)), status_(status) {}

  const QString& code() const { return code_; }
  const QString& message() const { return text(); }
  int status() const { return status_; }

 private:
  QString code_;
  int status_;
};

// The error of a code with a fixed text ("discovery_exists", "unauthorized", …); the turn errors whose
// text follows the assistant's status take it as `message`. An unknown code is the bridge's own failure.
AcceptanceBridgeError acceptanceBridgeError(const QString& code);
AcceptanceBridgeError acceptanceBridgeError(const QString& code, const QString& message);

}  // namespace zota
