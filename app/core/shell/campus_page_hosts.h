// Where the school and campus pages that the home tiles and the assistant open read, for a run on other
// hosts than the build's (the sandbox). Each part left empty keeps the build's host or the process's service.
#pragma once

#include "app/schoolweb/screens/school_sign_on_urls.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <optional>

namespace zota {

class BackEndDirectoryClient;
class CommunityAvatarImages;

struct CampusPageHosts {
  // The leave page's school systems (its workflow on their portal) and the authorities its web view trusts.
  std::optional<SchoolSignOnSettings> schoolSignOn;
  std::optional<QList<QSslCertificate>> extraAuthorities;
  // The landmark reviews' back end and the directory's client.
  QString communityBaseUrl;
  // The review pictures' store on that back end (it outlives every page); null: the process's own.
  CommunityAvatarImages* reviewImages = nullptr;
  std::shared_ptr<BackEndDirectoryClient> directoryClient;
};

}  // namespace zota
