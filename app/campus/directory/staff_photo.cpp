#include "app/campus/directory/staff_photo.h"

#include "app/base/errors.h"
#include "app/base/worker.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace zota {

namespace {

QByteArray encodeImage(const QImage& image, const char* format, int quality, int compression = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (quality >= 0) writer.setQuality(quality);
  // Qt's PNG writer takes the zlib level through the quality: 100 - 10 * level (level 6 -> 40).
  if (compression >= 0) writer.setQuality(100 - 10 * compression);
  if (!writer.write(image)) throw FormatError(QStringLiteral("The photo could not be encoded: ") + writer.errorString());
  return bytes;
}

using Normalizing = QFuture<WorkerOutcome<std::optional<QByteArray>>>;

// Made outside any coroutine: g++ 12 destroys the captures of a lambda made inside a coroutine frame twice.
Normalizing startNormalizing(QByteArray bytes, int size) {
  return startOnWorker([bytes = std::move(bytes), size]() { return normalizeStaffPhoto(bytes, size); });
}

QCoro::Task<std::optional<QByteArray>> normalized(Normalizing scaling) {
  WorkerOutcome<std::optional<QByteArray>> outcome = co_await scaling;
  if (outcome.error) co_return std::nullopt;
  std::optional<QByteArray> bytes = std::move(*outcome.value);
  co_return bytes;
}

}  // namespace

std::optional<QByteArray> normalizeStaffPhoto(const QByteArray& bytes, int size) {
  const int side = size <= 96 ? 96 : 320;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return std::nullopt;
  const QSize header = reader.size();
  if (header.width() <= 0 || header.height() <= 0) return std::nullopt;
  if (qint64(header.width()) * header.height() > kMaxStaffPhotoPixels) return std::nullopt;
  // Qt has no separate step for the recorded orientation: the reader applies it while decoding.
  reader.setAutoTransform(true);
  QImage image;
  if (!reader.read(&image)) {
    throw FormatError(QStringLiteral("The photo could not be decoded: ") + reader.errorString());
  }
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  const int square = std::min(image.width(), image.height());
  const QImage cropped = image.copy((image.width() - square) / 2, (image.height() - square) / 2, square, square);
  const QImage scaled = cropped.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (side == 320) return encodeJpegBytes(scaled, 85);
  return encodeImage(scaled, "PNG", -1, 6);
}

QByteArray encodeJpegBytes(const QImage& image, int quality) {
  // JPEG has no alpha: a transparent background becomes white rather than black.
  QImage opaque(image.size(), QImage::Format_RGB32);
  opaque.fill(Qt::white);
  {
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
  }
  return encodeImage(opaque, "JPEG", quality);
}

QCoro::Task<std::optional<QByteArray>> normalizePhotoInBackground(QByteArray bytes) {
  return normalized(startNormalizing(std::move(bytes), 96));
}

QCoro::Task<std::optional<QByteArray>> normalizeLargePhotoInBackground(QByteArray bytes) {
  return normalized(startNormalizing(std::move(bytes), 320));
}

}  // namespace zota
