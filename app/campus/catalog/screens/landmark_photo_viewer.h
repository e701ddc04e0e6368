// LandmarkPhotoViewer: a landmark's photos full screen on black, one page at a time ("landmark-fullscreen-
// canvas"), each a full-size LandmarkPhotoImage fitted whole and zoomable from 1 to 4 (wheel, drag to pan,
// double click back to 1). The top bar on a 54 % black scrim holds the back button, the title (two lines)
// and the counter "n / m", with "上一张" and "下一张" beside it from 700 px of width (disabled at the ends);
// below that width the photos change by swiping (dragging an unzoomed photo sideways) and, like everywhere,
// with the arrow keys. The bottom panel (72 % black, at most a quarter of the height, scrolling) shows only
// for a photo with credits or a note: the credits as a button "landmark-photo-source" that opens the
// photo's source (https with a host and no user info only; "无法打开链接" when the system refuses), the note
// in 70 % white. Pages are made for the shown photo and its neighbours only, so a landmark with a thousand
// photos pages as quickly as one with three. UI thread only; the service must outlive the viewer.
#pragma once

#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/screens/landmark_photo_image.h"
#include "app/ui/app_state/floating_launcher_cover.h"

#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace zota {

class KitIconButton;
class ToneText;
class ZotaButton;

namespace plugins {
class UrlLauncherService;
}

// The photo with the id, else the first; within the list and within 0 … 1000.
int initialPhotoIndex(const QList<LandmarkPhoto>& photos, const std::optional<QString>& photoId);
// The non-empty source, author and license, joined by " · ".
QString landmarkPhotoCredits(const LandmarkPhoto& photo);
// Only an https URL with a host and no user information may be opened.
std::optional<QUrl> openableSourceUrl(const QString& text);

// A photo the viewer zooms and pans: the image fills the area at scale 1 and grows about the pointer.
class LandmarkPhotoZoomArea : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kMaxZoom = 4;

  explicit LandmarkPhotoZoomArea(LandmarkPhotoImage* image, QWidget* parent = nullptr);

  LandmarkPhotoImage* image() const { return image_; }
  qreal zoom() const { return zoom_; }
  // Zooms about a point of the area, within 1 … 4.
  void zoomAt(qreal zoom, QPointF anchor);
  void resetZoom();

 signals:
  // A sideways drag of an unzoomed photo: -1 to the previous one, 1 to the next.
  void swiped(int direction);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void place();

  LandmarkPhotoImage* image_;
  qreal zoom_ = 1;
  QPointF offset_;  // of the image's top-left corner, in area coordinates
  std::optional<QPointF> dragFrom_;
  QPointF pressedAt_;
};

class LandmarkPhotoViewer : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    CampusCatalogService* service = nullptr;
    QList<LandmarkPhoto> photos;
    QString title;
    QString defaultLanguage;
    std::optional<QString> initialPhotoId;
    plugins::UrlLauncherService* launcher = nullptr;  // null: the desktop's URL handler
    std::function<bool(const QUrl&)> opener;          // tests; before the launcher
  };

  static constexpr int kArrowWidth = 700;

  explicit LandmarkPhotoViewer(Options options, QWidget* parent = nullptr);

  int index() const { return index_; }
  int count() const { return int(options_.photos.size()); }
  void showPhoto(int index);
  void showPrevious() { showPhoto(index_ - 1); }
  void showNext() { showPhoto(index_ + 1); }
  // The page of a photo while it is made (the shown one and its neighbours), else null.
  LandmarkPhotoZoomArea* pageAt(int index) const { return pages_.value(index); }
  int madePageCount() const { return int(pages_.size()); }

  enum class SourceOpening { opened, ignored, failed };
  // Opens the shown photo's source; a refusal shows "无法打开链接" for 4 s.
  SourceOpening openPhotoSource();

 signals:
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void render();
  void placeBars();
  LandmarkPhotoZoomArea* makePage(int index);
  void close();

  Options options_;
  int index_ = 0;
  // Full screen: the floating assistant button stays off the photos while the viewer is shown.
  FloatingLauncherHide launcherHide_;
  QStackedWidget* pager_;
  QMap<int, LandmarkPhotoZoomArea*> pages_;
  QWidget* topBar_;
  KitIconButton* back_;
  ToneText* title_;
  KitIconButton* previous_;
  ToneText* counter_;
  KitIconButton* next_;
  QWidget* bottomPanel_;
  QScrollArea* bottomScroll_;
  ZotaButton* credits_;
  ToneText* note_;
};

}  // namespace zota
