// The fixed, blurred photo behind the top of a catalog entry's page ("landmark-fixed-background").
//
// The blur is the shared Gaussian, run on a copy scaled down until the sigma is about 3 px there (a blur
// that wide keeps no detail the smaller copy lacks); the copy is drawn stretched. The photo is decoded at
// that small size straight away (JPEG scales while decoding), on a worker. Blurred copies are kept per photo and pixel size (the last few), so rebuilding the page or
// coming back to it costs nothing. UI thread only, but blurLandmarkBackdrop, which is pure.
#pragma once

#include "app/campus/catalog/campus_catalog_format.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace zota {

class CampusCatalogService;

// How much smaller the blurred copy is made for a sigma (at least 1).
int landmarkBackdropReduction(qreal pixelSigma);

// The photo file at `path`, cropped to fill `pixelSize` around its focus point and blurred with a Gaussian
// of `pixelSigma` (pixels of that size): the reduced blurred copy, to be drawn stretched over the box.
// A null image when the file does not decode or the size is empty.
QImage blurLandmarkBackdrop(const QString& path, QSize pixelSize, qreal pixelSigma, double focusX = 0.5,
                            double focusY = 0.5);

// The blurred copy of the photo for the pixel size, from the cache or made on a worker from the full-size
// file; a null image when the photo gives no file or it does not decode.
QCoro::Task<QImage> loadBlurredLandmarkBackdrop(CampusCatalogService* service, LandmarkPhoto photo, QSize pixelSize,
                                                qreal pixelSigma);
// How many blurred copies the cache holds, and emptying it (tests).
int blurredBackdropCacheSize();
void clearBlurredBackdropCache();

// The backdrop view: the blurred cover scaled by 1.12 about its centre under a gradient from black at 53/255
// at the top to 24/255 at the bottom; without a cover (or while it loads) the theme's placeholder surface.
class LandmarkBlurredBackdrop : public QWidget {
  Q_OBJECT

 public:
  LandmarkBlurredBackdrop(CampusCatalogService* service, QWidget* parent = nullptr);

  // Loads again only for another photo; a new size loads again once the widget has it.
  void setPhoto(std::optional<LandmarkPhoto> photo);
  const std::optional<LandmarkPhoto>& photo() const { return photo_; }
  const QImage& blurred() const { return blurred_; }
  bool isLoading() const { return loading_; }

 signals:
  void blurredChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> load();
  void scheduleLoad();
  QSize pixelSize() const;

  QPointer<CampusCatalogService> service_;
  std::optional<LandmarkPhoto> photo_;
  QImage blurred_;
  QSize loadedFor_;
  int generation_ = 0;
  bool loading_ = false;
  bool loadScheduled_ = false;
};

}  // namespace zota
