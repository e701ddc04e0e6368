// CampusLandmarksPage: the campus-life hub "QX生活". It lists the catalog's entries (life-service units and
// landmarks) by the two-level category tree, with a search over names, aliases and locations, as wide
// cards from a window 700 px wide (one column, two from 1000 px of list width, at most 1440 px wide) or as
// the compact layout below that (CampusLandmarksCompactView, with its own search and selection). The width
// is the window's, not the page's. Opening the page starts a catalog refresh or joins the running one; a
// failed refresh keeps the catalog shown and offers "重试". The page tells the assistant it shows "qx_life".
// UI thread only.
#pragma once

#include "app/campus/catalog/screens/campus_landmarks_rules.h"
#include "app/campus/catalog/screens/life_unit_card.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;
class QVBoxLayout;

namespace zota {

class CampusLandmarksCompactView;
class KitIconButton;
class LifeUnitCardGrid;
class LoadingBar;
class PullToRefreshArea;
class ZotaAppBar;
class ZotaRevealSearchField;

inline const QString kCampusLandmarksRouteName = QStringLiteral("CampusLandmarksPage");

// The held catalog as a shared document, made again only when the service's catalog version changes.
class LifeHubCatalogCopy {
 public:
  std::shared_ptr<const CampusCatalog> of(const CampusCatalogService& service);

 private:
  std::shared_ptr<const CampusCatalog> copy_;
};

class CampusLandmarksPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QPointer<SchoolSessionController> session;  // passed on to the entry page
    CampusCatalogService* service = nullptr;    // null: the process's
    QString accountKey = QStringLiteral("local");
    // Opens an entry's page; none: a tap does nothing yet.
    std::function<void(QWidget* context, const CampusLandmark& entry)> openEntry;
    ForegroundTicker* ticker = nullptr;  // tests
    QString assetsFolder;                // tests; default the app's
  };

  explicit CampusLandmarksPage(Options options, QWidget* parent = nullptr);
  ~CampusLandmarksPage() override;

  CampusCatalogService* service() const { return service_; }
  const LifeHubSelection& selection() const { return selection_; }
  void selectTopCategory(const QString& id);
  void selectSubcategory(const std::optional<QString>& id);
  QString searchText() const;
  bool isWideLayout() const { return compact_ == nullptr; }
  ZotaRevealSearchField* searchField() const { return search_; }
  CampusLandmarksCompactView* compactView() const { return compact_; }
  LifeUnitCardGrid* grid() const { return grid_; }
  KitIconButton* refreshButton() const { return refresh_; }
  void openEntry(const CampusLandmark& entry);
  std::optional<AssistantPageContext> pageContext() const;

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void renderWide();
  void chooseLayout();
  int windowWidth() const;
  int listWidth() const;

  Options options_;
  QPointer<CampusCatalogService> service_;
  LifeHubSelection selection_;
  LifeHubCatalogCopy catalogCopy_;
  QVBoxLayout* root_ = nullptr;
  QWidget* wide_ = nullptr;
  ZotaAppBar* appBar_ = nullptr;
  KitIconButton* refresh_ = nullptr;
  LoadingBar* strip_ = nullptr;
  QWidget* waiting_ = nullptr;
  PullToRefreshArea* pull_ = nullptr;
  QScrollArea* list_ = nullptr;
  ZotaRevealSearchField* search_ = nullptr;
  QWidget* topRow_ = nullptr;
  QWidget* chipRow_ = nullptr;
  QWidget* retryRow_ = nullptr;
  LifeUnitCardGrid* grid_ = nullptr;
  QWidget* empty_ = nullptr;
  CampusLandmarksCompactView* compact_ = nullptr;
  QPointer<QWidget> watchedWindow_;
  std::unique_ptr<ScreenContextRegistration> registration_;
  bool rendering_ = false;
};

}  // namespace zota
