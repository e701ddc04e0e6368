#include "app/campus/directory/staff_photo.h"

#include "testing/coroutine_runner.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <gtest/gtest.h>

namespace zota {
namespace {

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, format == QByteArrayLiteral("JPEG") ? 95 : -1);
  return bytes;
}

QImage decoded(const QByteArray& bytes, QByteArray* format = nullptr) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (format) *format = reader.format();
  return reader.read();
}

// Bands of colour from top to bottom, each `band` rows high.
QImage bands(int width, int height, QList<QPair<int, QColor>> rows) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  int top = 0;
  for (const auto& [band, colour] : rows) {
    painter.fillRect(0, top, width, band, colour);
    top += band;
  }
  return image;
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// An EXIF block that says "rotate 90 degrees clockwise to show", placed right after the JPEG's start.
QByteArray withRotationNinety(const QByteArray& jpeg) {
  QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
  tiff += QByteArray("\x00\x01", 2);                                  // one entry
  tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12);  // Orientation = 6
  tiff += QByteArray(4, '\0');                                        // no next directory
  const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
  const int length = int(payload.size()) + 2;
  QByteArray segment("\xff\xe1", 2);
  segment += char(length >> 8);
  segment += char(length & 0xff);
  segment += payload;
  return jpeg.left(2) + segment + jpeg.mid(2);
}

TEST(StaffPhotoTest, TheCentredSquareUprightAtTheAskedSize) {
  // 600 x 800: the middle 600 x 600 square (corner at 0, 100) is green, the strips above and below red.
  const QByteArray portrait = encoded(bands(600, 800, {{100, Qt::red}, {600, Qt::green}, {100, Qt::red}}), "PNG");
  QByteArray format;
  const std::optional<QByteArray> small = normalizeStaffPhoto(portrait, 96);
  ASSERT_TRUE(small);
  const QImage image = decoded(*small, &format);
  EXPECT_EQ(format, "png");
  EXPECT_EQ(image.size(), QSize(96, 96));
  for (const QPoint corner : {QPoint(0, 0), QPoint(95, 0), QPoint(0, 95), QPoint(95, 95), QPoint(48, 48)}) {
    EXPECT_TRUE(near(image.pixelColor(corner), Qt::green)) << corner.x() << "," << corner.y();
  }

  // Anything above 96 px is the 320 px JPEG.
  const std::optional<QByteArray> large = normalizeStaffPhoto(portrait, 97);
  ASSERT_TRUE(large);
  EXPECT_EQ(decoded(*large, &format).size(), QSize(320, 320));
  EXPECT_EQ(format, "jpeg");

  // Red above blue, stored on its side with the orientation "rotate 90 clockwise": upright, the red half is
  // on the right of the square.
  const QByteArray sideways = withRotationNinety(encoded(bands(80, 40, {{20, Qt::red}, {20, Qt::blue}}), "JPEG"));
  const std::optional<QByteArray> upright = normalizeStaffPhoto(sideways, 96);
  ASSERT_TRUE(upright);
  const QImage turned = decoded(*upright);
  EXPECT_TRUE(near(turned.pixelColor(10, 48), Qt::blue));
  EXPECT_TRUE(near(turned.pixelColor(85, 48), Qt::red));
}

TEST(StaffPhotoTest, HugeOrUnknownPicturesGiveNothing) {
  // A PNG header announcing 5000 x 4000 over a body no decoder could read: refused from the header alone.
  QByteArray huge = encoded(QImage(5000, 4000, QImage::Format_Mono), "PNG").left(64);
  EXPECT_EQ(normalizeStaffPhoto(huge, 96), std::nullopt);
  EXPECT_EQ(normalizeStaffPhoto(QByteArray("not a picture at all"), 96), std::nullopt);
  EXPECT_EQ(normalizeStaffPhoto(QByteArray(), 320), std::nullopt);
  // The largest area accepted still scales.
  EXPECT_TRUE(normalizeStaffPhoto(encoded(QImage(4096, 4096, QImage::Format_Mono), "PNG"), 96));
  // A truncated body of a picture of reasonable size fails in the decoder: the background form gives none.
  const QByteArray cut = encoded(bands(300, 300, {{300, Qt::yellow}}), "JPEG").left(200);
  EXPECT_EQ(testing::runTask(normalizePhotoInBackground(cut)), std::nullopt);
  EXPECT_TRUE(testing::runTask(normalizeLargePhotoInBackground(encoded(bands(300, 300, {{300, Qt::yellow}}), "PNG"))));
}

}  // namespace
}  // namespace zota
