// Pictures for the avatar upload's tests and benchmark: a photo-like drawing, a JPEG carrying an EXIF
// orientation, and a PNG whose header claims any size over a few bytes of pixel data.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>

#include <array>
#include <cstdint>

namespace zota::testing {

inline quint32 pngCrc(const QByteArray& bytes) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 n = 0; n < 256; ++n) {
      quint32 c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  quint32 c = 0xffffffffu;
  for (const char byte : bytes) c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

inline QByteArray bigEndian32(quint32 value) {
  QByteArray out(4, '\0');
  qToBigEndian(value, out.data());
  return out;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
  const QByteArray typed = QByteArray(type, 4) + data;
  return bigEndian32(quint32(data.size())) + typed + bigEndian32(pngCrc(typed));
}

// A well-formed PNG head (signature, IHDR of width × height, 8-bit RGB) followed by a few bytes of IDAT
// that do not hold the pixels: readers learn the size, decoding fails.
inline QByteArray pngClaimingSize(quint32 width, quint32 height) {
  QByteArray header = bigEndian32(width) + bigEndian32(height);
  header += QByteArray("\x08\x02\x00\x00\x00", 5);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray("\x78\x9c\x03", 3)) +
         pngChunk("IEND", {});
}

// Something like a photo: a sky, a sun and hills, with a little grain when asked (as a camera's JPEG has).
inline QImage landscapePicture(int width, int height, bool grain = false) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(0x5b, 0x9b, 0xd5));
  sky.setColorAt(1, QColor(0xf6, 0xd3, 0x9b));
  painter.fillRect(image.rect(), sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xff, 0xc8, 0x3d));
  painter.drawEllipse(QPointF(width * 0.62, height * 0.38), height * 0.12, height * 0.12);
  painter.setBrush(QColor(0x3f, 0x7d, 0x4e));
  painter.drawEllipse(QPointF(width * 0.25, height * 1.05), width * 0.5, height * 0.4);
  painter.setBrush(QColor(0x2e, 0x5e, 0x3b));
  painter.drawEllipse(QPointF(width * 0.8, height * 1.1), width * 0.45, height * 0.42);
  painter.end();
  if (grain) {
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int d = int(state % 17) - 8;
        const QRgb p = line[x];
        line[x] = qRgb(qBound(0, qRed(p) + d, 255), qBound(0, qGreen(p) + d, 255), qBound(0, qBlue(p) + d, 255));
      }
    }
  }
  return image;
}

inline QByteArray encodedImage(const QImage& image, const char* format, int quality = 90) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// The JPEG of `image` with an EXIF block (big-endian TIFF, one IFD entry) giving `orientation` (1 to 8).
inline QByteArray jpegWithOrientation(const QImage& image, quint16 orientation, int quality = 90) {
  const QByteArray jpeg = encodedImage(image, "JPEG", quality);
  QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
  tiff += QByteArray("\x00\x01", 2);                  // one entry
  tiff += QByteArray("\x01\x12\x00\x03", 4);          // Orientation, SHORT
  tiff += bigEndian32(1);                             // count
  tiff += char(orientation >> 8);
  tiff += char(orientation & 0xff);
  tiff += QByteArray(2, '\0');
  tiff += bigEndian32(0);                             // no next IFD
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  QByteArray segment("\xff\xe1", 2);
  const quint16 length = quint16(payload.size() + 2);
  segment += char(length >> 8);
  segment += char(length & 0xff);
  segment += payload;
  return jpeg.left(2) + segment + jpeg.mid(2);
}

}  // namespace zota::testing
