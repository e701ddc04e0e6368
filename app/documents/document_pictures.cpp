#include "app/documents/document_pictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace zota {

namespace {

// round(side * 1800 / longer), halves away from zero, in integers.
int scaledSide(qint64 side, qint64 longer) { return int((2 * side * kPictureLongerSide + longer) / (2 * longer)); }

}  // namespace

QSize compactedPictureSize(QSize size) {
  const qint64 longer = std::max(size.width(), size.height());
  if (longer <= kPictureLongerSide) return size;
  return QSize(scaledSide(size.width(), longer), scaledSide(size.height(), longer));
}

QString jpegPictureName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return name;
  return name.left(dot) + QStringLiteral(".jpg");
}

std::optional<DocumentPicture> compactImageAttachment(const QString& name, const QImage& image) {
  if (image.isNull()) return std::nullopt;
  const QSize target = compactedPictureSize(image.size());
  QImage picture = target == image.size() ? image
                                          : image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // JPEG has no alpha: transparent parts come out white, as a viewer shows them.
  if (picture.hasAlphaChannel()) {
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    painter.end();
    picture = std::move(flat);
  }
  for (const int quality : {88, 78, 68, 56}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(picture)) return std::nullopt;
    buffer.close();
    if (!bytes.isEmpty() && bytes.size() <= kPictureByteLimit) {
      return DocumentPicture{std::move(bytes), QStringLiteral("image/jpeg"), jpegPictureName(name)};
    }
  }
  return std::nullopt;
}

std::optional<DocumentPicture> decodeAndCompactImage(const QString& name, QByteArrayView bytes) {
  QByteArray data = bytes.toByteArray();
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // A hostile header may announce a giant canvas; Qt's allocation limit (256 MiB) refuses it.
  const QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return compactImageAttachment(name, image);
}

}  // namespace zota
