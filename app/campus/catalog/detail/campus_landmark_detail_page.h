// CampusLandmarkDetailPage: one catalog entry (a landmark or a life-service unit) in full. From the back: the
// entry's blurred cover, fixed at the top; the scroll view "landmark-detail-scroll" with a sheet that starts
// below the header and holds the head block (the image tile that opens the photos, title, icon rows, the
// hours, "查看位置"), the tags, the description, the evidence and the reviews section; the navigation bar
// that fades in as the sheet scrolls up; the reviews section's toolbar as the bottom bar.
//
// Everything comes from the catalog service and is built again on each of its notifications; when a
// refreshed catalog no longer has the entry the page shows "QX生活" / "暂无内容" and stays open. The reviews
// section is kept across rebuilds of the same entry. Its share action is shareLandmarkReview. The page
// tells the assistant it shows "qx_life_detail". UI thread only.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/community/landmark/landmark_reviews_section_state.h"
#include "app/community/landmark/review_share_card.h"
#include "app/ui/app_state/assistant_mail_context.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace zota {

class FloatingLauncherCover;
class ForegroundTicker;
class KitIconButton;
class LandmarkBlurredBackdrop;
class LandmarkReviewsSection;
class SchoolSessionController;
class ScreenContextRegistration;
class TapSurface;
class ToneText;

namespace plugins {
class UrlLauncherService;
}

inline const QString kLandmarkDetailRouteName = QStringLiteral("CampusLandmarkDetailPage");

struct CampusLandmarkDetailPageOptions {
  QString landmarkId;
  CampusCatalogService* catalogService = nullptr;  // null: the process's
  // The signed-in account's id, or "local": the map page's owner; the reviews' viewer unless "local".
  QString owner = QStringLiteral("local");
  QPointer<SchoolSessionController> session;
  // The reviews' stores and client; the catalog and the session are filled from above.
  LandmarkReviewsServices reviews;
  // The share card's save dialog and, in tests, its client (else one on the reviews' options with an HTTP
  // client of its own, since closing a share's client closes its HTTP client); storage and catalog come
  // from the reviews.
  ReviewShareServices share;
  plugins::UrlLauncherService* launcher = nullptr;  // the gallery's sources; null: the desktop's handler
  ForegroundTicker* ticker = nullptr;               // tests
  int topInset = 0;                                 // the window's safe area above the page
};

class CampusLandmarkDetailPage : public QWidget {
  Q_OBJECT

 public:
  using Options = CampusLandmarkDetailPageOptions;

  explicit CampusLandmarkDetailPage(Options options, QWidget* parent = nullptr);
  ~CampusLandmarkDetailPage() override;

  const QString& landmarkId() const { return options_.landmarkId; }
  CampusCatalogService* service() const { return service_; }
  // Whether the catalog has the entry (else the empty page shows).
  bool showsEntry() const { return shown_.has_value(); }
  const std::optional<CampusLandmark>& entry() const { return shown_; }
  bool isWide() const { return wide_; }
  bool isHeadCompact() const { return headCompact_; }
  int headerHeight() const;
  qreal navBarProgress() const { return progress_; }
  QScrollArea* scrollView() const { return scroll_; }
  LandmarkBlurredBackdrop* backdrop() const { return backdrop_; }
  TapSurface* galleryTile() const { return tile_; }
  QWidget* navBar() const { return navBar_; }
  LandmarkReviewsSection* reviewsSection() const { return section_; }
  // The reviews section's toolbar shown as the bottom bar, or null.
  QWidget* bottomBar() const { return toolbar_; }
  AssistantPageContext pageContext() const;
  // The size of 1 px text after scaling (the compact head block and the section's layouts follow it).
  void setTextScale(qreal scale);

  void openGallery();
  void openMap();
  QCoro::Task<void> share(std::optional<LandmarkReview> review);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();
  void renderParts(const CampusLandmark& entry, const CampusCatalog& catalog);
  QWidget* makeHeadBlock(const CampusLandmark& entry, const CampusCatalog& catalog);
  void ensureSection(const CampusLandmark& entry, const QString& title);
  void dropSection();
  void setToolbar(QWidget* toolbar);
  void placeOverlays();
  void followLauncher();
  void keepActionsClearOfLauncher();
  void updateNavBar();
  int availableWidth() const;
  QString titleOf(const CampusLandmark& entry, const CampusCatalog& catalog) const;
  QString placeOf(const CampusLandmark& entry, const CampusCatalog& catalog) const;

  Options options_;
  QPointer<CampusCatalogService> service_;
  std::optional<CampusLandmark> shown_;
  QString title_;
  QString defaultLanguage_;
  QColor renderedText_;
  bool wide_ = true;
  bool headCompact_ = false;
  qreal textScale_ = 1;
  qreal progress_ = 0;
  bool rendering_ = false;

  QStackedWidget* pages_ = nullptr;
  QWidget* body_ = nullptr;
  LandmarkBlurredBackdrop* backdrop_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* spacer_ = nullptr;
  QWidget* sheet_ = nullptr;
  QVBoxLayout* sheetLayout_ = nullptr;
  QVBoxLayout* parts_ = nullptr;
  TapSurface* tile_ = nullptr;
  QWidget* found_ = nullptr;
  QWidget* navBar_ = nullptr;
  KitIconButton* back_ = nullptr;
  ToneText* navTitle_ = nullptr;
  QWidget* bottomHost_ = nullptr;
  QPointer<QWidget> toolbar_;
  QPointer<FloatingLauncherCover> cover_;
  LandmarkReviewsSection* section_ = nullptr;
  QWidget* empty_ = nullptr;
  std::unique_ptr<ScreenContextRegistration> registration_;
};

}  // namespace zota
