#include "app/accounts/school_session_controller.h"

namespace zota {

SchoolSessionController::SchoolSessionController(QObject* parent) : QObject(parent) {}

SchoolSessionController::~SchoolSessionController() = default;

std::optional<QString> SchoolSessionController::currentAccount() const {
  if (!signedIn_) return std::nullopt;
  const QString account = userId_.trimmed().toLower();
  if (account.isEmpty()) return std::nullopt;
  return account;
}

QCoro::Task<void> SchoolSessionController::restoreLoginFromStoredCredentials() { co_return; }

QCoro::Task<void> SchoolSessionController::sendDeviceHeartbeat() { co_return; }

void SchoolSessionController::dispose() { disposed_ = true; }

void SchoolSessionController::setSession(bool signedIn, QString userId) {
  if (disposed_) return;
  if (signedIn == signedIn_ && userId == userId_) return;
  signedIn_ = signedIn;
  userId_ = std::move(userId);
  emit changed();
}

}  // namespace zota
