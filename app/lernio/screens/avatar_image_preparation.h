// The picture for a new course-platform avatar: read from the picked file (at most 20 MiB), refused above
// 40,000,000 pixels by its header before it is decoded and again after, turned by its EXIF orientation and
// brought to at most 2048 px on its longer side; and the crop square's arithmetic and the cut itself (512 ×
// 512, JPEG quality 90). prepareAvatarImage blocks: run it off the UI thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

namespace zota {

inline constexpr qint64 kAvatarFileLimit = 20'971'520;
inline constexpr qint64 kAvatarPixelLimit = 40'000'000;
inline constexpr int kAvatarLongestSide = 2048;

// FormatError for a file too large, unreadable, of no known image format or over the pixel limit.
QImage prepareAvatarImage(const QString& path);
// The size after the 2048 px bound (a square goes by its width).
QSize boundedAvatarSize(const QSize& size);

// The crop square of `viewport` logical pixels over an image of `imageSize`.
struct AvatarCropGeometry {
  QSize imageSize;
  qreal viewport = 280;

  qreal coverScale() const;
  // The offset that centres the image at the cover scale.
  QPointF centredOffset() const;
  // o clamped so that the image, shown at `displayScale`, always covers the square.
  QPointF clampOffset(QPointF offset, qreal displayScale) const;
  // The square cut from the image for a zoom and offset: side, then left and top, in image pixels.
  QRect cropRect(qreal scale, QPointF offset) const;
};

// The square's side for the width it may take: 180 to 360.
qreal avatarCropViewport(qreal availableWidth);
// The cut, resized to 512 × 512 and encoded as JPEG of quality 90.
QByteArray cropAvatarJpeg(const QImage& image, const QRect& square);

}  // namespace zota
