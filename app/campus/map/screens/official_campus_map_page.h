// "官方校园地图": the university's published campus map full-page, from the process's map store (the app's
// own drawing of the campus until a verified copy exists), in a pan-and-zoom view from 1x to 8x. A window
// taller than wide turns the map a quarter turn so the wide picture fills it; a reload or a change of
// orientation starts again at 1x. The bar's "更多" menu saves the shown image ("campus-map.jpg") or
// reloads it from the university. UI thread only.
#pragma once

#include "app/documents/download_services.h"

#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace zota {

class OfficialCampusMapStore;
class ZotaButton;
class ZotaMorePageBar;

// The pan-and-zoom view of one picture. Wheel and pinch zoom around the pointer, a drag pans, the picture
// never leaves the view entirely. Portrait turns it a quarter turn clockwise.
class OfficialMapView : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal minimumScale = 1.0;
  static constexpr qreal maximumScale = 8.0;

  explicit OfficialMapView(QWidget* parent = nullptr);

  void setImage(QImage image);
  const QImage& image() const { return image_; }
  // A changed orientation starts again at 1x.
  void setPortrait(bool portrait);
  bool isPortrait() const { return portrait_; }
  void resetView();
  qreal zoomScale() const { return scale_; }
  QPointF pan() const { return pan_; }
  // Zooms by `factor` keeping the picture point under `anchor` (view coordinates) in place.
  void zoomAt(QPointF anchor, qreal factor);
  void panBy(QPointF delta);
  // Where the picture's corners land (for tests: turned, fitted, centred).
  QRectF shownBounds() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTransform pictureTransform(qreal scale, QPointF pan) const;
  void clampPan();

  QImage image_;
  bool portrait_ = false;
  qreal scale_ = 1.0;
  QPointF pan_;
  std::optional<QPointF> dragFrom_;
};

class OfficialCampusMapPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    OfficialCampusMapStore* store = nullptr;  // default: the process's store
    std::optional<DownloadServices> downloads;  // the save dialog; none: saving fails with the toast
  };

  explicit OfficialCampusMapPage(Options options, QWidget* parent = nullptr);
  ~OfficialCampusMapPage() override;

  QCoro::Task<void> reloadOfficialCampusMap();
  QCoro::Task<void> saveOfficialCampusMapAs();

  ZotaMorePageBar* bar() const { return bar_; }
  OfficialMapView* mapView() const { return view_; }
  int resetCounter() const { return resetCounter_; }
  bool isDecoding() const { return decoding_; }
  bool showsError() const;
  bool isSaveRunning() const { return saving_; }
  // Whether the picture shown is the app's own drawing (no verified copy yet).
  bool showsFallback() const { return showsFallback_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QCoro::Task<void> showStoreImage();
  void applyOrientation();
  void applyColors();

  OfficialCampusMapStore* store_;
  std::optional<DownloadServices> downloads_;
  ZotaMorePageBar* bar_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QWidget* spinner_ = nullptr;
  OfficialMapView* view_ = nullptr;
  QWidget* errorPanel_ = nullptr;
  int resetCounter_ = 0;
  int decodeGeneration_ = 0;
  bool decoding_ = false;
  bool saving_ = false;
  bool showsFallback_ = true;
  QString shownSource_;
};

}  // namespace zota
