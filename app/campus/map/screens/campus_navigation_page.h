// "校园导航": the campus map page of the back end ("/public/campus-map") in the app's web view, with the
// building search over the built-in building table, the user's own places (marked on the map, named,
// edited and deleted), a detail card for the selection and the way to the official campus map.
//
// All selection state lives here; the map page only draws what it was last sent, and only after it said
// "ready". Its events are untrusted (any script in it can send them): they are parsed strictly
// (campus_map_bridge.h), a tap is acted on only in mark mode and only opens the editor. Selection
// precedence: the landmark, then a place, then a building. Places change through the store's commit, so
// two pages of one owner keep each other's places; the page then shows the list stored. UI thread only.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"
#include "app/campus/map/campus_map_bridge.h"
#include "app/campus/map/campus_user_places.h"
#include "app/documents/download_services.h"
#include "app/ui/app_state/assistant_mail_context.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QScrollArea;

namespace zota {

class Navigator;
class PreferencesStore;
class ScreenContextRegistration;
class ToneText;
class WebPageController;
class ZotaButton;
class ZotaRevealSearchField;
class ZotaWebView;

// The named route of the page; its arguments are a map of "query", "owner" and, from an entry's page,
// "landmark" (a CampusLandmark) and "landmarkTitle".
inline constexpr char kCampusNavigationRouteName[] = "CampusNavigationPage";

// The map provider's hosts the web view admits for resources only (the build's setting when none given).
QStringList campusMapProviderHosts();

struct CampusNavigationPageOptions {
  QString initialQuery;
  std::optional<CampusLandmark> landmark;
  std::optional<QString> landmarkTitle;
  QString owner = QStringLiteral("local");
  PreferencesStore* preferences = nullptr;  // required: where the places are kept
  std::optional<DownloadServices> downloads;  // for the official map page
  // Environment: the back end (empty: SYNC_SERVICE_BASE_URL), the provider hosts (none: the setting) and
  // the authorities the web view accepts beyond the engine's store (none: the build's).
  QString baseUrl;
  std::optional<QStringList> providerHosts;
  std::optional<QList<QSslCertificate>> extraAuthorities;
};

class CampusNavigationPage : public QWidget {
  Q_OBJECT

 public:
  explicit CampusNavigationPage(CampusNavigationPageOptions options, QWidget* parent = nullptr);
  ~CampusNavigationPage() override;

  // What the page holds now.
  const QString& query() const { return query_; }
  const CampusBuilding& selectedBuilding() const { return selection_.selectedBuilding; }
  const std::optional<CampusUserPlace>& selectedPlace() const { return selection_.selectedPlace; }
  bool isLandmarkSelected() const { return selection_.landmarkSelected; }
  const QList<CampusUserPlace>& places() const { return selection_.places; }
  bool arePlacesLoading() const { return placesLoading_; }
  bool isMarkMode() const { return markMode_; }
  bool isMapReady() const { return mapReady_; }
  const QString& mapPageUrl() const { return mapPageUrl_; }
  const QString& owner() const { return options_.owner; }
  ZotaWebView* webView() const { return webView_; }
  const std::shared_ptr<WebPageController>& pageController() const { return controller_; }
  AssistantPageContext screenContext() const;
  // How many script calls have been made (sent or not) since the page started; for tests.
  int scriptCallCount() const { return scriptCalls_; }

  // The page's operations.
  void handleMapUrlEvent(const QString& url);
  void selectBuilding(const CampusBuilding& building);
  void selectUserPlace(const CampusUserPlace& place);
  void toggleMarkMode();
  void resetMap();
  QCoro::Task<void> addPlaceAt(double longitude, double latitude);
  QCoro::Task<void> editPlace(CampusUserPlace place);
  QCoro::Task<void> deletePlace(CampusUserPlace place);
  void openOfficialCampusMap();

 signals:
  // After every change of what the page shows (selection, places, mode, query).
  void pageStateChanged();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> loadUserPlaces();
  QCoro::Task<void> commitPlaces(CampusUserPlaceStore::Change change, QString message, std::optional<QString> selectedId);
  QCoro::Task<void> callMapPage(QString script);
  void applyMapState();
  void setMapMarkMode(bool markMode);
  void changed();

  void buildChrome();
  void arrange(bool compact);
  void render();
  QWidget* makeBuildingStrip();
  QWidget* makePlacesSection();
  QWidget* makeDetailCard();
  QWidget* makeMapPanel();

  CampusNavigationPageOptions options_;
  std::optional<CampusMapLandmark> landmark_;
  CampusUserPlaceStore store_;
  std::shared_ptr<WebPageController> controller_;
  QString mapPageUrl_;
  QString query_;
  CampusMapSelection selection_;
  bool placesLoading_ = true;
  bool markMode_ = false;
  bool mapReady_ = false;
  int scriptCalls_ = 0;
  std::unique_ptr<ScreenContextRegistration> registration_;

  std::optional<bool> compact_;
  QScrollArea* scroll_ = nullptr;
  QWidget* body_ = nullptr;
  ZotaRevealSearchField* search_ = nullptr;
  QWidget* mapPanel_ = nullptr;
  ZotaWebView* webView_ = nullptr;
  QWidget* webBox_ = nullptr;
  ZotaButton* markButton_ = nullptr;
  QWidget* buildingHost_ = nullptr;
  QWidget* placesHost_ = nullptr;
  QWidget* detailHost_ = nullptr;
};

struct CampusNavigationRouteContext {
  PreferencesStore* preferences = nullptr;
  std::optional<DownloadServices> downloads;
};
void registerCampusNavigationRoute(Navigator* navigator, CampusNavigationRouteContext context);

}  // namespace zota
