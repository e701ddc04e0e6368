#include "app/core/shell/landmark_detail_pages.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/ui/navigation/navigator.h"

namespace zota {

CampusLandmarkDetailPage* makeLandmarkDetailPage(const HomeShellServices& services, QString landmarkId) {
  CampusLandmarkDetailPageOptions options;
  options.landmarkId = std::move(landmarkId);
  options.catalogService = services.campusCatalog ? services.campusCatalog : &CampusCatalogService::shared();
  SchoolSessionController* session = services.session;
  options.session = session;
  options.owner = session ? session->currentAccount().value_or(QStringLiteral("local")) : QStringLiteral("local");
  options.reviews.storage = services.secureStorage;
  options.reviews.qx = services.qxAccount;
  options.reviews.client.baseUrl = services.campusPages.communityBaseUrl;
  options.reviews.reviewImages = services.campusPages.reviewImages;
  if (services.downloads) options.share.fileSelector = services.downloads->fileSelector;
  options.launcher = services.urlLauncher;
  return new CampusLandmarkDetailPage(std::move(options));
}

std::function<void(QWidget* context, const CampusLandmark& entry)> landmarkDetailOpener(
    std::function<HomeShellServices()> services) {
  return [services = std::move(services)](QWidget* context, const CampusLandmark& entry) {
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator || !services) return;
    navigator->pushPage(makeLandmarkDetailPage(services(), entry.id));
  };
}

}  // namespace zota
