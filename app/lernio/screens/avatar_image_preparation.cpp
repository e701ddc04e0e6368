#include "app/lernio/screens/avatar_image_preparation.h"

#include "app/base/errors.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace zota {

namespace {

[[noreturn]] void refuse(const char* what) { throw FormatError(QString::fromLatin1(what)); }

int roundHalfAway(qreal value) { return int(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5)); }

}  // namespace

QSize boundedAvatarSize(const QSize& size) {
  if (size.width() <= kAvatarLongestSide && size.height() <= kAvatarLongestSide) return size;
  if (size.width() >= size.height()) {
    return {kAvatarLongestSide, qMax(1, int(std::lround(double(size.height()) * kAvatarLongestSide / size.width())))};
  }
  return {qMax(1, int(std::lround(double(size.width()) * kAvatarLongestSide / size.height()))), kAvatarLongestSide};
}

QImage prepareAvatarImage(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) refuse("Avatar image unreadable");
  if (file.size() > kAvatarFileLimit) refuse("Avatar image too large");
  const QByteArray bytes = file.read(kAvatarFileLimit + 1);
  if (bytes.size() > kAvatarFileLimit) refuse("Avatar image too large");
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  if (reader.format().isEmpty()) refuse("Unknown avatar image format");
  const QSize header = reader.size();
  if (!header.isValid() || qint64(header.width()) * header.height() > kAvatarPixelLimit) refuse("Avatar image too large");
  QImage image;
  if (!reader.read(&image) || image.isNull()) refuse("Avatar image unreadable");
  if (qint64(image.width()) * image.height() > kAvatarPixelLimit) refuse("Avatar image too large");
  const QSize bounded = boundedAvatarSize(image.size());
  if (bounded != image.size()) image = image.scaled(bounded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

qreal avatarCropViewport(qreal availableWidth) { return std::clamp<qreal>(availableWidth, 180, 360); }

qreal AvatarCropGeometry::coverScale() const {
  return viewport / qMax(1, qMin(imageSize.width(), imageSize.height()));
}

QPointF AvatarCropGeometry::centredOffset() const {
  const qreal s = coverScale();
  return {(viewport - imageSize.width() * s) / 2, (viewport - imageSize.height() * s) / 2};
}

QPointF AvatarCropGeometry::clampOffset(QPointF offset, qreal displayScale) const {
  return {std::clamp<qreal>(offset.x(), qMin<qreal>(0, viewport - imageSize.width() * displayScale), 0),
          std::clamp<qreal>(offset.y(), qMin<qreal>(0, viewport - imageSize.height() * displayScale), 0)};
}

QRect AvatarCropGeometry::cropRect(qreal scale, QPointF offset) const {
  const qreal s = coverScale() * scale;
  const int shortest = qMax(1, qMin(imageSize.width(), imageSize.height()));
  const int side = std::clamp(roundHalfAway(viewport / s), 1, shortest);
  const int left = std::clamp(roundHalfAway(-offset.x() / s), 0, imageSize.width() - side);
  const int top = std::clamp(roundHalfAway(-offset.y() / s), 0, imageSize.height() - side);
  return {left, top, side, side};
}

QByteArray cropAvatarJpeg(const QImage& image, const QRect& square) {
  const QImage cut = image.copy(square).scaled(512, 512, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  cut.save(&buffer, "JPEG", 90);
  return bytes;
}

}  // namespace zota
