// LandmarkPhotoImage: one catalog photo from the catalog service's image cache (thumbnail or full size),
// on the theme's placeholder surface. It loads when made, when its retry button is pressed and when it is
// given another photo id, size or service; a newer load replaces a pending one.
//
// While loading: a spinner. No file (or a failed load, or bytes that do not decode): without a photo a
// broken-image icon, with one an icon button "重试" that loads again. With a picture: the picture filling the
// box by the fit (cover crops, contain letterboxes), aligned at (focus_x × 2 − 1, focus_y × 2 − 1) in the
// box's −1 … 1 coordinates, so the focus point stays in view when cropped, under the accessibility label.
// Corners may be rounded. UI thread only; the service must outlive the view.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zota {

class CampusCatalogService;
class KitIconButton;
class LucideIconView;
class ProgressSpinner;

enum class LandmarkPhotoFit { cover, contain };

enum class LandmarkPhotoState { loading, missing, failed, shown };

// Where an image of `image` size goes in `box` for the fit and focus point (0 … 1 each way).
QRectF landmarkPhotoRect(QSizeF image, QRectF box, LandmarkPhotoFit fit, double focusX, double focusY);

class LandmarkPhotoImage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    CampusCatalogService* service = nullptr;
    std::optional<LandmarkPhoto> photo;
    bool full = false;
    LandmarkPhotoFit fit = LandmarkPhotoFit::cover;
    QString label;
    qreal radius = 0;
    std::optional<QColor> placeholder;  // none: the theme's placeholder surface
  };

  explicit LandmarkPhotoImage(Options options, QWidget* parent = nullptr);

  const Options& options() const { return options_; }
  // Loads again when the photo id, the size or the service differ; the rest is taken as it is.
  void setOptions(Options options);
  LandmarkPhotoState state() const { return state_; }
  const QImage& image() const { return image_; }
  KitIconButton* retryButton() const { return retry_; }
  int loadCount() const { return loadCount_; }

  void load();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void show(LandmarkPhotoState state);
  void placeIndicators();

  Options options_;
  LandmarkPhotoState state_ = LandmarkPhotoState::loading;
  QImage image_;
  ProgressSpinner* spinner_;
  LucideIconView* broken_;
  KitIconButton* retry_;
  int generation_ = 0;
  int loadCount_ = 0;
};

}  // namespace zota
