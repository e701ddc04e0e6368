// A school session whose sign-in the test sets directly, for tests of what sits above the session (the
// home gate, the shell, the assistant host). A real controller: only the login flow is replaced.
#pragma once

#include "app/accounts/session/school_session_controller.h"

#include <memory>

namespace zota::testing {

class StandInSchoolSession : public SchoolSessionController {
 public:
  using SchoolSessionController::SchoolSessionController;

  // Signs in as userId with a login record of its own, or signs out; notifies when something changed.
  void setSession(bool signedIn, const QString& userId) {
    if (signedIn == isSignedIn() && (!signedIn || userId == this->userId())) return;
    if (signedIn) {
      auto record = std::make_shared<MoodleLoginResult>();
      record->token = QStringLiteral("stand-in");
      record->displayName = userId;
      record->siteInfo = std::make_shared<const MoodleSiteInfo>();
      setLoginRecord(userId, std::move(record), QString());
    } else {
      clearSessionState();
    }
    notifyChanged();
  }
};

}  // namespace zota::testing
