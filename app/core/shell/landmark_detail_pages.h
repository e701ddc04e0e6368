// A campus-life entry's page as the shell opens it, from the hub's cards and from the assistant's action:
// the shared catalog, the signed-in account as owner ("local" signed out), the community token's store,
// the save dialog of the share card and the URL launcher of the photo credits. UI thread only.
#pragma once

#include "app/campus/catalog/detail/campus_landmark_detail_page.h"
#include "app/core/shell/home_shell.h"

#include <functional>

namespace zota {

CampusLandmarkDetailPage* makeLandmarkDetailPage(const HomeShellServices& services, QString landmarkId);
// The hub's card action: pushes the entry's page (unnamed) on the card's navigator.
std::function<void(QWidget* context, const CampusLandmark& entry)> landmarkDetailOpener(
    std::function<HomeShellServices()> services);

}  // namespace zota
