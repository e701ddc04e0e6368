// An image's encoded bytes, for tests that hand pictures to code as files or data URLs.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace zota::testing {

inline QByteArray encodedImage(const QImage& image, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

}  // namespace zota::testing
