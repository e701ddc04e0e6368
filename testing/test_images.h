// Encoded images for tests and benchmarks.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace zota::testing {

// The image in the format ("PNG", "JPEG", "BMP", ...) at the quality (-1: the format's default).
inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// A picture of one colour, encoded.
inline QByteArray solidImage(QColor color, int width, int height, const char* format = "PNG") {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return encodedImage(image, format);
}

}  // namespace zota::testing
