// AvatarCropDialog: the picked picture cut to a square for the course-platform avatar. A square of 180 to
// 360 px (by the width it gets) shows a JPEG preview of the picture at the cover scale times the zoom
// (1 to 4, on the slider, the wheel or a pinch); dragging moves it, never past an edge. "使用" cuts the
// square from the full picture (512 × 512, JPEG quality 90) and closes with the bytes; the close button
// closes with nothing. Opened in the adaptive modal. UI thread only.
#pragma once

#include "app/lernio/screens/avatar_image_preparation.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>

#include <optional>

class QSlider;

namespace zota {

class ToneText;

class AvatarCropSquare : public QWidget {
  Q_OBJECT

 public:
  AvatarCropSquare(QImage image, QImage preview, QWidget* parent = nullptr);

  const AvatarCropGeometry& geometry() const { return geometry_; }
  qreal scale() const { return scale_; }
  QPointF offset() const { return offset_; }
  // Lays the square out for the width it may take: a new side resets the zoom and centres the picture.
  void layOutFor(qreal availableWidth);
  // The slider's zoom, about the square's centre.
  void setZoom(qreal value);
  // A drag or pinch: start, then updates with the gesture's scale factor and focal point.
  void beginGesture(QPointF focal);
  void updateGesture(qreal factor, QPointF focal);
  QByteArray croppedJpeg() const;

  QSize sizeHint() const override;

 signals:
  void zoomChanged(qreal scale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QImage image_;
  QImage preview_;
  AvatarCropGeometry geometry_;
  qreal scale_ = 1;
  QPointF offset_;
  bool laidOut_ = false;
  qreal gestureStartScale_ = 1;
  QPointF gestureStartOffset_;
  QPointF gestureStartFocal_;
};

class AvatarCropDialog : public QWidget {
  Q_OBJECT

 public:
  explicit AvatarCropDialog(QImage image, QWidget* parent = nullptr);

  AvatarCropSquare* square() const { return square_; }
  QSlider* slider() const { return slider_; }
  // "使用": closes the route with the bytes.
  void use();

  // Opens the dialog; the JPEG bytes, or none when it was closed.
  static QCoro::Task<std::optional<QByteArray>> show(QWidget* context, QImage image);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  AvatarCropSquare* square_;
  QWidget* zoomBox_;
  QSlider* slider_;
  ToneText* zoomLabel_;
};

}  // namespace zota
