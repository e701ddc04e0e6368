// The token login: the school user name and password exchanged for a web-service token at the site's
// token endpoint, then the site information of that user read with it.
//
// The client's token and site information are cleared before anything is sent and set only once the site
// information has been read, so a failed login leaves the client without a token. Credentials the site
// rejects ("invalidlogin") raise MoodleLoginRejectedException; every other failure is a MoodleApiException
// or passes through from the transport. No retries here: the session controller's loginWithRetry adds them.
#pragma once

#include "app/lernio/client/moodle_client.h"
#include "app/lernio/client/moodle_site_info.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zota {

// The course platform's login record of the signed-in account. The session holds it by shared pointer and
// compares records by identity: a re-login replaces the record even when its fields are the same.
struct MoodleLoginResult {
  QString token;         // trimmed, never empty
  QString displayName;   // the site's "fullname", else the user name used to sign in
  qint64 userId = 0;     // the site's "userid", 0 when missing
  std::shared_ptr<const MoodleSiteInfo> siteInfo;
};

QCoro::Task<MoodleLoginResult> tokenLogin(MoodleClient& client, QString password, QString userName);

}  // namespace zota
